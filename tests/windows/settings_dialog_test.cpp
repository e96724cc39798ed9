// The settings dialog: loading the record, "設定", "ｷｬﾝｾﾙ", the number boxes and the way to the
// excluded-extension dialog.
#include <sys/resource.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QTest>
#include <csignal>

#include "Fixtures.h"
#include "Modal.h"
#include "app/Program.h"
#include "core/state/record.h"
#include "core/state/settings.h"
#include "core/state/settings_p.h"
#include "settings/settings_dialog.h"
#include "ui/LineBox.h"
#include "ui/Options.h"
#include "ui/Twips.h"

using fixtures::WorkDir;
using modal::Click;
using modal::OnModal;
using modal::SeenMessages;

namespace {

// For its scope no file of this process can grow: every write fails, as on a full disk.
class NoFileGrows {
public:
    // Takes the limit to zero for the scope of the object. The old signal handler and the old
    // limit are kept so that the destructor can put both back.
    NoFileGrows() {
        // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error that
        // the program can report, so this has to come before the limit falls.
        old_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &limit_);
        // Only the soft limit goes to 0. The hard limit stays, since a process without privileges
        // could not raise it again afterwards.
        rlimit none{0, limit_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &none);
    }
    // The reverse order of the constructor: the limit rises while the signal is still ignored.
    ~NoFileGrows() {
        setrlimit(RLIMIT_FSIZE, &limit_);
        std::signal(SIGXFSZ, old_);
    }

private:
    rlimit limit_{};
    void (*old_)(int) = SIG_DFL;
};

// findChild goes by type and object name and gives null if either does not fit. The helpers below
// use the pointer unchecked, so the names in the tests must exist in the dialog.
template <class T>
T* Find(QWidget* d, const char* name) {
    return d->findChild<T*>(name);
}
bool Checked(QWidget* d, const char* name) { return Find<QRadioButton>(d, name)->isChecked(); }
QString TextOf(QWidget* d, const char* name) { return Find<ui::LineBox>(d, name)->text(); }
void SetTextOf(QWidget* d, const char* name, const QString& t) {
    Find<ui::LineBox>(d, name)->setText(t);
}

// Loads the settings file into a fresh record. Tests compare it with rec to tell a value that
// reached the disk from one that is only in memory.
mirn::Record Stored() {
    mirn::Record r;
    mirn::LoadSettings(r);
    return r;
}

}  // namespace

// The usual setup is a Record, a Program over it and the dialog over both, in that order, so the
// locals go in reverse. Changed modes, numbers and editor command sit in the controls until
// Command1 copies them into the record and writes Sekova.TBL.
class Sekova5Test : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test and each data row, so a file written by one row cannot
    // make the next one pass.
    void init() { dir_ = std::make_unique<WorkDir>(); }
    void cleanup() { dir_.reset(); }

    void layoutAndCaptions() {
        mirn::Record rec;
        Program w(rec);
        Sekova5 d(rec, w.Core(), w);
        QCOMPARE(d.windowTitle(), QString("環境設定"));
        QCOMPARE(d.palette().color(QPalette::Window), QColor(192, 192, 192));
        // 8445 / 15 = 563 and 3240 / 15 = 216 pixels.
        QCOMPARE(d.size(), QSize(ui::ToPixels(8445), ui::ToPixels(3240)));
        // Places are in twips and relative to the parent, so the options of the different frames
        // share the same left and top. A null text marks a box whose contents are not checked
        // here.
        const struct {
            const char* name;
            const char* text;
            int left, top, width, height;
        } controls[] = {
            {"Frame1", "メニュー位置", 120, 120, 2175, 1095},
            {"Option1", "ｳｨﾝﾄﾞｳを追従", 120, 360, 1815, 270},
            {"Option2", "位置固定", 120, 720, 1935, 270},
            {"Command1", "設定", 6480, 2160, 1095, 495},
            {"Command2", "ｷｬﾝｾﾙ", 5520, 2160, 975, 495},
            {"Frame2", "表示方法", 4560, 120, 2175, 1095},
            {"Option3", "ﾘｽﾄ形式表示", 120, 360, 1935, 270},
            {"Option4", "桁折り表示", 120, 720, 1815, 270},
            {"Frame3", "起動時検索 ", 2520, 120, 1815, 1095},
            {"Option5", "する", 120, 360, 1455, 270},
            {"Option6", "しない", 120, 720, 1335, 270},
            {"Frame4", "表示範囲", 120, 1440, 1815, 1215},
            {"Label1", "手前行", 120, 360, 855, 375},
            {"Label2", "表示行", 120, 720, 855, 375},
            {"Text1", nullptr, 1080, 360, 495, 405},
            {"Text2", nullptr, 1080, 720, 495, 405},
            {"Label3", "外部ｴﾃﾞｨﾀ", 2040, 1680, 1095, 255},
            {"Text3", nullptr, 3120, 1560, 4455, 405},
            {"Command3", "処理対象外", 6960, 240, 1335, 375},
            {"Check1", "全角/半角・かな・大小文字を区別しない", 120, 2760, 5415, 375},
        };
        for (const auto& c : controls) {
            QWidget* ctl = d.findChild<QWidget*>(c.name);
            QVERIFY2(ctl, c.name);
            QCOMPARE(ctl->geometry(), QRect(ui::ToPixels(c.left), ui::ToPixels(c.top),
                                            ui::ToPixels(c.width), ui::ToPixels(c.height)));
            if (!c.text) continue;
            // A group box has no text property but a title, so the frames take the second way.
            QString text = ctl->property("text").isValid() ? ctl->property("text").toString()
                                                            : ctl->property("title").toString();
            QCOMPARE(text, QString(c.text));
        }
        // In a QDialog push buttons are autoDefault unless told otherwise, and Enter in a field
        // would then press one of them. The Enter test below depends on this being off.
        for (auto* b : d.findChildren<QPushButton*>()) {
            QVERIFY(!b->autoDefault());
            QVERIFY(!b->isDefault());
        }
        QCOMPARE(Find<QPushButton>(&d, "Command2")->palette().color(QPalette::Button),
                 QColor(192, 192, 192));
    }

    // An empty mode is not an error: it selects the second choice for following and start-up
    // search and the list for the display. The numbers and the editor command are shown as they
    // are, with sign and blanks.
    void emptyModesSelectTheOtherButtons() {
        mirn::Record rec;
        rec.LinesBefore = -3;
        rec.LinesAfter = 10;
        rec.EditorCommand = " mousepad ";
        Program w(rec);
        Sekova5 d(rec, w.Core(), w);
        QVERIFY(Checked(&d, "Option2"));
        QVERIFY(Checked(&d, "Option3"));
        QVERIFY(Checked(&d, "Option6"));
        QCOMPARE(TextOf(&d, "Text1"), QString("-3"));
        QCOMPARE(TextOf(&d, "Text2"), QString("10"));
        QCOMPARE(TextOf(&d, "Text3"), QString(" mousepad "));
    }

    // A click anywhere on a radio button's area from its table selects it, also far right of
    // its label.
    void radioButtonsTakeClicksOnTheirWholeArea_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("other");
        QTest::newRow("Option1") << "Option1" << "Option2";
        QTest::newRow("Option2") << "Option2" << "Option1";
        QTest::newRow("Option3") << "Option3" << "Option4";
        QTest::newRow("Option4") << "Option4" << "Option3";
        QTest::newRow("Option5") << "Option5" << "Option6";
        QTest::newRow("Option6") << "Option6" << "Option5";
    }
    void radioButtonsTakeClicksOnTheirWholeArea() {
        QFETCH(QString, option);
        QFETCH(QString, other);
        mirn::Record rec;
        Program w(rec);
        Sekova5 d(rec, w.Core(), w);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        auto* b = Find<QRadioButton>(&d, qPrintable(option));
        Find<QRadioButton>(&d, qPrintable(other))->setChecked(true);
        QVERIFY(!b->isChecked());
        // Two pixels in from the bottom right corner, about as far from the round mark as the
        // button reaches.
        QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(b->width() - 2, b->height() - 2));
        QVERIFY(b->isChecked());
    }

    // The first three columns are loaded, the last three are what a press of Command1 leaves in
    // record and file. Odd values are thus replaced: "VIEW " with its blank loads as the list and
    // is stored as "LIST".
    void modesLoadAndStore_data() {
        QTest::addColumn<QString>("follow");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("startup");
        QTest::addColumn<QString>("storedFollow");
        QTest::addColumn<QString>("storedDisplay");
        QTest::addColumn<QString>("storedStartup");
        // The display group tests "VIEW": every other value, empty too, shows the list.
        QTest::newRow("all empty") << "" << "" << "" << "NO" << "LIST" << "NO";
        QTest::newRow("all set") << "YES" << "VIEW" << "YES" << "YES" << "VIEW" << "YES";
        QTest::newRow("list") << "NO" << "LIST" << "NO" << "NO" << "LIST" << "NO";
        QTest::newRow("other values") << "yes" << "VIEW " << "1" << "NO" << "LIST" << "NO";
        QTest::newRow("small letters") << "" << "view" << "" << "NO" << "LIST" << "NO";
    }
    void modesLoadAndStore() {
        QFETCH(QString, follow);
        QFETCH(QString, display);
        QFETCH(QString, startup);
        QFETCH(QString, storedFollow);
        QFETCH(QString, storedDisplay);
        QFETCH(QString, storedStartup);
        mirn::Record rec;
        rec.FollowMode = follow.toStdString();
        rec.DisplayMode = display.toStdString();
        rec.StartupSearch = startup.toStdString();
        Program w(rec);
        Sekova5 d(rec, w.Core(), w);
        // The real way in: shown modal, "設定" pressed without a change.
        auto watch = OnModal("Sekova5", [](QWidget* m) { Click(m, "Command1"); });
        QCOMPARE(d.exec(), int(QDialog::Accepted));
        QCOMPARE(QString::fromStdString(rec.FollowMode), storedFollow);
        QCOMPARE(QString::fromStdString(rec.DisplayMode), storedDisplay);
        QCOMPARE(QString::fromStdString(rec.StartupSearch), storedStartup);
        QVERIFY(dir_->exists("Sekova.TBL"));
        mirn::Record file = Stored();
        QCOMPARE(QString::fromStdString(file.FollowMode), storedFollow);
        QCOMPARE(QString::fromStdString(file.DisplayMode), storedDisplay);
        QCOMPARE(QString::fromStdString(file.StartupSearch), storedStartup);
    }

    // A half goes to the even neighbour: 3.5 lies between 3 and 4 and gives 4, 2.5 lies between 2
    // and 3 and gives 2. Blanks are passed over, reading stops at the first character that fits no
    // number, and text without a number counts as 0.
    void numbersRoundHalfToEven_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("stored");
        QTest::newRow("3.5") << "3.5" << 4;
        QTest::newRow("2.5") << "2.5" << 2;
        QTest::newRow("blank then 12abc") << " 12abc" << 12;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("letters") << "abc" << 0;
        QTest::newRow("negative") << "-7" << -7;
        QTest::newRow("blanks inside") << "1 0" << 10;
        // Above 32767 as typed, but rounded down to 32767 before the range is tested.
        QTest::newRow("top of the range") << "32767.4" << 32767;
        QTest::newRow("bottom of the range") << "-32768" << -32768;
    }
    void numbersRoundHalfToEven() {
        QFETCH(QString, text);
        QFETCH(int, stored);
        mirn::Record rec;
        Program w(rec);
        Sekova5 d(rec, w.Core(), w);
        d.show();
        SetTextOf(&d, "Text1", text);
        SetTextOf(&d, "Text2", text);
        Click(&d, "Command1");
        QCOMPARE(int(rec.LinesBefore), stored);
        QCOMPARE(int(rec.LinesAfter), stored);
        QCOMPARE(int(Stored().LinesBefore), stored);
        QCOMPARE(d.result(), int(QDialog::Accepted));
    }

    // Enter rewrites a number box with the number it reads and moves the focus on: Text1 to Text2,
    // Text2 and Text3 to Command1. Nothing is rounded or stored yet; "2.50" becomes "2.5" and
    // would turn into 2 only when stored.
    void enterWritesThePlainNumberBackAndMovesOn() {
        mirn::Record rec;
        rec.EditorCommand = "ed";
        Program w(rec);
        Sekova5 d(rec, w.Core(), w);
        d.show();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        auto* t1 = Find<ui::LineBox>(&d, "Text1");
        auto* t2 = Find<ui::LineBox>(&d, "Text2");
        auto* t3 = Find<ui::LineBox>(&d, "Text3");
        t1->setFocus();
        t1->setText("007");
        QTest::keyClick(t1, Qt::Key_Return);
        QCOMPARE(t1->text(), QString("7"));
        QVERIFY(t2->hasFocus());
        t2->setText("2.50");
        QTest::keyClick(t2, Qt::Key_Enter);
        QCOMPARE(t2->text(), QString("2.5"));
        QVERIFY(Find<QPushButton>(&d, "Command1")->hasFocus());
        QVERIFY(d.isVisible());  // Enter did not press "設定"
        QVERIFY(!dir_->exists("Sekova.TBL"));
        t3->setFocus();
        QTest::keyClick(t3, Qt::Key_Return);
        QCOMPARE(t3->text(), QString("ed"));
        QVERIFY(Find<QPushButton>(&d, "Command1")->hasFocus());
        t1->setText("x1");
        QTest::keyClick(t1, Qt::Key_Return);
        // "x1" does not begin with a number, so it reads as 0.
        QCOMPARE(t1->text(), QString("0"));
        // Neither Enter on a radio button nor Esc closes the dialog.
        auto* option = Find<QRadioButton>(&d, "Option1");
        option->setFocus();
        QTest::keyClick(option, Qt::Key_Return);
        QTest::keyClick(&d, Qt::Key_Escape);
        QVERIFY(d.isVisible());
        QVERIFY(!dir_->exists("Sekova.TBL"));
    }

    void numberOutsideTheRangeIsRefusedAndNothingStored_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("40000 before") << "40000" << "10";
        // 32767.5 is halfway, and the even neighbour is 32768, one past the top of the range.
        QTest::newRow("32767.5 after") << "5" << "32767.5";
        QTest::newRow("below the range") << "-32769" << "10";
        // 400 nines are beyond the largest double, about 1.8e308.
        QTest::newRow("400 digits") << QString(400, '9') << "10";
    }
    // Both numbers are tested before anything is stored. One bad box therefore leaves the record,
    // the other number and the file as they were, and the dialog stays open for a correction.
    void numberOutsideTheRangeIsRefusedAndNothingStored() {
        QFETCH(QString, before);
        QFETCH(QString, after);
        mirn::Record rec;
        rec.LinesBefore = 1;
        rec.LinesAfter = 2;
        Program w(rec);
        Sekova5 d(rec, w.Core(), w);
        d.show();
        // A changed mode goes along with the bad number; FollowMode staying empty below shows that
        // storing is all or nothing.
        Find<QRadioButton>(&d, "Option1")->setChecked(true);
        SetTextOf(&d, "Text1", before);
        SetTextOf(&d, "Text2", after);
        SeenMessages seen;
        Click(&d, "Command1");
        QCOMPARE(seen->count, 1);
        QCOMPARE(seen->text, QString("表示範囲は -32768 から 32767 までの数で指定してください"));
        QCOMPARE(seen->title, QString("環境設定"));
        QVERIFY(d.isVisible());
        QCOMPARE(d.result(), 0);
        QCOMPARE(rec.FollowMode, std::string());
        QCOMPARE(int(rec.LinesBefore), 1);
        QCOMPARE(int(rec.LinesAfter), 2);
        QVERIFY(!dir_->exists("Sekova.TBL"));
        // Enter leaves digits beyond any number as typed.
        auto* t1 = Find<ui::LineBox>(&d, "Text1");
        if (before.size() == 400) {
            QTest::keyClick(t1, Qt::Key_Return);
            QCOMPARE(t1->text(), before);
        }
        // Put right, the same press stores.
        SetTextOf(&d, "Text1", "3");
        SetTextOf(&d, "Text2", "4");
        Click(&d, "Command1");
        QCOMPARE(int(rec.LinesBefore), 3);
        // The option chosen before the refusal is still in the dialog and is stored now.
        QCOMPARE(rec.FollowMode, std::string("YES"));
    }

    // The folding option lives in mirn.ini; Sekova.TBL gets the bytes it always got.
    void foldingIsStoredInItsOwnFileBySetteiOnly() {
        mirn::Record rec;
        Program w(rec);
        {
            Sekova5 d(rec, w.Core(), w);
            d.show();
            Find<QCheckBox>(&d, "Check1")->setChecked(true);
            Click(&d, "Command2");
        }
        QVERIFY(!rec.FoldKeys);
        QVERIFY(!dir_->exists("mirn.ini"));
        {
            // Each round uses a new dialog, so the tick it shows comes from rec and not from the
            // round before.
            Sekova5 d(rec, w.Core(), w);
            d.show();
            QVERIFY(!Find<QCheckBox>(&d, "Check1")->isChecked());
            Find<QCheckBox>(&d, "Check1")->setChecked(true);
            Click(&d, "Command1");
        }
        QVERIFY(rec.FoldKeys);
        QCOMPARE(fixtures::ReadAll(dir_->file("Sekova.TBL")),
                 QByteArray::fromStdString(mirn::SettingsText(rec)));
        // The compare above would also pass if SettingsText itself wrote the option, so its
        // absence is tested too.
        QVERIFY(!fixtures::ReadAll(dir_->file("Sekova.TBL")).contains("fold"));
        QVERIFY(fixtures::ReadAll(dir_->file("mirn.ini")).contains("fold=true"));
        mirn::Record again;
        ui::LoadOptions(again);
        QVERIFY(again.FoldKeys);
        {
            Sekova5 d(rec, w.Core(), w);
            d.show();
            QVERIFY(Find<QCheckBox>(&d, "Check1")->isChecked());
            Find<QCheckBox>(&d, "Check1")->setChecked(false);
            Click(&d, "Command1");
        }
        // The record again still holds true from the load above, so the stored false has to
        // overwrite it.
        ui::LoadOptions(again);
        QVERIFY(!again.FoldKeys);
    }

    void optionsFileThatIsNoIniLeavesTheDefault() {
        fixtures::WriteAll(dir_->file("mirn.ini"), "\xFF\xFE garbage\n[search]\nfold=maybe\n");
        mirn::Record rec;
        // Starts as true, so the load must set the default itself and not just leave the field
        // alone.
        rec.FoldKeys = true;
        ui::LoadOptions(rec);
        QVERIFY(!rec.FoldKeys);
    }

    void tabOrderEndsWithTheCheckBox() {
        mirn::Record rec;
        Program w(rec);
        Sekova5 d(rec, w.Core(), w);
        // Command3 comes directly before the check box. The chain is read without showing the
        // dialog, since it exists from construction.
        QCOMPARE(Find<QPushButton>(&d, "Command3")->nextInFocusChain(),
                 static_cast<QWidget*>(Find<QCheckBox>(&d, "Check1")));
    }

    // Two ways out, the frame's close and Command2, must behave alike: an option, a number and the
    // editor command are changed and none of them reaches the record or the disk.
    void cancelAndFrameCloseStoreNothing() {
        for (bool frame : {false, true}) {
            mirn::Record rec;
            rec.FollowMode = "NO";
            Program w(rec);
            Sekova5 d(rec, w.Core(), w);
            d.show();
            Find<QRadioButton>(&d, "Option1")->setChecked(true);
            SetTextOf(&d, "Text1", "9");
            SetTextOf(&d, "Text3", "vi");
            if (frame) {
                d.close();
            } else {
                Click(&d, "Command2");
            }
            QCOMPARE(d.result(), int(QDialog::Rejected));
            QVERIFY(!d.isVisible());
            QCOMPARE(rec.FollowMode, std::string("NO"));
            QCOMPARE(int(rec.LinesBefore), 0);
            QCOMPARE(rec.EditorCommand, std::string());
            QVERIFY(!dir_->exists("Sekova.TBL"));
        }
    }

    // Blanks at both ends, a comma and quotes must survive the record as well as the trip through
    // the file, so the format may not trim or split this value.
    void editorCommandIsStoredExactlyAsTyped() {
        mirn::Record rec;
        rec.EditorCommand = "old";
        Program w(rec);
        Sekova5 d(rec, w.Core(), w);
        d.show();
        SetTextOf(&d, "Text3", "  gedit --new-window , \"x\"  ");
        Click(&d, "Command1");
        QCOMPARE(rec.EditorCommand, std::string("  gedit --new-window , \"x\"  "));
        QCOMPARE(Stored().EditorCommand, rec.EditorCommand);
    }

    // The bytes stand for a lone surrogate, which valid UTF-8 cannot hold, so turning them into a
    // QString and back would not return them. With Text3 untouched, the record's own string has to
    // be kept instead of the box's text.
    void editorCommandThatDoesNotDecodeIsKeptWhenNotEdited() {
        mirn::Record rec;
        std::string raw = "\xED\xB3\xBF";  // the escape of the byte 0xFF
        rec.EditorCommand = "ed " + raw;
        Program w(rec);
        Sekova5 d(rec, w.Core(), w);
        d.show();
        Click(&d, "Command1");
        QCOMPARE(rec.EditorCommand, "ed " + raw);
    }

    // The extension dialog's changes are in the record as soon as it is confirmed. The later
    // Command2 of the settings dialog does not take them back, but it does not write Sekova.TBL
    // either.
    void confirmedExclusionsSurviveCancel() {
        mirn::Record rec;
        rec.ExcludedExtensions[0] = "exe";
        Program w(rec);
        Sekova5 d(rec, w.Core(), w);
        d.show();
        auto watch = OnModal("SEKOVA12", [](QWidget* m) {
            m->findChild<ui::LineBox*>("Text1")->setText("txt");
            Click(m, "Command1");
            Click(m, "Command3");
        });
        Click(&d, "Command3");
        QVERIFY(d.isVisible());  // the settings dialog stays open
        QCOMPARE(rec.ExcludedExtensions[1], std::string("txt"));
        Click(&d, "Command2");
        QCOMPARE(rec.ExcludedExtensions[0], std::string("exe"));
        QCOMPARE(rec.ExcludedExtensions[1], std::string("txt"));
        QVERIFY(!dir_->exists("Sekova.TBL"));
    }

    void failedWriteIsReportedAndTheDialogStillCloses() {
        mirn::Record rec;
        Program w(rec);
        Sekova5 d(rec, w.Core(), w);
        d.show();
        SeenMessages seen;
        {
            // Held just around the press, so that the following checks and tests can write again.
            NoFileGrows full;
            Click(&d, "Command1");
        }
        QCOMPARE(seen->count, 1);
        QCOMPARE(seen->text, QString("Sekova.TBL書き込めません"));
        QCOMPARE(seen->title, QString("Sekova"));
        QCOMPARE(d.result(), int(QDialog::Accepted));
        // The record keeps the new values though the file could not be written; the empty mode has
        // become "LIST".
        QCOMPARE(rec.DisplayMode, std::string("LIST"));
        // No empty or half-written file may stay behind.
        QVERIFY(!dir_->exists("Sekova.TBL"));
    }

    // Tab into a group of option buttons focuses the chosen one, so that Space there changes
    // nothing; Shift+Tab alike. The arrow keys move and choose within the group.
    void tabIntoAGroupLandsOnTheChosenButton_data() {
        // The rows name the control to start from, the direction, and the option that must get the
        // focus. An empty click column leaves the choice as loaded.
        QTest::addColumn<QString>("display");  // DisplayMode
        QTest::addColumn<QString>("follow");   // FollowMode
        QTest::addColumn<QString>("from");
        QTest::addColumn<bool>("back");
        QTest::addColumn<QString>("click");  // an option clicked first, or ""
        QTest::addColumn<QString>("lands");
        QTest::newRow("表示方法, 桁折り表示 chosen") << "VIEW" << "NO" << "Command2" << false << ""
                                                << "Option4";
        QTest::newRow("表示方法, ﾘｽﾄ形式表示 chosen") << "LIST" << "NO" << "Command2" << false
                                                   << "" << "Option3";
        QTest::newRow("メニュー位置 from the last control, 位置固定 chosen")
            << "LIST" << "NO" << "Check1" << false << "" << "Option2";
        QTest::newRow("起動時検索 back from 手前行") << "LIST" << "NO" << "Text1" << true << ""
                                                << "Option6";
        QTest::newRow("メニュー位置 back from 設定, ｳｨﾝﾄﾞｳを追従 chosen")
            << "LIST" << "YES" << "Command1" << true << "" << "Option1";
        QTest::newRow("a choice made by a click moves the stop")
            << "VIEW" << "NO" << "Command2" << false << "Option3" << "Option3";
    }
    void tabIntoAGroupLandsOnTheChosenButton() {
        QFETCH(QString, display);
        QFETCH(QString, follow);
        QFETCH(QString, from);
        QFETCH(bool, back);
        QFETCH(QString, click);
        QFETCH(QString, lands);
        mirn::Record rec;
        rec.DisplayMode = display.toStdString();
        rec.FollowMode = follow.toStdString();
        Program w(rec);
        Sekova5 d(rec, w.Core(), w);
        d.show();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        if (!click.isEmpty()) QTest::mouseClick(Find<QRadioButton>(&d, qPrintable(click)),
                                                Qt::LeftButton);
        QWidget* start = Find<QWidget>(&d, qPrintable(from));
        start->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(start, Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
        QVERIFY(QApplication::focusWidget());
        QCOMPARE(QApplication::focusWidget()->objectName(), lands);
        QVERIFY(Checked(&d, qPrintable(lands)));
    }
    // "VIEW" puts the choice on Option4 and Up moves both focus and choice to Option3. The empty
    // StartupSearch has Option6 chosen, so that is where Tab goes next, and Shift+Tab must then
    // find Option3 and not Option4.
    void arrowsMoveAndChooseWithinAGroup() {
        mirn::Record rec;
        rec.DisplayMode = "VIEW";
        Program w(rec);
        Sekova5 d(rec, w.Core(), w);
        d.show();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        Find<QWidget>(&d, "Option4")->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        QCOMPARE(QApplication::focusWidget(), Find<QWidget>(&d, "Option3"));
        QVERIFY(Checked(&d, "Option3"));
        // Tab leaves the group and comes back to the new choice.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QString("Option6"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget()->objectName(), QString("Option3"));
    }
    // The focused control shows its ring from the first focus on, not only after a Tab.
    void theFocusRingShowsFromTheFirstFocus() {
        mirn::Record rec;
        Program w(rec);
        Sekova5 d(rec, w.Core(), w);
        d.show();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        auto* button = Find<QPushButton>(&d, "Command3");
        // A mouse click comes first, so that no keyboard step has switched the focus marks on.
        QTest::mouseClick(Find<QRadioButton>(&d, "Option1"), Qt::LeftButton);
        button->setFocus(Qt::OtherFocusReason);
        QStyleOptionButton option;
        // initFrom copies the state that a style would draw from, including whether focus marks
        // are shown for the window.
        option.initFrom(button);
        QVERIFY(option.state & QStyle::State_HasFocus);
        QVERIFY(option.state & QStyle::State_KeyboardFocusChange);
    }
    void theFrameHasNoMinimiseOrMaximiseBox() {
        mirn::Record rec;
        Program w(rec);
        Sekova5 d(rec, w.Core(), w);
        const Qt::WindowFlags f = d.windowFlags();
        QVERIFY(f.testFlag(Qt::WindowCloseButtonHint));
        // This flag turns off the default title bar hints, so that only the ones named in the
        // flags apply.
        QVERIFY(f.testFlag(Qt::CustomizeWindowHint));
        QVERIFY(!f.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!f.testFlag(Qt::WindowMaximizeButtonHint));
    }

private:
    // Held by pointer so that init() and cleanup() can give each test a directory of its own.
    std::unique_ptr<WorkDir> dir_;
};

QTEST_MAIN(Sekova5Test)
#include "settings_dialog_test.moc"

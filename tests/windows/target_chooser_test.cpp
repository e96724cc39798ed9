// The target-file chooser SEKOVA2 and the editor's read-file chooser sekova11.
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "Fixtures.h"
#include "Modal.h"
#include "app/Program.h"
#include "core/state/settings.h"
#include "core/text/cp932.h"
#include "search/target_chooser.h"
#include "search/read_chooser.h"
#include "ui/Controls.h"
#include "ui/DirList.h"
#include "ui/DriveList.h"
#include "ui/FileList.h"
#include "ui/LineBox.h"
#include "ui/Twips.h"

using modal::Click;
using modal::OnModal;

namespace {

// The widget must own a line edit named "Text1", because the lookup result is used without a
// check.
QString TextOf(QWidget* w) { return w->findChild<QLineEdit*>("Text1")->text(); }

// Clicks the row of the file `name` with real mouse events. They go to the viewport, because that
// is the child of an item view which takes the mouse, and to the centre of the row's rectangle.
// The file must be listed in the folder the list shows at that moment, so callers move "Dir1"
// first.
void ClickFile(ui::FileList* list, const QString& name) {
    auto items = list->findItems(name, Qt::MatchExactly);
    // Exactly one row must match; none or two fail the test with the file name as the message. The
    // macro returns only from this helper, so the calling test goes on to its next line after such
    // a failure.
    QVERIFY2(items.size() == 1, qPrintable(name));
    QRect r = list->visualItemRect(items[0]);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
}

}  // namespace

// Drives both choosers through their child widgets by name and then looks at three places: the
// "Text1" box, the `mirn::Record` in memory and the Sekova.TBL on disk. Each test makes its own
// record, so the tests share only the temporary folder tree and the process's working directory.
// The tree is built once, and the table file is deleted before each test, so finding or missing it
// tells about that test alone.
class ChoosersTest : public QObject {
    Q_OBJECT
    QTemporaryDir tmp_;
    // Cleaned path of `tmp_`. The expected paths are built from it by adding "/doc" and the like,
    // and they are compared as plain strings with what the lists report.
    QString dir_;

    // The result of the removal is ignored, since the file is absent before the first test and
    // after tests that store nothing.
    void freshTable() { QFile::remove(dir_ + "/Sekova.TBL"); }

private slots:
    // Runs once, before the first test. The order matters: `dir_` is needed for the change of
    // directory and for the paths of the files written here.
    void initTestCase() {
        QVERIFY(tmp_.isValid());
        dir_ = QDir::cleanPath(tmp_.path());
        // SEKOVA2 starts its lists in the working directory and the settings table is expected
        // there too, so the tests depend on this staying set for the whole run.
        QVERIFY(QDir::setCurrent(dir_));
        QVERIFY(QDir(dir_).mkpath("doc/sub"));
        fixtures::WriteAll(dir_ + "/doc/memo.txt", QByteArray::fromStdString(
                                                   mirn::ToCp932("メモ\r\n")));
        fixtures::WriteAll(dir_ + "/doc/other.txt", "x\r\n");
        fixtures::WriteAll(dir_ + "/top.txt", "x\r\n");
    }

    // Qt Test calls this before each test function and again before each data row.
    void init() { freshTable(); }

    // The target path names a file that does not exist. The dialog still shows it unchanged, so
    // loading does no check of the stored name.
    void layoutAndLoad() {
        mirn::Record rec;
        rec.TargetFile = "/some/where.txt";
        Program w(rec);
        SEKOVA2 dlg(rec, w.Core(), w);
        QCOMPARE(dlg.windowTitle(), QString("処理対象ファイル"));
        QCOMPARE(TextOf(&dlg), QString("/some/where.txt"));
        // The other tests find the controls by these object names, so renaming a control breaks
        // them as well.
        for (const char* name : {"Text1", "Label1", "Dir1", "File1", "Drive1", "Command1",
                                 "Command2", "Command3"})
            QVERIFY2(dlg.findChild<QWidget*>(name), name);
        QCOMPARE(dlg.findChild<QPushButton*>("Command1")->text(), QString("ｷｬﾝｾﾙ"));
        QCOMPARE(dlg.findChild<QPushButton*>("Command2")->text(), QString("設定"));
        QCOMPARE(dlg.findChild<QPushButton*>("Command3")->text(), QString("履歴"));
        // The lists start at the working directory, not at the target file's folder.
        QCOMPARE(dlg.findChild<ui::DirList*>("Dir1")->path(), dir_);
        QCOMPARE(dlg.findChild<ui::FileList*>("File1")->path(), dir_);
        // With autoDefault on, Enter in a field could press "設定" and store the target.
        // enterInText1MovesFocusOnly checks the same rule with a real key.
        QVERIFY(!dlg.findChild<QPushButton*>("Command2")->autoDefault());
    }

    // FakeWindows only notes the request, so no history window opens and the opener can be
    // compared while the chooser is still there.
    void targetChooserIsTheHistoryTargetWhileOpen() {
        mirn::Record rec;
        fixtures::FakeWindows w;
        SEKOVA2 dlg(rec, w, w);
        Click(&dlg, "Command3");
        QCOMPARE(w.calls, std::vector<std::string>{"PickFromHistory"});
        // The cast turns the dialog's address into that of its HistoryTarget part, which is what
        // the opener is kept as; with several base classes the two addresses may differ.
        QCOMPARE(w.historyOpener, static_cast<ui::HistoryTarget*>(&dlg));
        QCOMPARE(rec.HistoryCaller, int16_t(2));
    }

    // Follows a pick through its two stages: the click on a file changes only "Text1", and "設定"
    // then stores the text in the record, the history and the table.
    void pickedFileConfirmedBecomesTargetAndHistoryHead() {
        mirn::Record rec;
        rec.TargetFile = "/old.txt";
        rec.FileHistory[0] = "/old.txt";
        Program w(rec);
        SEKOVA2 dlg(rec, w.Core(), w);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        auto* dir = dlg.findChild<ui::DirList*>("Dir1");
        auto* files = dlg.findChild<ui::FileList*>("File1");
        // Moving "Dir1" must move "File1" as well, otherwise memo.txt would not be listed for the
        // click below.
        QVERIFY(dir->setPath(dir_ + "/doc"));
        QCOMPARE(files->path(), dir_ + "/doc");
        ClickFile(files, "memo.txt");
        const QString picked = dir_ + "/doc/memo.txt";
        QCOMPARE(TextOf(&dlg), picked);
        QCOMPARE(rec.TargetFile, std::string("/old.txt"));  // nothing stored yet

        Click(&dlg, "Command2");
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(rec.TargetFile, picked.toStdString());
        QCOMPARE(rec.FileHistory[0], picked.toStdString());
        // The former head moves down one place: {old} becomes {memo, old}.
        QCOMPARE(rec.FileHistory[1], std::string("/old.txt"));

        // Starts from an empty record, so the values compared below can only have come from the
        // file that "設定" wrote.
        mirn::Record disk;
        mirn::LoadSettings(disk, (dir_ + "/Sekova.TBL").toStdString());
        QCOMPARE(disk.TargetFile, picked.toStdString());
        QCOMPARE(disk.FileHistory[0], picked.toStdString());
        QCOMPARE(disk.FileHistory[1], std::string("/old.txt"));
    }

    // Two blanks are stored as the target without trimming and the table is written, but the
    // history keeps its head.
    void typedTextIsStoredAsTyped() {
        mirn::Record rec;
        rec.TargetFile = "/old.txt";
        rec.FileHistory[0] = "/old.txt";
        Program w(rec);
        SEKOVA2 dlg(rec, w.Core(), w);
        dlg.findChild<QLineEdit*>("Text1")->setText("  ");
        Click(&dlg, "Command2");
        QCOMPARE(rec.TargetFile, std::string("  "));
        QCOMPARE(rec.FileHistory[0], std::string("/old.txt"));  // blanks are no history entry
        QVERIFY(QFile::exists(dir_ + "/Sekova.TBL"));
    }

    // The click on top.txt has already changed "Text1", so there really is a choice for Cancel to
    // drop. Record, history and table must all stay as they were.
    void cancelStoresNothing() {
        mirn::Record rec;
        rec.TargetFile = "/old.txt";
        Program w(rec);
        SEKOVA2 dlg(rec, w.Core(), w);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        ClickFile(dlg.findChild<ui::FileList*>("File1"), "top.txt");
        QCOMPARE(TextOf(&dlg), dir_ + "/top.txt");
        Click(&dlg, "Command1");
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        QCOMPARE(rec.TargetFile, std::string("/old.txt"));
        QVERIFY(rec.FileHistory[0].empty());
        QVERIFY(!QFile::exists(dir_ + "/Sekova.TBL"));
    }

    void enterInText1MovesFocusOnly() {
        mirn::Record rec;
        Program w(rec);
        SEKOVA2 dlg(rec, w.Core(), w);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        auto* text = dlg.findChild<QLineEdit*>("Text1");
        text->setFocus();
        QTest::keyClick(text, Qt::Key_Return);
        QVERIFY(dlg.isVisible());
        // The dialog's focusWidget() names the child that holds its focus even if the window is
        // not the active one, so this does not depend on the window system.
        QCOMPARE(dlg.focusWidget(), dlg.findChild<QWidget*>("Dir1"));
        QVERIFY(rec.TargetFile.empty());
    }

    // The root path already ends in a separator, so joining with one more would give "//memo.txt".
    void pathJoinAtTheRootHasOneSeparator() {
        mirn::Record rec;
        Program w(rec);
        SEKOVA2 dlg(rec, w.Core(), w);
        auto* dir = dlg.findChild<ui::DirList*>("Dir1");
        auto* files = dlg.findChild<ui::FileList*>("File1");
        QVERIFY(dir->setPath("/"));
        QCOMPARE(files->path(), QString("/"));
        // The signal is sent by hand, because no memo.txt can be expected in the real root folder.
        emit files->clicked("memo.txt");
        QCOMPARE(TextOf(&dlg), QString("/memo.txt"));
    }

    // One change runs through the chain of controls: "Drive1" moves "Dir1", and "Dir1" moves
    // "File1".
    void driveChangeMovesTheDirectoryList() {
        mirn::Record rec;
        Program w(rec);
        SEKOVA2 dlg(rec, w.Core(), w);
        QVERIFY(dlg.findChild<ui::DriveList*>("Drive1")->setDrive("/"));
        QCOMPARE(dlg.findChild<ui::DirList*>("Dir1")->path(), QString("/"));
        QCOMPARE(dlg.findChild<ui::FileList*>("File1")->path(), QString("/"));
    }

    // The chosen entry stands second in the history, and its folder differs from the working
    // directory, so both the move of the lists and the later reordering can be seen.
    void historyPickFillsText1AndMovesTheLists() {
        mirn::Record rec;
        const QString entry = dir_ + "/doc/memo.txt";
        rec.FileHistory[0] = (dir_ + "/top.txt").toStdString();
        rec.FileHistory[1] = entry.toStdString();
        rec.TargetFile = "/old.txt";
        Program w(rec);
        SEKOVA2 dlg(rec, w.Core(), w);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QString caption;
        int rows = -1;
        // Must be set up before the click: the history window is handled while the click is still
        // being processed, and the values caught here are compared right after it.
        auto watch = OnModal("Sekova4", [&](QWidget* h) {
            caption = h->windowTitle();
            auto* list = h->findChild<QListWidget*>("List1");
            rows = list->count();
            // Making the row current is enough to choose it; no button is pressed.
            list->setCurrentRow(1);
        });
        Click(&dlg, "Command3");
        QCOMPARE(caption, QString("ﾌｧｲﾙ履歴"));
        // Only the two filled entries are listed, not the empty places of the history.
        QCOMPARE(rows, 2);
        QCOMPARE(rec.HistoryCaller, int16_t(2));
        // Unlike a click in "File1", a history pick changes the target in the record at once. The
        // order of the history and the table wait for "設定".
        QCOMPARE(rec.TargetFile, entry.toStdString());
        QCOMPARE(TextOf(&dlg), entry);
        QCOMPARE(dlg.findChild<ui::DirList*>("Dir1")->path(), dir_ + "/doc");
        QCOMPARE(dlg.findChild<ui::FileList*>("File1")->path(), dir_ + "/doc");
        QVERIFY(dlg.isVisible());
        // Nothing is written until "設定".
        QVERIFY(!QFile::exists(dir_ + "/Sekova.TBL"));
        QCOMPARE(rec.FileHistory[0], (dir_ + "/top.txt").toStdString());

        Click(&dlg, "Command2");
        // The entry moves to the head instead of being added again: {top, memo} becomes {memo,
        // top}, and the third place stays empty.
        QCOMPARE(rec.FileHistory[0], entry.toStdString());
        QCOMPARE(rec.FileHistory[1], (dir_ + "/top.txt").toStdString());
        QVERIFY(rec.FileHistory[2].empty());
    }

    // The message shows the entry up to and including its last separator, or the whole entry if it
    // has none. "TOP" is a mark which the test replaces by the path of top.txt, so the last row
    // names a folder that is really a file.
    void badHistoryEntryShowsMessageAndKeepsTheLists_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("shown");
        QTest::newRow("folder gone") << "/no/such/folder/memo.txt" << "/no/such/folder/";
        QTest::newRow("no separator") << "memo.txt" << "memo.txt";
        QTest::newRow("folder is a file") << "TOP/x.txt" << "TOP/";
    }
    void badHistoryEntryShowsMessageAndKeepsTheLists() {
        QFETCH(QString, entry);
        QFETCH(QString, shown);
        if (entry.startsWith("TOP")) entry.replace("TOP", dir_ + "/top.txt");
        if (shown.startsWith("TOP")) shown.replace("TOP", dir_ + "/top.txt");
        mirn::Record rec;
        rec.FileHistory[0] = entry.toStdString();
        Program w(rec);
        SEKOVA2 dlg(rec, w.Core(), w);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        auto* dir = dlg.findChild<ui::DirList*>("Dir1");
        auto* files = dlg.findChild<ui::FileList*>("File1");
        auto* drive = dlg.findChild<ui::DriveList*>("Drive1");
        // Moves the lists away from the working directory first, so that lists left alone can be
        // told from lists reset to their start.
        QVERIFY(dir->setPath(dir_ + "/doc/sub"));
        const QString driveBefore = drive->drive();
        auto seen = std::make_shared<modal::Seen>();
        // Two modal windows come one after the other during the same click: the history, where the
        // first row is chosen, and then the message, which is answered with OK.
        auto watch = modal::OnModals(
            {{"Sekova4", [](QWidget* h) { h->findChild<QListWidget*>("List1")->setCurrentRow(0); }},
             modal::Press("OK", seen)});
        Click(&dlg, "Command3");
        QCOMPARE(seen->title, QString("ﾌｧｲﾙ履歴"));
        QCOMPARE(seen->text, "フォルダが見つかりません: " + shown);
        QCOMPARE(dir->path(), dir_ + "/doc/sub");
        QCOMPARE(files->path(), dir_ + "/doc/sub");
        QCOMPARE(drive->drive(), driveBefore);
        // The entry becomes the target although its folder cannot be shown; only the lists and the
        // drive stay.
        QCOMPARE(rec.TargetFile, entry.toStdString());
        QVERIFY(dlg.isVisible());
    }

    // This chooser has no confirming step: one click on a file stores the path and ends exec().
    void readChooserClickChoosesAndCloses() {
        mirn::Record rec;
        rec.EditorOpenFile = "/before.txt";
        sekova11 dlg(rec);
        QCOMPARE(dlg.windowTitle(), QString("ｴﾃﾞｨﾀ"));
        auto* files = dlg.findChild<ui::FileList*>("File1");
        QCOMPARE(files->selectionMode(), QAbstractItemView::ExtendedSelection);
        QVERIFY(dlg.findChild<ui::DirList*>("Dir1")->setPath(dir_ + "/doc"));
        // Set up before exec(), which returns only when the dialog closes.
        auto watch = OnModal("sekova11", [&](QWidget*) { ClickFile(files, "other.txt"); });
        dlg.exec();
        QCOMPARE(rec.EditorOpenFile, (dir_ + "/doc/other.txt").toStdString());

        // A second dialog on the same record, never shown. The signals alone must do the work: the
        // drive change brings the file list to the root, and the click joins "/" and "x.txt" with
        // a single separator.
        sekova11 again(rec);
        emit again.findChild<ui::DriveList*>("Drive1")->changed("/");
        emit again.findChild<ui::FileList*>("File1")->clicked("x.txt");
        QCOMPARE(rec.EditorOpenFile, std::string("/x.txt"));
    }

    // Closing from the frame must leave the earlier choice as it was, not empty it.
    void readChooserFrameCloseKeepsTheChoice() {
        mirn::Record rec;
        rec.EditorOpenFile = "/before.txt";
        sekova11 dlg(rec);
        auto watch = OnModal("sekova11", [](QWidget* d) { d->close(); });
        dlg.exec();
        QCOMPARE(rec.EditorOpenFile, std::string("/before.txt"));
    }

    // Above 1400 twips the lists get the outer height less 1400: 6000 gives 4600 and 1500 gives
    // 100. From 1400 down the result would be zero or negative, so a fixed 300 is used. The lists
    // are therefore lower at 1500 than at 1400.
    void readChooserListsFollowTheHeight_data() {
        QTest::addColumn<double>("outer");
        QTest::addColumn<double>("lists");
        QTest::newRow("tall") << 6000.0 << 4600.0;
        QTest::newRow("short") << 2000.0 << 600.0;
        QTest::newRow("just above the rule's end: the rule") << 1500.0 << 100.0;
        QTest::newRow("at the rule's end: a small minimum") << 1400.0 << 300.0;
        QTest::newRow("below it") << 900.0 << 300.0;
    }
    void readChooserListsFollowTheHeight() {
        QFETCH(double, outer);
        QFETCH(double, lists);
        QCOMPARE(ui::ListsHeight(outer), lists);

        mirn::Record rec;
        sekova11 dlg(rec);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        ui::SetOuterHeight(&dlg, outer);
        // Computed from the height the window really got, since it may not have taken the one
        // asked for. 600 twips, for example, are 40 pixels.
        const int expected = ui::ToPixels(ui::ListsHeight(ui::OuterHeight(&dlg)));
        QCOMPARE(dlg.findChild<QWidget*>("Dir1")->height(), expected);
        QCOMPARE(dlg.findChild<QWidget*>("File1")->height(), expected);
    }
};

// Supplies main() with a QApplication. The .moc include after it is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_MAIN(ChoosersTest)
#include "target_chooser_test.moc"

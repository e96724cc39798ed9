// The batch search window: marks, patterns, the run into the output file and its display.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <optional>

#include "Fixtures.h"
#include "Modal.h"
#include "app/Program.h"
#include "core/index/folder_index.h"
#include "core/state/search.h"
#include "core/state/settings.h"
#include "core/state/settings_p.h"
#include "core/text/cp932.h"
#include "display/editor.h"
#include "search/batch_window.h"
#include "ui/DirList.h"
#include "ui/FileList.h"
#include "ui/LineBox.h"
#include "ui/Text.h"
#include "ui/Twips.h"

namespace {

QByteArray Cp932(const std::string& utf8) {
    const std::string b = mirn::ToCp932(utf8);
    return QByteArray(b.data(), qsizetype(b.size()));
}

QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<cannot read>");
}

QList<SEKOVA7*> Editors() { return fixtures::TopLevels<SEKOVA7>(); }

QString EditorText(const SEKOVA7* e) { return e->Text(); }

// The names after "ﾌｧｲﾙ名:" in an output file, without their directory.
QStringList RecordFiles(const QByteArray& output) {
    QStringList out;
    const QString text = ui::Q(mirn::DecodeCp932(output.toStdString()));
    for (const QString& line : text.split("\r\n")) {
        if (!line.startsWith("ﾌｧｲﾙ名:")) continue;
        const QString path = line.mid(7).section("          行数:", 0, 0);
        out << path.section('/', -1);
    }
    return out;
}

// Answers OK to the boxes a stopped run shows and records the stop message, the first of them,
// into `seen`: the output of the files searched until then may be longer than the editor
// shows, and then the notice of its length follows.
[[nodiscard]] modal::Watch AnswerStopMessage(std::shared_ptr<modal::Seen> seen) {
    return modal::OnEvery({"MessageBox", [seen](QWidget* m) {
                               if (seen->count == 0) modal::Note(m, *seen);
                               modal::Click(m, "OK");
                           }});
}

// Records paint events of one widget with the text it showed.
class PaintSpy : public QObject {
public:
    explicit PaintSpy(QWidget* w) : w_(w) { w->installEventFilter(this); }
    QStringList texts;

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == w_ && e->type() == QEvent::Paint) {
            const QString t = w_->property("text").toString();
            if (texts.isEmpty() || texts.last() != t) texts << t;
        }
        return false;
    }

private:
    QWidget* w_;
};

// The widget Tab moves to from `w`.
QWidget* NextTabStop(QWidget* w) {
    QWidget* n = w->nextInFocusChain();
    while (n != w && !(n->focusPolicy() & Qt::TabFocus)) n = n->nextInFocusChain();
    return n;
}

}  // namespace

class sekova10Test : public QObject {
    Q_OBJECT
    QTemporaryDir tmp_;
    QString root_;  // the window's working directory for each test
    mirn::Record rec_;
    Program* w_ = nullptr;
    QPointer<sekova10> win_;
    int dirCount_ = 0;

    template <class T>
    T* Child(const char* name) {
        return win_->findChild<T*>(name);
    }
    ui::FileList* File1() { return Child<ui::FileList>("File1"); }
    void Mark(const QStringList& names) {
        for (int i = 0; i < File1()->count(); ++i)
            if (names.contains(fixtures::FileAt(File1(), i))) File1()->item(i)->setSelected(true);
    }
    void Press(const char* button) {
        QTest::mouseClick(Child<QPushButton>(button), Qt::LeftButton);
        // The run goes on in the background; the window closes when it has ended.
        if (qstrcmp(button, "Command1") == 0) QTRY_VERIFY_WITH_TIMEOUT(win_.isNull(), 60000);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // A window whose working directory holds the given files.
    void Open(const QList<std::pair<QString, QByteArray>>& files) {
        root_ = tmp_.path() + "/d" + QString::number(++dirCount_);
        QVERIFY(QDir().mkpath(root_));
        for (const auto& [name, bytes] : files) {
            QVERIFY(QDir().mkpath(QFileInfo(root_ + "/" + name).path()));
            fixtures::WriteAll(root_ + "/" + name, bytes);
        }
        QVERIFY(QDir::setCurrent(root_));
        w_->ShowBatch();
        win_ = w_->Batch();
        QVERIFY(win_);
    }

private slots:
    void initTestCase() { QVERIFY(tmp_.isValid()); }

    void init() {
        rec_ = mirn::Record();
        rec_.ExcludedExtensions[0] = "exe";
        rec_.ExcludedExtensions[1] = "com";
        rec_.WindowHeight = 6000;
        rec_.WindowWidth = 9000;
        rec_.WindowTop = 1500;
        rec_.WindowLeft = 1200;
        w_ = new Program(rec_);
    }
    void cleanup() {
        qDeleteAll(Editors());
        delete w_;
        w_ = nullptr;
        QDir::setCurrent(tmp_.path());
    }

    void loadSetsTheDefaults() {
        Open({{"a.txt", "x"}, {"b.log", "x"}});
        QCOMPARE(win_->windowTitle(), QString("一括検索"));
        QCOMPARE(win_->palette().color(QPalette::Window), QColor(128, 255, 255));
        auto* combo = Child<QComboBox>("Combo1");
        QCOMPARE(combo->currentText(), QString("*.*"));
        QStringList items;
        for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
        QCOMPARE(items, QStringList({"*.*", "*.TXT", "*.DOC", "*.LOG"}));
        QCOMPARE(Child<ui::LineBox>("Text4")->text(), QString("MIRN.TMP"));
        QCOMPARE(Child<ui::DirList>("Dir1")->path(), root_);
        QCOMPARE(File1()->count(), 2);
        QVERIFY(fixtures::MarkedFiles(File1()).isEmpty());
        for (const char* t : {"Text1", "Text2", "Text3", "Text5"})
            QVERIFY(Child<ui::LineBox>(t)->text().isEmpty());
    }

    void patternAndMarks() {
        Open({{"a.txt", "x"}, {"B.TXT", "x"}, {"c.log", "x"}, {"noext", "x"}});
        auto* combo = Child<QComboBox>("Combo1");
        combo->setCurrentIndex(1);
        QCOMPARE(combo->currentText(), QString("*.TXT"));
        QCOMPARE(File1()->count(), 2);  // the pattern ignores case
        combo->setEditText("abc");  // no "." left
        QCOMPARE(combo->currentText(), QString("*.*"));
        QCOMPARE(File1()->count(), 4);

        // Each click toggles one mark.
        auto click = [this](int row) {
            const QRect r = File1()->visualItemRect(File1()->item(row));
            QTest::mouseClick(File1()->viewport(), Qt::LeftButton, {}, r.center());
        };
        click(0);
        click(2);
        QCOMPARE(fixtures::MarkedFiles(File1()).size(), 2);
        click(0);
        QCOMPARE(fixtures::MarkedFiles(File1()).size(), 1);
        Press("Command4");
        QCOMPARE(fixtures::MarkedFiles(File1()).size(), 4);
        Press("Command5");
        QCOMPARE(fixtures::MarkedFiles(File1()).size(), 0);
        QCOMPARE(File1()->count(), 4);
    }

    void enterWalksTheFocusAndNeverRuns() {
        Open({{"a.txt", "x"}});
        QVERIFY(QTest::qWaitForWindowActive(win_));
        const std::pair<const char*, const char*> steps[] = {
            {"Text1", "Text2"}, {"Text2", "Text3"}, {"Text3", "Command1"}, {"Text4", "Command1"}};
        for (auto [from, to] : steps) {
            Child<QWidget>(from)->setFocus();
            QTest::keyClick(Child<QWidget>(from), Qt::Key_Return);
            QCOMPARE(QApplication::focusWidget()->objectName(), QString(to));
        }
        QVERIFY(win_);
        QVERIFY(!QFile::exists("MIRN.TMP"));
        QCOMPARE(Child<ui::LineBox>("Text4")->text(), QString("MIRN.TMP"));
    }

    void listsFollowTheHeight() {
        Open({{"a.txt", "x"}});
        auto* dir = Child<QWidget>("Dir1");
        ui::SetOuterHeight(win_, 4500);
        QCOMPARE(File1()->height(), ui::ToPixels(ui::OuterHeight(win_) - 1400));
        QCOMPARE(dir->height(), File1()->height());
        ui::SetOuterHeight(win_, 900);  // too low for the lists: they keep a small height
        QVERIFY(File1()->height() > 0);
        QCOMPARE(dir->height(), File1()->height());
        // The rule of the read-file chooser: no minimum while the rule gives a height.
        ui::SetOuterHeight(win_, 1500);
        QCOMPARE(File1()->height(), ui::ToPixels(ui::OuterHeight(win_) - 1400));
        QCOMPARE(dir->height(), File1()->height());
    }

    void historyTargetMovesTheLists() {
        Open({{"a.txt", "x"}});
        QVERIFY(QDir(root_).mkdir("sub"));
        fixtures::WriteAll(root_ + "/sub/s.txt", "x");
        fixtures::WriteAll(root_ + "/sub/t.txt", "x");
        ui::HistoryTarget* target = win_;
        QVERIFY(!target->SetDriveAndDir("/", root_ + "/missing"));
        QCOMPARE(Child<ui::DirList>("Dir1")->path(), root_);
        QCOMPARE(File1()->count(), 1);
        QVERIFY(target->SetDriveAndDir("/", root_ + "/sub"));
        QCOMPARE(Child<ui::DirList>("Dir1")->path(), root_ + "/sub");
        QCOMPARE(File1()->path(), root_ + "/sub");
        QCOMPARE(File1()->count(), 2);
        QVERIFY(fixtures::MarkedFiles(File1()).isEmpty());
    }

    void historyButtonShowsTheHistoryModally() {
        Open({{"a.txt", "x"}});
        QString title;
        bool modal = false;
        QTimer::singleShot(0, [&] {
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                title = d->windowTitle();
                modal = true;
                d->reject();
            }
        });
        Press("Command3");
        QVERIFY(modal);
        QCOMPARE(title, QString("ﾌｧｲﾙ履歴"));
        QCOMPARE(rec_.HistoryCaller, 10);
        QVERIFY(win_);
    }

    void cancelClosesAndKeepsTheKeys() {
        Open({{"a.txt", "x"}});
        rec_.KEY1 = "old";
        Child<ui::LineBox>("Text1")->setText("new");
        Press("Command2");
        QVERIFY(!win_);
        QCOMPARE(rec_.KEY1, std::string("old"));
        QVERIFY(!QFile::exists(root_ + "/MIRN.TMP"));
        QVERIFY(Editors().isEmpty());
    }

    void runWritesTheRecords() {
        Open({{"a.txt", Cp932("前\r\n鍵の行\r\n後1\r\n後2\r\n")},
              {"b.txt", Cp932("無関係\r\n")},
              {"c.txt", Cp932("鍵\r\n")}});
        rec_.LinesAfter = 1;
        Mark({"a.txt", "b.txt", "c.txt"});
        Child<ui::LineBox>("Text1")->setText(" 鍵\u3000");
        Press("Command1");
        QVERIFY(!win_);

        const std::string dir = ui::S(root_) + "/";
        const QByteArray expected =
            Cp932("MIRN一括検索\r\n\r\n"
                  "ﾌｧｲﾙ名:" + dir + "a.txt          行数: 2 \r\n鍵の行\r\n後1\r\n\r\n\r\n"
                  "ﾌｧｲﾙ名:" + dir + "c.txt          行数: 1 \r\n鍵\r\n");
        QCOMPARE(Read(root_ + "/MIRN.TMP"), expected);
        QCOMPARE(rec_.KEY1, std::string("鍵"));
        QCOMPARE(rec_.BatchOutFile, std::string("MIRN.TMP"));
        QCOMPARE(rec_.TargetFile, dir + "c.txt");

        const QList<SEKOVA7*> eds = Editors();
        QCOMPARE(eds.size(), 1);
        QCOMPARE(eds[0]->windowTitle(), QString("MIRN.TMP"));
        QString shown = ui::Q(mirn::DecodeCp932(expected.toStdString()));
        QCOMPARE(EditorText(eds[0]), shown.replace("\r\n", "\n"));
        QCOMPARE(ui::OuterTop(eds[0]), 1500.0);
        QCOMPARE(ui::OuterLeft(eds[0]), 1200.0);
        QCOMPARE(rec_.CascadeCount, 0);
    }

    // The window and the command line share the per-file step: same files, keys and lines after,
    // same bytes. The fixture has hits closer than the lines after, a hit on the last line, a
    // key that shows up only across a double-byte character, and an excluded file.
    void runMatchesMirnFind() {
        // "ア" is 83 41: its trail byte is an "A" that must not match.
        Open({{"a.txt", Cp932("鍵A\r\n鍵\r\nxA\r\n\r\n鍵Ax\r\nend\r\n")},
              {"b.txt", Cp932("アB\r\n鍵 A\r\n")},
              {"c.exe", Cp932("鍵A\r\n")},
              {"d.txt", Cp932("nothing\r\n")},
              {"e.txt", Cp932("x鍵yA")}});
        rec_.LinesAfter = 2;
        Press("Command4");
        Child<ui::LineBox>("Text1")->setText("\u3000鍵 ");
        Child<ui::LineBox>("Text3")->setText("A");
        Press("Command1");
        const QByteArray window = Read(root_ + "/MIRN.TMP");
        QCOMPARE(RecordFiles(window), QStringList({"a.txt", "a.txt", "b.txt", "e.txt"}));

        QStringList args{"batch", "-k", "鍵", "-k", "", "-k", "A", "-A", "2", "-o", "cli.out"};
        for (const char* name : {"a.txt", "b.txt", "d.txt", "e.txt"}) args << root_ + "/" + name;
        QProcess find;
        find.start(MIRN_FIND, args);
        QVERIFY(find.waitForFinished(60000));
        QVERIFY2(find.exitCode() <= 1, find.readAllStandardError().constData());
        QCOMPARE(window, Read(root_ + "/cli.out"));
    }

    // The "除く" boxes right of the key boxes, each next after its box in the tab order.
    void excludeBoxes() {
        Open({{"a.txt", "x"}});
        QCOMPARE(win_->size(), QSize(ui::ToPixels(9135), ui::ToPixels(5190)));
        const char* names[] = {"Check2", "Check3", "Check4"};
        for (int i = 0; i < 3; ++i) {
            auto* c = Child<QCheckBox>(names[i]);
            QVERIFY(c);
            QCOMPARE(c->text(), QString("除く"));
            QVERIFY(!c->isChecked());
            QCOMPARE(c->geometry(), QRect(ui::ToPixels(8280), ui::ToPixels(855 + 480 * i),
                                          ui::ToPixels(735), ui::ToPixels(375)));
        }
        const std::pair<const char*, const char*> next[] = {
            {"Text1", "Check2"}, {"Check2", "File1"}, {"Text2", "Check3"},
            {"Check3", "Text3"}, {"Text3", "Check4"}, {"Check4", "Command1"}};
        for (auto [from, to] : next)
            QCOMPARE(NextTabStop(Child<QWidget>(from))->objectName(), QString(to));
    }

    // Excluded and folded keys give the bytes mirn-find -x and -i give.
    void excludedAndFoldedKeysMatchMirnFind_data() {
        QTest::addColumn<bool>("fold");
        QTest::newRow("exact") << false;
        QTest::newRow("folded") << true;
    }
    void excludedAndFoldedKeysMatchMirnFind() {
        QFETCH(bool, fold);
        Open({{"a.txt", Cp932("鍵ｱ 済\r\n鍵ア\r\n鍵あ\r\nｶﾞ鍵\r\n")},
              {"b.txt", Cp932("鍵ア 済\r\n鍵 ガ\r\n")}});
        rec_.LinesAfter = 0;
        rec_.FoldKeys = fold;
        Press("Command4");
        Child<ui::LineBox>("Text1")->setText("鍵");
        Child<ui::LineBox>("Text2")->setText("済");
        Child<QCheckBox>("Check3")->setChecked(true);
        Child<ui::LineBox>("Text3")->setText("ア");
        Press("Command1");
        const QByteArray window = Read(root_ + "/MIRN.TMP");
        QCOMPARE(RecordFiles(window).size(), fold ? 2 : 1);

        QStringList args{"batch", "-k", "鍵", "-x", "済", "-k", "ア", "-A", "0", "-o", "cli.out"};
        if (fold) args << "-i";
        for (const char* name : {"a.txt", "b.txt"}) args << root_ + "/" + name;
        QProcess find;
        find.start(MIRN_FIND, args);
        QVERIFY(find.waitForFinished(60000));
        QVERIFY2(find.exitCode() <= 1, find.readAllStandardError().constData());
        QCOMPARE(window, Read(root_ + "/cli.out"));
    }

    void excludedKeysAloneAreRefused() {
        Open({{"a.txt", Cp932("鍵\r\n")}});
        Press("Command4");
        Child<ui::LineBox>("Text1")->setText("鍵");
        Child<QCheckBox>("Check2")->setChecked(true);
        modal::SeenMessages seen;
        QTest::mouseClick(Child<QPushButton>("Command1"), Qt::LeftButton);
        QCOMPARE(seen->count, 1);
        QCOMPARE(seen->text, QString(mirn::kOnlyExcludedKeys));
        QCOMPARE(seen->title, QString("一括検索"));
        QVERIFY(win_);
        QVERIFY(!QFile::exists(root_ + "/MIRN.TMP"));
    }

    void noMarksGiveTheHeaderOnly() {
        Open({{"a.txt", Cp932("鍵\r\n")}});
        rec_.TargetFile = "before";
        rec_.CascadeCount = 2;
        Press("Command1");
        QCOMPARE(Read(root_ + "/MIRN.TMP"), Cp932("MIRN一括検索\r\n\r\n"));
        QCOMPARE(rec_.TargetFile, std::string("before"));
        const QList<SEKOVA7*> eds = Editors();
        QCOMPARE(eds.size(), 1);
        QCOMPARE(EditorText(eds[0]), QString("MIRN一括検索\n\n"));
        QCOMPARE(ui::OuterTop(eds[0]), 1500.0 + 800);
        QCOMPARE(rec_.CascadeCount, 2);
    }

    void theOutputInTheEditorKeepsItsOddBytes() {
        Open({{"a.txt", "\x80" + Cp932("鍵") + "\xFD\x81\r\n"}});
        Mark({"a.txt"});
        Child<ui::LineBox>("Text1")->setText("鍵");
        Press("Command1");
        const QList<SEKOVA7*> eds = Editors();
        QCOMPARE(eds.size(), 1);
        QCOMPARE(eds[0]->Write(root_ + "/saved.txt"), QString());
        // Each byte is written back where its mark stands; saving adds one line end.
        QCOMPARE(Read(root_ + "/saved.txt"), Read(root_ + "/MIRN.TMP") + "\r\n");
    }

    void excludedExtensions() {
        Open({{"a.exe", "k\r\n"}, {"b.EXE", "k\r\n"}, {"noext", "k\r\n"}, {"c.txt", "k\r\n"},
              {"d.com", "k\r\n"}, {"e.bak", "k\r\n"}, {"f.tar.exe", "k\r\n"},
              {"g.exe.txt", "k\r\n"}});
        rec_.ExcludedExtensions[2] = "";
        rec_.ExcludedExtensions[3] = "bak";  // after the end of the list: not looked at
        Press("Command4");
        Child<ui::LineBox>("Text1")->setText("k");
        Press("Command1");
        QCOMPARE(RecordFiles(Read(root_ + "/MIRN.TMP")),
                 QStringList({"b.EXE", "c.txt", "e.bak", "f.tar.exe", "g.exe.txt", "noext"}));
    }

    void outputThatIsAMarkedFileIsRefused_data() {
        QTest::addColumn<QString>("alias");
        QTest::newRow("under its own name") << "";
        QTest::newRow("through a link") << "link.txt";
        QTest::newRow("through a hard link") << "hard.txt";
    }
    void outputThatIsAMarkedFileIsRefused() {
        QFETCH(QString, alias);
        Open({{"MIRN.TMP", "old\r\n"}, {"a.txt", "x\r\n"}});
        if (alias == "link.txt")
            QVERIFY(QFile::link(root_ + "/MIRN.TMP", root_ + "/" + alias));
        if (alias == "hard.txt")
            QCOMPARE(::link(qPrintable(root_ + "/MIRN.TMP"), qPrintable(root_ + "/" + alias)), 0);
        Child<ui::FileList>("File1")->refresh();
        Press("Command4");
        auto seen = std::make_shared<modal::Seen>();
        auto answer = modal::OnModals({modal::Press("OK", seen)});
        // Not Press: the window stays for another name.
        QTest::mouseClick(Child<QPushButton>("Command1"), Qt::LeftButton);
        // Nothing is written.
        // The file is named once; a marked name that is not the output's is named after it.
        const QString says = "出力先が検索するファイルです: MIRN.TMP";
        if (alias.isEmpty())
            QCOMPARE(seen->text, says);
        else
            QCOMPARE(seen->text, says + "\r\n" + alias);
        QCOMPARE(seen->title, QString("一括検索"));
        QVERIFY(win_);
        QVERIFY(Editors().isEmpty());
        QCOMPARE(Read(root_ + "/MIRN.TMP"), QByteArray("old\r\n"));
    }

    void unwritableOutputSaysWhy_data() {
        QTest::addColumn<QString>("editor");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("says");
        QTest::newRow("cannot create, built-in editor")
            << "" << "nodir/out.tmp" << "出力ファイルを作成できません: nodir/out.tmp\n";
        QTest::newRow("cannot create, external editor set")
            << "/bin/true" << "nodir/out.tmp" << "出力ファイルを作成できません: nodir/out.tmp\n";
        if (QFileInfo("/dev/full").isWritable())
            QTest::newRow("a device, not a file") << "" << "/dev/full"
                                                  << "出力ファイルを作成できません: /dev/full\n";
    }
    void unwritableOutputSaysWhy() {
        QFETCH(QString, editor);
        QFETCH(QString, output);
        QFETCH(QString, says);
        rec_.EditorCommand = ui::S(editor);
        Open({{"a.txt", "x\r\n"}});
        Press("Command4");
        Child<ui::LineBox>("Text4")->setText(output);
        Press("Command1");
        QVERIFY(!win_);
        const QList<SEKOVA7*> eds = Editors();
        QCOMPARE(eds.size(), 1);
        QCOMPARE(eds[0]->windowTitle(), output);
        const QString text = EditorText(eds[0]);
        QVERIFY2(text.startsWith(says), qPrintable(text));
        QVERIFY2(text.size() > says.size(), "the reason is missing");
    }

    void failedWriteSaysWhy() {
        Open({{"a.txt", QByteArray(4000, 'k') + "\r\n"}});
        Press("Command4");
        // The output may not grow past 1000 bytes while the run writes it.
        struct rlimit old {};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
        struct rlimit small = old;
        small.rlim_cur = 1000;
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        Press("Command1");
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        const QList<SEKOVA7*> eds = Editors();
        QCOMPARE(eds.size(), 1);
        const QString text = EditorText(eds[0]);
        QVERIFY2(text.startsWith("出力ファイルに書き込めません: MIRN.TMP\n"), qPrintable(text));
    }

    void externalEditorGetsTheNameAsOneArgument() {
        Open({{"a.txt", "x\r\n"}});
        const QString script = root_ + "/ed.sh";
        fixtures::WriteAll(script, "#!/bin/sh\n"
                      "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"$0.args\"\n");
        QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner |
                                                  QFile::ExeOwner));
        rec_.EditorCommand = ui::S(script);
        Child<ui::LineBox>("Text4")->setText(" my out.tmp");  // taken as typed
        Press("Command1");
        QVERIFY(!win_);
        QVERIFY(Editors().isEmpty());
        QCOMPARE(rec_.BatchOutFile, std::string(" my out.tmp"));
        QCOMPARE(Read(root_ + "/ my out.tmp"), Cp932("MIRN一括検索\r\n\r\n"));
        QTRY_COMPARE_WITH_TIMEOUT(Read(script + ".args"), QByteArray("[ my out.tmp]\n"), 20000);
    }

    void longOutputShowsTheFirstTenThousandLines() {
        QByteArray big;
        for (int i = 0; i < 6000; ++i) big += "x\r\n";
        Open({{"a.txt", big}});
        Press("Command4");
        QString told, title;
        auto watch = modal::OnModal([&](QWidget* m) {
            title = m->windowTitle();
            told = m->findChild<QLabel*>("Text")->text();
            m->close();
        });
        Press("Command1");  // no key: every line is a record of four lines
        const QList<SEKOVA7*> eds = Editors();
        QCOMPARE(eds.size(), 1);
        QCOMPARE(EditorText(eds[0]).count('\n'), 10000);
        const qsizetype lines = Read(root_ + "/MIRN.TMP").count('\n');
        QVERIFY(lines > 20000);
        // The user is told that the editor shows a part, how long the file is and where.
        QCOMPARE(title, QString("一括検索"));
        QCOMPARE(told, QString("出力ファイルは %1 行あります。エディタには最初の 10000 行だけを表示"
                               "しています。\nファイル全体: %2")
                           .arg(lines)
                           .arg(QFileInfo(root_ + "/MIRN.TMP").absoluteFilePath()));
        // Saving the shown part over the output under the name proposed asks first; No keeps it.
        const QByteArray output = Read(root_ + "/MIRN.TMP");
        auto name = std::make_shared<modal::Seen>();
        auto part = std::make_shared<modal::Seen>();
        auto answers = modal::OnModals({modal::Answer("MIRN.TMP", name), modal::Press("Yes", name),
                                        modal::Press("No", part)});
        eds[0]->findChild<QAction*>("FWRITE")->trigger();
        QCOMPARE(name->answer, QString("MIRN.TMP"));
        QCOMPARE(part->text, QString("このテキストは %1 行のファイルの最初の 10000 行だけです。"
                                     "上書きすると残りの %2 行が失われます。上書きしますか？")
                                 .arg(lines)
                                 .arg(lines - 10000));
        QCOMPARE(Read(root_ + "/MIRN.TMP"), output);
        QCOMPARE(Editors().size(), 1);
    }

    void outputWithALongLineShowsItCutAndAsksBeforeSavingOverIt() {
        const QByteArray line = QByteArray(100000, 'y') + "key";
        Open({{"a.txt", line + "\r\n"}});
        Press("Command4");
        Child<QLineEdit>("Text1")->setText("key");
        Press("Command1");
        const QList<SEKOVA7*> eds = Editors();
        QCOMPARE(eds.size(), 1);
        // The file holds the line whole; the editor its first 64 KiB and the mark.
        const QByteArray output = Read(root_ + "/MIRN.TMP");
        QVERIFY(output.contains(line + "\r\n"));
        QVERIFY(EditorText(eds[0]).contains(QString(64 << 10, 'y') + "…(長い行のため以下省略)\n"));
        auto name = std::make_shared<modal::Seen>();
        auto part = std::make_shared<modal::Seen>();
        auto answers = modal::OnModals({modal::Answer("MIRN.TMP", name), modal::Press("Yes", name),
                                        modal::Press("No", part)});
        eds[0]->findChild<QAction*>("FWRITE")->trigger();
        QCOMPARE(part->text, QString("このテキストは長い行を途中までしか持っていません。"
                                     "上書きすると行の残りが失われます。上書きしますか？"));
        QCOMPARE(Read(root_ + "/MIRN.TMP"), output);
    }

    void nameBeingSearchedIsPainted() {
        Open({{"a.txt", "k\r\n"}, {"b.txt", "k\r\n"}, {"c.exe", "k\r\n"}});
        QVERIFY(QTest::qWaitForWindowExposed(win_));
        Press("Command4");
        PaintSpy spy(Child<QWidget>("Text5"));
        Press("Command1");
        QVERIFY2(spy.texts.contains("a.txt") && spy.texts.contains("b.txt"),
                 qPrintable(spy.texts.join(',')));
        QVERIFY(!spy.texts.contains("c.exe"));
        QVERIFY(spy.texts.indexOf("a.txt") < spy.texts.indexOf("b.txt"));
    }
    // The run goes on off the window thread: 中止 pressed when the first name shows is taken at
    // once, and the output is the header and whole records of a prefix of the list, the bytes
    // mirn-find writes for that prefix.
    void stopDuringTheRunKeepsWholeRecordsOfAPrefix() {
        QByteArray body;
        for (int n = 0; n < 8000; ++n) body += n % 4 ? "filler line of the text\r\n" : "key hit\r\n";
        QList<std::pair<QString, QByteArray>> files;
        for (int i = 0; i < 600; ++i)
            files.push_back({QString("f%1.txt").arg(i, 3, 10, QChar('0')), body});
        Open(files);
        // One thread: the run lasts long enough for the window to answer within it.
        qputenv("MIRN_THREADS", "1");
        rec_.LinesAfter = 1;
        Press("Command4");
        Child<ui::LineBox>("Text1")->setText("key");
        auto seen = std::make_shared<modal::Seen>();
        std::optional<modal::Watch> answer;
        bool clicked = false;
        connect(Child<ui::LineBox>("Text5"), &QLineEdit::textChanged, this, [&] {
            if (clicked) return;
            clicked = true;
            QVERIFY(win_->running());
            QTest::mouseClick(Child<QPushButton>("Command2"), Qt::LeftButton);
            QVERIFY(win_);  // the window stays until the run has ended
            answer.emplace(AnswerStopMessage(seen));
        });
        Press("Command1");
        qunsetenv("MIRN_THREADS");
        QVERIFY(clicked);
        QCOMPARE(seen->title, QString("一括検索"));
        QVERIFY2(seen->text.contains("中止"), qPrintable(seen->text));

        const QByteArray window = Read(root_ + "/MIRN.TMP");
        QStringList prefix = RecordFiles(window);
        prefix.removeDuplicates();
        QVERIFY(!prefix.isEmpty());
        QVERIFY2(prefix.size() < files.size(), "the run was not stopped");
        for (qsizetype i = 0; i < prefix.size(); ++i) QCOMPARE(prefix[i], files[i].first);
        QCOMPARE(rec_.TargetFile, ui::S(root_ + "/" + prefix.last()));
        QCOMPARE(Editors().size(), 1);

        QStringList args{"batch", "-k", "key", "-A", "1", "-o", "cli.out"};
        for (const QString& name : prefix) args << root_ + "/" + name;
        QProcess find;
        find.start(MIRN_FIND, args);
        QVERIFY(find.waitForFinished(60000));
        QCOMPARE(window, Read(root_ + "/cli.out"));
    }

    // After 中止 the stop is told first and alone, over the batch window; the notice of a long
    // output follows over the editor that shows it.
    void stopIsToldFirstThenTheLongOutputOverItsEditor() {
        QByteArray body;
        for (int n = 0; n < 8000; ++n) body += "key hit\r\n";
        QList<std::pair<QString, QByteArray>> files;
        for (int i = 0; i < 300; ++i)
            files.push_back({QString("f%1.txt").arg(i, 3, 10, QChar('0')), body});
        Open(files);
        qputenv("MIRN_THREADS", "1");
        rec_.LinesAfter = 0;
        Press("Command4");
        Child<ui::LineBox>("Text1")->setText("key");
        struct Box {
            QString text;
            QWidget* over;
            int editors;
        };
        QList<Box> boxes;
        std::optional<modal::Watch> answer;
        bool clicked = false;
        connect(Child<ui::LineBox>("Text5"), &QLineEdit::textChanged, this, [&] {
            if (clicked) return;
            clicked = true;
            QTest::mouseClick(Child<QPushButton>("Command2"), Qt::LeftButton);
            answer.emplace(modal::OnEvery({"MessageBox", [&](QWidget* m) {
                boxes.push_back({m->findChild<QLabel*>("Text")->text(), m->parentWidget(),
                                 int(Editors().size())});
                modal::Click(m, "OK");
            }}));
        });
        QWidget* const batch = win_;  // gone when the run has ended: compared, never used
        Press("Command1");
        qunsetenv("MIRN_THREADS");
        QVERIFY(clicked);
        QCOMPARE(boxes.size(), 2);
        QVERIFY2(boxes[0].text.startsWith("一括検索を中止しました。"), qPrintable(boxes[0].text));
        QVERIFY(boxes[0].over == batch);
        QCOMPARE(boxes[0].editors, 0);
        QVERIFY2(boxes[1].text.startsWith("出力ファイルは "), qPrintable(boxes[1].text));
        QCOMPARE(Editors().size(), 1);
        QVERIFY(boxes[1].over == Editors()[0]);
    }

    // The other windows take no input while a run goes on.
    void otherWindowsTakeNoInputDuringTheRun() {
        QByteArray body;
        for (int n = 0; n < 8000; ++n) body += "filler line of the text\r\n";
        QList<std::pair<QString, QByteArray>> files;
        for (int i = 0; i < 300; ++i) files.push_back({QString("f%1.txt").arg(i), body});
        Open(files);
        qputenv("MIRN_THREADS", "1");
        Press("Command4");
        QWidget other;
        other.show();
        auto* box = new QLineEdit(&other);
        std::optional<modal::Watch> answer;
        bool tried = false;
        connect(Child<ui::LineBox>("Text5"), &QLineEdit::textChanged, this, [&] {
            if (tried) return;
            tried = true;
            QTest::keyClicks(box, "x");
            QTest::mouseClick(Child<QPushButton>("Command2"), Qt::LeftButton);
            answer.emplace(AnswerStopMessage(std::make_shared<modal::Seen>()));
        });
        Press("Command1");
        qunsetenv("MIRN_THREADS");
        QVERIFY(tried);
        QCOMPARE(box->text(), QString());
        QTest::keyClicks(box, "y");  // and takes it again once the run has ended
        QCOMPARE(box->text(), QString("y"));
    }

    // Names that are no UTF-8 are listed and searched by their own bytes.
    void namesThatAreNoUtf8AreSearched() {
        Open({{"good.txt", "key 1\r\n"}});
        const std::string dir = QFile::encodeName(root_).toStdString();
        const std::vector<std::string> odd{"bad\xff.txt", "\x83\x65\x83\x58\x83\x67.txt",
                                           "\xe9t\xe9.txt"};
        for (const std::string& name : odd) {
            const std::string path = dir + "/" + name;
            FILE* f = std::fopen(path.c_str(), "wb");
            QVERIFY(f);
            std::fputs("key 2\r\n", f);
            std::fclose(f);
        }
        Press("Command5");  // reads the folder again
        QCOMPARE(File1()->count(), 4);
        Press("Command4");
        Child<ui::LineBox>("Text1")->setText("key");
        Press("Command1");
        const QByteArray window = Read(root_ + "/MIRN.TMP");
        QCOMPARE(window.count("key "), 4);
        // Each header names the file as mirn-find does: names that are not UTF-8 as their bytes.
        for (const std::string& name : odd) {
            const std::string head = "\xCC\xA7\xB2\xD9\x96\xBC:" + dir + "/" + name + "   ";
            QVERIFY2(window.contains(QByteArray::fromStdString(head)), name.c_str());
        }
        // The last file searched is the target, bytes and all. Sekova.TBL cannot hold it: the
        // editor's close stores the settings with "Fname$=" at the name the file held, and the
        // user is told.
        QCOMPARE(rec_.TargetFile, dir + "/" + odd.back());
        rec_.StoredTargetFile = "/d/前の.txt";
        QStringList shown;
        {
            auto watch = modal::OnModal([&](QWidget* m) {
                shown << m->windowTitle() + ":" + m->findChild<QLabel*>("Text")->text();
                m->close();
            });
            QCOMPARE(Editors().size(), 1);
            QVERIFY(Editors()[0]->close());
        }
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0], "Sekova:" + ui::Q(mirn::UnstorableMessage({rec_.TargetFile})));
        mirn::Record back;
        mirn::LoadSettings(back);
        QCOMPARE(back.TargetFile, std::string("/d/前の.txt"));
        QCOMPARE(rec_.TargetFile, dir + "/" + odd.back());
    }

    // A tree with nested folders, a hidden one, a link loop, a folder of mode 000 and an
    // excluded extension; Unlock() gives the folder its modes back.
    void OpenTree() {
        Open({{"a.txt", "k\r\n"}, {"z.txt", "k\r\n"}, {"top.exe", "k\r\n"},
              {"sub/b.txt", "k\r\n"}, {"sub/B2.TXT", "k\r\n"}, {"sub/c.exe", "k\r\n"},
              {"sub/deep/d.txt", "k\r\n"}, {"sub/deep/e.log", "k\r\n"}, {"Sub2/f.txt", "k\r\n"},
              {".hidden/h.txt", "k\r\n"}, {"locked/l.txt", "k\r\n"}});
        QVERIFY(QFile::link(root_, root_ + "/sub/loop"));
        QVERIFY(QFile::setPermissions(root_ + "/locked", {}));
        // The pattern takes the .exe files, the exclusion drops them.
        Child<QComboBox>("Combo1")->setEditText("*.txt;*.exe");  // a new pattern clears the marks
        Child<QCheckBox>("Check1")->setChecked(true);
        // The output inside the tree, as a file the pattern takes.
        Child<ui::LineBox>("Text4")->setText(root_ + "/sub/out.txt");
        Child<ui::LineBox>("Text1")->setText("k");
    }
    void Unlock() {
        QFile::setPermissions(root_ + "/locked",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // With "サブフォルダも検索": the marked files, then each subfolder's matching files before
    // its own subfolders, names in one order; hidden folders, links to folders, excluded
    // extensions and the output itself are left out.
    void subfoldersAreWalkedInOneOrder() {
        OpenTree();
        Mark({"a.txt"});
        Press("Command1");
        Unlock();
        const QByteArray window = Read(root_ + "/sub/out.txt");
        QStringList want{"a.txt", "l.txt", "b.txt", "B2.TXT", "d.txt", "f.txt"};
        if (::geteuid() != 0) want.removeOne("l.txt");  // an unreadable folder is left out
        QCOMPARE(RecordFiles(window).join(','), want.join(','));
        QVERIFY(window.contains(QByteArray("/sub/deep/d.txt ")));
    }

    // "ALLﾏｰｸ" with the check box is the whole tree: what mirn-find batch -r writes for the
    // folder, the same pattern and the same excluded extensions, byte for byte.
    void allMarkedTreeMatchesMirnFindRecursive() {
        OpenTree();
        Press("Command4");
        Press("Command1");
        const QByteArray window = Read(root_ + "/sub/out.txt");
        QStringList want{"a.txt", "z.txt", "l.txt", "b.txt", "B2.TXT", "d.txt", "f.txt"};
        if (::geteuid() != 0) want.removeOne("l.txt");
        QCOMPARE(RecordFiles(window).join(','), want.join(','));

        // The command line writes the same output over the window's, which it skips as the
        // window skipped its own.
        QProcess find;
        find.start(MIRN_FIND, {"batch", "-r", "--name=*.txt;*.exe", "--exclude-ext=exe",
                               "--exclude-ext=com", "-k", "k", "-A", "0", "-o",
                               root_ + "/sub/out.txt", root_});
        QVERIFY(find.waitForFinished(60000));
        Unlock();
        QVERIFY2(find.exitCode() == 0, find.readAllStandardError().constData());
        QCOMPARE(Read(root_ + "/sub/out.txt"), window);
    }

    // A tree whose folder has an index is searched through it, with the output of a scan.
    void indexedTreeAnswersAsScanned() {
        const QString cache = tmp_.path() + "/cache";
        qputenv("XDG_CACHE_HOME", cache.toUtf8());
        QByteArray big;
        for (int i = 1; i <= 30000; ++i)
            big += Cp932(i % 7001 == 1 ? "まれな鍵の行" + std::to_string(i) + "\r\n"
                                       : std::string("ありふれた行\r\n"));
        Open({{"a.txt", big}, {"sub/b.txt", Cp932("鍵\r\n")}, {"sub/c.txt", "x\r\n"}});
        std::string error;
        {
            auto index = mirn::FolderIndex::OpenOrCreate(ui::S(root_), error);
            QVERIFY2(index, error.c_str());
            index->SetRacyWindow(0);
            QVERIFY2(index->Update(2, {}, error), error.c_str());
        }
        auto run = [&](const QString& out) {
            if (!win_) {
                w_->ShowBatch();
                win_ = w_->Batch();
            }
            Child<QCheckBox>("Check1")->setChecked(true);
            Child<ui::LineBox>("Text4")->setText(out);
            Child<ui::LineBox>("Text1")->setText("鍵");
            Press("Command4");
            Press("Command1");
            qDeleteAll(Editors());
            return Read(out);
        };
        const QByteArray indexed = run(tmp_.path() + "/indexed.txt");
        bool existed = false;
        QVERIFY(mirn::FolderIndex::Drop(ui::S(root_), existed, error) && existed);
        const QByteArray scanned = run(tmp_.path() + "/scanned.txt");
        QCOMPARE(RecordFiles(indexed).join(','), QString("a.txt,a.txt,a.txt,a.txt,a.txt,b.txt"));
        QCOMPARE(indexed, scanned);
        qunsetenv("XDG_CACHE_HOME");
    }
};

QTEST_MAIN(sekova10Test)
#include "batch_window_test.moc"

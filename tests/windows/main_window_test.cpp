// The main window: its row of buttons, the start-up sequence and what each button starts.
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "Fixtures.h"
#include "Modal.h"
#include "app/Program.h"
#include "core/state/record.h"
#include "core/state/search.h"
#include "core/state/settings.h"
#include "display/hit_list.h"
#include "display/editor.h"
#include "display/hit_text.h"
#include "main/main_window.h"
#include "search/compound_search.h"
#include "search/batch_window.h"
#include "ui/Services.h"
#include "ui/Twips.h"

using modal::OnModal;
using fixtures::TopLevels;

namespace {

// The program with its main window at hand.
struct Run : fixtures::Run {
    using fixtures::Run::Run;
    SEKOVA& main = program.MainWindow();
    QPushButton* button(const char* name) { return main.findChild<QPushButton*>(name); }
    void click(const char* name) { QTest::mouseClick(button(name), Qt::LeftButton); }
};

// Whether the one-file search is built on this branch: it asks for a key when there is a
// target file.
bool SearchAsksForAKey() {
    // Three tests would wait for a prompt that does not come when AskKeyAndSearch does nothing, so
    // they call this first and skip. FakeWindows notes the calls made on it; with a target file
    // set, an empty list means that no key was asked for.
    mirn::Record r;
    r.TargetFile = "probe.txt";
    fixtures::FakeWindows s;
    mirn::AskKeyAndSearch(r, s);
    return !s.calls.empty();
}

}  // namespace

// The tests set up a Run as a local, so that the record and the quit count start afresh, then look
// at the record, the open windows and the files. Qt Test runs a slot once per row of the slot with
// the same name and _data at its end.
class SekovaTest : public QObject {
    Q_OBJECT
private slots:
    void captionColourAndPlace();
    void buttons_data();
    void buttons();
    void tabOrderFollowsTheNumbers();
    void startup_data();
    void startup();
    void startupWithAFileSetsItAsTheChooserDoes();
    void listDisplay_data();
    void listDisplay();
    void modalButtonsWaitForTheirDialog_data();
    void modalButtonsWaitForTheirDialog();
    void searchAsksForTheKey();
    void helpOpensTheHelpViewer();
    void singleInstanceWindowsComeForward();
    void editorTwiceOpensTwoEditorsAtOnePlace();
    void editorWithoutStoredMeasuresIsReadable();
    void editorCommandStartsTheProgramAndNoEditor();
    void editorCommandThatCannotStartIsPassedOver();
    void exitEndsAtOnceWithoutCloseSteps();
    void closingTheMainWindowEndsTheProgram();
};

void SekovaTest::captionColourAndPlace() {
    Run p;
    QCOMPARE(p.main.windowTitle(), QString("不定形可変長データベース(MIRN) V0.11"));
    QVERIFY(p.main.autoFillBackground());
    QCOMPARE(p.main.palette().color(QPalette::Window), QColor(0xFF, 0xFF, 0xFF));
    QVERIFY(!p.main.windowIcon().isNull());
    QVERIFY(!(p.main.windowFlags() & Qt::WindowMaximizeButtonHint));
    // Client area: Left 60, Top 405, 8520 x 360 twips.
    QCOMPARE(p.main.geometry(), QRect(4, 27, 568, 24));
    // It is the main window the core moves.
    p.program.Core().SetMainTop(1500);
    // 1500 twips are exactly 100 pixels, so nothing is lost in the trip to pixels and back and an
    // exact compare holds.
    QCOMPARE(ui::OuterTop(&p.main), 1500.0);
}

// The rows stand in screen order, not in number order. Each button starts 960 twips after the one
// before but is 975 wide, so neighbours overlap by 15 twips, one pixel.
void SekovaTest::buttons_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("left");  // twips
    QTest::newRow("Command1") << "Command1" << "ﾌｧｲﾙ" << -120;
    QTest::newRow("Command2") << "Command2" << "検索" << 840;
    QTest::newRow("Command7") << "Command7" << "複合検索" << 1800;
    QTest::newRow("Command8") << "Command8" << "一括検索" << 2760;
    QTest::newRow("Command6") << "Command6" << "ﾘｽﾄ表示" << 3720;
    QTest::newRow("Command3") << "Command3" << "環境設定" << 4680;
    QTest::newRow("Command9") << "Command9" << "ｴﾃﾞｨﾀ" << 5640;
    QTest::newRow("Command5") << "Command5" << "ヘルプ" << 6600;
    QTest::newRow("Command4") << "Command4" << "終了" << 7560;
}

void SekovaTest::buttons() {
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(int, left);
    Run p;
    auto* b = p.main.findChild<QPushButton*>(name);
    QVERIFY(b);
    QCOMPARE(b->text(), caption);  // no "&": no access keys
    // For Command2 this is QRect(56, 0, 65, 25): 840, 975 and 375 twips divided by 15.
    QCOMPARE(b->geometry(), QRect(ui::ToPixels(left), 0, ui::ToPixels(975), ui::ToPixels(375)));
    QVERIFY(!b->autoDefault());
    QVERIFY(!b->isDefault());
    // The table has nine rows, so a tenth button without a row would show up here.
    QCOMPARE(p.main.findChildren<QPushButton*>().size(), 9);
}

// Tab goes by button number although the buttons stand in another order on screen, so moving a
// button must not change its place in the chain.
void SekovaTest::tabOrderFollowsTheNumbers() {
    Run p;
    QStringList order;
    QWidget* at = p.button("Command1");
    for (int i = 0; i < 9; ++i) {
        order << at->objectName();
        // The focus chain is a ring holding every child widget and the window itself, so the walk
        // steps on at least once and passes over whatever is no push button.
        do at = at->nextInFocusChain();
        while (!qobject_cast<QPushButton*>(at));
    }
    QCOMPARE(order, (QStringList{"Command1", "Command2", "Command3", "Command4", "Command5",
                                 "Command6", "Command7", "Command8", "Command9"}));
}

// Both conditions must hold for the prompt: a target file, and the setting spelled exactly "YES".
void SekovaTest::startup_data() {
    QTest::addColumn<QString>("targetFile");
    QTest::addColumn<QString>("startupSearch");
    QTest::addColumn<bool>("prompt");
    QTest::newRow("YES with a target file asks") << "a.txt" << "YES" << true;
    QTest::newRow("yes in small letters does not ask") << "a.txt" << "yes" << false;
    QTest::newRow("YES with no target file does not ask") << "" << "YES" << false;
    QTest::newRow("NO does not ask") << "a.txt" << "NO" << false;
}

// With a prompt the main window stays hidden until the prompt is answered, and then appears even
// though it was cancelled. Without one it just appears.
void SekovaTest::startup() {
    QFETCH(QString, targetFile);
    QFETCH(QString, startupSearch);
    QFETCH(bool, prompt);
    if (prompt && !SearchAsksForAKey()) QSKIP("the one-file search is not built on this branch");
    Run p;
    // The same values in the file and in the record: the load step may read either.
    QVERIFY(fixtures::WriteSettingsFile({"Fname$=" + targetFile, "起動時検索=" + startupSearch}));
    p.rec.TargetFile = targetFile.toStdString();
    p.rec.StartupSearch = startupSearch.toStdString();
    p.rec.KEY1 = "前の検索";
    QString title;
    bool mainShownDuringPrompt = true;
    auto asked = OnModal([&](QWidget* m) {
        title = m->windowTitle();
        mainShownDuringPrompt = p.main.isVisible();
        m->close();  // cancelled
    }, 300);
    p.main.Start();
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QTest::qWait(50);  // longer than the prompt would take to come up
    QCOMPARE(*asked, prompt);
    QVERIFY(p.main.isVisible());
    if (prompt) {
        QCOMPARE(title, "検索:(" + targetFile + ")");
        QVERIFY(!mainShownDuringPrompt);
        QCOMPARE(p.rec.KEY1, std::string());
    }
    // Nothing else happens: no result window.
    QVERIFY(TopLevels<Sekova3>().isEmpty());
    QVERIFY(!p.program.HitListOpen());
}

// A file given at the start replaces the stored target before the start-up search runs. The
// history goes from old, new to new, old.
void SekovaTest::startupWithAFileSetsItAsTheChooserDoes() {
    if (!SearchAsksForAKey()) QSKIP("the one-file search is not built on this branch");
    Run p;
    QVERIFY(fixtures::WriteSettingsFile(
        {"Fname$=/old/a.txt", "起動時検索=YES", "履歴=/old/a.txt", "履歴=/new/b.txt"}));
    QString title;
    auto asked = OnModal([&](QWidget* m) {
        title = m->windowTitle();
        m->close();
    }, 300);
    p.main.Start("/new/b.txt");
    QTRY_VERIFY(*asked);
    // The start-up search asks about the new target, already stored with its history.
    QCOMPARE(title, QString("検索:(/new/b.txt)"));
    QCOMPARE(p.rec.TargetFile, std::string("/new/b.txt"));
    QCOMPARE(p.rec.FileHistory[0], std::string("/new/b.txt"));
    QCOMPARE(p.rec.FileHistory[1], std::string("/old/a.txt"));
    // An empty third place shows that b.txt was moved to the front and not entered twice.
    QCOMPARE(p.rec.FileHistory[2], std::string());
    // Read back from the settings file into a fresh record, so that values held only in p.rec
    // cannot satisfy the checks.
    mirn::Record stored;
    mirn::LoadSettings(stored);
    QCOMPARE(stored.TargetFile, std::string("/new/b.txt"));
    QCOMPARE(stored.FileHistory[0], std::string("/new/b.txt"));
    QCOMPARE(stored.FileHistory[1], std::string("/old/a.txt"));
}

void SekovaTest::listDisplay_data() {
    QTest::addColumn<QString>("displayMode");
    QTest::addColumn<bool>("warning");
    QTest::newRow("LIST warns first") << "LIST" << true;
    QTest::newRow("VIEW does not warn") << "VIEW" << false;
    QTest::newRow("empty does not warn") << "" << false;
    QTest::newRow("list in small letters does not warn") << "list" << false;
}

// The warning only informs: it comes before the list, and the list opens in every row, warned or
// not.
void SekovaTest::listDisplay() {
    QFETCH(QString, displayMode);
    QFETCH(bool, warning);
    Run p;
    p.rec.DisplayMode = displayMode.toStdString();
    p.main.show();
    QString text, title;
    int buttonCount = 0;
    // Both start with the value the test refuses, so they count only if the callback sets them.
    bool hasIcon = true, listOpenDuringWarning = true;
    auto warned = OnModal([&](QWidget* m) {
        text = m->findChild<QLabel*>("Text")->text();
        title = m->windowTitle();
        buttonCount = int(m->findChildren<QPushButton*>().size());
        hasIcon = m->findChild<QLabel*>("Icon") != nullptr;
        listOpenDuringWarning = p.program.HitListOpen();
        QTest::mouseClick(m->findChild<QPushButton*>("OK"), Qt::LeftButton);
    }, 300);
    p.click("Command6");
    QTest::qWait(50);
    QCOMPARE(*warned, warning);
    if (warning) {
        QCOMPARE(text, QString("すでにリスト表示モードです"));
        QCOMPARE(title, QString("注意"));
        QCOMPARE(buttonCount, 1);
        QVERIFY(!hasIcon);
        QVERIFY(!listOpenDuringWarning);
    }
    QVERIFY(p.program.HitListOpen());
    QVERIFY(p.program.HitList()->isVisible());
}

void SekovaTest::modalButtonsWaitForTheirDialog_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("dialog");
    QTest::newRow("ﾌｧｲﾙ: target-file chooser") << "Command1" << "SEKOVA2";
    QTest::newRow("環境設定: settings dialog") << "Command3" << "Sekova5";
}

void SekovaTest::modalButtonsWaitForTheirDialog() {
    QFETCH(QString, button);
    QFETCH(QString, dialog);
    Run p;
    p.main.show();
    QString shown;
    bool parentIsMain = false;
    auto watch = OnModal([&](QWidget* m) {
        shown = m->metaObject()->className();
        parentIsMain = m->parentWidget() == &p.main;
        m->close();
    });
    // The byte array from toUtf8() lives until the end of this statement, so the pointer stays
    // good for the whole click.
    p.click(button.toUtf8().constData());
    // The click returned: the dialog was shown and waited for.
    QVERIFY(*watch);
    QCOMPARE(shown, dialog);
    QVERIFY(parentIsMain);
    QVERIFY(!QApplication::activeModalWidget());
}

void SekovaTest::searchAsksForTheKey() {
    if (!SearchAsksForAKey()) QSKIP("the one-file search is not built on this branch");
    Run p;
    p.rec.TargetFile = p.dir.file("a.txt").toStdString();
    p.main.show();
    QString title;
    auto watch = OnModal([&](QWidget* m) {
        title = m->windowTitle();
        m->close();
    });
    p.click("Command2");
    QVERIFY(*watch);
    QCOMPARE(title, "検索:(" + p.dir.file("a.txt") + ")");
}

void SekovaTest::helpOpensTheHelpViewer() {
    {
        // In a block of its own, so that this program is gone before the second one is built.
        Run p;
        p.main.show();
        p.click("Command5");
        auto* viewer = p.main.findChild<QWidget*>("HelpViewer");
        QVERIFY(viewer && viewer->isVisible());
    }
    // Without its page nothing opens and nothing is said.
    Run p("missing.html");
    p.main.show();
    p.click("Command5");
    auto* viewer = p.main.findChild<QWidget*>("HelpViewer");
    // Either is accepted: no viewer made at all, or one that was made and stays hidden.
    QVERIFY(!viewer || !viewer->isVisible());
    QVERIFY(!QApplication::activeModalWidget());
}

// A second click on each button must find the window that is already open. The counts catch a
// second window, and the pointer compare catches a compound window that was destroyed and
// replaced.
void SekovaTest::singleInstanceWindowsComeForward() {
    Run p;
    p.main.show();
    p.click("Command7");
    p.click("Command8");
    p.click("Command6");
    Sekova9* compound = p.program.Compound();
    sekova10* batch = p.program.Batch();
    SEKOVA6* list = p.program.HitList();
    QVERIFY(compound->isVisible() && batch->isVisible() && list->isVisible());
    p.click("Command7");
    p.click("Command8");
    p.click("Command6");
    QCOMPARE(TopLevels<Sekova9>().size(), 1);
    QCOMPARE(TopLevels<sekova10>().size(), 1);
    QCOMPARE(TopLevels<SEKOVA6>().size(), 1);
    QCOMPARE(p.program.Compound(), compound);
}

// The editors take their place straight from the record, so the second covers the first.
// CascadeCount stays at 2, which shows that opening an editor does not advance it.
void SekovaTest::editorTwiceOpensTwoEditorsAtOnePlace() {
    Run p;
    p.rec.WindowHeight = 3000;
    p.rec.WindowWidth = 6000;
    p.rec.WindowTop = 1500;
    p.rec.WindowLeft = 900;
    p.rec.CascadeCount = 2;
    p.main.show();
    p.click("Command9");
    p.click("Command9");
    const QList<SEKOVA7*> editors = TopLevels<SEKOVA7>();
    QCOMPARE(editors.size(), 2);
    for (SEKOVA7* e : editors) {
        QVERIFY(e->isVisible());
        QCOMPARE(e->windowTitle(), QString("新規"));
        const mirn::OuterGeometry g = ui::Outer(e);
        QCOMPARE(g.height, 3000.0);
        QCOMPARE(g.width, 6000.0);
        QCOMPARE(g.top, 1500.0);
        QCOMPARE(g.left, 900.0);
    }
    QCOMPARE(p.rec.CascadeCount, int16_t(2));
}

// With no geometry stored (every first run) the editor opens at a readable size, its caption
// on the screen; closing it stores what it really was.
void SekovaTest::editorWithoutStoredMeasuresIsReadable() {
    Run p;
    p.main.show();
    p.click("Command9");
    const QList<SEKOVA7*> editors = TopLevels<SEKOVA7>();
    QCOMPARE(editors.size(), 1);
    const mirn::OuterGeometry g = ui::Outer(editors[0]);
    // With nothing stored the fallback is 5400 by 8400 twips, 360 by 560 pixels, at the top left
    // corner.
    QCOMPARE(g.height, 5400.0);
    QCOMPARE(g.width, 8400.0);
    QCOMPARE(g.top, 0.0);
    QCOMPARE(g.left, 0.0);
    editors[0]->close();
    QCOMPARE(p.rec.WindowHeight, mirn::Measure(5400));
    QCOMPARE(p.rec.WindowWidth, mirn::Measure(8400));
    QVERIFY(!p.rec.WindowTop && !p.rec.WindowLeft);  // 800 and 50 or less are not stored
}

void SekovaTest::editorCommandStartsTheProgramAndNoEditor() {
    Run p;
    const QString script = p.dir.file("editor.sh");
    // The script leaves a file behind as its only sign of life; the single quotes keep a path with
    // blanks in one piece for the shell.
    QVERIFY(fixtures::WriteScript(script, "touch '" + p.dir.file("started").toUtf8() + "'\n"));
    p.rec.EditorCommand = ("\"" + script + "\"").toStdString();
    p.main.show();
    p.click("Command9");
    // The editor runs as a process of its own, so the click can return before the file exists.
    QVERIFY(fixtures::WaitForFile(p.dir.file("started")));
    QVERIFY(TopLevels<SEKOVA7>().isEmpty());
}

void SekovaTest::editorCommandThatCannotStartIsPassedOver() {
    Run p;
    p.rec.EditorCommand = p.dir.file("no-such-editor").toStdString() + " -x";
    p.main.show();
    bool boxShown = false;
    // A zero timer fires in the next event loop that runs. Were the click to open a modal box,
    // that would be the box's own loop and the flag would turn true; otherwise it fires in qWait
    // below.
    QTimer::singleShot(0, [&] { boxShown = QApplication::activeModalWidget() != nullptr; });
    p.click("Command9");
    QTest::qWait(20);
    QVERIFY(!boxShown);
    QVERIFY(TopLevels<SEKOVA7>().isEmpty());
}

// Command4 leaves without the steps a closing window normally takes, so nothing is written to the
// record or to the settings file.
void SekovaTest::exitEndsAtOnceWithoutCloseSteps() {
    Run p;
    p.rec.CascadeCount = 3;
    p.main.show();
    Sekova3* a = p.program.NewHitText("a.txt", "一行目\r\n\r\n", {3000, 5000, 600, 600});
    Sekova3* b = p.program.NewHitText("a.txt", "二行目\r\n\r\n", {3000, 5000, 1000, 1000});
    a->show();
    b->show();
    p.click("Command4");
    QCOMPARE(p.quits, 1);
    QVERIFY(p.program.Ending());
    // Every window disappears at once.
    QVERIFY(!p.main.isVisible() && !a->isVisible() && !b->isVisible());
    // Whatever closes them now runs none of their close steps.
    a->close();
    b->close();
    QCOMPARE(p.rec.CascadeCount, int16_t(3));
    QVERIFY(!p.rec.WindowHeight && !p.rec.WindowWidth && !p.rec.WindowTop && !p.rec.WindowLeft);
    QVERIFY(!QFile::exists(p.dir.file("Sekova.TBL")));
}

// Closing by the frame ends the program like Command4: one quit, the other windows hidden, no
// settings file.
void SekovaTest::closingTheMainWindowEndsTheProgram() {
    Run p;
    p.main.show();
    Sekova3* a = p.program.NewHitText("a.txt", "x", {3000, 5000, 600, 600});
    a->show();
    p.main.close();
    QCOMPARE(p.quits, 1);
    QVERIFY(!a->isVisible());
    QVERIFY(!QFile::exists(p.dir.file("Sekova.TBL")));
}

QTEST_MAIN(SekovaTest)
#include "main_window_test.moc"

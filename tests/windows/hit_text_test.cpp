// The hit text window: its layout, the text box that follows the window's size, and the close
// steps that make its size and place the default of the next result windows.
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QtTest>

#include "Fixtures.h"
#include "Modal.h"
#include "app/Program.h"
#include "core/state/record.h"
#include "core/state/settings.h"
#include "core/state/settings_p.h"
#include "core/text/cp932.h"
#include "display/hit_text.h"
#include "ui/Twips.h"

using fixtures::TopLevels;

namespace {

QPlainTextEdit* Text1(Sekova3* s) { return s->findChild<QPlainTextEdit*>("Text1"); }

}  // namespace

// Each test makes its own fixtures::Run, which holds a record, a Program and a folder, so counts,
// measures and the settings file do not carry over between tests.
class Sekova3Test : public QObject {
    Q_OBJECT
private slots:
    void designLayout();
    void openedThroughTheCoreInterface();
    void textBoxFollowsTheSize_data();
    void textBoxFollowsTheSize();
    void closeStoresTheMeasuresAndWritesTheSettings_data();
    void closeStoresTheMeasuresAndWritesTheSettings();
    void closeStepsRunOnce();
    void noCloseStepsWhileTheProgramEnds();
    void unstorableTargetIsToldOnceAndNeverWrittenDamaged();
};

void Sekova3Test::designLayout() {
    fixtures::Run p;
    Sekova3 s(p.rec, p.program.Core(), p.program);
    // The window lives on the stack here, so closing must not delete it.
    s.setAttribute(Qt::WA_DeleteOnClose, false);
    QCOMPARE(s.windowTitle(), QString("Sekova3"));
    QCOMPARE(s.geometry(), QRect(32, 108, 510, 277));
    QPlainTextEdit* t = Text1(&s);
    QVERIFY(t);
    // Before it is shown the box has a size of its own, 457 by 281 in a window of 510 by 277.
    // textBoxFollowsTheSize covers what happens after showing.
    QCOMPARE(t->geometry(), QRect(0, 0, 457, 281));
    QCOMPARE(t->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(t->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(t->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    s.SetText("東京都\r\n\r\n大阪府\r\n\r\n");
    // CR LF turns into one line break, so the empty lines between hits are neither lost nor
    // doubled.
    QCOMPARE(t->toPlainText(), QString("東京都\n\n大阪府\n\n"));
    // A long line wraps at the box edge: no horizontal scrolling.
    s.SetText(QString(3000, QChar(0x3042)));
    s.show();
    QVERIFY(QTest::qWaitForWindowExposed(&s));
    // A maximum of 0 means there is nothing to scroll sideways; the wrapped line makes the text
    // taller instead.
    QCOMPARE(t->horizontalScrollBar()->maximum(), 0);
    QVERIFY(t->verticalScrollBar()->maximum() > 0);
}

void Sekova3Test::openedThroughTheCoreInterface() {
    fixtures::Run p;
    mirn::WindowServices& ws = p.program.Core();
    const mirn::OuterGeometry g =
        ws.OpenHitTextWindow("/d/a.txt          KEY:東          KEY2:          KEY3:",
                             "東京\r\n\r\n", {3000, 6000, 1800, 1305});
    const QList<Sekova3*> opened = TopLevels<Sekova3>();
    QCOMPARE(opened.size(), 1);
    Sekova3* s = opened.first();
    QVERIFY(s->isVisible());
    QCOMPARE(s->windowTitle(),
             QString("/d/a.txt          KEY:東          KEY2:          KEY3:"));
    QCOMPARE(Text1(s)->toPlainText(), QString("東京\n\n"));
    // The call returns the geometry the window really got. The values come back in the order they
    // were passed: height, width, top, left.
    QCOMPARE(g.height, 3000.0);
    QCOMPARE(g.width, 6000.0);
    QCOMPARE(g.top, 1800.0);
    QCOMPARE(g.left, 1305.0);
    // A first search with no geometry stored: the smallest window the system allows.
    const mirn::OuterGeometry tiny = ws.OpenHitTextWindow("b", "", {0, 0, 420, 420});
    // The system decides this size, so it is only required to be above zero; the position is still
    // the one asked for.
    QVERIFY(tiny.height > 0 && tiny.width > 0);
    QCOMPARE(tiny.top, 420.0);
    QCOMPARE(TopLevels<Sekova3>().size(), 2);
    // A narrow size the user chose opens as it was; one below 1500 twips at 1500.
    const mirn::OuterGeometry narrow = ws.OpenHitTextWindow("c", "", {3000, 2800, 0, 0});
    QCOMPARE(narrow.width, 2800.0);
    QCOMPARE(narrow.height, 3000.0);
    // Height 900 and width 15 are both raised to 1500, while the width of 2800 above was left
    // alone.
    const mirn::OuterGeometry floor = ws.OpenHitTextWindow("d", "", {900, 15, 0, 0});
    QCOMPARE(floor.height, 1500.0);
    QCOMPARE(floor.width, 1500.0);
}

// The limits are 500 for the height and 100 for the width. At 15 twips to a pixel, 495 and 510 are
// the nearest sizes around the first, 90 and 105 around the second.
void Sekova3Test::textBoxFollowsTheSize_data() {
    QTest::addColumn<int>("height");  // outer twips, multiples of one pixel
    QTest::addColumn<int>("width");
    QTest::newRow("both follow") << 3000 << 6000;
    QTest::newRow("height 495 leaves the box height") << 495 << 6000;
    QTest::newRow("height 510 follows") << 510 << 6000;
    QTest::newRow("width 90 leaves the box width") << 3000 << 90;
    QTest::newRow("width 105 follows") << 3000 << 105;
    QTest::newRow("both too small") << 300 << 90;
}

void Sekova3Test::textBoxFollowsTheSize() {
    QFETCH(int, height);
    QFETCH(int, width);
    fixtures::Run p;
    Sekova3* s = p.program.NewHitText("a", "x", {4500, 7500, 600, 600});
    s->show();
    QVERIFY(QTest::qWaitForWindowExposed(s));
    QPlainTextEdit* t = Text1(s);
    // The text area fills the client area (the old frame's twips are the real frame's).
    QCOMPARE(t->size(), s->size());
    // The size the box has to keep in a direction where the window falls to the limit or below it.
    const QSize before = t->size();
    ui::SetOuterHeight(s, height);
    ui::SetOuterWidth(s, width);
    // The system may refuse a very small size, so the expected result depends on the size
    // measured, not on the one asked for.
    const double h = ui::OuterHeight(s), w = ui::OuterWidth(s);
    QCOMPARE(t->pos(), QPoint(0, 0));
    QCOMPARE(t->height(), h > 500 ? s->height() : before.height());
    QCOMPARE(t->width(), w > 100 ? s->width() : before.width());
    // The exact size is demanded only above the limits, where the window is expected to get what
    // was asked for.
    if (height > 500) QCOMPARE(h, double(height));
    if (width > 100) QCOMPARE(w, double(width));
}

// Closing takes one off the count, with two exceptions: 1 stays, and -32768 stays because one less
// does not fit in 16 bits. So 3 becomes 2, and 0 becomes -1.
void Sekova3Test::closeStoresTheMeasuresAndWritesTheSettings_data() {
    QTest::addColumn<int>("cascadeBefore");
    QTest::addColumn<int>("cascadeAfter");
    QTest::newRow("cascade 1 stays 1") << 1 << 1;
    QTest::newRow("cascade 3 becomes 2") << 3 << 2;
    QTest::newRow("cascade 0 becomes -1") << 0 << -1;
    QTest::newRow("the bottom of 16 bits stays") << -32768 << -32768;
}

void Sekova3Test::closeStoresTheMeasuresAndWritesTheSettings() {
    QFETCH(int, cascadeBefore);
    QFETCH(int, cascadeAfter);
    fixtures::Run p;
    p.rec.TargetFile = "/d/a.txt";
    p.rec.CascadeCount = int16_t(cascadeBefore);
    Sekova3* s = p.program.NewHitText("a", "一行目\r\n\r\n", {4500, 7500, 600, 600});
    s->show();
    QVERIFY(QTest::qWaitForWindowExposed(s));
    // Moved and resized by the user, and the text edited.
    ui::SetOuterHeight(s, 3015);
    // All four measures differ from those the window opened with, so the record can only match if
    // closing reads them from the window.
    ui::SetOuterWidth(s, 6105);
    ui::SetOuterTop(s, 1215);
    ui::SetOuterLeft(s, -615);
    Text1(s)->insertPlainText("編集した文");
    QVERIFY(s->close());
    QCOMPARE(p.rec.WindowHeight, mirn::Measure(3015));
    QCOMPARE(p.rec.WindowWidth, mirn::Measure(6105));
    QCOMPARE(p.rec.WindowTop, mirn::Measure(1215));
    QCOMPARE(p.rec.WindowLeft, mirn::Measure(-615));
    QCOMPARE(int(p.rec.CascadeCount), cascadeAfter);
    // The deletion comes after close() has returned, so it is waited for.
    QTRY_VERIFY(TopLevels<Sekova3>().isEmpty());  // closing destroys it

    const std::string expected = mirn::SettingsText(p.rec);
    // An empty text means there is no settings writer to test. The measures and the count have
    // been checked by then.
    if (expected.empty()) QSKIP("the settings file writer is not built on this branch");
    const QByteArray written = fixtures::ReadAll(p.dir.file("Sekova.TBL"));
    QCOMPARE(written, QByteArray::fromStdString(expected));
    // A positive number has a space where the minus sign would be, as the height and the negative
    // position show. Both are followed by a space.
    QVERIFY(written.contains(QByteArray::fromStdString(mirn::ToCp932("高さ1= 3015 \r\n"))));
    QVERIFY(written.contains(QByteArray::fromStdString(mirn::ToCp932("位置X=-615 \r\n"))));
    // The edit stays in the text box; closing must not carry it into the settings file.
    QVERIFY(!written.contains(QByteArray::fromStdString(mirn::ToCp932("編集"))));
}

void Sekova3Test::closeStepsRunOnce() {
    fixtures::Run p;
    p.rec.CascadeCount = 5;
    Sekova3* s = p.program.NewHitText("a", "x", {3000, 6000, 600, 600});
    s->show();
    s->close();
    // The window still exists here, since its deletion is put off. The second close must not count
    // again: 5 becomes 4, not 3.
    s->close();
    QCOMPARE(int(p.rec.CascadeCount), 4);
}

void Sekova3Test::noCloseStepsWhileTheProgramEnds() {
    fixtures::Run p;
    p.rec.CascadeCount = 3;
    Sekova3* s = p.program.NewHitText("a", "x", {3000, 6000, 600, 600});
    s->show();
    // Ending the program hides the window without its close steps, and the later close() must not
    // make up for them: the count stays 3, the measures stay unset and no settings file appears.
    p.program.EndProgram();
    QCOMPARE(p.quits, 1);
    QVERIFY(!s->isVisible());
    s->close();
    QCOMPARE(int(p.rec.CascadeCount), 3);
    QVERIFY(!p.rec.WindowHeight.has_value());
    QVERIFY(!QFile::exists(p.dir.file("Sekova.TBL")));
}

// A target name Shift-JIS cannot hold: the user hears of it at the first save only, and the
// file keeps the name it held.
void Sekova3Test::unstorableTargetIsToldOnceAndNeverWrittenDamaged() {
    fixtures::Run p;
    QVERIFY(fixtures::WriteSettingsFile({"Fname$=/d/前の.txt"}));
    // Loads the name from the file first, so the record has a stored target before an unstorable
    // one replaces it.
    mirn::LoadSettings(p.rec);
    p.rec.TargetFile = "/d/한글🍣.txt";
    QStringList shown;
    for (int i = 0; i < 2; ++i) {
        auto watch = modal::OnModal(
            [&](QWidget* m) {
                shown << m->windowTitle() + ":" + m->findChild<QLabel*>("Text")->text();
                m->close();
            },
            i == 0 ? 5000 : 300);
        Sekova3* s = p.program.NewHitText("a", "x", {4500, 7500, 1200, 1200});
        s->show();
        QVERIFY(s->close());
        // Checked in both rounds: the first close shows the message, and the second must leave the
        // number at 1.
        QCOMPARE(shown.size(), 1);
    }
    const std::string told = mirn::UnstorableMessage({p.rec.TargetFile});
    QCOMPARE(shown[0], "Sekova:" + QString::fromStdString(told));
    QVERIFY(shown[0].contains("/d/한글🍣.txt"));
    // A new record is read from the file, so it shows what was stored and not what p.rec holds in
    // memory.
    mirn::Record back;
    mirn::LoadSettings(back);
    QCOMPARE(back.TargetFile, std::string("/d/前の.txt"));
    // The refusal concerns the file alone; the running program keeps the target the user chose.
    QCOMPARE(p.rec.TargetFile, std::string("/d/한글🍣.txt"));
}

QTEST_MAIN(Sekova3Test)
#include "hit_text_test.moc"

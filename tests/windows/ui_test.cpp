// The window-system layer: twips, outer measures, message and input boxes, program start
// without a shell, help, hourglass and clipboard.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QtTest>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "Fixtures.h"
#include "Modal.h"
#include "ui/Buttons.h"
#include "ui/Dialogs.h"
#include "ui/Reason.h"
#include "ui/Services.h"
#include "ui/Twips.h"

using modal::OnModal;

// Checks the `ui` functions one by one against real widgets. A slot ending in _data supplies the
// rows for the slot of the same name, which runs once per row. Boxes that block are answered by a
// handler registered with OnModal before the call; it stores what it saw in local variables, and
// the test compares them once the call has returned.
class UiTest : public QObject {
    Q_OBJECT
private slots:
    void twipsToPixels_data();
    void twipsToPixels();
    void pixelsToTwips();
    void outerMeasuresRoundTrip_data();
    void outerMeasuresRoundTrip();
    void outerSizeBelowTheSmallestIsEnlarged();
    void placeControls();
    void readableSizes_data();
    void readableSizes();
    void windowsAreKeptOnTheScreen_data();
    void windowsAreKeptOnTheScreen();
    void pushButtonKeys_data();
    void pushButtonKeys();
    void messageBox_data();
    void messageBox();
    void messageTextIsNeverMarkup();
    void messageBoxIsWideEnoughForItsTitle();
    void reasonsInJapanese_data();
    void reasonsInJapanese();
    void inputBox_data();
    void inputBox();
    void startProgramPassesArgumentsWhole_data();
    void startProgramPassesArgumentsWhole();
    void startProgramFailures();
    void helpOpensTheOwnPage();
    void helpWithoutAPageDoesNothing();
    void hourglass();
    void clipboard();
};

// One pixel is 15 twips and the result is rounded to the nearest: 7 / 15 = 0.47 gives 0, and 8 /
// 15 = 0.53 gives 1. Values beyond a thousand million either way are cut to that limit, which
// still fits an int.
void UiTest::twipsToPixels_data() {
    QTest::addColumn<double>("twips");
    QTest::addColumn<int>("pixels");
    QTest::newRow("one inch") << 1440.0 << 96;
    QTest::newRow("one pixel") << 15.0 << 1;
    QTest::newRow("zero") << 0.0 << 0;
    QTest::newRow("below half a pixel") << 7.0 << 0;
    QTest::newRow("above half a pixel") << 8.0 << 1;
    QTest::newRow("negative left of the first button") << -120.0 << -8;
    QTest::newRow("button width") << 975.0 << 65;
    QTest::newRow("far too large is clamped") << 1e300 << 1000000000;
    QTest::newRow("far too small is clamped") << -1e300 << -1000000000;
    // A NaN compares false with everything, so its result depends on how the clamp is written.
    // This row fixes it at the lower limit.
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << -1000000000;
}

void UiTest::twipsToPixels() {
    QFETCH(double, twips);
    QFETCH(int, pixels);
    QCOMPARE(ui::ToPixels(twips), pixels);
}

// Whole pixels must survive the way to twips and back, negative ones too: -8 becomes -120.0 and
// then -8 again.
void UiTest::pixelsToTwips() {
    for (int px : {0, 1, 24, 65, -8, 1280}) {
        QCOMPARE(ui::ToTwips(px), px * 15.0);
        QCOMPARE(ui::ToPixels(ui::ToTwips(px)), px);
    }
}

// A hidden window may not have its frame yet, so measures set then must still hold once it is
// shown. Both orders have to give the same result.
void UiTest::outerMeasuresRoundTrip_data() {
    QTest::addColumn<bool>("shownFirst");
    QTest::newRow("set before the window is shown") << false;
    QTest::newRow("set while it is shown") << true;
}

void UiTest::outerMeasuresRoundTrip() {
    QFETCH(bool, shownFirst);
    QWidget w;
    if (shownFirst) {
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
    }
    // The values are multiples of 15, so no rounding blurs the comparison: 277 pixels high, 510
    // wide, 108 from the top and 32 from the left. Each setter changes one measure and must leave
    // those set before it.
    ui::SetOuterHeight(&w, 4155);
    ui::SetOuterWidth(&w, 7650);
    ui::SetOuterTop(&w, 1620);
    ui::SetOuterLeft(&w, 480);
    if (!shownFirst) {
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
    }
    // Reads all four measures at once; the single getters are checked further down.
    const mirn::OuterGeometry g = ui::Outer(&w);
    QCOMPARE(g.height, 4155.0);
    QCOMPARE(g.width, 7650.0);
    QCOMPARE(g.top, 1620.0);
    QCOMPARE(g.left, 480.0);
    // The outer measures hold frame and caption: never less than the client area.
    QVERIFY(ui::ToPixels(g.height) >= w.height());
    QVERIFY(ui::ToPixels(g.width) >= w.width());

    // Moving keeps the size and sizing keeps the place.
    ui::SetOuterTop(&w, -420);
    // A top of -420 twips is 28 pixels above the screen's edge. It is kept, since this window was
    // not given to KeepOnScreen.
    ui::SetOuterWidth(&w, 3000);
    QCOMPARE(ui::OuterTop(&w), -420.0);
    QCOMPARE(ui::OuterLeft(&w), 480.0);
    QCOMPARE(ui::OuterHeight(&w), 4155.0);
    QCOMPARE(ui::OuterWidth(&w), 3000.0);
}

// Zero and negative sizes are raised to the widget's minimum instead of being refused. The minimum
// is in pixels of the client area, so the outer height in twips must be at least 30 * 15 = 450.
void UiTest::outerSizeBelowTheSmallestIsEnlarged() {
    QWidget w;
    w.setMinimumSize(40, 30);
    ui::SetOuterHeight(&w, 0);
    ui::SetOuterWidth(&w, -300);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.height() >= 30);
    QVERIFY(w.width() >= 40);
    QVERIFY(ui::OuterHeight(&w) >= 30 * 15.0);
}

// The arguments are left, top, width and height in twips. 60, 405, 8520 and 360 divided by 15 give
// 4, 27, 568 and 24. A negative left is allowed: -120 puts the button 8 pixels outside its parent.
void UiTest::placeControls() {
    QWidget window;
    ui::PlaceClient(&window, 60, 405, 8520, 360);
    QCOMPARE(window.geometry(), QRect(4, 27, 568, 24));
    auto* b = new QPushButton(&window);
    ui::Place(b, -120, 0, 975, 375);
    QCOMPARE(b->geometry(), QRect(-8, 0, 65, 25));
}

// Zero means that nothing is stored and gives the default, 5400 high and 8400 wide. Other values
// are raised to at least 1500, so a negative height gives 1500 and not the default. Height and
// width are decided separately.
void UiTest::readableSizes_data() {
    QTest::addColumn<double>("height");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("openHeight");
    QTest::addColumn<double>("openWidth");
    QTest::newRow("nothing stored") << 0.0 << 0.0 << 5400.0 << 8400.0;
    QTest::newRow("no width stored") << 4000.0 << 0.0 << 4000.0 << 8400.0;
    QTest::newRow("below the floor") << 1499.0 << 15.0 << 1500.0 << 1500.0;
    QTest::newRow("small sizes the user chose") << 1500.0 << 2800.0 << 1500.0 << 2800.0;
    QTest::newRow("negative height") << -300.0 << 7500.0 << 1500.0 << 7500.0;
}

void UiTest::readableSizes() {
    QFETCH(double, height);
    QFETCH(double, width);
    QFETCH(double, openHeight);
    QFETCH(double, openWidth);
    QCOMPARE(ui::ReadableHeight(height), openHeight);
    QCOMPARE(ui::ReadableWidth(width), openWidth);
}

// The offscreen screen: nothing else stands on it.
void UiTest::windowsAreKeptOnTheScreen_data() {
    // The rows are computed from the area of the screen in use. QRect's right() and bottom() are
    // the last pixels inside, so a left edge at right() - 40 leaves 41 columns visible.
    const QRect a = QGuiApplication::primaryScreen()->availableGeometry();
    QTest::addColumn<bool>("shrink");
    QTest::addColumn<QRect>("asked");   // outer, pixels
    QTest::addColumn<QRect>("placed");
    const QRect inside(a.left() + 10, a.top() + 20, a.width() / 2, a.height() / 2);
    // A window whose title bar can be grabbed stays where it was put; one that cannot is moved
    // only until it can: 40 pixels of its width in the area, and the bar's height (the frames
    // here are 2 pixels). This platform pushes a window left of the screen in by itself: the
    // desktop test has those.
    QTest::newRow("inside: not changed") << true << inside << inside;
    QTest::newRow("most of it below the bottom: not changed")
        << false << QRect(100, a.bottom() - 50, 300, 200) << QRect(100, a.bottom() - 50, 300, 200);
    // The last two pixel rows, bottom() - 1 and bottom(), then hold the 2 pixels of the title bar.
    // The left edge is not touched.
    QTest::newRow("its top below the bottom: moved up until its title bar shows")
        << true << QRect(100, a.bottom() + 30, 300, 200) << QRect(100, a.bottom() - 1, 300, 200);
    QTest::newRow("above the top (a cascade of -1): moved down")
        << true << QRect(100, a.top() - 27, 300, 200) << QRect(100, a.top(), 300, 200);
    QTest::newRow("41 pixels left of the right edge: not changed")
        << false << QRect(a.right() - 40, 50, 300, 200) << QRect(a.right() - 40, 50, 300, 200);
    // Only 21 columns would show, so the window moves left by 19 pixels to right() - 39, which
    // leaves the 40 that are needed.
    QTest::newRow("21 pixels left of the right edge: moved to 40")
        << false << QRect(a.right() - 20, 50, 300, 200) << QRect(a.right() - 39, 50, 300, 200);
    // With Fit::Shrink a window larger than the area ends up covering it exactly, and its asked
    // place of 200, 100 is given up.
    QTest::newRow("larger, result window: shrunk into the area")
        << true << QRect(200, 100, a.width() + 300, a.height() + 100) << a;
    // With Fit::Move the size is kept even if parts of the window cannot be reached. At 200, 100
    // the title bar can be grabbed, so the place is kept as well.
    QTest::newRow("larger, fixed controls: not changed, never shrunk")
        << false << QRect(200, 100, a.width() + 300, a.height() + 100)
        << QRect(200, 100, a.width() + 300, a.height() + 100);
}

void UiTest::windowsAreKeptOnTheScreen() {
    QFETCH(bool, shrink);
    QFETCH(QRect, asked);
    QFETCH(QRect, placed);
    QWidget w;
    // Given before the measures and before show(), so the placing on the first show already
    // follows the rule.
    ui::KeepOnScreen(&w, shrink ? ui::Fit::Shrink : ui::Fit::Move);
    ui::SetOuterHeight(&w, ui::ToTwips(asked.height()));
    ui::SetOuterWidth(&w, ui::ToTwips(asked.width()));
    // 5 twips are a third of a pixel and are rounded away on the screen: a top of 20 pixels is
    // asked as 305 twips and still lands on 20.
    ui::SetOuterTop(&w, ui::ToTwips(asked.top()) + 5);  // between two pixels
    ui::SetOuterLeft(&w, ui::ToTwips(asked.left()));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.frameGeometry(), placed);
    // Where it had to be moved it tells where it really is; elsewhere what was asked.
    const double top = ui::ToTwips(asked.top()) + 5;
    // An unmoved window gives back the 305 twips as asked, not the 300 of its pixel position, so
    // reading and storing the place again does not make it drift. A moved one reports the pixels
    // it was moved to.
    QCOMPARE(ui::OuterTop(&w), placed.top() == asked.top() ? top : ui::ToTwips(placed.top()));
}

// A click needs a press and a release that both reached this button. Repeats of a held key never
// add a click, and a release or repeat without a first press here gives none.
void UiTest::pushButtonKeys_data() {
    QTest::addColumn<QString>("keys");  // P: press, R: release, r: a held key's repeat
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("clicks");
    QTest::newRow("Enter pressed and let go") << "PR" << int(Qt::Key_Return) << 1;
    QTest::newRow("Enter of the keypad") << "PR" << int(Qt::Key_Enter) << 1;
    QTest::newRow("Enter held down") << "PrrrrR" << int(Qt::Key_Return) << 1;
    // The press went to a text box, which moved the focus here.
    QTest::newRow("Enter let go here only") << "R" << int(Qt::Key_Return) << 0;
    QTest::newRow("repeats of an Enter held elsewhere") << "rrrR" << int(Qt::Key_Return) << 0;
    QTest::newRow("Space") << "PR" << int(Qt::Key_Space) << 1;
    QTest::newRow("Space held down") << "PrrR" << int(Qt::Key_Space) << 1;
    QTest::newRow("another key") << "PR" << int(Qt::Key_A) << 0;
}

void UiTest::pushButtonKeys() {
    QFETCH(QString, keys);
    QFETCH(int, key);
    QFETCH(int, clicks);
    QWidget window;
    auto* b = new ui::PushButton("検索", &window);
    // The button must take Enter by its own key handling while it has the focus, not as the
    // default button of a dialog.
    QVERIFY(!b->autoDefault() && !b->isDefault());
    int clicked = 0;
    connect(b, &QPushButton::clicked, [&] { ++clicked; });
    window.show();
    // The window should be active before setFocus(), so that the button really gets the keyboard
    // focus.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    b->setFocus();
    const QString text = key == Qt::Key_Space ? " " : key == Qt::Key_A ? "a" : "\r";
    for (QChar c : keys) {
        // A held key sends a press and a release for each repeat, both marked as repeats, so 'r'
        // passes through both branches below. "PrrrrR" therefore sends five presses and five
        // releases and must give one click.
        const bool repeat = c == 'r';
        if (c == 'P' || repeat) {
            // Built by hand because the test has to set the auto-repeat mark of the event.
            QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text, repeat);
            QApplication::sendEvent(b, &down);
        }
        if (c == 'R' || repeat) {
            QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text, repeat);
            QApplication::sendEvent(b, &up);
        }
    }
    QCOMPARE(clicked, clicks);
}

// How the test answers a box.
enum class Act { ClickOk, ClickYes, ClickNo, CloseFrame, PressEscape, PressEnter, PressY, PressN,
                 PressAltN, PressX };
// Lets the enum be used as a column type in addColumn and QFETCH.
Q_DECLARE_METATYPE(Act)

void UiTest::messageBox_data() {
    // Icon, buttons and answer are held as int and turned back into their enum types in the test;
    // only Act is registered as a type of its own.
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<Act>("act");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("staysOpen");  // then the test presses "No"
    // Short names for the values, so that each row below fits on a line or two.
    const int none = int(ui::Icon::None), warn = int(ui::Icon::Exclamation);
    const int ok = int(ui::Buttons::Ok), yesNo = int(ui::Buttons::YesNo);
    const int keepData = int(ui::Buttons::YesNoDefaultNo);
    const int okA = int(ui::Answer::Ok), yesA = int(ui::Answer::Yes), noA = int(ui::Answer::No);
    QTest::newRow("OK pressed") << none << ok << Act::ClickOk << okA << false;
    // An OK box has a single possible answer, so the frame, Enter and Esc all give Ok.
    QTest::newRow("OK box closed from the frame") << warn << ok << Act::CloseFrame << okA << false;
    QTest::newRow("OK box: Enter") << none << ok << Act::PressEnter << okA << false;
    QTest::newRow("OK box: Esc") << none << ok << Act::PressEscape << okA << false;
    QTest::newRow("Yes pressed") << warn << yesNo << Act::ClickYes << yesA << false;
    QTest::newRow("No pressed") << none << yesNo << Act::ClickNo << noA << false;
    // In a plain Yes/No box Enter means Yes. The rows for YesNoDefaultNo further down show the
    // opposite.
    QTest::newRow("Yes/No: Enter answers Yes") << none << yesNo << Act::PressEnter << yesA << false;
    // Only its buttons answer a Yes/No box.
    QTest::newRow("Yes/No: the frame cannot close it")
        << warn << yesNo << Act::CloseFrame << noA << true;
    // In rows with staysOpen the expected answer comes from the button the test presses
    // afterwards, not from the act itself.
    QTest::newRow("Yes/No: Esc does nothing") << none << yesNo << Act::PressEscape << noA << true;
    // The underlined letter alone presses its button, as Alt and the letter does.
    QTest::newRow("Yes/No: Y alone") << none << yesNo << Act::PressY << yesA << false;
    QTest::newRow("Yes/No: N alone") << none << yesNo << Act::PressN << noA << false;
    QTest::newRow("Yes/No: Alt+N") << none << yesNo << Act::PressAltN << noA << false;
    QTest::newRow("Yes/No: another letter does nothing")
        << none << yesNo << Act::PressX << noA << true;
    // Here the box left open has no "No", so the test ends it with "OK" and expects that answer.
    QTest::newRow("OK box: N does nothing") << none << ok << Act::PressN << okA << true;
    // A question whose yes loses data: Enter keeps it.
    QTest::newRow("keep data: Enter answers No") << warn << keepData << Act::PressEnter << noA
                                                 << false;
    // Only Enter changes its meaning in this kind of box; the letter Y still answers Yes.
    QTest::newRow("keep data: Y alone") << warn << keepData << Act::PressY << yesA << false;
}

void UiTest::messageBox() {
    QFETCH(int, icon);
    QFETCH(int, buttons);
    QFETCH(Act, act);
    QFETCH(int, answer);
    QFETCH(bool, staysOpen);
    QString title, text;
    bool hasIcon = false, open = false, closeBox = true;
    QStringList captions;
    // Runs while ui::MessageBox below is blocking, and writes to the locals above by reference. It
    // has to be registered before that call.
    auto ran = OnModal([&](QWidget* m) {
        QCOMPARE(m->objectName(), QString("MessageBox"));
        title = m->windowTitle();
        text = m->findChild<QLabel*>("Text")->text();
        hasIcon = m->findChild<QLabel*>("Icon") != nullptr;
        for (auto* b : m->findChildren<QPushButton*>()) {
            captions << b->text();
            // Enter is not left to Qt's automatic default button, which would follow the focus.
            QVERIFY(!b->autoDefault());
        }
        // Read before the act, since the box may be gone afterwards. It is compared at the end:
        // only an OK box may offer a close button in its frame.
        closeBox = m->windowFlags().testFlag(Qt::WindowCloseButtonHint);
        // "No" is also the value for acts that press no button; the name is used only in the last
        // branch, which handles the three Click acts.
        const char* name = act == Act::ClickOk ? "OK" : act == Act::ClickYes ? "Yes" : "No";
        if (act == Act::CloseFrame)
            m->close();
        else if (act == Act::PressEscape)
            QTest::keyClick(m->focusWidget(), Qt::Key_Escape);
        else if (act == Act::PressEnter)
            QTest::keyClick(m->focusWidget(), Qt::Key_Return);
        else if (act == Act::PressY)
            QTest::keyClick(m->focusWidget(), Qt::Key_Y);
        else if (act == Act::PressN)
            QTest::keyClick(m->focusWidget(), Qt::Key_N);
        else if (act == Act::PressAltN)
            QTest::keyClick(m->focusWidget(), Qt::Key_N, Qt::AltModifier);
        else if (act == Act::PressX)
            QTest::keyClick(m->focusWidget(), Qt::Key_X);
        else
            QTest::mouseClick(m->findChild<QPushButton*>(name), Qt::LeftButton);
        // Still visible means that the act did not answer the box.
        open = m->isVisible();
        // A box left open has to be ended here, or ui::MessageBox would never return and the test
        // would hang.
        if (open) {
            auto* last = m->findChild<QPushButton*>(buttons == int(ui::Buttons::Ok) ? "OK" : "No");
            QTest::mouseClick(last, Qt::LeftButton);
        }
    });
    ui::Answer a = ui::MessageBox(nullptr, "すでにリスト表示モードです", "注意", ui::Icon(icon),
                                  ui::Buttons(buttons));
    // Shows that the handler was run at all; without it the values compared below would only be
    // their initial ones.
    QVERIFY(*ran);
    QCOMPARE(int(a), answer);
    QCOMPARE(title, QString("注意"));
    QCOMPARE(text, QString("すでにリスト表示モードです"));
    QCOMPARE(hasIcon, icon == int(ui::Icon::Exclamation));
    // One caption for an OK box and two for either kind of Yes/No box.
    QCOMPARE(captions.size(), buttons == int(ui::Buttons::Ok) ? 1 : 2);
    QCOMPARE(open, staysOpen);
    QCOMPARE(closeBox, buttons == int(ui::Buttons::Ok));
}

// File names can appear in messages, and a QLabel left to detect the format would take "<b>" for a
// tag and hide it. The text must come back with its tags as typed.
void UiTest::messageTextIsNeverMarkup() {
    QString shown;
    auto watch = OnModal([&](QWidget* m) {
        auto* label = m->findChild<QLabel*>("Text");
        QCOMPARE(label->textFormat(), Qt::PlainText);
        shown = label->text();
        m->close();
    });
    ui::MessageBox(nullptr, "<b>a.txt</b>書き込めません", "注意");
    QCOMPARE(shown, QString("<b>a.txt</b>書き込めません"));
}

// Uses one title that is merely long and one of 800 characters (4 repeated 200 times). The first
// checks that the box grows with its title, the second that it stops at the screen's width.
void UiTest::messageBoxIsWideEnoughForItsTitle() {
    const QString longTitle =
        "同一ファィルが存在：/home/someone/ドキュメント/とても長いフォルダの名前/list.txt";
    const QString tooLong = QString("長い題名").repeated(200);
    for (const QString& title : {longTitle, tooLong}) {
        int width = 0, titleWidth = 0;
        auto watch = OnModal([&](QWidget* m) {
            // The title is measured in bold, because a caption drawn in bold takes more room than
            // the box's own font would suggest.
            QFont bold = m->font();
            bold.setBold(true);
            titleWidth = QFontMetrics(bold).horizontalAdvance(title);
            width = m->width();
            m->close();
        });
        ui::MessageBox(nullptr, "更新しますか？", title);
        const int screen = QGuiApplication::primaryScreen()->availableGeometry().width();
        // The box must hold the whole title, or come within 16 pixels of the screen's width if the
        // title is longer than that.
        QVERIFY2(width >= std::min(titleWidth, screen - 16), qPrintable(title));
        QVERIFY(width <= screen);
    }
}

// The rows name error numbers, and the test turns them into the system's own wording, because
// ui::Reason takes a text and not a number.
void UiTest::reasonsInJapanese_data() {
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("shown");
    QTest::newRow("no permission") << EACCES << "アクセスが許可されていません";
    // Two different errors share one Japanese text.
    QTest::newRow("not permitted") << EPERM << "アクセスが許可されていません";
    QTest::newRow("disk full") << ENOSPC << "ディスクに空きがありません";
    QTest::newRow("no such folder") << ENOENT << "そのフォルダまたはファイルはありません";
    QTest::newRow("read-only file system") << EROFS << "読み取り専用のファイルシステムです";
    QTest::newRow("a directory") << EISDIR << "フォルダです";
    // Others stay as the system words them.
    QTest::newRow("too many open files") << EMFILE << QString::fromLocal8Bit(std::strerror(EMFILE));
}

void UiTest::reasonsInJapanese() {
    QFETCH(int, error);
    QFETCH(QString, shown);
    const QString system = QString::fromLocal8Bit(std::strerror(error));
    QCOMPARE(ui::Reason(system), shown);
    // After a file name, as the batch output reports it.
    QCOMPARE(ui::Reason("/d/MIRN.TMP: " + system), "/d/MIRN.TMP: " + shown);
}

// `how` is either "Enter", "Escape" or "Frame", or else the object name of the button to press.
void UiTest::inputBox_data() {
    QTest::addColumn<QString>("defaultAnswer");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("answer");
    QTest::newRow("typed and OK") << "" << "東京" << "OK" << "東京";
    QTest::newRow("typed and Enter") << "" << "abc" << "Enter" << "abc";
    // Nothing is inserted in this row. Inserting even an empty string would delete the selected
    // default, which is why the test skips the call when `typed` is empty.
    QTest::newRow("default kept") << "既定" << "" << "OK" << "既定";
    // The default is selected when the box opens, so the typed text replaces it: the answer is "新"
    // and not "既定新".
    QTest::newRow("typed replaces the selected default") << "既定" << "新" << "OK" << "新";
    // Cancelling drops both the default and what was typed. The caller gets the same empty string
    // as from an emptied field and cannot tell the two apart.
    QTest::newRow("Cancel gives empty") << "既定" << "abc" << "Cancel" << "";
    QTest::newRow("closed from the frame gives empty") << "" << "abc" << "Frame" << "";
    QTest::newRow("Escape gives empty") << "" << "abc" << "Escape" << "";
}

void UiTest::inputBox() {
    QFETCH(QString, defaultAnswer);
    QFETCH(QString, typed);
    QFETCH(QString, how);
    QFETCH(QString, answer);
    QString prompt, title, start;
    // Registered before ui::InputBox, which blocks until one of the ways below ends it.
    auto ran = OnModal([&](QWidget* m) {
        QCOMPARE(m->objectName(), QString("InputBox"));
        prompt = m->findChild<QLabel*>("Prompt")->text();
        title = m->windowTitle();
        auto* edit = m->findChild<QLineEdit*>("Answer");
        // Taken before anything is typed, so it shows what the box itself put into the field.
        start = edit->text();
        // Typed as an input method commits text: no key codes for these characters.
        if (!typed.isEmpty()) edit->insert(typed);
        if (how == "Enter")
            QTest::keyClick(edit, Qt::Key_Return);
        else if (how == "Escape")
            QTest::keyClick(edit, Qt::Key_Escape);
        else if (how == "Frame")
            m->close();
        else
            QTest::mouseClick(m->findChild<QPushButton*>(how), Qt::LeftButton);
    });
    QString a = ui::InputBox(nullptr, "検索キー", "検索:(/tmp/a.txt)", defaultAnswer);
    // Without this a box that was never handled could pass for one that gave an empty answer.
    QVERIFY(*ran);
    QCOMPARE(prompt, QString("検索キー"));
    QCOMPARE(title, QString("検索:(/tmp/a.txt)"));
    QCOMPARE(start, defaultAnswer);
    QCOMPARE(a, answer);
}

namespace {

// A program that writes each of its arguments on a line of `out`, renamed into place so that
// the test never reads half a file.
QString ArgvScript(const fixtures::WorkDir& dir, const QString& name) {
    // The files are name.sh and name.args in `dir`; the caller waits for the second. Both paths
    // stand in single quotes in the script, so they must not contain a single quote themselves.
    const QString script = dir.file(name + ".sh");
    const QString out = dir.file(name + ".args");
    // printf with '%s\n' writes each argument as it is, without reading backslashes or percent
    // signs in it. "$@" keeps arguments with blanks in one piece.
    fixtures::WriteScript(script, "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                      out.toUtf8() + ".part'\nmv '" + out.toUtf8() +
                                      ".part' '" + out.toUtf8() + "'\n");
    return script;
}

// Gives one entry per line, so an argument that holds a line break would come back as two.
QStringList ReadArgs(const QString& path) {
    QFile f(path);
    // A marker instead of an empty list, so that a missing file is not mistaken for a program
    // started without arguments.
    if (!f.open(QIODevice::ReadOnly)) return {"<not written>"};
    QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    // The text ends in a line break, so splitting "a\nb\n" leaves an empty piece after "b". An
    // empty file splits into one empty piece, which goes too and leaves no arguments.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

}  // namespace

// Two sources make up the arguments. The command tail is split at blanks, with double quotes
// keeping words together; the entries of `args` follow after it, each passed whole. Neither is
// read by a shell, so characters such as ; $ and ` are plain text.
void UiTest::startProgramPassesArgumentsWhole_data() {
    QTest::addColumn<QString>("commandTail");  // after the program's quoted path
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("file name with a semicolon")
        << "" << QStringList{"; rm -rf x"} << QStringList{"; rm -rf x"};
    QTest::newRow("file name with a command substitution")
        << "" << QStringList{"$(touch pwned)"} << QStringList{"$(touch pwned)"};
    QTest::newRow("file name with backquotes")
        << "" << QStringList{"`touch pwned`"} << QStringList{"`touch pwned`"};
    QTest::newRow("file name with quotes and blanks")
        << "" << QStringList{"a \"b\" 'c' d.txt"} << QStringList{"a \"b\" 'c' d.txt"};
    // The tail gives "-n" and "two words", without the quotes, and the file name comes last.
    QTest::newRow("command line words and a file name")
        << " -n \"two words\"" << QStringList{"MIRN.TMP"}
        << QStringList{"-n", "two words", "MIRN.TMP"};
    QTest::newRow("semicolon in the command line is a word")
        << " ; touch pwned" << QStringList{} << QStringList{";", "touch", "pwned"};
    // The parentheses and backquotes do not group anything: the blanks alone split this tail into
    // four words.
    QTest::newRow("substitution in the command line is a word")
        << " $(touch pwned) `touch pwned`" << QStringList{}
        << QStringList{"$(touch", "pwned)", "`touch", "pwned`"};
}

// Looks at the result from two sides: the script reports the arguments it received, and the folder
// shows whether any of the commands in them was carried out.
void UiTest::startProgramPassesArgumentsWhole() {
    QFETCH(QString, commandTail);
    QFETCH(QStringList, args);
    QFETCH(QStringList, expected);
    fixtures::WorkDir dir;
    // The target of the "rm -rf x" in the first row; it must still be there at the end.
    QVERIFY(QDir(dir.path()).mkdir("x"));
    const QString script = ArgvScript(dir, "prog");
    // The script's path is quoted, so blanks in the temporary folder's name would not split it.
    QVERIFY(ui::StartProgram("\"" + script + "\"" + commandTail, args));
    // The started program runs on its own, so its output may come later than the return of
    // StartProgram.
    QVERIFY(fixtures::WaitForFile(dir.file("prog.args")));
    QCOMPARE(ReadArgs(dir.file("prog.args")), expected);
    QVERIFY(QFileInfo(dir.file("x")).isDir());
    QVERIFY(!QFile::exists(dir.file("pwned")));
    QVERIFY(!QFile::exists(dir.file("touch")));
}

// StartProgram must report each of these by returning false: an empty command, blanks only, an
// empty quoted name, a program that does not exist and a folder.
void UiTest::startProgramFailures() {
    fixtures::WorkDir dir;
    QVERIFY(!ui::StartProgram(""));
    QVERIFY(!ui::StartProgram("   "));
    QVERIFY(!ui::StartProgram("\"\""));
    // The first word is taken as the program, so the words after it do not hide that it is
    // missing.
    QVERIFY(!ui::StartProgram(dir.file("no-such-program") + " a b"));
    QVERIFY(!ui::StartProgram(dir.path()));  // a directory is not a program
}

void UiTest::helpOpensTheOwnPage() {
    QWidget owner;
    owner.show();
    ui::ShowHelp(&owner, fixtures::kHelpPage);
    // The viewer is found as a child of the owner, so it is destroyed along with it, yet it has to
    // be a window of its own.
    auto* viewer = owner.findChild<QTextBrowser*>("HelpViewer");
    QVERIFY(viewer);
    QVERIFY(viewer->isVisible());
    QVERIFY(viewer->isWindow());
    // A help window left open must not keep the program running after its main windows are closed.
    QVERIFY(!viewer->testAttribute(Qt::WA_QuitOnClose));
    const QString text = viewer->toPlainText();
    // The page has to contain these captions exactly as written here, including the half-width
    // katakana.
    for (const char* caption : {"ﾌｧｲﾙ", "検索", "複合検索", "一括検索", "ﾘｽﾄ表示", "環境設定",
                                "ｴﾃﾞｨﾀ", "ヘルプ", "終了"})
        QVERIFY2(text.contains(QString::fromUtf8(caption)), caption);
    // Asking for help again must reuse the viewer that is already there.
    ui::ShowHelp(&owner, fixtures::kHelpPage);
    QCOMPARE(owner.findChildren<QTextBrowser*>("HelpViewer").size(), 1);
}

// A missing page is passed over in silence: neither a message box nor an empty viewer may appear.
void UiTest::helpWithoutAPageDoesNothing() {
    fixtures::WorkDir dir;
    QWidget owner;
    owner.show();
    bool boxShown = false;
    // Fires as soon as events are processed. If ShowHelp put up a modal box, that would be in the
    // box's own event loop, while it is visible; otherwise it happens in the qWait below.
    QTimer::singleShot(0, [&] { boxShown = QApplication::activeModalWidget() != nullptr; });
    ui::ShowHelp(&owner, dir.file("missing.html"));
    QTest::qWait(20);
    QVERIFY(!boxShown);
    QVERIFY(!owner.findChild<QTextBrowser*>("HelpViewer"));
}

// Switching on twice must need only one switching off. Qt keeps override cursors on a stack, so
// pushing one on each call would leave the second in place.
void UiTest::hourglass() {
    QWidget w;
    ui::SetHourglass(&w, true);
    ui::SetHourglass(&w, true);
    // Both the window's own cursor and the application-wide one are set, and both have to be
    // cleared again.
    QCOMPARE(w.cursor().shape(), Qt::WaitCursor);
    QVERIFY(QApplication::overrideCursor());
    ui::SetHourglass(&w, false);
    QCOMPARE(w.cursor().shape(), Qt::ArrowCursor);
    QVERIFY(!QApplication::overrideCursor());
    ui::SetHourglass(nullptr, false);  // no window, no crash
}

// The CR LF pair must come back unchanged, not shortened to a single line feed.
void UiTest::clipboard() {
    ui::ClipboardSetText("切り取り\r\n2行目");
    QCOMPARE(ui::ClipboardText(), QString("切り取り\r\n2行目"));
    ui::ClipboardClear();
    // QCOMPARE treats a null and an empty QString as equal, so this asks only that no text is
    // left.
    QCOMPARE(ui::ClipboardText(), QString());
}

// Supplies main() with a QApplication, which the widgets, the screen and the clipboard used above
// need.
QTEST_MAIN(UiTest)
#include "ui_test.moc"

// Windows under a real window manager: openbox on a virtual X server (tests/desktop/run).
// Places and sizes are read from the X server, frame included, not from Qt.
#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QGuiApplication>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTextBrowser>
#include <QtTest>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>
#include <xcb/xcb.h>

#include "../windows/Fixtures.h"
#include "../windows/Modal.h"
#include "app/Program.h"
#include "core/state/cascade.h"
#include "core/state/settings.h"
#include "core/text/cp932.h"
#include "display/editor.h"
#include "display/hit_text.h"
#include "main/main_window.h"
#include "search/batch_window.h"
#include "ui/Services.h"
#include "ui/Twips.h"
#include "ui/WindowFrame.h"
#include "ui/WindowFrame_p.h"

using fixtures::TopLevels;

namespace {

xcb_connection_t* X() {
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

xcb_atom_t Atom(const char* name) {
    auto* r = xcb_intern_atom_reply(X(), xcb_intern_atom(X(), 0, uint16_t(std::strlen(name)), name),
                                    nullptr);
    xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

// The child of the root window that holds `w`: the window manager's frame.
xcb_window_t TopOf(const QWidget* w) {
    xcb_window_t win = xcb_window_t(w->winId());
    for (;;) {
        auto* t = xcb_query_tree_reply(X(), xcb_query_tree(X(), win), nullptr);
        if (!t) return win;
        const xcb_window_t parent = t->parent, root = t->root;
        std::free(t);
        if (parent == root || parent == XCB_WINDOW_NONE) return win;
        win = parent;
    }
}

bool Framed(const QWidget* w) { return TopOf(w) != xcb_window_t(w->winId()); }

// The outer rectangle of `w` on the screen, in the X server's pixels.
QRect RealOuter(const QWidget* w) {
    auto* g = xcb_get_geometry_reply(X(), xcb_get_geometry(X(), TopOf(w)), nullptr);
    if (!g) return QRect();
    QRect r(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width);
    std::free(g);
    return r;
}

QRect RootRect() {
    const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(X())).data;
    return QRect(0, 0, s->width_in_pixels, s->height_in_pixels);
}

// Whether the title bar of `w` can be grabbed: 40 pixels of its width on the screen and all of
// its height.
bool Grabbable(const QWidget* w) {
    const QRect r = RealOuter(w);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(X())).data->root;
    auto* t = xcb_translate_coordinates_reply(
        X(), xcb_translate_coordinates(X(), xcb_window_t(w->winId()), root, 0, 0), nullptr);
    if (!t) return false;
    const int bar = std::max(t->dst_y - r.top(), 1);
    std::free(t);
    const QRect seen = QRect(r.left(), r.top(), r.width(), bar) & RootRect();
    return seen.width() >= 40 && seen.height() == bar;
}

// Waits until the window manager has framed `w` and its place has stayed put for a while: a
// place put right after the window appeared reaches the window manager late on a loaded
// machine.
bool Settled(const QWidget* w) {
    QRect last;
    QElapsedTimer still;
    return QTest::qWaitFor(
        [&] {
            if (!w->isVisible() || !Framed(w)) return false;
            const QRect now = RealOuter(w);
            if (now != last || !still.isValid()) still.start();
            last = now;
            return still.elapsed() >= 400;
        },
        15000);
}

// Asks the window manager to close `w`, as its close box does.
void CloseFromFrame(const QWidget* w) {
    xcb_client_message_event_t ev;
    std::memset(&ev, 0, sizeof ev);
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = xcb_window_t(w->winId());
    ev.type = Atom("_NET_CLOSE_WINDOW");
    ev.data.data32[0] = XCB_CURRENT_TIME;
    ev.data.data32[1] = 2;  // from a pager or a user's tool
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(X())).data->root;
    xcb_send_event(X(), 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&ev));
    xcb_flush(X());
}

// A key pressed on the real keyboard, reaching whichever window has the focus.
void Key(const char* key) { QProcess::execute("xdotool", {"key", "--clearmodifiers", key}); }
void Type(const char* text) { QProcess::execute("xdotool", {"type", "--delay", "20", text}); }

QString Show(const QRect& r) {
    return QString("%1x%2 at %3,%4").arg(r.width()).arg(r.height()).arg(r.left()).arg(r.top());
}

bool Scaled() { return qgetenv("QT_SCALE_FACTOR").toDouble() > 1.0; }

struct Run : fixtures::Run {
    SEKOVA& main = program.MainWindow();
    void click(const char* name) { main.findChild<QPushButton*>(name)->click(); }
    // Presses `button` and returns the window of class W that it opened.
    template <class W>
    W* open(const char* button) {
        const QList<W*> before = TopLevels<W>();
        click(button);
        W* found = nullptr;
        const bool opened = QTest::qWaitFor(
            [&] {
                for (W* w : TopLevels<W>())
                    if (!before.contains(w)) found = w;
                return found != nullptr;
            },
            15000);
        return opened ? found : nullptr;
    }
    // "検索" answered with the key 鍵: the hit text window it opened, once it and the main
    // window have settled.
    Sekova3* search() {
        auto seen = std::make_shared<modal::Seen>();
        auto watch = modal::OnModals({modal::Answer("鍵", seen)});
        Sekova3* hit = open<Sekova3>("Command2");
        return hit && Settled(hit) && Settled(&main) ? hit : nullptr;
    }
};

QByteArray Line(const char* utf8) { return QByteArray::fromStdString(mirn::ToCp932(utf8)) + "\r\n"; }

const char* const kStored[] = {"高さ1= 4500 ", "幅1= 7500 ", "位置Y= 3000 ", "位置X= 900 "};

bool WriteStored(const QStringList& more = {}) {
    QStringList lines;
    for (const char* l : kStored) lines << QString::fromUtf8(l);
    return fixtures::WriteSettingsFile(lines + more);
}

}  // namespace

class DesktopTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
        QCOMPARE(QGuiApplication::primaryScreen()->logicalDotsPerInchY(), 96.0);
        // As under a window manager that does not tell frames before a window is mapped.
        if (qEnvironmentVariableIsSet("MIRN_TEST_UNANSWERED")) ui::frame::askBeforeMapping = false;
    }

    // The very first window of the run: the frame is asked for before the window shows.
    void editorOpensAtTheStoredOuterMeasuresAndStoresThemUnchanged() {
        if (Scaled()) QSKIP("the exact measures are for a scale of 1");
        Run p;
        QVERIFY(WriteStored());
        mirn::LoadSettings(p.rec);
        for (int cycle = 0; cycle < 3; ++cycle) {
            if (cycle == 1) {
                p.main.show();
                QVERIFY(Settled(&p.main));
            }
            SEKOVA7* ed = p.open<SEKOVA7>("Command9");
            QVERIFY(ed);
            QVERIFY(Settled(ed));
            QCOMPARE(RealOuter(ed), QRect(60, 200, 500, 300));
            CloseFromFrame(ed);
            QTRY_VERIFY(TopLevels<SEKOVA7>().isEmpty());
            const QByteArray file = fixtures::ReadAll("Sekova.TBL");
            for (const char* l : kStored) QVERIFY2(file.contains(Line(l)), l);
        }
    }

    void mainWindowFollowsTheRealOuterCorner() {
        if (Scaled()) QSKIP("the exact measures are for a scale of 1");
        Run p;
        fixtures::WriteAll("t.txt", QByteArray::fromStdString(mirn::ToCp932("鍵のある行\r\n")));
        QVERIFY(WriteStored({"Fname$=t.txt", "追従=YES", "表示形式=VIEW"}));
        p.program.Start();
        QVERIFY(Settled(&p.main));
        for (int search = 0; search < 2; ++search) {
            Sekova3* hit = p.search();
            QVERIFY(hit);
            const double top = 3000 + 400 * search, left = 900 + 400 * search;
            QCOMPARE(RealOuter(hit), QRect(ui::ToPixels(left), ui::ToPixels(top), 500, 300));
            const QRect main = RealOuter(&p.main);
            QCOMPARE(main.top(), ui::ToPixels(top - 700));
            QCOMPARE(main.left(), ui::ToPixels(left - 200));
        }
    }

    // Hit text windows cascade off the bottom and the right of the screen where the search
    // puts them, each at the stored size (2800 twips wide, under the readable width); the main
    // window follows each. Only the window of which too little would be left to grab moves,
    // and only so far.
    void cascadeStaysWhereItIsPut() {
        if (Scaled() || RootRect().size() != QSize(1280, 1024))
            QSKIP("for a screen of 1280 x 1024 at a scale of 1 (desktop_test_1280x1024)");
        Run p;
        fixtures::WriteAll("t.txt", QByteArray::fromStdString(mirn::ToCp932("鍵のある行\r\n")));
        QVERIFY(fixtures::WriteSettingsFile({"高さ1= 4500 ", "幅1= 2800 ", "位置Y= 12000 ",
                                             "位置X= 16500 ", "Fname$=t.txt", "追従=YES",
                                             "表示形式=VIEW"}));
        p.program.Start();
        QVERIFY(Settled(&p.main));
        for (int search = 0; search < 7; ++search) {
            Sekova3* hit = p.search();
            QVERIFY(hit);
            const double top = 12000 + 400 * search, left = 16500 + 400 * search;
            const QRect r = RealOuter(hit);
            QCOMPARE(r.size(), QSize(ui::ToPixels(2800), ui::ToPixels(4500)));
            QCOMPARE(r.top(), ui::ToPixels(top));
            QVERIFY2(Grabbable(hit), qPrintable(Show(r)));
            // The seventh would leave 20 pixels of its width on the screen.
            QCOMPARE(r.left(), search < 6 ? ui::ToPixels(left) : 1280 - 40);
            if (search < 6) {
                const QRect main = RealOuter(&p.main);
                QCOMPARE(main.top(), ui::ToPixels(top - 700));
                QCOMPARE(main.left(), ui::ToPixels(left - 200));
            }
        }
        QCOMPARE(p.rec.CascadeCount, int16_t(7));
        // Off the left edge: a step of -1 from it stays; a window 187 pixels wide leaving 20 of
        // them moves to 40 (openbox itself keeps a tenth of a window on the screen).
        const struct {
            double width, left;
            int placed;
        } offLeft[] = {{8400, -400, -27}, {2805, -2505, 40 - 187}};
        for (const auto& [width, left, placed] : offLeft) {
            Sekova3* w = p.program.NewHitText("x", "", {4500, width, 3000, left});
            w->show();
            QVERIFY(Settled(w));
            QCOMPARE(RealOuter(w).left(), placed);
        }
    }

    void firstRunInAFreshDirectoryShowsUsableWindows() {
        Run p;
        fixtures::WriteAll("t.txt", QByteArray::fromStdString(mirn::ToCp932("鍵\r\n")));
        p.program.Start();
        QVERIFY(Settled(&p.main));
        const QRect screen = RootRect();
        SEKOVA7* ed = p.open<SEKOVA7>("Command9");
        QVERIFY(ed);
        QVERIFY(Settled(ed));
        QRect r = RealOuter(ed);
        QVERIFY2(screen.contains(r), qPrintable(QString("%1,%2 %3x%4").arg(r.x()).arg(r.y())
                                                    .arg(r.width()).arg(r.height())));
        if (!Scaled()) QCOMPARE(r, QRect(0, 0, 560, 360));
        QTRY_VERIFY(ed->isActiveWindow());

        p.rec.TargetFile = "t.txt";
        auto seen = std::make_shared<modal::Seen>();
        auto watch = modal::OnModals({modal::Answer("鍵", seen)});
        Sekova3* hit = p.open<Sekova3>("Command2");
        QVERIFY(hit);
        QVERIFY(Settled(hit));
        r = RealOuter(hit);
        QVERIFY(screen.contains(r));
        if (!Scaled()) QCOMPARE(r.size(), QSize(560, 360));
    }

    void enterAndEscInMessageBoxes() {
        Run p;
        p.rec.DisplayMode = "LIST";
        p.main.show();
        QVERIFY(Settled(&p.main));
        QString text;
        auto watch = modal::OnModal("MessageBox", [&](QWidget* box) {
            QVERIFY(Settled(box));
            QTRY_VERIFY(box->isActiveWindow());
            text = box->findChild<QLabel*>("Text")->text();
            Key("Return");
        });
        p.click("Command6");  // "ﾘｽﾄ表示": the box first, then the list
        QCOMPARE(text, QString("すでにリスト表示モードです"));
        QVERIFY(!QApplication::activeModalWidget());

        fixtures::WriteAll("x.txt", "old\r\n");
        SEKOVA7* ed = p.open<SEKOVA7>("Command9");
        QVERIFY(ed);
        QVERIFY(Settled(ed));
        bool openAfterEsc = false;
        QString title;
        auto typeTheName = [&](QWidget* box) {
            QTRY_VERIFY(box->isActiveWindow());
            Type("x.txt");
            Key("Return");
        };
        auto answerYes = [&](QWidget* box) {
            QVERIFY(Settled(box));
            QTRY_VERIFY(box->isActiveWindow());
            title = box->windowTitle();
            // openbox keeps a close box on every window; pressing it does nothing here.
            CloseFromFrame(box);
            Key("Escape");
            QTest::qWait(300);
            openAfterEsc = box->isVisible();
            Key("Return");
        };
        watch = modal::OnModals({{"InputBox", typeTheName}, {"MessageBox", answerYes}});
        ed->findChild<QAction*>("FWRITE")->trigger();
        QCOMPARE(title, QString("同一ファィルが存在：x.txt"));
        QVERIFY(openAfterEsc);
        QTRY_VERIFY(TopLevels<SEKOVA7>().isEmpty());  // Yes: saved, and the editor closed
        QCOMPARE(fixtures::ReadAll("x.txt"), QByteArray("\r\n"));
    }

    // After 中止 the stop message shows first, alone, over the batch window; the notice of a
    // long output follows over the editor that shows it, wherever that is on the screen.
    void theStopMessageComesFirstOverTheBatchWindow() {
        Run p;
        QByteArray body;
        for (int n = 0; n < 8000; ++n) body += "key hit\r\n";
        for (int i = 0; i < 200; ++i)
            fixtures::WriteAll(QString("f%1.txt").arg(i, 3, 10, QChar('0')), body);
        // The editor below and right of the batch window, apart from it at a scale of 1, and
        // on the small screen at a scale of 2.
        QVERIFY(fixtures::WriteSettingsFile(
            Scaled() ? QStringList{"高さ1= 2000 ", "幅1= 3000 ", "位置Y= 2500 ", "位置X= 3000 "}
                     : QStringList{"高さ1= 4500 ", "幅1= 7500 ", "位置Y= 6300 ", "位置X= 7500 "}));
        mirn::LoadSettings(p.rec);
        p.rec.LinesAfter = 0;
        p.program.Start();
        QVERIFY(Settled(&p.main));
        sekova10* batch = p.open<sekova10>("Command8");
        QVERIFY(batch);
        QVERIFY(Settled(batch));
        const QRect batchRect = RealOuter(batch);
        batch->findChild<QPushButton*>("Command4")->click();
        batch->findChild<QLineEdit*>("Text1")->setText("key");
        struct Box {
            QString text;
            QRect rect, over;
            int editors;
        };
        QList<Box> boxes;
        std::optional<modal::Watch> answer;
        bool stopped = false;
        connect(batch->findChild<QLineEdit*>("Text5"), &QLineEdit::textChanged, this, [&] {
            if (stopped) return;
            stopped = true;
            batch->findChild<QPushButton*>("Command2")->click();
            answer.emplace(modal::OnEvery({"MessageBox", [&](QWidget* m) {
                QVERIFY(Settled(m));
                const QList<SEKOVA7*> eds = TopLevels<SEKOVA7>();
                QRect over = batchRect;
                if (!eds.isEmpty()) {
                    QVERIFY(Settled(eds[0]));
                    over = RealOuter(eds[0]);
                }
                boxes.push_back({m->findChild<QLabel*>("Text")->text(), RealOuter(m), over,
                                 int(eds.size())});
                QTRY_VERIFY(m->isActiveWindow());
                Key("Return");
            }}));
        });
        qputenv("MIRN_THREADS", "1");
        batch->findChild<QPushButton*>("Command1")->click();
        QTRY_VERIFY_WITH_TIMEOUT(TopLevels<sekova10>().isEmpty(), 60000);
        qunsetenv("MIRN_THREADS");
        QVERIFY(stopped);
        QCOMPARE(boxes.size(), 2);
        QVERIFY2(boxes[0].text.startsWith("一括検索を中止しました。"), qPrintable(boxes[0].text));
        QCOMPARE(boxes[0].editors, 0);
        QVERIFY2(boxes[0].over.contains(boxes[0].rect.center()),
                 qPrintable(Show(boxes[0].rect) + " over " + Show(boxes[0].over)));
        QVERIFY2(boxes[1].text.startsWith("出力ファイルは "), qPrintable(boxes[1].text));
        QCOMPARE(boxes[1].editors, 1);
        QVERIFY2(boxes[1].over.contains(boxes[1].rect.center()),
                 qPrintable(Show(boxes[1].rect) + " over " + Show(boxes[1].over)));
        if (!Scaled()) {
            QVERIFY(!boxes[1].over.contains(boxes[0].rect.center()));
            QVERIFY(!boxes[0].over.contains(boxes[1].rect.center()));
        }
    }

    // The text areas of the hit text window and the editor fill their client areas at every
    // scale (run at 1, 1.5 and 2): the twips their resize rules take off for the frame are the
    // frame the window really has, which the scale does not enlarge.
    void textAreasFillTheirClientAreas() {
        Run p;
        QVERIFY(WriteStored());
        mirn::LoadSettings(p.rec);
        Sekova3* hit = p.program.NewHitText("t", "text", mirn::CascadedPlace(p.rec));
        hit->show();
        QVERIFY(Settled(hit));
        auto* text = hit->findChild<QWidget*>("Text1");
        QVERIFY(text);
        QTRY_COMPARE(text->geometry(), hit->rect());
        // Resized from the frame as a user would, it still fills it.
        xcb_window_t id = xcb_window_t(hit->winId());
        const uint32_t size[] = {uint32_t(hit->width() * hit->devicePixelRatioF()) + 40,
                                 uint32_t(hit->height() * hit->devicePixelRatioF()) + 30};
        xcb_configure_window(X(), id, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        xcb_flush(X());
        QVERIFY(Settled(hit));
        QTRY_COMPARE(text->geometry(), hit->rect());

        SEKOVA7* ed = p.open<SEKOVA7>("Command9");
        QVERIFY(ed);
        QVERIFY(Settled(ed));
        auto* area = ed->findChild<QWidget*>("Text1");
        QTRY_COMPARE(area->geometry(), ed->centralWidget()->rect());
        QCOMPARE(ed->centralWidget()->geometry().bottomRight(), ed->rect().bottomRight());
    }

    // A dialog wears the dialog frame: it asks the window manager for a caption with a close
    // box, neither a minimise nor a maximise box nor their functions (openbox keeps minimising
    // in its window menu), and openbox offers no maximising.
    void dialogsHaveNoMinimiseOrMaximiseBox() {
        Run p;
        p.main.show();
        QVERIFY(Settled(&p.main));
        std::vector<uint32_t> motif;
        QStringList actions;
        auto watch = modal::OnModal("Sekova5", [&](QWidget* d) {
            QVERIFY(Settled(d));
            const xcb_window_t id = xcb_window_t(d->winId());
            auto property = [&](const char* name, xcb_atom_t type) {
                std::vector<uint32_t> values;
                auto* r = xcb_get_property_reply(
                    X(), xcb_get_property(X(), 0, id, Atom(name), type, 0, 64), nullptr);
                if (!r) return values;
                const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r));
                values.assign(v, v + xcb_get_property_value_length(r) / 4);
                std::free(r);
                return values;
            };
            motif = property("_MOTIF_WM_HINTS", Atom("_MOTIF_WM_HINTS"));
            for (uint32_t a : property("_NET_WM_ALLOWED_ACTIONS", XCB_ATOM_ATOM)) {
                auto* n = xcb_get_atom_name_reply(X(), xcb_get_atom_name(X(), a), nullptr);
                if (n)
                    actions << QString::fromLatin1(xcb_get_atom_name_name(n),
                                                   xcb_get_atom_name_name_length(n));
                std::free(n);
            }
            d->close();
        });
        p.click("Command3");
        QVERIFY(*watch);
        // flags, functions, decorations: functions and decorations given; close and move, a
        // title and a menu, no minimise (8 / 32) or maximise (16 / 64).
        QVERIFY(motif.size() >= 3);
        QCOMPARE(motif[0] & 3u, 3u);
        QCOMPARE(motif[1] & (8u | 16u), 0u);
        QVERIFY(motif[1] & 32u);
        QCOMPARE(motif[2] & (32u | 64u), 0u);
        QVERIFY(motif[2] & 8u);
        QVERIFY2(actions.contains("_NET_WM_ACTION_CLOSE"), qPrintable(actions.join(' ')));
        for (const char* no : {"_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT"})
            QVERIFY2(!actions.contains(no), qPrintable(actions.join(' ')));
    }

    // A window manager can drop the map request of a window Qt has shown; it must still appear.
    void aWindowWhoseMapWentAstrayIsMappedAgain() {
        Run p;
        p.main.show();
        QVERIFY(Settled(&p.main));
        QVERIFY(!ui::frame::MapAgainIfLost(&p.main));  // mapped: nothing to do
        // Withdrawn behind Qt's back, as if the request had never been granted.
        xcb_unmap_window(X(), xcb_window_t(p.main.winId()));
        xcb_flush(X());
        QTRY_VERIFY(!Framed(&p.main));
        QVERIFY(p.main.isVisible());
        QVERIFY(ui::frame::MapAgainIfLost(&p.main));
        QVERIFY(Settled(&p.main));
    }

    // Run at a scale of 2 on a small screen as well: every window can be grabbed by its title
    // bar; one that could not was moved only so far.
    void windowsCanBeGrabbed() {
        Run p;
        QVERIFY(fixtures::WriteSettingsFile(
            {"高さ1= 9000 ", "幅1= 12000 ", "位置Y= 6000 ", "位置X= 6000 "}));
        p.program.Start();
        QVERIFY(Settled(&p.main));
        QVERIFY(Grabbable(&p.main));

        sekova10* batch = p.open<sekova10>("Command8");
        QVERIFY(batch);
        QVERIFY(Settled(batch));
        QVERIFY(Grabbable(batch));
        // Never shrunk: "中止" stays where the table puts it.
        auto* stop = batch->findChild<QPushButton*>("Command2");
        const double dpr = batch->devicePixelRatioF();
        QCOMPARE(stop->geometry(), QRect(ui::ToPixels(6360), ui::ToPixels(4440),
                                         ui::ToPixels(1695), ui::ToPixels(495)));

        SEKOVA7* ed = p.open<SEKOVA7>("Command9");
        QVERIFY(ed);
        QVERIFY(Settled(ed));
        const QRect edRect = RealOuter(ed);
        QVERIFY2(Grabbable(ed), qPrintable(Show(edRect)));
        // Partly outside the screen, but in reach: where it was put (at a scale of 2 it is
        // larger than the screen, and shrunk to it).
        if (!Scaled()) QCOMPARE(edRect, QRect(400, 400, 800, 600));

        p.click("Command5");
        auto* help = p.main.findChild<QTextBrowser*>("HelpViewer");
        QVERIFY(help);
        QVERIFY(Settled(help));
        QVERIFY2(Grabbable(help), qPrintable(Show(RealOuter(help))));

        // A window that had to be moved stores where it really was (the editor stores a top
        // above 800 and a left above 50 only).
        CloseFromFrame(ed);
        QTRY_VERIFY(TopLevels<SEKOVA7>().isEmpty());
        const double top = ui::ToTwips(qRound(edRect.top() / dpr));
        const double left = ui::ToTwips(qRound(edRect.left() / dpr));
        // At a scale of 1.5 the X server's pixels give the program's back to a pixel.
        const double slack = dpr == std::floor(dpr) ? 0 : ui::ToTwips(1);
        auto near = [slack](double stored, double real) {
            return std::abs(stored - real) <= slack;
        };
        QVERIFY(near(p.rec.WindowTop.value_or(-1), top > 800 ? top : 6000.0));
        QVERIFY(near(p.rec.WindowLeft.value_or(-1), left > 50 ? left : 6000.0));
        QVERIFY(near(p.rec.WindowHeight.value_or(-1),
                     ui::ToTwips(qRound(edRect.height() / dpr))));
    }
};

QTEST_MAIN(DesktopTest)
#include "desktop_test.moc"

#include "ui/Twips.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "ui/WindowFrame.h"

namespace ui {
namespace {

double Dpi() {
    const QScreen* s = QGuiApplication::primaryScreen();
    double dpi = s ? s->logicalDotsPerInchY() : 96.0;
    return dpi > 0 ? dpi : 96.0;
}

int Clamp(double px) {
    if (!(px > -1e9)) return -1000000000;  // also NaN
    if (px > 1e9) return 1000000000;
    return int(std::lround(px));
}

// The frame of the last window the window manager framed: where it tells nothing before a
// window is mapped, windows of one program mostly wear the same frame.
QMargins lastFrame;

enum Side { kHeight, kWidth, kTop, kLeft };

int SideOf(const QRect& r, Side s) {
    switch (s) {
    case kHeight: return r.height();
    case kWidth: return r.width();
    case kTop: return r.top();
    case kLeft: return r.left();
    }
    return 0;
}

void SetSide(QRect& r, Side s, int px) {
    switch (s) {
    case kHeight: r.setHeight(px); break;
    case kWidth: r.setWidth(px); break;
    case kTop: r.moveTop(px); break;
    case kLeft: r.moveLeft(px); break;
    }
}

QMargins QtFrame(const QWidget* w) {
    const QRect f = w->frameGeometry(), g = w->geometry();
    return QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(),
                    f.bottom() - g.bottom());
}

// Everything the layer keeps about one top-level window: the frame its window manager gives
// it, the outer measures that were asked for, and its place on the screen.
class Keeper : public QObject {
public:
    Keeper(QWidget* w, Fit f) : QObject(w), window(w), fit(f) {
        setObjectName(QStringLiteral("ui::Keeper"));
        w->installEventFilter(this);
    }

    QWidget* window;
    Fit fit;
    bool placed = false;       // the program gave it a place (else it is centred on its parent)
    bool byOuter = false;      // the place is an outer one (else the client area's, from a table)
    QRect intended;            // the outer rectangle asked for, in pixels, when byOuter
    std::array<std::optional<double>, 4> asked;  // twips set, while the pixels stay as set
    std::array<int, 4> px{};
    bool frameAsked = false;
    std::optional<QMargins> told;  // what the window manager said before mapping
    QMargins used;                 // the frame the client area was placed with
    bool firstShow = true;

    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == window && e->type() == QEvent::Show && !e->spontaneous() && firstShow) {
            firstShow = false;
            BeforeFirstShow();
        }
        return false;
    }

    void AskFrame() {
        if (frameAsked || !window->isWindow() || window->isVisible()) return;
        frameAsked = true;
        told = frame::Ask(window);
        if (told) lastFrame = *told;
    }

    void BeforeFirstShow();
    void CheckFramed(int triesLeft);
};

Keeper* Find(const QWidget* w) {
    return w->findChild<Keeper*>(QStringLiteral("ui::Keeper"), Qt::FindDirectChildrenOnly);
}

Keeper* Keep(QWidget* w, std::optional<Fit> fit = std::nullopt) {
    Keeper* k = Find(w);
    if (!k) k = new Keeper(w, fit.value_or(Fit::Move));
    else if (fit) k->fit = *fit;
    return k;
}

// The frame around `w` as best known now.
QMargins Margins(const QWidget* w) {
    if (!w->isWindow()) return QMargins();
    if (auto m = frame::Current(w)) return lastFrame = *m;
    if (const Keeper* k = Find(w); k && k->told) return *k->told;
    // Where the platform knows frames before mapping, Qt tells them.
    if (w->testAttribute(Qt::WA_WState_Created)) {
        const QMargins q = QtFrame(w);
        if (!q.isNull()) return lastFrame = q;
    }
    // A mapped window without a frame has none (no window manager, or a frameless window).
    if (w->testAttribute(Qt::WA_Mapped)) return QMargins();
    return lastFrame;
}

QRect OuterPixels(const QWidget* w) { return w->geometry().marginsAdded(Margins(w)); }

double Read(const QWidget* w, Side s) {
    const int px = SideOf(OuterPixels(w), s);
    if (const Keeper* k = Find(w); k && k->asked[s] && k->px[s] == px) return *k->asked[s];
    return ToTwips(px);
}

void PutOuter(QWidget* w, const QRect& outer, const QMargins& m) {
    QRect client = outer.marginsRemoved(m);
    client.setWidth(std::max(client.width(), std::max(w->minimumWidth(), 1)));
    client.setHeight(std::max(client.height(), std::max(w->minimumHeight(), 1)));
    // The client area is placed, never the frame: Qt then asks the window manager to keep the
    // client where it stands, and the frame lands where the outer measures say.
    w->setGeometry(client);
}

void Set(QWidget* w, Side s, double twips) {
    Keeper* k = Keep(w);
    k->AskFrame();
    const QMargins m = Margins(w);
    QRect outer = w->geometry().marginsAdded(m);
    if (!k->byOuter) k->intended = outer;
    k->placed = k->byOuter = true;
    const int want = ToPixels(twips);
    SetSide(outer, s, want);
    SetSide(k->intended, s, want);
    PutOuter(w, outer, m);
    k->used = m;
    const int got = SideOf(OuterPixels(w), s);
    if (got == want) {
        k->asked[s] = twips;
        k->px[s] = got;
    } else {
        k->asked[s].reset();  // enlarged to the smallest size the window allows
    }
}

QScreen* ScreenOf(const QRect& r, const QWidget* w) {
    if (QScreen* s = QGuiApplication::screenAt(r.center())) return s;
    if (QScreen* s = QGuiApplication::screenAt(r.topLeft())) return s;
    if (w->screen()) return w->screen();
    return QGuiApplication::primaryScreen();
}

// `outer` (frame `m`) kept where it can be grabbed on its screen. A window stays where it was
// put, partly outside the available area too (a cascade runs off the screen), unless less than
// kGrip pixels of its title bar's width would lie inside the area, or the bar's top or bottom
// outside it: then it moves only that far back. For Fit::Shrink a side larger than the area is
// shrunk to it and the window brought inside along that side.
QRect Fitted(const QRect& outer, const QMargins& m, Fit fit, const QWidget* w) {
    const QScreen* screen = ScreenOf(outer, w);
    if (!screen) return outer;
    const QRect a = screen->availableGeometry();
    QRect r = outer;
    if (fit == Fit::Shrink && r.width() > a.width()) {
        r.setWidth(a.width());
        r.moveLeft(a.left());
    }
    if (fit == Fit::Shrink && r.height() > a.height()) {
        r.setHeight(a.height());
        r.moveTop(a.top());
    }
    const int grip = std::min(kGrip, r.width());
    if (r.left() > a.right() + 1 - grip) r.moveLeft(a.right() + 1 - grip);
    if (r.right() < a.left() - 1 + grip) r.moveRight(a.left() - 1 + grip);
    const int bar = std::clamp(m.top(), 1, std::max(r.height(), 1));
    if (r.top() > a.bottom() + 1 - bar) r.moveTop(a.bottom() + 1 - bar);
    if (r.top() < a.top()) r.moveTop(a.top());
    return r;
}

// Places `w` at `outer` as fitted to its screen. The rectangle is worked out before anything
// is set: a shown window learns its new geometry only when the window manager has moved it.
void PutFitted(QWidget* w, const QRect& outer, const QMargins& m, Fit fit) {
    const QRect r = Fitted(outer, m, fit, w);
    if (r != w->geometry().marginsAdded(m)) PutOuter(w, r, m);
}

void Keeper::BeforeFirstShow() {
    AskFrame();
    const QMargins m = Margins(window);
    QRect outer = window->geometry().marginsAdded(m);
    if (byOuter) {
        outer = intended;
    } else if (!placed) {
        // Boxes stand in the middle of their owner, or of the screen.
        const QWidget* owner = window->parentWidget() ? window->parentWidget()->window() : nullptr;
        if (owner && owner->isVisible())
            outer.moveCenter(OuterPixels(owner).center());
        else if (const QScreen* s = ScreenOf(outer, window))
            outer.moveCenter(s->availableGeometry().center());
    }
    used = m;
    PutFitted(window, outer, m, fit);
    if (frame::Available()) {
        QPointer<Keeper> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self) self->CheckFramed(100);
        });
    }
}

// Once the window manager has framed the window, its real frame is known: where it differs
// from the one the window was placed with (a window manager that does not answer before
// mapping), the window is placed once more, now exactly.
void Keeper::CheckFramed(int triesLeft) {
    if (!window->isVisible()) return;
    // Framed, and the frame told (by the window manager, or found by Qt); a frame that is
    // never told is taken as none.
    std::optional<QMargins> told = frame::Current(window);
    if (!told && !QtFrame(window).isNull()) told = QtFrame(window);
    if (!frame::Framed(window) || (!told && triesLeft > 0)) {
        // Still unmapped a while after showing: the map request went astray.
        if (triesLeft % 20 == 0 && triesLeft < 100) frame::MapAgainIfLost(window);
        if (triesLeft > 0) {
            QPointer<Keeper> self(this);
            QTimer::singleShot(15, this, [self, triesLeft] {
                if (self) self->CheckFramed(triesLeft - 1);
            });
        }
        return;
    }
    const QMargins real = told.value_or(QMargins());
    lastFrame = real;
    if (real == used) return;
    // The client area stays where it is; only what the outer place needs is worked out again.
    const QRect outer = byOuter ? intended : window->geometry().marginsAdded(real);
    used = real;
    PutFitted(window, outer, real, fit);
}

}  // namespace

int ToPixels(double twips) { return Clamp(twips * Dpi() / 1440.0); }
double ToTwips(int pixels) { return std::round(pixels * 1440.0 / Dpi()); }

mirn::OuterGeometry Outer(const QWidget* w) {
    return {OuterHeight(w), OuterWidth(w), OuterTop(w), OuterLeft(w)};
}
double OuterHeight(const QWidget* w) { return Read(w, kHeight); }
double OuterWidth(const QWidget* w) { return Read(w, kWidth); }
double OuterTop(const QWidget* w) { return Read(w, kTop); }
double OuterLeft(const QWidget* w) { return Read(w, kLeft); }

void SetOuterHeight(QWidget* w, double twips) { Set(w, kHeight, twips); }
void SetOuterWidth(QWidget* w, double twips) { Set(w, kWidth, twips); }
void SetOuterTop(QWidget* w, double twips) { Set(w, kTop, twips); }
void SetOuterLeft(QWidget* w, double twips) { Set(w, kLeft, twips); }

void PlaceClient(QWidget* window, double left, double top, double width, double height,
                 Fit fit) {
    Keeper* k = Keep(window, fit);
    k->placed = true;
    k->byOuter = false;
    k->asked = {};
    window->setGeometry(ToPixels(left), ToPixels(top), ToPixels(width), ToPixels(height));
}

void Place(QWidget* control, double left, double top, double width, double height) {
    control->setGeometry(ToPixels(left), ToPixels(top), ToPixels(width), ToPixels(height));
}

void KeepOnScreen(QWidget* window, Fit fit) { Keep(window, fit); }

void MoveOntoScreen(QWidget* window) {
    if (!window->isVisible()) return;
    const QMargins m = Margins(window);
    PutFitted(window, window->geometry().marginsAdded(m), m, Fit::Move);
}

}  // namespace ui

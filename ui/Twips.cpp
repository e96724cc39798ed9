#include "ui/Twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace ui {
namespace {

double Dpi() {
    const QScreen* s = QGuiApplication::primaryScreen();
    double dpi = s ? s->logicalDotsPerInchY() : 96.0;
    return dpi > 0 ? dpi : 96.0;
}

// The frame and caption of the last framed window. A window gets its frame only when the
// window manager maps it, but its outer size is set before it is shown; windows of one program
// wear the same frame, so the last one seen stands in until then.
QSize lastFrame(0, 0);

// What frame and caption add to the client size.
QSize FrameExtra(const QWidget* w) {
    if (!w->isWindow()) return QSize(0, 0);
    QSize extra = w->frameGeometry().size() - w->geometry().size();
    if (extra.width() > 0 || extra.height() > 0) {
        lastFrame = extra;
        return extra;
    }
    // A shown window without a frame has none (no window manager, or a frameless window).
    return w->isVisible() ? QSize(0, 0) : lastFrame;
}

// A top-level window knows its frame (where the platform can tell) once it exists as a native
// window, so it is made one before an outer measure is set.
void Native(QWidget* w) {
    if (w->isWindow() && !w->testAttribute(Qt::WA_WState_Created)) w->winId();
}

int Clamp(double px) {
    if (!(px > -1e9)) return -1000000000;  // also NaN
    if (px > 1e9) return 1000000000;
    return int(std::lround(px));
}

}  // namespace

int ToPixels(double twips) { return Clamp(twips * Dpi() / 1440.0); }
double ToTwips(int pixels) { return std::round(pixels * 1440.0 / Dpi()); }

mirn::OuterGeometry Outer(const QWidget* w) {
    return {OuterHeight(w), OuterWidth(w), OuterTop(w), OuterLeft(w)};
}
double OuterHeight(const QWidget* w) { return ToTwips(w->height() + FrameExtra(w).height()); }
double OuterWidth(const QWidget* w) { return ToTwips(w->width() + FrameExtra(w).width()); }
// Qt keeps a top-level window's position as the place of its frame, also before it is framed.
double OuterTop(const QWidget* w) { return ToTwips(w->frameGeometry().top()); }
double OuterLeft(const QWidget* w) { return ToTwips(w->frameGeometry().left()); }

void SetOuterHeight(QWidget* w, double twips) {
    Native(w);
    int h = std::max(ToPixels(twips) - FrameExtra(w).height(), 1);
    w->resize(w->width(), std::max(h, w->minimumHeight()));
}
void SetOuterWidth(QWidget* w, double twips) {
    Native(w);
    int width = std::max(ToPixels(twips) - FrameExtra(w).width(), 1);
    w->resize(std::max(width, w->minimumWidth()), w->height());
}
// move() places the frame of a top-level window.
void SetOuterTop(QWidget* w, double twips) {
    Native(w);
    w->move(w->frameGeometry().left(), ToPixels(twips));
}
void SetOuterLeft(QWidget* w, double twips) {
    Native(w);
    w->move(ToPixels(twips), w->frameGeometry().top());
}

void PlaceClient(QWidget* window, double left, double top, double width, double height) {
    window->setGeometry(ToPixels(left), ToPixels(top), ToPixels(width), ToPixels(height));
}

void Place(QWidget* control, double left, double top, double width, double height) {
    control->setGeometry(ToPixels(left), ToPixels(top), ToPixels(width), ToPixels(height));
}

}  // namespace ui

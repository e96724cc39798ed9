#include "ui/Twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cmath>

namespace ui {
namespace {

double Dpi() {
    const QScreen* s = QGuiApplication::primaryScreen();
    double dpi = s ? s->logicalDotsPerInchY() : 96.0;
    return dpi > 0 ? dpi : 96.0;
}

// Frame and caption add this much to the client size; 0 before the window system framed it.
QSize FrameExtra(const QWidget* w) {
    return w->frameGeometry().size() - w->geometry().size();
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
double OuterHeight(const QWidget* w) { return ToTwips(w->frameGeometry().height()); }
double OuterWidth(const QWidget* w) { return ToTwips(w->frameGeometry().width()); }
double OuterTop(const QWidget* w) { return ToTwips(w->frameGeometry().top()); }
double OuterLeft(const QWidget* w) { return ToTwips(w->frameGeometry().left()); }

void SetOuterHeight(QWidget* w, double twips) {
    int h = std::max(ToPixels(twips) - FrameExtra(w).height(), 1);
    w->resize(w->width(), std::max(h, w->minimumHeight()));
}
void SetOuterWidth(QWidget* w, double twips) {
    int width = std::max(ToPixels(twips) - FrameExtra(w).width(), 1);
    w->resize(std::max(width, w->minimumWidth()), w->height());
}
// move() places the frame of a top-level window.
void SetOuterTop(QWidget* w, double twips) { w->move(w->frameGeometry().left(), ToPixels(twips)); }
void SetOuterLeft(QWidget* w, double twips) { w->move(ToPixels(twips), w->frameGeometry().top()); }

void PlaceClient(QWidget* window, double left, double top, double width, double height) {
    window->setGeometry(ToPixels(left), ToPixels(top), ToPixels(width), ToPixels(height));
}

void Place(QWidget* control, double left, double top, double width, double height) {
    control->setGeometry(ToPixels(left), ToPixels(top), ToPixels(width), ToPixels(height));
}

}  // namespace ui

// Twips (1/1440 inch) on the screen's logical DPI; 15 twips a pixel at 96 DPI.
// Handlers read and set outer measures (frame and caption included).
#pragma once

#include <QRect>

#include "core/state/window_services.h"

class QWidget;

namespace ui {

int ToPixels(double twips);
double ToTwips(int pixels);

// Outer measures of a top-level window, in twips.
mirn::OuterGeometry Outer(const QWidget* w);
double OuterHeight(const QWidget* w);
double OuterWidth(const QWidget* w);
double OuterTop(const QWidget* w);
double OuterLeft(const QWidget* w);
void SetOuterHeight(QWidget* w, double twips);
void SetOuterWidth(QWidget* w, double twips);
void SetOuterTop(QWidget* w, double twips);
void SetOuterLeft(QWidget* w, double twips);

// A window's client area at a design place: left, top, width, height in twips.
void PlaceClient(QWidget* window, double left, double top, double width, double height);
// A control inside its container, in twips.
void Place(QWidget* control, double left, double top, double width, double height);

}  // namespace ui

// Twips (1/1440 inch) on the screen's logical DPI; 15 twips a pixel at 96 DPI.
// Handlers read and set outer measures (frame and caption included).
#pragma once

#include <QRect>
#include <algorithm>

#include "core/state/window_services.h"

class QWidget;

namespace ui {

int ToPixels(double twips);
double ToTwips(int pixels);

// Outer measures of a top-level window, in twips. A measure that was set and has not changed
// since reads back as the twips that were set, whatever pixel it rounded to, so a window that
// is opened and closed unmoved stores what it was opened with.
mirn::OuterGeometry Outer(const QWidget* w);
double OuterHeight(const QWidget* w);
double OuterWidth(const QWidget* w);
double OuterTop(const QWidget* w);
double OuterLeft(const QWidget* w);
// The frame is asked of the window manager before the window first shows, so these are exact
// from the first window on.
void SetOuterHeight(QWidget* w, double twips);
void SetOuterWidth(QWidget* w, double twips);
void SetOuterTop(QWidget* w, double twips);
void SetOuterLeft(QWidget* w, double twips);

// A stored height or width that is empty or 0 (every first run) opens a result or editor window
// at a readable size instead, 5400 twips high, 8400 wide; any other stored size is kept, but
// never below 1500 twips, so that no window shrinks to nothing.
inline constexpr double kSmallestSide = 1500;
inline constexpr double kReadableHeight = 5400, kReadableWidth = 8400;
inline double Readable(double twips, double readable) {
    return twips == 0 ? readable : std::max(twips, kSmallestSide);
}
inline double ReadableHeight(double twips) { return Readable(twips, kReadableHeight); }
inline double ReadableWidth(double twips) { return Readable(twips, kReadableWidth); }

// The pixels of a title bar's width that must lie on the screen for a window to be grabbed.
inline constexpr int kGrip = 40;

// How a window is kept where it can be grabbed on the screen it opens on: moved only as far as
// that needs, and shrunk to the available area as well where it is larger and its controls do
// not stand at fixed places (result and editor windows).
enum class Fit { Move, Shrink };

// A window's client area at a design place: left, top, width, height in twips.
void PlaceClient(QWidget* window, double left, double top, double width, double height,
                 Fit fit = Fit::Move);
// A control inside its container, in twips.
void Place(QWidget* control, double left, double top, double width, double height);

// Keeps `window` on the screen it opens on (PlaceClient and the outer setters do this already).
void KeepOnScreen(QWidget* window, Fit fit = Fit::Move);
// Moves a shown window back to where it can be grabbed, as far as that needs.
void MoveOntoScreen(QWidget* window);

}  // namespace ui

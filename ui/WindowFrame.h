// The frame a window manager puts around a top-level window, as the window manager tells it
// (EWMH frame extents on X11). Elsewhere nothing is known and every answer is empty.
#pragma once

#include <QMargins>
#include <optional>

class QWidget;

namespace ui::frame {

// Asks the window manager what frame it will give `w` and waits briefly for the answer. `w` is
// made a native window and should not be mapped yet, so that it can be placed before it shows.
std::optional<QMargins> Ask(QWidget* w);

// The frame the window manager has set for `w` now; empty when it has set none.
std::optional<QMargins> Current(const QWidget* w);

// True when the window manager has taken `w` into a frame of its own.
bool Framed(const QWidget* w);

// Maps `w` once more when the X server holds it unmapped although Qt has shown it: a window
// manager can drop a map request that comes while it is busy with the window (openbox does,
// now and then, at start-up), and the window would never appear. True when it did.
bool MapAgainIfLost(const QWidget* w);

// True when a window manager can tell frames at all here (X11).
bool Available();

}  // namespace ui::frame

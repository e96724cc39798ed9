// The window frames as a test sets them up.
#pragma once

namespace ui::frame {

// When false, the window manager is never asked before mapping, as with one that does not
// answer; windows are then placed once more after they first show.
extern bool askBeforeMapping;

}  // namespace ui::frame

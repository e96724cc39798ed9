// Where result and editor windows open, and what closing one stores. The stored geometry is the
// default of every new one; cascaded windows move 400 twips down and right per CascadeCount.
#pragma once

#include "core/state/record.h"
#include "core/state/window_services.h"

namespace mirn {

// The stored geometry as it stands (an empty value counts as 0).
OuterGeometry StoredPlace(const Record& rec);

// The place of the next cascaded window: StoredPlace moved CascadeCount steps.
OuterGeometry CascadedPlace(const Record& rec);

// A cascaded window was opened: the next one goes a step further. The 16-bit counter stays at
// its top rather than turn negative.
void CascadeStepOn(Record& rec);

// Which measures of a closing window are stored: all four, or (the editor) top and left only
// when it stands more than 800 twips below the top and 50 right of the left of the screen.
enum class ClosedPlace { Whole, AwayFromTheEdges };

// The close steps of a result or editor window: its measures become the default of the next
// ones, the settings file is written, and the cascade steps back unless it stands at 1 (or at
// the bottom of its 16 bits).
void WindowClosed(Record& rec, const OuterGeometry& measures, ClosedPlace which,
                  WindowServices& ws);

}  // namespace mirn

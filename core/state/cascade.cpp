/*
 * Places windows in steps from the stored position and takes a closed window's measures back into
 * the record, which is then saved.
 */
#include "core/state/cascade.h"

#include <cstdint>
#include <limits>

#include "core/state/settings.h"

namespace mirn {

OuterGeometry StoredPlace(const Record& rec) {
    return {Twips(rec.WindowHeight), Twips(rec.WindowWidth), Twips(rec.WindowTop),
            Twips(rec.WindowLeft)};
}

OuterGeometry CascadedPlace(const Record& rec) {
    OuterGeometry g = StoredPlace(rec);
    // A count of 2 moves the window 800 down and right.
    const double offset = 400.0 * rec.CascadeCount;
    g.top += offset;
    g.left += offset;
    return g;
}

void CascadeStepOn(Record& rec) {
    if (rec.CascadeCount < std::numeric_limits<int16_t>::max()) ++rec.CascadeCount;
}

void WindowClosed(Record& rec, const OuterGeometry& measures, ClosedPlace which,
                  WindowServices& ws) {
    const bool whole = which == ClosedPlace::Whole;
    rec.WindowHeight = measures.height;
    rec.WindowWidth = measures.width;
    // Unless the whole place is wanted, a top of 800 or less keeps the stored one.
    if (whole || measures.top > 800) rec.WindowTop = measures.top;
    if (whole || measures.left > 50) rec.WindowLeft = measures.left;
    SaveSettings(rec, ws);
    // A count of 1 stays; the lower limit prevents wrapping.
    if (rec.CascadeCount != 1 && rec.CascadeCount > std::numeric_limits<int16_t>::min())
        --rec.CascadeCount;
}

}  // namespace mirn

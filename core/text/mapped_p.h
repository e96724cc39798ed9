// What the mapped reads hold, for the tests that check their bound.
#pragma once

#include <cstddef>

namespace mirn {

// The bytes mapped now.
size_t MappedNow();
// The most that was mapped at once since the last call.
size_t MappedPeak(bool reset = false);

}  // namespace mirn

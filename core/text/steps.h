// The work of a scan, counted for the tests that bound it: candidates looked at and bytes walked
// back over for a character start. The scan is a template on the count; the program is built
// with NoSteps, whose Add is empty and inlined away.
#pragma once

#include <cstdint>

namespace mirn {

struct NoSteps {
    void Add(uint64_t) {}
};

struct CountSteps {
    uint64_t count = 0;
    void Add(uint64_t n) { count += n; }
};

}  // namespace mirn

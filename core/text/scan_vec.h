// The table of vector loops one instruction set provides (see scan_kernels.inc).
#pragma once

#include <cstddef>

namespace mirn::scan {

// scan_sse2.cpp fills this table by position, and the first three members share one signature, so
// a new order here must be made there too: the compiler would accept the swapped loops.
struct Kernels {
    size_t (*countLineEnds)(const unsigned char*, size_t, size_t&);
    size_t (*lastCrOrLf)(const unsigned char*, size_t, size_t&);
    size_t (*findCrOrLf)(const unsigned char*, size_t, size_t&);
    size_t (*leadRunBefore)(const unsigned char*, size_t, size_t&, bool&);
    size_t (*findPair)(const unsigned char*, size_t, size_t, unsigned char, size_t,
                       unsigned char, size_t&);
    size_t (*findPairCounting)(const unsigned char*, size_t, size_t, size_t, unsigned char,
                               size_t, unsigned char, bool, size_t&, size_t&);
    size_t (*findUnitsCounting)(const unsigned char*, size_t, size_t, size_t, unsigned, unsigned,
                                bool, size_t&, size_t&);
    size_t (*countUnitLineEnds)(const unsigned char*, size_t, bool, size_t&);
};

namespace avx2 {
// Without an earlier extern declaration a const at namespace scope has internal linkage, so the
// file defining the table has to include this header.
extern const Kernels kKernels;
}
namespace sse2 {
extern const Kernels kKernels;
}
// findPairCounting without the CP932 look (scan_avx512.cpp).
namespace avx512 {
// Takes no bool as findPairCounting does, so it cannot fill that slot of the table.
size_t FindPairCounting(const unsigned char* p, size_t n, size_t avail, size_t o1,
                        unsigned char c1, size_t o2, unsigned char c2, size_t& done,
                        size_t& ends);
}

}  // namespace mirn::scan

// The pair search that counts line ends, 64 bytes a step; compiled with -mavx512bw -mpopcnt and
// called only when the processor has both. Nothing of the standard library is used here.
#if defined(__x86_64__) && defined(__AVX512BW__)
#include <cstddef>

#include "core/text/scan_pair_avx512.h"
#include "core/text/scan_vec.h"

namespace mirn::scan::avx512 {

// As the AVX2 loop without the CP932 look: the compares give masks, so the line ends of each
// vector are one popcount and the AND of the pair's compares is a masked compare. The search
// of a UTF-8 file runs it over bytes the check has just brought into the cache, where it does
// 1.7 times the AVX2 loop's bytes a second; from memory it does 0.7 of them (bench/kernel_speed),
// so a scan of a mapped window no look has read takes the AVX2 loop (KeyFinder::FromMemory).
size_t FindPairCounting(const unsigned char* p, size_t n, size_t avail, size_t o1,
                        unsigned char c1, size_t o2, unsigned char c2, size_t& done,
                        size_t& ends) {
    return PairCountingLoop(p, n, avail, o1, c1, o2, c2, done, ends, [] {});
}

}  // namespace mirn::scan::avx512
#endif

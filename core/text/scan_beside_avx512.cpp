// The AVX-512 pair search with a UTF-8 check beside it (Utf8Run): each step of the scan takes
// 64 bytes of the run too, so that a byte the scan and the check both need comes from memory
// once. Compiled with -mavx512bw -mpopcnt and called only when the processor has both.
#if defined(__x86_64__) && defined(__AVX512BW__)
#include <cstddef>

#include "core/text/scan_pair_avx512.h"
#include "core/text/utf8_avx512_step.h"

namespace mirn::scan::avx512 {

// As FindPairCounting; `state`, `next` and `end` are those of the run, `next` left where the
// check stopped.
size_t FindPairCountingBeside(const unsigned char* p, size_t n, size_t avail, size_t o1,
                              unsigned char c1, size_t o2, unsigned char c2, size_t& done,
                              size_t& ends, unsigned char* state, const unsigned char*& next,
                              const unsigned char* end) {
    using utf8avx512::Avx512State;
    constexpr size_t kWidth = 64;
    const utf8avx512::Tables t;
    Avx512State s = *reinterpret_cast<const Avx512State*>(state);
    const unsigned char* check = next;
    auto checkBeside = [&] {
        if (end - check >= static_cast<ptrdiff_t>(kWidth)) {
            utf8avx512::Avx512Step(s, t, _mm512_loadu_si512(check));
            check += kWidth;
        }
    };
    const size_t at = PairCountingLoop(p, n, avail, o1, c1, o2, c2, done, ends, checkBeside);
    *reinterpret_cast<Avx512State*>(state) = s;
    next = check;
    return at;
}

}  // namespace mirn::scan::avx512
#endif

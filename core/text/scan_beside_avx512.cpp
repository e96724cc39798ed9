// The AVX-512 pair search with a UTF-8 check beside it (Utf8Run): each step of the scan takes
// 64 bytes of the run too, so that a byte the scan and the check both need comes from memory
// once. Compiled with -mavx512bw -mpopcnt and called only when the processor has both.
#if defined(__x86_64__) && defined(__AVX512BW__)
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "core/text/utf8_avx512_step.h"

namespace mirn::scan::avx512 {

// As FindPairCounting (two vectors a step); `state`, `next` and `end` are those of the run, `next` left where the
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
    const __m512i lf = _mm512_set1_epi8('\n'), cr = _mm512_set1_epi8('\r');
    const __m512i v1 = _mm512_set1_epi8(static_cast<char>(c1));
    const __m512i v2 = _mm512_set1_epi8(static_cast<char>(c2));
    size_t i = 0, count = 0, at = n;
    auto checkBeside = [&] {
        if (end - check >= static_cast<ptrdiff_t>(kWidth)) {
            utf8avx512::Avx512Step(s, t, _mm512_loadu_si512(check));
            check += kWidth;
        }
    };
    auto pairAt = [&](size_t at) {
        return _mm512_mask_cmpeq_epi8_mask(
            _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(p + at + o1), v1),
            _mm512_loadu_si512(p + at + o2), v2);
    };
    auto endAt = [&](size_t at) {
        const __m512i v = _mm512_loadu_si512(p + at);
        return _mm512_cmpeq_epi8_mask(v, lf) |
               _mm512_mask_cmpneq_epi8_mask(_mm512_cmpeq_epi8_mask(v, cr),
                                            _mm512_loadu_si512(p + at + 1), lf);
    };
    for (; i + 2 * kWidth <= n && i + 2 * kWidth < avail; i += 2 * kWidth) {
        const uintptr_t ahead = reinterpret_cast<uintptr_t>(p + i) + 1024;
        _mm_prefetch(reinterpret_cast<const char*>(ahead), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(ahead + kWidth), _MM_HINT_T0);
        if (pairAt(i) | pairAt(i + kWidth)) break;
        checkBeside();
        checkBeside();
        count += static_cast<size_t>(_mm_popcnt_u64(endAt(i))) +
                 static_cast<size_t>(_mm_popcnt_u64(endAt(i + kWidth)));
    }
    for (; i + kWidth <= n && i + kWidth < avail; i += kWidth) {
        checkBeside();
        const __mmask64 pair = pairAt(i), lineEnd = endAt(i);
        if (pair) {
            const unsigned bit = static_cast<unsigned>(__builtin_ctzll(pair));
            const uint64_t before = (uint64_t{1} << bit) - 1;
            count += static_cast<size_t>(_mm_popcnt_u64(lineEnd & before));
            at = i + bit;
            break;
        }
        count += static_cast<size_t>(_mm_popcnt_u64(lineEnd));
    }
    ends += count;
    done = i;
    *reinterpret_cast<Avx512State*>(state) = s;
    next = check;
    return at;
}

}  // namespace mirn::scan::avx512
#endif

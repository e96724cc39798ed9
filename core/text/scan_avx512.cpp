// The pair search that counts line ends, 64 bytes a step; compiled with -mavx512bw -mpopcnt and
// called only when the processor has both. Nothing of the standard library is used here.
#if defined(__x86_64__) && defined(__AVX512BW__)
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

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
    constexpr size_t kWidth = 64;
    const __m512i lf = _mm512_set1_epi8('\n'), cr = _mm512_set1_epi8('\r');
    const __m512i v1 = _mm512_set1_epi8(static_cast<char>(c1));
    const __m512i v2 = _mm512_set1_epi8(static_cast<char>(c2));
    size_t i = 0, count = 0;
    auto pairAt = [&](size_t at) {
        return _mm512_mask_cmpeq_epi8_mask(
            _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(p + at + o1), v1),
            _mm512_loadu_si512(p + at + o2), v2);
    };
    // An LF, or a CR the next byte does not follow with an LF.
    auto endAt = [&](size_t at) {
        const __m512i v = _mm512_loadu_si512(p + at);
        return _mm512_cmpeq_epi8_mask(v, lf) |
               _mm512_mask_cmpneq_epi8_mask(_mm512_cmpeq_epi8_mask(v, cr),
                                            _mm512_loadu_si512(p + at + 1), lf);
    };
    // Two vectors a step, their pairs tested together; the step that holds one is done again
    // below, a vector at a time.
    for (; i + 2 * kWidth <= n && i + 2 * kWidth < avail; i += 2 * kWidth) {
        // The processor's own prefetch stops at the end of each 4 KiB page; the address is a
        // hint only and may lie past the bytes.
        const uintptr_t ahead = reinterpret_cast<uintptr_t>(p + i) + 1024;
        _mm_prefetch(reinterpret_cast<const char*>(ahead), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(ahead + kWidth), _MM_HINT_T0);
        if (pairAt(i) | pairAt(i + kWidth)) break;
        count += static_cast<size_t>(_mm_popcnt_u64(endAt(i))) +
                 static_cast<size_t>(_mm_popcnt_u64(endAt(i + kWidth)));
    }
    for (; i + kWidth <= n && i + kWidth < avail; i += kWidth) {
        const __mmask64 pair = pairAt(i), end = endAt(i);
        if (pair) {
            const unsigned bit = static_cast<unsigned>(__builtin_ctzll(pair));
            const uint64_t before = (uint64_t{1} << bit) - 1;
            ends += count + static_cast<size_t>(_mm_popcnt_u64(end & before));
            done = i;
            return i + bit;
        }
        count += static_cast<size_t>(_mm_popcnt_u64(end));
    }
    ends += count;
    done = i;
    return n;
}

}  // namespace mirn::scan::avx512
#endif

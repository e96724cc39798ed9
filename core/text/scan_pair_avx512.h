// The AVX-512 pair search's loop, shared by the plain search and the one with a UTF-8 check
// beside it: `beside()` runs once for each vector the loop takes. Included only by the files
// compiled with -mavx512bw -mpopcnt.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace mirn::scan::avx512 {

template <class Beside>
inline size_t PairCountingLoop(const unsigned char* p, size_t n, size_t avail, size_t o1,
                               unsigned char c1, size_t o2, unsigned char c2, size_t& done,
                               size_t& ends, Beside&& beside) {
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
        beside();
        beside();
        count += static_cast<size_t>(_mm_popcnt_u64(endAt(i))) +
                 static_cast<size_t>(_mm_popcnt_u64(endAt(i + kWidth)));
    }
    for (; i + kWidth <= n && i + kWidth < avail; i += kWidth) {
        beside();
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

// The UTF-8 validator over 64 bytes at a time; compiled with -mavx512bw and called only when
// the processor has it. Nothing of the standard library is used here
// but placement new.
#if defined(__x86_64__) && defined(__AVX512BW__)
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <new>

#include "core/text/utf8_avx512_step.h"

namespace mirn::utf8avx512 {

bool Valid(const unsigned char* b, size_t n, bool* nonAscii) {
    const Tables t;
    Avx512State s;
    size_t i = 0;
    // The error is tested once a block: an invalid file shows it in its first block anyway.
    for (; i + 256 <= n; i += 256) {
        // The processor's own prefetch stops at the end of each 4 KiB page; the address is a
        // hint only and may lie past the bytes.
        const uintptr_t ahead = reinterpret_cast<uintptr_t>(b + i) + 1024;
        _mm_prefetch(reinterpret_cast<const char*>(ahead), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(ahead + 128), _MM_HINT_T0);
        for (size_t j = 0; j < 256; j += 64) Avx512Step(s, t, _mm512_loadu_si512(b + i + j));
        if (Failed(s)) {
            if (nonAscii) *nonAscii = true;
            return false;
        }
    }
    for (; i + 64 <= n; i += 64) Avx512Step(s, t, _mm512_loadu_si512(b + i));
    // Past the end the masked load reads nothing and gives zeros, which are ASCII: a sequence
    // cut by the end shows as too short.
    if (i < n) Avx512Step(s, t, _mm512_maskz_loadu_epi8(~uint64_t{0} >> (64 - (n - i)), b + i));
    s.error = _mm512_or_si512(s.error, s.incomplete);
    if (nonAscii) *nonAscii = s.nonAscii;
    return !Failed(s);
}

void Start(unsigned char* state) { new (state) Avx512State; }

bool Finish(unsigned char* state, const unsigned char*& next, const unsigned char* end,
            bool* nonAscii) {
    const Tables t;
    Avx512State& s = *reinterpret_cast<Avx512State*>(state);
    const unsigned char* b = next;
    const size_t n = static_cast<size_t>(end - b);
    size_t i = 0;
    for (; i + 256 <= n && !Failed(s); i += 256) {
        const uintptr_t ahead = reinterpret_cast<uintptr_t>(b + i) + 1024;
        _mm_prefetch(reinterpret_cast<const char*>(ahead), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(ahead + 128), _MM_HINT_T0);
        for (size_t j = 0; j < 256; j += 64) Avx512Step(s, t, _mm512_loadu_si512(b + i + j));
    }
    if (!Failed(s)) {
        for (; i + 64 <= n; i += 64) Avx512Step(s, t, _mm512_loadu_si512(b + i));
        if (i < n)
            Avx512Step(s, t, _mm512_maskz_loadu_epi8(~uint64_t{0} >> (64 - (n - i)), b + i));
    }
    next = end;
    s.error = _mm512_or_si512(s.error, s.incomplete);
    if (nonAscii) *nonAscii = s.nonAscii || Failed(s);
    return !Failed(s);
}

}  // namespace mirn::utf8avx512
#endif

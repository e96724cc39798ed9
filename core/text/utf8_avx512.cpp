// The UTF-8 validator over 64 bytes at a time; compiled with -mavx512bw and called only when
// the processor has it. Nothing of the standard library is used here.
#if defined(__x86_64__) && defined(__AVX512BW__)
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace mirn::utf8avx512 {
namespace {

// The AVX2 kernel's lookups four lanes wide; the three bytes before a lane come from the lane
// before it (or the vector before), and the ANDs and ORs are ternary logic.
struct Avx512State {
    __m512i prev = _mm512_setzero_si512();
    __m512i error = _mm512_setzero_si512();
    __m512i incomplete = _mm512_setzero_si512();
    bool nonAscii = false;
};

// The same 16 bytes in each lane (the maskz forms: the plain ones read an undefined vector).
inline __m512i Lanes(__m128i lane) { return _mm512_maskz_broadcast_i32x4(0xFFFF, lane); }

struct Tables {
    __m512i b1High = Lanes(_mm_setr_epi8(
        0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, char(0x80), char(0x80), char(0x80),
        char(0x80), 0x21, 0x01, 0x15, 0x49));
    __m512i b1Low = Lanes(_mm_setr_epi8(
        char(0xE7), char(0xA3), char(0x83), char(0x83), char(0x8B), char(0xCB), char(0xCB),
        char(0xCB), char(0xCB), char(0xCB), char(0xCB), char(0xCB), char(0xCB), char(0xDB),
        char(0xCB), char(0xCB)));
    __m512i b2High = Lanes(_mm_setr_epi8(
        0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, char(0xE6), char(0xAE), char(0xBA),
        char(0xBA), 0x01, 0x01, 0x01, 0x01));
    // A lead in the last three bytes wants bytes past the vector.
    __m512i incompleteMax = _mm512_mask_blend_epi8(
        uint64_t{7} << 61, _mm512_set1_epi8(-1),
        Lanes(_mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                             char(0xEF), char(0xDF), char(0xBF))));
    __m512i nibble = _mm512_set1_epi8(0x0F);
    __m512i sub2 = _mm512_set1_epi8(0x60);
    __m512i sub3 = _mm512_set1_epi8(0x70);
    __m512i high = _mm512_set1_epi8(char(0x80));
};

inline void Avx512Step(Avx512State& s, const Tables& t, __m512i in) {
    if (_mm512_movepi8_mask(in) == 0) {
        s.error = _mm512_or_si512(s.error, s.incomplete);
        s.incomplete = _mm512_setzero_si512();
        s.prev = in;
        return;
    }
    s.nonAscii = true;
    // Lane k of `lanesBefore` is lane k - 1 of the bytes, lane 0 the last lane of prev.
    const __m512i lanesBefore = _mm512_maskz_alignr_epi64(0xFF, in, s.prev, 6);
    const __m512i prev1 = _mm512_alignr_epi8(in, lanesBefore, 15);
    const __m512i prev2 = _mm512_alignr_epi8(in, lanesBefore, 14);
    const __m512i prev3 = _mm512_alignr_epi8(in, lanesBefore, 13);
    const __m512i l1 =
        _mm512_shuffle_epi8(t.b1High, _mm512_and_si512(_mm512_srli_epi16(prev1, 4), t.nibble));
    const __m512i l2 = _mm512_shuffle_epi8(t.b1Low, _mm512_and_si512(prev1, t.nibble));
    const __m512i l3 =
        _mm512_shuffle_epi8(t.b2High, _mm512_and_si512(_mm512_srli_epi16(in, 4), t.nibble));
    const __m512i special = _mm512_ternarylogic_epi32(l1, l2, l3, 0x80);  // l1 & l2 & l3
    // (a | b) & 0x80: the high bit where a lead two or three bytes back wants a continuation.
    const __m512i must23High = _mm512_ternarylogic_epi32(
        _mm512_subs_epu8(prev2, t.sub2), _mm512_subs_epu8(prev3, t.sub3), t.high, 0xA8);
    s.error = _mm512_ternarylogic_epi32(s.error, must23High, special, 0xF6);  // e | (m ^ s)
    s.incomplete = _mm512_subs_epu8(in, t.incompleteMax);
    s.prev = in;
}

inline bool Failed(const Avx512State& s) { return _mm512_test_epi8_mask(s.error, s.error) != 0; }

}  // namespace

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

}  // namespace mirn::utf8avx512
#endif

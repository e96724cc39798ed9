// The AVX-512 UTF-8 check's state and step over 64 bytes, for the files compiled with
// -mavx512bw that run it: the validator and the pair search that checks beside its scan.
#pragma once
#if defined(__x86_64__) && defined(__AVX512BW__)
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace mirn::utf8avx512 {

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


// The state as a run keeps it between calls (a Utf8Run's bytes).
static_assert(sizeof(Avx512State) <= 4 * 64 && alignof(Avx512State) <= 64);

}  // namespace mirn::utf8avx512
#endif

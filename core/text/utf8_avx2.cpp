// The UTF-8 validator over 32 bytes at a time; compiled with -mavx2 and called only when the
// processor has it. Nothing of the standard library is used here.
#if defined(__x86_64__) && defined(__AVX2__)
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace mirn::utf8avx2 {
namespace {

// As the SSSE3 kernel: three nibble lookups per byte pair; the bytes before a lane come across
// the lane boundary.
struct Avx2State {
    // Zeros count as ASCII, so the first bytes of the text see no lead before them.
    __m256i prev = _mm256_setzero_si256();
    // Only ever ORed into, so a fault stays until it is tested, however many steps later.
    __m256i error = _mm256_setzero_si256();
    // Nonzero when the last vector ended inside a sequence; the next step or the end of Valid
    // settles it.
    __m256i incomplete = _mm256_setzero_si256();
    bool nonAscii = false;
};

template <int N>
__m256i Before(__m256i in, __m256i prev) {
    // alignr shifts within each 128-bit lane, so the permute first sets prev's upper lane and in's
    // lower lane beside them. With N = 1, byte 0 is prev[31] and byte 16 is in[15].
    return _mm256_alignr_epi8(in, _mm256_permute2x128_si256(prev, in, 0x21), 16 - N);
}

inline void Avx2Step(Avx2State& s, __m256i in) {
    // With no continuation in this vector, a sequence left open by the one before is an error.
    if (_mm256_movemask_epi8(in) == 0) {
        s.error = _mm256_or_si256(s.error, s.incomplete);
        s.incomplete = _mm256_setzero_si256();
        s.prev = in;
        return;
    }
    const __m256i b1High = _mm256_broadcastsi128_si256(_mm_setr_epi8(
        0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, char(0x80), char(0x80), char(0x80),
        char(0x80), 0x21, 0x01, 0x15, 0x49));
    const __m256i b1Low = _mm256_broadcastsi128_si256(_mm_setr_epi8(
        char(0xE7), char(0xA3), char(0x83), char(0x83), char(0x8B), char(0xCB), char(0xCB),
        char(0xCB), char(0xCB), char(0xCB), char(0xCB), char(0xCB), char(0xCB), char(0xDB),
        char(0xCB), char(0xCB)));
    const __m256i b2High = _mm256_broadcastsi128_si256(_mm_setr_epi8(
        0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, char(0xE6), char(0xAE), char(0xBA),
        char(0xBA), 0x01, 0x01, 0x01, 0x01));
    const __m256i incompleteMax = _mm256_setr_epi8(
        -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
        -1, -1, -1, -1, -1, -1, -1, char(0xEF), char(0xDF), char(0xBF));
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    s.nonAscii = true;
    const __m256i prev1 = Before<1>(in, s.prev);
    const __m256i prev2 = Before<2>(in, s.prev);
    const __m256i prev3 = Before<3>(in, s.prev);
    // There is no 8-bit shift: the 16-bit one brings in bits of the neighbouring byte, which the
    // nibble mask clears. A bit survives only if all three lookups have it.
    __m256i special =
        _mm256_shuffle_epi8(b1High, _mm256_and_si256(_mm256_srli_epi16(prev1, 4), nibble));
    special = _mm256_and_si256(special,
                               _mm256_shuffle_epi8(b1Low, _mm256_and_si256(prev1, nibble)));
    special = _mm256_and_si256(
        special,
        _mm256_shuffle_epi8(b2High, _mm256_and_si256(_mm256_srli_epi16(in, 4), nibble)));
    // The saturating subtraction leaves the high bit set just for leads that reach this far: E0 -
    // 60 = 80 two bytes back, F0 - 70 = 80 three back, while DF - 60 = 7F.
    const __m256i must23 = _mm256_or_si256(_mm256_subs_epu8(prev2, _mm256_set1_epi8(0x60)),
                                           _mm256_subs_epu8(prev3, _mm256_set1_epi8(0x70)));
    const __m256i must23High = _mm256_and_si256(must23, _mm256_set1_epi8(char(0x80)));
    // The 80 bit must agree on both sides, so a continuation that is missing or not wanted here
    // leaves it set. The other bits of `special` pass through as errors.
    s.error = _mm256_or_si256(s.error, _mm256_xor_si256(must23High, special));
    // Only the last three bytes can leave a remainder: E3 as the last byte gives E3 - BF = 24, but
    // 0 as the third from last, where its sequence is whole.
    s.incomplete = _mm256_subs_epu8(in, incompleteMax);
    s.prev = in;
}

}  // namespace

bool Valid(const unsigned char* b, size_t n, bool* nonAscii) {
    Avx2State s;
    auto failed = [&s] {
        return _mm256_movemask_epi8(_mm256_cmpeq_epi8(s.error, _mm256_setzero_si256())) != -1;
    };
    size_t i = 0;
    for (; i + 128 <= n; i += 128) {
        // The processor's own prefetch stops at the end of each 4 KiB page; the address is a
        // hint only and may lie past the bytes.
        _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(b + i) + 1024),
                     _MM_HINT_T0);
        for (size_t j = 0; j < 128; j += 32)
            Avx2Step(s, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i + j)));
        if (failed()) {
            // An error cannot arise before a byte of 80 or above has been seen, so this agrees
            // with s.nonAscii.
            if (nonAscii) *nonAscii = true;
            return false;
        }
    }
    for (; i + 32 <= n; i += 32)
        Avx2Step(s, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i)));
    if (i < n) {
        // A full load would read past the end. The zero padding is ASCII, so a sequence cut by the
        // end shows as an error and nonAscii is not set by it.
        alignas(32) unsigned char tail[32] = {};
        __builtin_memcpy(tail, b + i, n - i);
        Avx2Step(s, _mm256_load_si256(reinterpret_cast<const __m256i*>(tail)));
    }
    // Needed when n is a multiple of 32: no tail follows to settle a lead in the last bytes. Empty
    // input has no error and is valid.
    s.error = _mm256_or_si256(s.error, s.incomplete);
    if (nonAscii) *nonAscii = s.nonAscii;
    return !failed();
}

}  // namespace mirn::utf8avx2
#endif

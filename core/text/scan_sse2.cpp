// The SSE2 loops: every x86-64 processor has them.
#if defined(__x86_64__)
#include <emmintrin.h>
#include <xmmintrin.h>

#include <cstddef>
#include <cstdint>

#include "core/text/scan_keys.h"
#include "core/text/scan_vec.h"

namespace mirn::scan::sse2 {
namespace {

using Vec = __m128i;
constexpr size_t kWidth = 16;
constexpr unsigned kAll = 0xFFFFu;
inline Vec Load(const unsigned char* p) { return _mm_loadu_si128((const Vec*)p); }
inline Vec Splat(int c) { return _mm_set1_epi8(static_cast<char>(c)); }
inline Vec Eq(Vec a, Vec b) { return _mm_cmpeq_epi8(a, b); }
inline Vec And(Vec a, Vec b) { return _mm_and_si128(a, b); }
inline Vec Or(Vec a, Vec b) { return _mm_or_si128(a, b); }
inline Vec AndNot(Vec a, Vec b) { return _mm_andnot_si128(b, a); }
inline Vec Sub(Vec a, Vec b) { return _mm_sub_epi8(a, b); }
inline Vec Min(Vec a, Vec b) { return _mm_min_epu8(a, b); }
// The address is only a hint and may lie past the bytes: computed as a number, never read.
inline void Prefetch(const unsigned char* p, size_t ahead) {
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(p) + ahead),
                 _MM_HINT_T0);
}
inline unsigned Mask(Vec v) { return static_cast<unsigned>(_mm_movemask_epi8(v)); }
// The baseline has no popcount instruction, and the library's call costs more than this.
inline unsigned PopCount(unsigned m) {
    m -= (m >> 1) & 0x5555u;
    m = (m & 0x3333u) + ((m >> 2) & 0x3333u);
    m = (m + (m >> 4)) & 0x0F0Fu;
    return (m + (m >> 8)) & 0x1Fu;
}
inline Vec Splat16(unsigned u) { return _mm_set1_epi16(static_cast<short>(u)); }
inline Vec Eq16(Vec a, Vec b) { return _mm_cmpeq_epi16(a, b); }
inline Vec Sub16(Vec a, Vec b) { return _mm_sub_epi16(a, b); }
inline size_t SumLanes16(Vec v) {
    const Vec s = _mm_madd_epi16(v, _mm_set1_epi16(1));
    const Vec q = _mm_add_epi32(s, _mm_srli_si128(s, 8));
    return static_cast<size_t>(_mm_cvtsi128_si32(_mm_add_epi32(q, _mm_srli_si128(q, 4))));
}
inline size_t SumBytes(Vec v) {
    Vec s = _mm_sad_epu8(v, _mm_setzero_si128());
    return static_cast<size_t>(_mm_cvtsi128_si64(s) + _mm_cvtsi128_si64(_mm_srli_si128(s, 8)));
}

#include "core/text/scan_kernels.inc"

}  // namespace

const Kernels kKernels = {VecCountLineEnds, VecLastCrOrLf,    VecFindCrOrLf,
                          VecLeadRunBefore, VecFindPair, VecFindPairCounting,
                          VecFindUnitsCounting, VecCountUnitLineEnds};

namespace {

// Without byte shuffles the nibble tables cannot be read sixteen at a time: each of the keys'
// first two bytes is compared instead, a pass that costs more with each head.
unsigned FindBuckets(const unsigned char* p, size_t n, const BucketFilter& f, size_t& at) {
    at = 0;
    if (f.heads == 0) return 0;
    Vec h0[16], h1[16];
    for (size_t k = 0; k < f.heads; ++k) {
        h0[k] = Splat(f.head[k][0]);
        h1[k] = Splat(f.head[k][1]);
    }
    const Vec zero = _mm_setzero_si128();
    size_t i = 0;
    for (; i + kWidth <= n; i += kWidth) {
        Prefetch(p + i, kAhead);
        const Vec a = Load(p + i), b = f.headWidth >= 2 ? Load(p + i + 1) : a;
        Vec m = zero;
        for (size_t k = 0; k < f.heads; ++k) m = Or(m, And(Eq(a, h0[k]), Eq(b, h1[k])));
        if (unsigned bits = Mask(m)) {
            at = i;
            return bits;
        }
    }
    at = i;
    return 0;
}

unsigned FindBucketsCounting(const unsigned char* p, size_t n, size_t avail,
                             const BucketFilter& f, size_t& at, size_t& ends,
                               unsigned& own) {
    at = 0;
    if (f.heads == 0) return 0;
    Vec h0[16], h1[16];
    for (size_t k = 0; k < f.heads; ++k) {
        h0[k] = Splat(f.head[k][0]);
        h1[k] = Splat(f.head[k][1]);
    }
    auto filter = [&](size_t i) {
        const Vec a = Load(p + i), b = f.headWidth >= 2 ? Load(p + i + 1) : a;
        Vec m = _mm_setzero_si128();
        for (size_t k = 0; k < f.heads; ++k) m = Or(m, And(Eq(a, h0[k]), Eq(b, h1[k])));
        return Mask(m);
    };
    return VecFindFilteredCounting(p, n, avail, filter, at, ends, own);
}

}  // namespace

const KeysKernel kKeysKernel = {FindBuckets, FindBucketsCounting, kWidth};

}  // namespace mirn::scan::sse2
#endif

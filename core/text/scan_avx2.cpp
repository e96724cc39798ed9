// The AVX2 loops; compiled with -mavx2 -mpopcnt and called only when the processor has both.
// Nothing of the standard library is used here, so no shared inline code is built for AVX2.
#if defined(__x86_64__) && defined(__AVX2__)
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "core/text/scan_vec.h"

namespace mirn::scan::avx2 {
namespace {

using Vec = __m256i;
constexpr size_t kWidth = 32;
constexpr unsigned kAll = 0xFFFFFFFFu;
inline Vec Load(const unsigned char* p) { return _mm256_loadu_si256((const Vec*)p); }
inline Vec Splat(int c) { return _mm256_set1_epi8(static_cast<char>(c)); }
inline Vec Eq(Vec a, Vec b) { return _mm256_cmpeq_epi8(a, b); }
inline Vec And(Vec a, Vec b) { return _mm256_and_si256(a, b); }
inline Vec Or(Vec a, Vec b) { return _mm256_or_si256(a, b); }
inline Vec AndNot(Vec a, Vec b) { return _mm256_andnot_si256(b, a); }
inline Vec Sub(Vec a, Vec b) { return _mm256_sub_epi8(a, b); }
inline Vec Min(Vec a, Vec b) { return _mm256_min_epu8(a, b); }
// The address is only a hint and may lie past the bytes: computed as a number, never read.
inline void Prefetch(const unsigned char* p, size_t ahead) {
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(p) + ahead),
                 _MM_HINT_T0);
}
inline unsigned Mask(Vec v) { return static_cast<unsigned>(_mm256_movemask_epi8(v)); }
inline unsigned PopCount(unsigned m) { return static_cast<unsigned>(_mm_popcnt_u32(m)); }
inline size_t SumBytes(Vec v) {
    Vec s = _mm256_sad_epu8(v, _mm256_setzero_si256());
    return static_cast<size_t>(_mm256_extract_epi64(s, 0) + _mm256_extract_epi64(s, 1) +
                               _mm256_extract_epi64(s, 2) + _mm256_extract_epi64(s, 3));
}

#include "core/text/scan_kernels.inc"

}  // namespace

const Kernels kKernels = {VecCountLineEnds, VecLastCrOrLf,    VecFindCrOrLf,
                          VecLeadRunBefore, VecFindPair, VecFindPairCounting};

}  // namespace mirn::scan::avx2
#endif

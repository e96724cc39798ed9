// The AVX2 loops; compiled with -mavx2 -mpopcnt and called only when the processor has both.
// Nothing of the standard library is used here, so no shared inline code is built for AVX2.
#if defined(__x86_64__) && defined(__AVX2__)
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "core/text/scan_keys.h"
#include "core/text/scan_vec.h"

namespace mirn::scan::avx2 {
namespace {

using Vec = __m256i;
constexpr size_t kWidth = 32;
// A Mask() with every bit set: one bit for each of the 32 bytes, so it changes along with kWidth.
constexpr unsigned kAll = 0xFFFFFFFFu;
inline Vec Load(const unsigned char* p) { return _mm256_loadu_si256((const Vec*)p); }
inline Vec Splat(int c) { return _mm256_set1_epi8(static_cast<char>(c)); }
inline Vec Eq(Vec a, Vec b) { return _mm256_cmpeq_epi8(a, b); }
inline Vec And(Vec a, Vec b) { return _mm256_and_si256(a, b); }
inline Vec Or(Vec a, Vec b) { return _mm256_or_si256(a, b); }
// Gives a & ~b. The intrinsic inverts its first operand, hence the swapped arguments.
inline Vec AndNot(Vec a, Vec b) { return _mm256_andnot_si256(b, a); }
inline Vec Sub(Vec a, Vec b) { return _mm256_sub_epi8(a, b); }
inline Vec Min(Vec a, Vec b) { return _mm256_min_epu8(a, b); }
// The address is only a hint and may lie past the bytes: computed as a number, never read.
inline void Prefetch(const unsigned char* p, size_t ahead) {
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(p) + ahead),
                 _MM_HINT_T0);
}
// Bit k is the top bit of byte k, so a compare result gives one bit per byte, the lowest address
// in bit 0.
inline unsigned Mask(Vec v) { return static_cast<unsigned>(_mm256_movemask_epi8(v)); }
inline unsigned PopCount(unsigned m) { return static_cast<unsigned>(_mm_popcnt_u32(m)); }
inline Vec Splat16(unsigned u) { return _mm256_set1_epi16(static_cast<short>(u)); }
inline Vec Eq16(Vec a, Vec b) { return _mm256_cmpeq_epi16(a, b); }
inline Vec Sub16(Vec a, Vec b) { return _mm256_sub_epi16(a, b); }
// The multiply by one adds neighbouring lanes into 32-bit sums, which are then folded from eight
// to four, two and one. It reads the lanes as signed, so each must stay at or below 32767.
inline size_t SumLanes16(Vec v) {
    const Vec s = _mm256_madd_epi16(v, _mm256_set1_epi16(1));
    const __m128i h = _mm_add_epi32(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
    const __m128i q = _mm_add_epi32(h, _mm_srli_si128(h, 8));
    return static_cast<size_t>(_mm_cvtsi128_si32(_mm_add_epi32(q, _mm_srli_si128(q, 4))));
}
// The difference from zero sums each group of eight bytes into a 64-bit lane, so even 32 bytes of
// 255 (8160) cannot overflow.
inline size_t SumBytes(Vec v) {
    Vec s = _mm256_sad_epu8(v, _mm256_setzero_si256());
    return static_cast<size_t>(_mm256_extract_epi64(s, 0) + _mm256_extract_epi64(s, 1) +
                               _mm256_extract_epi64(s, 2) + _mm256_extract_epi64(s, 3));
}

#include "core/text/scan_kernels.inc"

}  // namespace

// Filled by position: the order must follow the fields of Kernels.
const Kernels kKernels = {VecCountLineEnds, VecLastCrOrLf,    VecFindCrOrLf,
                          VecLeadRunBefore, VecFindPair, VecFindPairCounting,
                          VecFindUnitsCounting, VecCountUnitLineEnds};

namespace {

// Bytes whose nibbles both have the bucket's bit in the tables.
inline Vec Buckets(Vec v, Vec lo, Vec hi) {
    const Vec low = Splat(0x0F);
    // The shuffle gives 0 for an index byte with its top bit set, so both nibbles are masked. The
    // shift works on 16-bit lanes and lets in bits of the neighbouring byte, which the mask also
    // drops. Byte 0x41 gives lo[1] & hi[4].
    return And(_mm256_shuffle_epi8(lo, And(v, low)),
               _mm256_shuffle_epi8(hi, And(_mm256_srli_epi16(v, 4), low)));
}

inline Vec Table(const unsigned char* t) {
    // The shuffle looks up within each 128-bit half, so both halves need the table. The aligned
    // load relies on the alignas(16) of BucketFilter and its 16-byte rows.
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(t)));
}

template <size_t W>
unsigned FindBucketsOf(const unsigned char* p, size_t n, const BucketFilter& f, size_t& at) {
    Vec lo[W], hi[W];
    for (size_t j = 0; j < W; ++j) {
        lo[j] = Table(f.lo[j]);
        hi[j] = Table(f.hi[j]);
    }
    const Vec zero = _mm256_setzero_si256();
    size_t i = 0;
    // Starts that do not fill a vector are left to the caller: with n = 70 and no hit, `at` ends
    // at 64 and six starts remain.
    for (; i + kWidth <= n; i += kWidth) {
        Prefetch(p + i, kAhead);
        Vec acc = Buckets(Load(p + i), lo[0], hi[0]);
        // Loading one byte further on keeps byte k of every term about the start i + k; this may
        // read past p[n - 1].
        if constexpr (W > 1) acc = And(acc, Buckets(Load(p + i + 1), lo[1], hi[1]));
        if constexpr (W > 2) acc = And(acc, Buckets(Load(p + i + 2), lo[2], hi[2]));
        // A byte of acc that is not zero has a bucket that passed at every position. It is only a
        // possible start: keys 0x41 and 0x52 in one bucket also let 0x42 through.
        if (unsigned m = ~Mask(Eq(acc, zero))) {
            at = i;
            return m;
        }
    }
    at = i;
    return 0;
}

template <size_t W>
unsigned FindBucketsCountingOf(const unsigned char* p, size_t n, size_t avail,
                               const BucketFilter& f, size_t& at, size_t& ends,
                               unsigned& own) {
    Vec lo[W], hi[W];
    for (size_t j = 0; j < W; ++j) {
        lo[j] = Table(f.lo[j]);
        hi[j] = Table(f.hi[j]);
    }
    const Vec zero = _mm256_setzero_si256();
    // Gives the same mask as the test in FindBucketsOf, for VecFindFilteredCounting to call at the
    // offsets it chooses.
    auto filter = [&](size_t i) {
        Vec acc = Buckets(Load(p + i), lo[0], hi[0]);
        if constexpr (W > 1) acc = And(acc, Buckets(Load(p + i + 1), lo[1], hi[1]));
        if constexpr (W > 2) acc = And(acc, Buckets(Load(p + i + 2), lo[2], hi[2]));
        return ~Mask(Eq(acc, zero));
    };
    return VecFindFilteredCounting(p, n, avail, filter, at, ends, own);
}

unsigned FindBucketsCounting(const unsigned char* p, size_t n, size_t avail,
                             const BucketFilter& f, size_t& at, size_t& ends,
                               unsigned& own) {
    // The width is chosen once per call, so the loops hold no branch on it.
    return f.width >= 3   ? FindBucketsCountingOf<3>(p, n, avail, f, at, ends, own)
           : f.width == 2 ? FindBucketsCountingOf<2>(p, n, avail, f, at, ends, own)
                          : FindBucketsCountingOf<1>(p, n, avail, f, at, ends, own);
}

unsigned FindBuckets(const unsigned char* p, size_t n, const BucketFilter& f, size_t& at) {
    return f.width >= 3   ? FindBucketsOf<3>(p, n, f, at)
           : f.width == 2 ? FindBucketsOf<2>(p, n, f, at)
                          : FindBucketsOf<1>(p, n, f, at);
}

}  // namespace

// The extern declaration in scan_keys.h gives this const external linkage; without it the name
// would be local to this file.
const KeysKernel kKeysKernel = {FindBuckets, FindBucketsCounting, kWidth};

}  // namespace mirn::scan::avx2
#endif

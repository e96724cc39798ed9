// The 64-byte readings of the EUC-JP evidence in AVX2 (eucjp_blocks.inc); compiled with -mavx2
// -mpopcnt and called only when the processor has both. Nothing of the standard library is
// used here.
#if defined(__x86_64__) && defined(__AVX2__)
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace mirn::eucjpavx2 {
namespace {

constexpr unsigned kCells = 94;

// A byte 32 times, read from memory: built from an immediate it took three instructions each
// time, the loop having too few registers to keep all of them.
struct Splat {
    alignas(32) unsigned char bytes[32];
};
template <unsigned char c>
constexpr Splat MakeSplat() {
    Splat s{};
    for (unsigned char& b : s.bytes) b = c;
    return s;
}
template <unsigned char c>
inline constexpr Splat kSplat = MakeSplat<c>();
template <unsigned char c>
inline __m256i Splatted() {
    __m256i v = _mm256_load_si256(reinterpret_cast<const __m256i*>(kSplat<c>.bytes));
    asm("" : "+x"(v));  // keeps the compiler from building it from an immediate again
    return v;
}

// Sixty-four bytes as two vectors; bit k of a mask stands for byte k.
class Bytes {
public:
    static Bytes Load(const unsigned char* b) {
        return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b)),
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 32))};
    }
    // Saturating subtraction leaves the high bit set exactly where b >= lo (lo >= 0x81).
    template <unsigned char lo>
    Bytes Ge() const {
        const __m256i d = Splatted<static_cast<unsigned char>(lo - 0x80)>();
        return {_mm256_subs_epu8(lo_, d), _mm256_subs_epu8(hi_, d)};
    }
    template <unsigned char c>
    Bytes Eq() const {
        const __m256i e = Splatted<c>();
        return {_mm256_cmpeq_epi8(lo_, e), _mm256_cmpeq_epi8(hi_, e)};
    }
    friend Bytes operator&(Bytes a, Bytes b) {
        return {_mm256_and_si256(a.lo_, b.lo_), _mm256_and_si256(a.hi_, b.hi_)};
    }
    friend Bytes operator|(Bytes a, Bytes b) {
        return {_mm256_or_si256(a.lo_, b.lo_), _mm256_or_si256(a.hi_, b.hi_)};
    }
    friend Bytes AndNot(Bytes a, Bytes b) {
        return {_mm256_andnot_si256(b.lo_, a.lo_), _mm256_andnot_si256(b.hi_, a.hi_)};
    }
    uint64_t Mask() const {
        return uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(lo_))} |
               uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(hi_))} << 32;
    }

private:
    Bytes(__m256i lo, __m256i hi) : lo_(lo), hi_(hi) {}
    __m256i lo_, hi_;
};

inline uint64_t Bits(uint64_t x) { return static_cast<uint64_t>(_mm_popcnt_u64(x)); }

#include "core/text/eucjp_blocks.inc"

}  // namespace

size_t EucBlocksAvx2(const unsigned char* b, size_t n, size_t i, uint64_t& common,
                     uint64_t& nonAscii, uint64_t& kana, uint64_t* seen) {
    return EucBlocks(b, n, i, common, nonAscii, kana, seen);
}

size_t Cp932BlocksAvx2(const unsigned char* b, size_t n, size_t i, uint64_t& common) {
    return Cp932Blocks(b, n, i, common);
}

size_t BothBlocksAvx2(const unsigned char* b, size_t n, size_t i, size_t& cpAt,
                      uint64_t& common, uint64_t& nonAscii, uint64_t& kana, uint64_t& cpCommon,
                      uint64_t* seen) {
    return BothBlocks(b, n, i, cpAt, common, nonAscii, kana, cpCommon, seen);
}

}  // namespace mirn::eucjpavx2
#endif

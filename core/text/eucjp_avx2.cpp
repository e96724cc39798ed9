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

// Sixty-four bytes as two vectors; bit k of a mask stands for byte k.
class Block {
public:
    explicit Block(const unsigned char* b)
        : lo_(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b))),
          hi_(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 32))) {}
    uint64_t In(unsigned char lo, unsigned char hi) const {
        const __m256i l = _mm256_set1_epi8(static_cast<char>(lo));
        const __m256i w = _mm256_set1_epi8(static_cast<char>(hi - lo));
        return Within(lo_, l, w) | Within(hi_, l, w) << 32;
    }
    uint64_t Ascii() const {
        return ~(uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(lo_))} |
                 uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(hi_))} << 32);
    }

private:
    static uint64_t Within(__m256i v, __m256i l, __m256i w) {
        const __m256i t = _mm256_sub_epi8(v, l);
        return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(t, w), t)));
    }
    __m256i lo_, hi_;
};

inline uint64_t Bits(uint64_t x) { return static_cast<uint64_t>(_mm_popcnt_u64(x)); }

#include "core/text/eucjp_blocks.inc"

}  // namespace

size_t EucBlockAvx2(const unsigned char* b, uint64_t& common, uint64_t& nonAscii,
                    uint64_t& kana, uint64_t* seen) {
    return EucBlock(b, common, nonAscii, kana, seen);
}

size_t Cp932BlockAvx2(const unsigned char* b, uint64_t& common) { return Cp932Block(b, common); }

// Block after block from b[i] while each is taken whole and a byte follows it: where they
// stopped. The counts stay in registers, not behind a call for each block.
size_t EucBlocksAvx2(const unsigned char* b, size_t n, size_t i, uint64_t& common,
                     uint64_t& nonAscii, uint64_t& kana, uint64_t* seen) {
    uint64_t c = 0, na = 0, k = 0;
    while (i + 65 <= n) {
        const size_t took = EucBlock(b + i, c, na, k, seen);
        if (took == 0) break;
        i += took;
    }
    common += c;
    nonAscii += na;
    kana += k;
    return i;
}

size_t Cp932BlocksAvx2(const unsigned char* b, size_t n, size_t i, uint64_t& common) {
    uint64_t c = 0;
    while (i + 65 <= n) {
        const size_t took = Cp932Block(b + i, c);
        if (took == 0) break;
        i += took;
    }
    common += c;
    return i;
}

}  // namespace mirn::eucjpavx2
#endif

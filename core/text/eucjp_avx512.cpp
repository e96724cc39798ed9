// Both readings of the EUC-JP evidence over 64 bytes a step, as BothBlocks of eucjp_blocks.inc
// counts them; compiled with -mavx512bw -mavx512vbmi -mgfni -mbmi -mpopcnt and called only
// where the processor has them. Nothing of the standard library is used here.
#if defined(__x86_64__) && defined(__AVX512BW__) && defined(__AVX512VBMI__) && \
    defined(__GFNI__)
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace mirn::eucjpavx512 {
namespace {

constexpr unsigned kCells = 94;

// What a byte >= 0x80 is, one bit a kind, looked up by its low seven bits: the ranges of the
// AVX2 blocks were some twenty compares a vector, a lookup of all 128 bytes is one. Bit 0 is
// left for whether the byte after it is one of its second bytes.
enum : unsigned char {
    kSecond = 1,
    kBad = 2,        // no byte of an EUC-JP block: 80-A0 but 8E, FF (8F leaves it to the steps)
    kCommon = 4,     // the first byte of a common pair: A1, A4, A5, B0-CF
    kKana = 8,       // A4, A5 and 8E (which is also a CP932 lead, unlike the others)
    kUnlooked = 16,  // rows whose codes are looked up at the end: A2, A3, A6-AF, F4
    kCpLead = 32,    // a CP932 lead byte of such a block: E0-FC, 8E
    kHalfWidth = 64, // A6-DF, a CP932 half-width katakana that counts
    kHigh = 128
};

constexpr unsigned char KindOf(unsigned b) {
    unsigned k = kHigh;
    if ((b <= 0xA0 && b != 0x8E) || b == 0xFF) k |= kBad;
    if (b == 0xA1 || b == 0xA4 || b == 0xA5 || (b >= 0xB0 && b <= 0xCF)) k |= kCommon;
    if (b == 0xA4 || b == 0xA5 || b == 0x8E) k |= kKana;
    if (b == 0xA2 || b == 0xA3 || (b >= 0xA6 && b <= 0xAF) || b == 0xF4) k |= kUnlooked;
    if ((b >= 0xE0 && b <= 0xFC) || b == 0x8E) k |= kCpLead;
    if (b >= 0xA6 && b <= 0xDF) k |= kHalfWidth;
    return static_cast<unsigned char>(k);
}

// How many second bytes from A1 on a first byte takes: all of A1-FE but where its row ends
// early (8E's half-width katakana end at DF).
constexpr unsigned char SecondsOf(unsigned b) {
    switch (b) {
    case 0x8E: return 0xE0 - 0xA1;
    case 0xA4: return 0xF4 - 0xA1;
    case 0xA5: return 0xF7 - 0xA1;
    case 0xCF: return 0xD4 - 0xA1;
    default: return 0xFF - 0xA1;
    }
}

struct Table {
    alignas(64) unsigned char bytes[128];
};
template <unsigned char (*f)(unsigned)>
constexpr Table MakeTable() {
    Table t{};
    for (unsigned i = 0; i < 128; ++i) t.bytes[i] = f(0x80 + i);
    return t;
}
constexpr Table kKinds = MakeTable<KindOf>(), kSeconds = MakeTable<SecondsOf>();

// Byte 8q + j of the transposed qwords (bit j of the bytes 8q to 8q + 7) to byte 8j + q, so
// that qword j is bit j of all 64 bytes.
constexpr Table MakeGather() {
    Table t{};
    for (unsigned j = 0; j < 8; ++j)
        for (unsigned q = 0; q < 8; ++q)
            t.bytes[8 * j + q] = static_cast<unsigned char>(8 * q + j);
    return t;
}
constexpr Table kGather = MakeGather();

// Of the byte after a block: bit 0 whether it is A6-DF, bit 1 whether it is a CP932 trail byte.
struct Bytes256 {
    unsigned char bytes[256];
};
constexpr Bytes256 MakeNext() {
    Bytes256 t{};
    for (unsigned c = 0; c < 256; ++c)
        t.bytes[c] = static_cast<unsigned char>((c >= 0xA6 && c <= 0xDF) |
                                                (c >= 0x40 && c <= 0xFC && c != 0x7F) << 1);
    return t;
}
constexpr Bytes256 kNext = MakeNext();

// The bits of `runs` at an even distance from the start of their run of set bits.
inline uint64_t PairStarts(uint64_t runs) {
    constexpr uint64_t kEven = 0x5555555555555555ULL;
    const uint64_t starts = runs & ~(runs << 1);
    const uint64_t fromEven = runs & ~(runs + (starts & kEven));
    return (fromEven & kEven) | (runs & ~fromEven & ~kEven);
}

inline uint64_t Bits(uint64_t x) { return static_cast<uint64_t>(_mm_popcnt_u64(x)); }

}  // namespace

// Marks the codes of the pairs that start at the bits of `m` (rare: out of the loop's way).
[[gnu::noinline]] void MarkSeen(const unsigned char* b, uint64_t m, uint64_t* seen) {
    for (; m != 0; m &= m - 1) {
        const unsigned p = static_cast<unsigned>(__builtin_ctzll(m));
        const size_t code = (b[p] - 0xA1) * kCells + (b[p + 1] - 0xA1);
        seen[code / 64] |= uint64_t{1} << (code % 64);
    }
}

size_t BothBlocksAvx512(const unsigned char* b, size_t n, size_t i, size_t& cpAt,
                        uint64_t& common, uint64_t& nonAscii, uint64_t& kana, uint64_t& cpCommon,
                        uint64_t* seen) {
    const __m512i kinds0 = _mm512_load_si512(kKinds.bytes);
    const __m512i kinds1 = _mm512_load_si512(kKinds.bytes + 64);
    const __m512i seconds0 = _mm512_load_si512(kSeconds.bytes);
    const __m512i seconds1 = _mm512_load_si512(kSeconds.bytes + 64);
    const __m512i gather = _mm512_load_si512(kGather.bytes);
    const __m512i a1 = _mm512_set1_epi8(static_cast<char>(0xA1)), one = _mm512_set1_epi8(1);
    // Each qword's bytes in reverse, so that the transpose below keeps bit k for byte k; and
    // the matrix that takes bit j of each byte of a qword into its byte j.
    // (The maskz forms: the plain ones read an undefined vector.)
    const __m512i reverse = _mm512_maskz_broadcast_i32x4(
        0xFFFF, _mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8));
    const __m512i bitOf = _mm512_set1_epi64(0x8040201008040201LL);
    // Two counts a register (the low and the high 32 bits), emptied every 2^24 bytes at most,
    // so that the loop's values fit the integer registers.
    uint64_t commonAndNon = 0, kanaAndCp = 0, carry = 0, cpCarry = 0;
    auto flush = [&] {
        common += commonAndNon & 0xFFFFFFFF;
        nonAscii += commonAndNon >> 32;
        kana += kanaAndCp & 0xFFFFFFFF;
        cpCommon += kanaAndCp >> 32;
        commonAndNon = kanaAndCp = 0;
    };
    while (i + 65 <= n) {
        const size_t stop = n - i - 65 > (size_t{1} << 24) ? i + (size_t{1} << 24) : n - 64;
        const unsigned char* p = b + i;
        const unsigned char* const end = b + stop;
        // Each block's masks are made two blocks ahead of their use: made and used in turn,
        // the integer work waited on the vectors' latency (1.5 times as slow).
        alignas(64) uint64_t planes[4][8];
        auto classify = [&](const unsigned char* q, uint64_t* plane) {
            const __m512i x = _mm512_loadu_si512(q), y = _mm512_loadu_si512(q + 1);
            const __m512i kind =
                _mm512_maskz_permutex2var_epi8(_mm512_movepi8_mask(x), kinds0, x, kinds1);
            const __m512i second = _mm512_min_epu8(
                _mm512_subs_epu8(_mm512_permutex2var_epi8(seconds0, x, seconds1),
                                 _mm512_sub_epi8(y, a1)),
                one);
            // The kinds as eight masks of 64 bits, through memory: a mask register each would
            // take a move of its own to an integer register, which is slow.
            const __m512i bytes = _mm512_shuffle_epi8(_mm512_or_si512(kind, second), reverse);
            _mm512_store_si512(
                plane, _mm512_maskz_permutexvar_epi8(
                           ~__mmask64{0}, gather, _mm512_gf2p8affine_epi64_epi8(bitOf, bytes, 0)));
        };
        if (p < end) classify(p, planes[0]);
        if (p + 64 < end) classify(p + 64, planes[1]);
        for (unsigned at = 0; p < end; p += 64, at = (at + 1) & 3) {
            _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(p) + 1024),
                         _MM_HINT_T0);
            if (p + 128 < end) classify(p + 128, planes[(at + 2) & 3]);
            const uint64_t* plane = planes[at];
            const uint64_t leads = PairStarts(plane[7] & ~carry);
            if ((plane[1] | (leads & ~plane[0])) != 0) break;
            const uint64_t half = plane[6], cpLead = plane[5], kanaish = leads & plane[3];
            const uint64_t next = kNext.bytes[p[64]];
            const uint64_t kanaPairs = kanaish & cpLead & ((half >> 1) | next << 63);
            // 8E is no common first byte: its pairs count apart from the others.
            commonAndNon += 2 * (Bits((leads & plane[2]) | kanaPairs) + (Bits(leads) << 32));
            if (const uint64_t m = leads & plane[4]) MarkSeen(p, m, seen);
            carry = leads >> 63;
            const uint64_t cpLeads = PairStarts(cpLead & ~cpCarry);
            kanaAndCp += Bits((kanaish & ~cpLead) | kanaPairs) +
                         (Bits(half & ~((cpLeads << 1) | cpCarry)) << 32);
            cpCarry = (cpLeads >> 63) & (next >> 1);
        }
        i = static_cast<size_t>(p - b);
        flush();
        if (p < end) break;
    }
    cpAt = i + cpCarry;
    return i + carry;
}

}  // namespace mirn::eucjpavx512
#endif

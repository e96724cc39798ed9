// EUC-JP through tables made from glibc iconv "EUC-JP-MS" as the program is built
// (eucjp_tables_gen.cpp).
#include "core/text/eucjp.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "core/text/cp932.h"
#include "core/text/escape.h"
#include "core/text/eucjp_tables.h"
#include "core/text/utf8.h"

namespace mirn {
#ifdef MIRN_HAVE_AVX2
namespace eucjpavx2 {  // eucjp_avx2.cpp
size_t EucBlocksAvx2(const unsigned char* b, size_t n, size_t i, uint64_t& common,
                     uint64_t& nonAscii, uint64_t& kana, uint64_t* seen);
size_t Cp932BlocksAvx2(const unsigned char* b, size_t n, size_t i, uint64_t& common);
size_t BothBlocksAvx2(const unsigned char* b, size_t n, size_t i, size_t& cpAt,
                      uint64_t& common, uint64_t& nonAscii, uint64_t& kana, uint64_t& cpCommon,
                      uint64_t* seen);
}  // namespace eucjpavx2
#endif
#ifdef MIRN_HAVE_AVX512
namespace eucjpavx512 {  // eucjp_avx512.cpp
size_t BothBlocksAvx512(const unsigned char* b, size_t n, size_t i, size_t& cpAt,
                        uint64_t& common, uint64_t& nonAscii, uint64_t& kana, uint64_t& cpCommon,
                        uint64_t* seen);
}  // namespace eucjpavx512
#endif
namespace {

constexpr unsigned kCells = EucJpTables::kCells;

const EucJpTables& Table() { return EucJpTable(); }

// The code point of the UTF-8 (or escape) sequence at s[i], and its length; length 1 and
// code point 0xFFFFFFFF for a byte that starts no sequence.
char32_t NextCodePoint(std::string_view s, size_t i, size_t& len) {
    const auto* b = reinterpret_cast<const unsigned char*>(s.data()) + i;
    len = Utf8SequenceAt(b, s.size() - i, true);
    if (len == 0) {
        len = 1;
        return 0xFFFFFFFF;
    }
    return Utf8CodePoint(b, len);
}

}  // namespace

char16_t EucJpCodePoint(const unsigned char* b, size_t len) {
    const EucJpTables& t = Table();
    if (len == 2 && b[0] == 0x8E) return static_cast<char16_t>(0xFF61 + b[1] - 0xA1);
    if (len == 2) return t.two[(b[0] - 0xA1) * kCells + (b[1] - 0xA1)];
    if (len == 3) return t.three[(b[1] - 0xA1) * kCells + (b[2] - 0xA1)];
    return 0;
}

bool IsEucJpCharStart(const unsigned char* p, size_t from, size_t c, size_t end) {
    if (!IsEucJpHigh(p[c])) return true;
    size_t s = c;
    while (s > from && IsEucJpHigh(p[s - 1])) --s;
    size_t first = s;
    if (s > from) {
        // p[s - 1] starts a character; how far it reaches decides where the pairs begin. An 8F
        // takes two bytes only where the run has two.
        const unsigned lead = p[s - 1];
        if (lead == 0x8E && p[s] <= 0xDF) first = s + 1;
        if (lead == 0x8F && s + 1 < end && IsEucJpHigh(p[s + 1])) first = s + 2;
    }
    return c >= first && (c - first) % 2 == 0;
}

size_t EucJpCompleteUpTo(std::string_view bytes) {
    auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    for (size_t i = 0; i < n;) {
        const unsigned c = b[i];
        const size_t left = n - i;
        if (c >= 0x80 && left <= 2) {
            if (left == 1 && (c == 0x8E || c == 0x8F || IsEucJpHigh(b[i]))) return i;
            if (left == 2 && c == 0x8F && IsEucJpHigh(b[i + 1])) return i;
        }
        i += EucJpCharLength(b + i, left);
    }
    return n;
}

std::string DecodeEucJp(std::string_view bytes) {
    auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    std::string out;
    out.reserve(n + n / 2);
    for (size_t i = 0; i < n;) {
        if (b[i] < 0x80) {
            out += static_cast<char>(b[i++]);
            continue;
        }
        const size_t len = EucJpCharLength(b + i, n - i);
        const char16_t cp = EucJpCodePoint(b + i, len);
        if (cp != 0) {
            AppendUtf8(out, cp);
        } else {
            for (size_t k = 0; k < len; ++k) AppendEscape(out, b[i + k]);
        }
        i += len;
    }
    return out;
}

uint32_t EucJpCodeOf(char32_t cp) {
    if (cp < 0x80) return cp;
    return cp < 0x10000 ? Table().back[cp] : 0;
}

Encoded EncodeEucJp(std::string_view utf8, std::string_view replacement) {
    const EucJpTables& t = Table();
    Encoded result;
    result.bytes.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const int escaped = EscapedByteAt(utf8.substr(i));
        if (escaped >= 0) {
            result.bytes += static_cast<char>(escaped);
            i += kEscapeSize;
            continue;
        }
        size_t len;
        const char32_t cp = NextCodePoint(utf8, i, len);
        i += len;
        if (cp < 0x80) {
            result.bytes += static_cast<char>(cp);
            continue;
        }
        const uint32_t code = cp < 0x10000 ? t.back[cp] : 0;
        if (code == 0) {
            result.bytes.append(replacement);
            ++result.unmappable;
        } else if (code > 0xFFFF) {
            result.bytes += static_cast<char>(code >> 16);
            result.bytes += static_cast<char>(code >> 8);
            result.bytes += static_cast<char>(code);
        } else {
            result.bytes += static_cast<char>(code >> 8);
            result.bytes += static_cast<char>(code);
        }
    }
    return result;
}

namespace {

constexpr size_t kMore = 0;                       // the character needs bytes that are not here
constexpr size_t kNoEucJp = static_cast<size_t>(-1);

// Runs of bytes below 0x80 from b[i] on, sixteen or eight at a time.
size_t SkipAscii(const unsigned char* b, size_t n, size_t i) {
#if defined(__x86_64__)
    for (; i + 16 <= n; i += 16)
        if (_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)))) break;
#endif
    for (uint64_t w; i + 8 <= n; i += 8) {
        std::memcpy(&w, b + i, 8);
        if (w & 0x8080808080808080ULL) break;
    }
    return i;
}

bool CommonEucJpRow(unsigned lead) {
    return lead == 0xA1 || lead == 0xA4 || lead == 0xA5 || (lead >= 0xB0 && lead <= 0xCF);
}

// The JIS X 0208 row of a CP932 double-byte code (lead 81-9F or E0-FC, trail 40-FC).
unsigned Cp932Row(unsigned lead, unsigned trail) {
    const unsigned first = (lead <= 0x9F ? lead - 0x81 : lead - 0xC1) * 2 + 1;
    return trail >= 0x9F ? first + 1 : first;
}

bool CommonRow(unsigned row) { return row == 1 || row == 4 || row == 5 || (row >= 16 && row <= 47); }

// One EUC-JP character at b (n > 0 bytes left) by its shape: its length, kMore or kNoEucJp.
// The codes it meets are marked in `seen` (two-byte ones first, then three-byte ones), to be
// looked up once at the end: most texts that are no EUC-JP show it by their shape.
size_t EucStep(const unsigned char* b, size_t n, bool final, uint64_t& common, uint64_t& nonAscii,
               uint64_t& kana, uint64_t* seen) {
    const unsigned c = b[0];
    if (c < 0x80) return 1;
    size_t need = c == 0x8F ? 3 : 2;
    if (c != 0x8E && c != 0x8F && !IsEucJpHigh(static_cast<unsigned char>(c))) return kNoEucJp;
    if (n < need) {
        for (size_t k = 1; k < n; ++k)
            if (!IsEucJpHigh(b[k])) return kNoEucJp;
        return final ? kNoEucJp : kMore;
    }
    auto mark = [seen](size_t code) { seen[code / 64] |= uint64_t{1} << (code % 64); };
    if (c == 0x8E) {
        if (b[1] < 0xA1 || b[1] > 0xDF) return kNoEucJp;
        if (b[1] >= 0xA6) common += 2, ++kana;
    } else if (c == 0x8F) {
        if (!IsEucJpHigh(b[1]) || !IsEucJpHigh(b[2])) return kNoEucJp;
        mark(kCells * kCells + (b[1] - 0xA1) * kCells + (b[2] - 0xA1));
    } else {
        if (!IsEucJpHigh(b[1])) return kNoEucJp;
        mark((c - 0xA1) * kCells + (b[1] - 0xA1));
        if (CommonEucJpRow(c)) common += 2;
        kana += c == 0xA4 || c == 0xA5;
    }
    nonAscii += need;
    return need;
}

// One CP932 character at b (n > 0 bytes left): its length or kMore.
size_t Cp932Step(const unsigned char* b, size_t n, bool final, uint64_t& common) {
    const unsigned c = b[0];
    if (c < 0x80) return 1;
    if (c >= 0xA1 && c <= 0xDF) {
        common += c >= 0xA6;  // katakana, not the punctuation A1-A5
        return 1;
    }
    if (!IsLeadByte(static_cast<unsigned char>(c))) return 1;
    if (n < 2) return final ? 1 : kMore;
    if (!IsTrailByte(b[1])) return 1;
    // In a text that is EUC-JP throughout, 8E and 8F start EUC-JP's half-width katakana and
    // three-byte codes far more often than kanji of rows 27-30 in CP932.
    if (c != 0x8E && c != 0x8F && CommonRow(Cp932Row(c, b[1]))) common += 2;
    return 2;
}

#if defined(__x86_64__)
// Sixty-four bytes as four vectors; bit k of a mask stands for byte k.
class Bytes {
public:
    static Bytes Load(const unsigned char* b) {
        Bytes r;
        for (int k = 0; k < 4; ++k)
            r.v_[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16 * k));
        return r;
    }
    // Saturating subtraction leaves the high bit set exactly where b >= lo (lo >= 0x81).
    template <unsigned char lo>
    Bytes Ge() const {
        const __m128i d = _mm_set1_epi8(static_cast<char>(lo - 0x80));
        return Each([d](__m128i v) { return _mm_subs_epu8(v, d); });
    }
    template <unsigned char c>
    Bytes Eq() const {
        const __m128i e = _mm_set1_epi8(static_cast<char>(c));
        return Each([e](__m128i v) { return _mm_cmpeq_epi8(v, e); });
    }
    friend Bytes operator&(const Bytes& a, const Bytes& b) {
        return Both(a, b, [](__m128i x, __m128i y) { return _mm_and_si128(x, y); });
    }
    friend Bytes operator|(const Bytes& a, const Bytes& b) {
        return Both(a, b, [](__m128i x, __m128i y) { return _mm_or_si128(x, y); });
    }
    friend Bytes AndNot(const Bytes& a, const Bytes& b) {
        return Both(a, b, [](__m128i x, __m128i y) { return _mm_andnot_si128(y, x); });
    }
    uint64_t Mask() const {
        uint64_t m = 0;
        for (int k = 0; k < 4; ++k)
            m |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(v_[k]))} << (16 * k);
        return m;
    }

private:
    template <class F>
    Bytes Each(F f) const {
        Bytes r;
        for (int k = 0; k < 4; ++k) r.v_[k] = f(v_[k]);
        return r;
    }
    template <class F>
    static Bytes Both(const Bytes& a, const Bytes& b, F f) {
        Bytes r;
        for (int k = 0; k < 4; ++k) r.v_[k] = f(a.v_[k], b.v_[k]);
        return r;
    }
    __m128i v_[4];
};

// Without a popcount instruction in the baseline, the library's call would cost more than this.
inline uint64_t Bits(uint64_t x) {
    x -= (x >> 1) & 0x5555555555555555ULL;
    x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return (x * 0x0101010101010101ULL) >> 56;
}

#include "core/text/eucjp_blocks.inc"

// The blocks of the widest vectors the processor has: AVX2 where it has that and popcnt.
#ifdef MIRN_HAVE_AVX2
const bool kAvx2Blocks = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
#endif
#ifdef MIRN_HAVE_AVX512
const bool kAvx512Blocks =
    __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi") &&
    __builtin_cpu_supports("gfni") && __builtin_cpu_supports("bmi") &&
    __builtin_cpu_supports("popcnt");
#endif

size_t EucBlocksWide(const unsigned char* b, size_t n, size_t i, uint64_t& common,
                     uint64_t& nonAscii, uint64_t& kana, uint64_t* seen) {
#ifdef MIRN_HAVE_AVX2
    if (kAvx2Blocks) return eucjpavx2::EucBlocksAvx2(b, n, i, common, nonAscii, kana, seen);
#endif
    return EucBlocks(b, n, i, common, nonAscii, kana, seen);
}

size_t Cp932BlocksWide(const unsigned char* b, size_t n, size_t i, uint64_t& common) {
#ifdef MIRN_HAVE_AVX2
    if (kAvx2Blocks) return eucjpavx2::Cp932BlocksAvx2(b, n, i, common);
#endif
    return Cp932Blocks(b, n, i, common);
}

size_t BothBlocksWide(const unsigned char* b, size_t n, size_t i, size_t& cpAt, uint64_t& common,
                      uint64_t& nonAscii, uint64_t& kana, uint64_t& cpCommon, uint64_t* seen,
                      EucJpBlocks blocks) {
    (void)blocks;
#ifdef MIRN_HAVE_AVX512
    if (kAvx512Blocks && blocks == EucJpBlocks::Widest)
        return eucjpavx512::BothBlocksAvx512(b, n, i, cpAt, common, nonAscii, kana, cpCommon,
                                             seen);
#endif
#ifdef MIRN_HAVE_AVX2
    if (kAvx2Blocks)
        return eucjpavx2::BothBlocksAvx2(b, n, i, cpAt, common, nonAscii, kana, cpCommon, seen);
#endif
    return BothBlocks(b, n, i, cpAt, common, nonAscii, kana, cpCommon, seen);
}
#endif

// The common run of characters, EUC-JP pairs and ASCII, from b[i]: where it stops (at 8E, 8F,
// a byte of no character or a pair cut by the end) the step goes on.
size_t EucBulk(const unsigned char* b, size_t n, size_t i, uint64_t& common, uint64_t& nonAscii,
               uint64_t& kana, uint64_t* seen, EucJpBlocks blocks) {
    uint64_t c = 0, na = 0, k = 0;
    bool stopped = false;
    while (i < n && !stopped) {
        size_t until = n;
#if defined(__x86_64__)
        if (i + 65 <= n) {
            const size_t at = blocks != EucJpBlocks::Sse2
                                  ? EucBlocksWide(b, n, i, c, na, k, seen)
                                  : EucBlocks(b, n, i, c, na, k, seen);
            if (at > i) {
                i = at;
                continue;
            }
            until = i + 64;  // what the block could not take, byte by byte
        }
#endif
        while (i < until) {
            const unsigned lead = b[i];
            if (lead < 0x80) {
                i = SkipAscii(b, n, i + 1);
                continue;
            }
            if (!IsEucJpHigh(static_cast<unsigned char>(lead)) || i + 1 >= n ||
                !IsEucJpHigh(b[i + 1])) {
                stopped = true;
                break;
            }
            const size_t code = (lead - 0xA1) * kCells + (b[i + 1] - 0xA1);
            seen[code / 64] |= uint64_t{1} << (code % 64);
            c += CommonEucJpRow(lead) ? 2 : 0;
            k += lead == 0xA4 || lead == 0xA5;
            na += 2;
            i += 2;
        }
    }
    common += c;
    nonAscii += na;
    kana += k;
    return i;
}

// The same for the CP932 reading: everything but a lead byte cut by the end.
size_t Cp932Bulk(const unsigned char* b, size_t n, size_t i, uint64_t& common,
                 EucJpBlocks blocks) {
    uint64_t c = 0;
    while (i < n) {
        size_t until = n;
#if defined(__x86_64__)
        if (i + 65 <= n) {
            const size_t at = blocks != EucJpBlocks::Sse2 ? Cp932BlocksWide(b, n, i, c)
                                                          : Cp932Blocks(b, n, i, c);
            if (at > i) {
                i = at;
                continue;
            }
            until = i + 64;
        }
#endif
        while (i < until) {
            const unsigned lead = b[i];
            if (lead < 0x80) {
                i = SkipAscii(b, n, i + 1);
                continue;
            }
            if (lead >= 0xA1 && lead <= 0xDF) {
                c += lead >= 0xA6;
                ++i;
                continue;
            }
            if (!IsLeadByte(static_cast<unsigned char>(lead))) {
                ++i;
                continue;
            }
            if (i + 1 >= n) {
                common += c;
                return i;
            }
            if (!IsTrailByte(b[i + 1])) {
                ++i;
                continue;
            }
            if (lead != 0x8E && lead != 0x8F && CommonRow(Cp932Row(lead, b[i + 1]))) c += 2;
            i += 2;
        }
    }
    common += c;
    return i;
}

// Feeds `step` the characters of held[0, heldSize) followed by b[0, n), the most of them
// through `bulk`; what a cut character leaves at the end is held again. False when step says
// kNoEucJp.
template <class Step, class Bulk>
bool Walk(unsigned char* held, size_t& heldSize, const unsigned char* b, size_t n, bool final,
          Step step, Bulk bulk) {
    size_t i = 0;
    if (heldSize > 0) {
        unsigned char joined[8];
        const size_t take = std::min(n, sizeof joined - heldSize);
        std::memcpy(joined, held, heldSize);
        std::memcpy(joined + heldSize, b, take);
        const size_t total = heldSize + take;
        size_t j = 0;
        while (j < heldSize) {
            const size_t len = step(joined + j, total - j, final && take == n);
            if (len == kNoEucJp) return false;
            if (len == kMore) {
                // Still cut: what is left is shorter than a character.
                std::memmove(held, joined + j, total - j);
                heldSize = total - j;
                return true;
            }
            j += len;
        }
        i = j - heldSize;
        heldSize = 0;
    }
    while (i < n) {
        i = bulk(b, n, i);
        if (i >= n) break;
        const size_t len = step(b + i, n - i, final);
        if (len == kNoEucJp) return false;
        if (len == kMore) {
            heldSize = n - i;
            std::memcpy(held, b + i, heldSize);
            return true;
        }
        i += len;
    }
    return true;
}

}  // namespace

bool EucJpEvidence::Feed(std::string_view bytes) {
    if (!valid_) return false;
    auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    // Each reading of b[e, to) and b[c, to) on its own.
    auto apart = [&](size_t e, size_t c, size_t to) {
        valid_ = Walk(
            eucHeld_, eucHeldSize_, b + e, to - e, false,
            [&](const unsigned char* p, size_t left, bool final) {
                return EucStep(p, left, final, eucCommon, nonAscii, kana, seen_);
            },
            [&](const unsigned char* p, size_t end, size_t i) {
                return EucBulk(p, end, i, eucCommon, nonAscii, kana, seen_, blocks_);
            });
        if (valid_)
            Walk(
                cpHeld_, cpHeldSize_, b + c, to - c, false,
                [&](const unsigned char* p, size_t left, bool final) {
                    return Cp932Step(p, left, final, cp932Common);
                },
                [&](const unsigned char* p, size_t end, size_t i) {
                    return Cp932Bulk(p, end, i, cp932Common, blocks_);
                });
        return valid_;
    };
    // Both readings block by block at once where they can; from where the blocks stop, each
    // on its own to a line start (a character start of both) at least a block on.
    for (size_t from = 0; from < n;) {
        size_t e = from, c = from;
#if defined(__x86_64__)
        if (eucHeldSize_ == 0 && cpHeldSize_ == 0 && from + 65 <= n) {
            e = blocks_ != EucJpBlocks::Sse2
                    ? BothBlocksWide(b, n, from, c, eucCommon, nonAscii, kana, cp932Common,
                                     seen_, blocks_)
                    : BothBlocks(b, n, from, c, eucCommon, nonAscii, kana, cp932Common, seen_);
        }
#endif
        const size_t past = std::min(n, std::max(e, c) + 64);
        const void* lf = std::memchr(b + past, '\n', n - past);
        const size_t to =
            lf ? static_cast<size_t>(static_cast<const unsigned char*>(lf) - b) + 1 : n;
        if (!apart(e, c, to)) return false;
        from = to;
    }
    return valid_;
}

bool EucJpEvidence::Finish() {
    if (valid_ && eucHeldSize_ > 0) valid_ = false;  // a cut character is no EUC-JP
    eucHeldSize_ = 0;
    // A lone lead byte at the end is one character of no reading.
    cpHeldSize_ = 0;
    if (valid_) {
        const EucJpTables& t = Table();
        for (size_t w = 0; w < kSeenWords && valid_; ++w) {
            for (uint64_t bits = seen_[w]; bits != 0 && valid_; bits &= bits - 1) {
                const size_t code = w * 64 + static_cast<size_t>(__builtin_ctzll(bits));
                const size_t cells = size_t{kCells} * kCells;
                valid_ = (code < cells ? t.two[code] : t.three[code - cells]) != 0;
            }
        }
    }
    return valid_;
}

void EucJpEvidence::Append(const EucJpEvidence& next) {
    valid_ = valid_ && next.valid_;
    for (size_t w = 0; w < kSeenWords; ++w) seen_[w] |= next.seen_[w];
    nonAscii += next.nonAscii;
    kana += next.kana;
    eucCommon += next.eucCommon;
    cp932Common += next.cp932Common;
}

}  // namespace mirn

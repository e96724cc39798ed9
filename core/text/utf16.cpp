// UTF-16 to and from the program's UTF-8.
#include "core/text/utf16.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include <cstdint>

#include "core/text/bytescan.h"
#include "core/text/escape.h"
#include "core/text/utf8.h"

namespace mirn {
namespace {

void AppendUnit(std::string& out, char16_t u, bool bigEndian) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
}

}  // namespace

void AppendUtf16(std::string& out, char32_t cp, bool bigEndian) {
    // U+1F600 leaves F600 above 10000: its top bits 3D give D83D, its low ten bits 200 give DE00.
    // A lone surrogate is below 10000 and goes out as one unit.
    if (cp >= 0x10000) {
        AppendUnit(out, HighSurrogateOf(cp), bigEndian);
        AppendUnit(out, LowSurrogateOf(cp), bigEndian);
    } else {
        AppendUnit(out, static_cast<char16_t>(cp), bigEndian);
    }
}

std::string DecodeUtf16(std::string_view bytes, bool bigEndian) {
    auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    std::string out;
    // A 2-byte unit becomes at most three bytes and a 4-byte pair four, so this holds all whole
    // units; only the escape of an odd last byte can make the string grow.
    out.reserve(n + n / 2);
    size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        const char16_t u = Utf16Unit(b + i, bigEndian);
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (IsHighSurrogate(u) && i + 4 <= n &&
                   IsLowSurrogate(Utf16Unit(b + i + 2, bigEndian))) {
            AppendUtf8(out, PairCodePoint(u, Utf16Unit(b + i + 2, bigEndian)));
            // The loop adds the other 2, so a pair moves i by 4.
            i += 2;
        } else {
            AppendUtf8(out, u);  // a lone surrogate too
        }
    }
    if (i < n) AppendEscape(out, b[i]);
    return out;
}

Encoded EncodeUtf16(std::string_view utf8, bool bigEndian) {
    Encoded result;
    // ASCII is the largest case, one byte becoming two; a 4-byte sequence becomes a pair of the
    // same size.
    result.bytes.reserve(utf8.size() * 2);
    auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const size_t n = utf8.size();
    for (size_t i = 0; i < n;) {
        // Surrogates (ED A0-BF) are taken as they are: they are lone ones read before.
        const size_t len = Utf8SequenceAt(s + i, n - i, true);
        char32_t cp = 0xFFFD;
        if (len == 0)
            ++result.unmappable;
        else
            cp = Utf8CodePoint(s + i, len);
        // A bad byte is stepped over alone, so the loop goes on and a cut E3 81 gives two U+FFFD
        // and counts 2.
        i += len ? len : 1;
        AppendUtf16(result.bytes, cp, bigEndian);
    }
    return result;
}

size_t Utf16CompleteUpTo(std::string_view bytes, bool bigEndian) {
    size_t n = bytes.size() & ~size_t{1};
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    // The low half may open the next piece, so the caller has to keep these two bytes for it. A
    // piece that is just a high surrogate gives 0.
    if (n >= 2 && IsHighSurrogate(Utf16Unit(b + n - 2, bigEndian))) n -= 2;
    return n;
}

namespace scan16 {
namespace {

constexpr char16_t kLf = 0x0A, kCr = 0x0D;


#if defined(__x86_64__)
// Eight units a step, compared as 16-bit lanes: a unit read little-endian is the byte-swapped
// value in a big-endian text.
struct Lanes {
    __m128i lf, cr;
    explicit Lanes(bool be)
        : lf(_mm_set1_epi16(static_cast<short>(be ? kLf << 8 : kLf))),
          cr(_mm_set1_epi16(static_cast<short>(be ? kCr << 8 : kCr))) {}
    // Two mask bits a unit, both set on a match: an LF as the second unit gives 0x000C.
    unsigned CrOrLf(const unsigned char* p) const {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        return static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(v, lf), _mm_cmpeq_epi16(v, cr))));
    }
};
#endif

}  // namespace

size_t CountLineEnds(const unsigned char* p, size_t n, int next, bool be) {
    return scan::CountUnitLineEnds(p, n, next, be);
}

namespace {

// The last CR or LF unit in p[0, limit) (limit even), or SIZE_MAX.
size_t LastCrOrLf(const unsigned char* p, size_t limit, bool be) {
    size_t at = limit;
#if defined(__x86_64__)
    const Lanes lanes(be);
    for (; at >= 16; at -= 16) {
        const unsigned m = lanes.CrOrLf(p + at - 16);
        // The highest set bit belongs to the unit's second byte, hence the - 1: 0x000C has its top
        // bit at 3, and the unit starts at 2.
        if (m) return at - 16 + (31u - static_cast<unsigned>(__builtin_clz(m))) - 1;
    }
#endif
    while (at >= 2) {
        at -= 2;
        const char16_t u = Utf16Unit(p + at, be);
        if (u == kLf || u == kCr) return at;
    }
    return SIZE_MAX;
}

}  // namespace

size_t LastLineEnd(const unsigned char* p, size_t n, int next, bool be) {
    const size_t whole = n & ~size_t{1};
    for (size_t limit = whole;;) {
        const size_t at = LastCrOrLf(p, limit, be);
        if (at == SIZE_MAX) return n;
        // Tested against `whole`, not `limit`, so that a CR is judged by the unit that really
        // follows it. Only a CR in the last unit with an LF in `next` is refused, so the loop runs
        // at most twice.
        if (IsLineEnd(p, at, whole, next, be)) return at;
        limit = at;  // a CR right before an LF beyond the range
    }
}

size_t FindCrOrLf(const unsigned char* p, size_t n, bool be) {
    const size_t whole = n & ~size_t{1};
    size_t i = 0;
#if defined(__x86_64__)
    const Lanes lanes(be);
    for (; i + 16 <= whole; i += 16) {
        const unsigned m = lanes.CrOrLf(p + i);
        // The lowest set bit is the unit's first byte, so it needs no adjusting.
        if (m) return i + static_cast<size_t>(__builtin_ctz(m));
    }
#endif
    for (; i < whole; i += 2) {
        const char16_t u = Utf16Unit(p + i, be);
        if (u == kLf || u == kCr) return i;
    }
    return n;
}

}  // namespace scan16
}  // namespace mirn

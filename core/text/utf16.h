// UTF-16 files, known by their byte-order mark: FF FE little-endian, FE FF big-endian. The text
// is 2-byte units from the end of the mark; a character is one unit or a surrogate pair.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/text/cp932.h"

namespace mirn {

inline constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
inline constexpr std::string_view kUtf16BeBom = "\xFE\xFF";

// A character above U+FFFF is a pair of units: a high surrogate (D800-DBFF), then a low one
// (DC00-DFFF).
constexpr bool IsHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
constexpr bool IsLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
constexpr bool IsSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDFFF; }
constexpr char32_t PairCodePoint(char16_t high, char16_t low) {
    return 0x10000 + ((char32_t(high) - 0xD800) << 10) + (char32_t(low) - 0xDC00);
}
constexpr char16_t HighSurrogateOf(char32_t cp) {
    return char16_t(0xD800 + ((cp - 0x10000) >> 10));
}
constexpr char16_t LowSurrogateOf(char32_t cp) {
    return char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
}

// The unit at b (two bytes).
inline char16_t Utf16Unit(const unsigned char* b, bool bigEndian) {
    return static_cast<char16_t>(bigEndian ? b[0] << 8 | b[1] : b[1] << 8 | b[0]);
}

// Appends the units of `cp` (a surrogate pair above U+FFFF, a lone surrogate as itself).
void AppendUtf16(std::string& out, char32_t cp, bool bigEndian);

// Lossless: a surrogate pair is its character; a lone surrogate stays the code point it is, in
// the three-byte form the escapes use (so an escape U+DC80 + byte read from another file is
// written as that unit); an odd last byte becomes U+DC00 + byte.
std::string DecodeUtf16(std::string_view bytes, bool bigEndian);

// Text (UTF-8, with escapes and lone surrogates) as UTF-16 units, without a mark. Every code
// point has units, so nothing is unmappable; a byte of no UTF-8 sequence counts as unmappable
// and is written as U+FFFD.
Encoded EncodeUtf16(std::string_view utf8, bool bigEndian);

// Where the bytes of a text in pieces can be cut so that the part before ends on a whole
// character: at most `bytes.size()`, leaving out an odd byte and a high surrogate at the end.
size_t Utf16CompleteUpTo(std::string_view bytes, bool bigEndian);

// Line ends of UTF-16 text: the units LF and CR (0A 00 / 0D 00 little-endian, 00 0A / 00 0D
// big-endian); a CR unit followed by an LF unit ends one line. `p` is at a unit start, `n` is in
// bytes (an odd last byte is no unit), `next` is the unit after p[0, n) or scan::kNone.
namespace scan16 {
// Whether the unit at p[i] ends a line (i + 2 <= n).
inline bool IsLineEnd(const unsigned char* p, size_t i, size_t n, int next, bool bigEndian) {
    const char16_t u = Utf16Unit(p + i, bigEndian);
    if (u == 0x0A) return true;
    if (u != 0x0D) return false;
    return (i + 4 <= n ? Utf16Unit(p + i + 2, bigEndian) : next) != 0x0A;
}
size_t CountLineEnds(const unsigned char* p, size_t n, int next, bool bigEndian);
// Offset of the last line end in p[0, n), or n.
size_t LastLineEnd(const unsigned char* p, size_t n, int next, bool bigEndian);
// Offset of the first CR or LF unit in p[0, n), or n.
size_t FindCrOrLf(const unsigned char* p, size_t n, bool bigEndian);
}  // namespace scan16

}  // namespace mirn

// One UTF-8 sequence, read strictly: no overlong forms, no surrogates, nothing above U+10FFFF;
// and written. Every reader and writer of sequences in the program goes through here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mirn {

// A byte that continues a sequence (10xxxxxx) and so starts none.
constexpr bool IsUtf8Continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// How many bytes the sequence that `lead` starts has; 0 for a byte that starts none.
constexpr size_t Utf8SequenceLength(unsigned char lead) {
    return lead < 0x80   ? 1
           : lead < 0xC2 ? 0
           : lead < 0xE0 ? 2
           : lead < 0xF0 ? 3
           : lead < 0xF5 ? 4
                         : 0;
}

// The length of the valid sequence at b[0] (n > 0 bytes there), or 0 when none starts there;
// a sequence cut by the end is not one. With `surrogates`, the three bytes of a surrogate
// (ED A0-BF xx) are one too: the program's own text holds escapes and lone UTF-16 units so.
inline size_t Utf8SequenceAt(const unsigned char* b, size_t n, bool surrogates = false) {
    const unsigned char c = b[0];
    const size_t len = Utf8SequenceLength(c);
    if (len <= 1 || len > n) return len == 1 ? 1 : 0;
    // The second byte's range shuts out overlong forms, surrogates and what lies past U+10FFFF.
    const unsigned lo = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
    const unsigned hi = c == 0xED && !surrogates ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
    if (b[1] < lo || b[1] > hi) return 0;
    for (size_t i = 2; i < len; ++i)
        if (!IsUtf8Continuation(b[i])) return 0;
    return len;
}

// The same at the start of `bytes` (not empty).
inline size_t Utf8SequenceAt(std::string_view bytes, bool surrogates = false) {
    return Utf8SequenceAt(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                          surrogates);
}

// The code point of the sequence of `len` bytes at b, as Utf8SequenceAt measured it.
constexpr char32_t Utf8CodePoint(const unsigned char* b, size_t len) {
    char32_t cp = len == 1   ? b[0]
                  : len == 2 ? b[0] & 0x1Fu
                  : len == 3 ? b[0] & 0x0Fu
                             : b[0] & 0x07u;
    for (size_t k = 1; k < len; ++k) cp = cp << 6 | (b[k] & 0x3Fu);
    return cp;
}

// Appends the UTF-8 form of `cp`, a surrogate too (the three-byte form escapes and lone UTF-16
// surrogates are kept in).
inline void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Each surrogate of `utf8` (an escape, or a UTF-16 unit that is no character) as U+FFFD, for
// what can show or store characters only; the length stays.
inline void ReplaceSurrogates(std::string& utf8) {
    for (size_t i = 0; i + 2 < utf8.size(); ++i) {
        if (utf8[i] == '\xED' && static_cast<unsigned char>(utf8[i + 1]) >= 0xA0) {
            utf8.replace(i, 3, "\xEF\xBF\xBD");
            i += 2;
        }
    }
}

}  // namespace mirn

// How text keeps the bytes that do not decode: each becomes the code point U+DC00 + byte
// (U+DC80..U+DCFF: only bytes >= 0x80 fail), in the three-byte form ED B2 xx or ED B3 xx.
// Encoding gives the byte back. Such a code point is a surrogate, never a character of valid
// UTF-8, so no real text reads as an escape. Qt shows one as U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/text/utf8.h"

namespace mirn {

inline constexpr size_t kEscapeSize = 3;
inline constexpr char32_t kEscapeBase = 0xDC00;

inline void AppendEscape(std::string& out, unsigned char byte) {
    AppendUtf8(out, kEscapeBase + byte);
}

// The byte the escape at the start of `text` stands for, or -1 when none starts there.
inline int EscapedByteAt(std::string_view text) {
    if (text.size() < kEscapeSize) return -1;
    const auto b0 = static_cast<unsigned char>(text[0]);
    const auto b1 = static_cast<unsigned char>(text[1]);
    const auto b2 = static_cast<unsigned char>(text[2]);
    if (b0 != 0xED || (b1 != 0xB2 && b1 != 0xB3) || !IsUtf8Continuation(b2)) return -1;
    return 0x80 + ((b1 & 0x01) << 6) + (b2 & 0x3F);
}

// How many escapes `text` holds.
inline size_t CountEscapes(std::string_view text) {
    size_t n = 0;
    for (size_t i = 0; i + kEscapeSize <= text.size(); ++i) {
        if (EscapedByteAt(text.substr(i)) >= 0) {
            ++n;
            i += kEscapeSize - 1;
        }
    }
    return n;
}

}  // namespace mirn

// One UTF-8 sequence, read strictly: no overlong forms, no surrogates (so no escape), nothing
// above U+10FFFF. Every reader of sequences in the program goes through here.
#pragma once

#include <cstddef>
#include <string_view>

namespace mirn {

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
// a sequence cut by the end is not one.
inline size_t Utf8SequenceAt(const unsigned char* b, size_t n) {
    const unsigned char c = b[0];
    const size_t len = Utf8SequenceLength(c);
    if (len <= 1 || len > n) return len == 1 ? 1 : 0;
    // The second byte's range shuts out overlong forms, surrogates and what lies past U+10FFFF.
    const unsigned lo = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
    const unsigned hi = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
    if (b[1] < lo || b[1] > hi) return 0;
    for (size_t i = 2; i < len; ++i)
        if ((b[i] & 0xC0) != 0x80) return 0;
    return len;
}

// The same at the start of `bytes` (not empty).
inline size_t Utf8SequenceAt(std::string_view bytes) {
    return Utf8SequenceAt(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

}  // namespace mirn

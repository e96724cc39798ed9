// Code page 932 at the edges of the program.
//
// Decoding is lossless: a byte that does not decode becomes its escape (core/text/escape.h), so
// re-encoding gives back the original byte.
#pragma once

#include <iconv.h>

#include <string>
#include <string_view>

namespace mirn {

// iconv_open, waiting while the process is out of descriptors; throws std::runtime_error
// saying which converter and why when it cannot be had.
iconv_t OpenConverter(const char* to, const char* from);

// True for a byte that starts a double-byte character (0x81-0x9F, 0xE0-0xFC).
constexpr bool IsLeadByte(unsigned char b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
// True for a byte that can follow a lead byte (0x40-0x7E, 0x80-0xFC).
constexpr bool IsTrailByte(unsigned char b) {
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

std::string DecodeCp932(std::string_view bytes);

struct Encoded {
    std::string bytes;
    size_t unmappable = 0;  // characters written as the replacement
};
// Characters that code page 932 cannot hold are written as `replacement` (CP932 bytes).
Encoded EncodeCp932(std::string_view utf8, std::string_view replacement = "\x81\xAC");

// Convenience for literals and keys known to be representable.
inline std::string ToCp932(std::string_view utf8) { return EncodeCp932(utf8).bytes; }

}  // namespace mirn

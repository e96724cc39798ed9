// Code page 932 as glibc's "CP932" maps it, in one set of tables made when the program is built
// (cp932_tables_gen.cpp asks iconv once for every code, both ways): the codecs of the
// program read the tables alone.
#pragma once

#include <cstdint>

namespace mirn {

struct Cp932Tables {
    static constexpr uint16_t kLead = 0xFFFF, kOdd = 0xFFFE;
    uint16_t single[256];  // a byte's code point; kLead for a lead byte, kOdd for none
    uint16_t pair[65536];  // the code point of lead << 8 | trail, 0 for none
    uint16_t code[65536];  // the code of a code point from U+0080 on, 0 for none
    uint64_t kept[65536 / 64];  // the pairs the encoder gives another code (two codes)

    bool Kept(unsigned c) const { return (kept[c >> 6] >> (c & 63)) & 1; }
};

const Cp932Tables& Cp932();

}  // namespace mirn

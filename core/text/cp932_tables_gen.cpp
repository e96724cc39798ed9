// Writes the code page 932 tables (core/text/cp932_tables.h) as glibc's "CP932" converter maps
// it, as C++ initializers on standard output: they are made once, when the program is built,
// instead of by asking iconv for every code at each start. Usage: cp932_tables_gen > FILE
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/text/cp932.h"
#include "core/text/cp932_tables.h"
#include "core/text/tables_gen_p.h"
#include "core/text/utf16.h"

namespace mirn {
namespace {

std::unique_ptr<Cp932Tables> Made() {
    auto t = std::make_unique<Cp932Tables>();
    std::memset(t->pair, 0, sizeof t->pair);
    std::memset(t->code, 0, sizeof t->code);
    std::memset(t->kept, 0, sizeof t->kept);
    Converter dec("UTF-32LE", "CP932"), enc("CP932", "UTF-32LE");
    for (unsigned b = 0; b < 256; ++b) {
        const unsigned char in = static_cast<unsigned char>(b);
        uint32_t cp = 0;
        if (b < 0x80)
            t->single[b] = uint16_t(b);  // iconv refuses some control bytes; they are text
        else if (IsLeadByte(in))
            t->single[b] = Cp932Tables::kLead;
        else
            t->single[b] = dec.ToCodePoint(&in, 1, cp) ? uint16_t(cp) : Cp932Tables::kOdd;
    }
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
        if (!IsLeadByte(static_cast<unsigned char>(lead))) continue;
        for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
            const unsigned char in[2] = {static_cast<unsigned char>(lead),
                                         static_cast<unsigned char>(trail)};
            uint32_t cp = 0;
            if (IsTrailByte(in[1]) && dec.ToCodePoint(in, 2, cp) && cp >= 0x80 && cp <= 0xFFFF)
                t->pair[lead << 8 | trail] = uint16_t(cp);
        }
    }
    for (uint32_t cp = 0x80; cp <= 0xFFFF; ++cp) {
        if (IsSurrogate(cp)) continue;
        unsigned char out[4];
        const size_t n = enc.FromCodePoint(cp, out);
        if (n == 1) t->code[cp] = out[0];
        if (n == 2) t->code[cp] = uint16_t(out[0] << 8 | out[1]);
    }
    for (unsigned c = 0; c < 65536; ++c)
        if (t->pair[c] && t->code[t->pair[c]] != c) t->kept[c >> 6] |= uint64_t{1} << (c & 63);
    return t;
}

}  // namespace
}  // namespace mirn

int main() {
    return mirn::gen::Main("cp932_tables_gen", [] {
        const auto t = mirn::Made();
        std::printf("// Made by cp932_tables_gen from glibc's CP932 converter.\n");
        mirn::gen::Write(t->single, "0x%llx,");
        mirn::gen::Write(t->pair, "0x%llx,");
        mirn::gen::Write(t->code, "0x%llx,");
        mirn::gen::Write(t->kept, "0x%llxu,");
    });
}

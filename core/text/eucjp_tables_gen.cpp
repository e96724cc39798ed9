// Writes the EUC-JP tables (core/text/eucjp_tables.h) as glibc's "EUC-JP-MS" converter maps
// it, as C++ initializers on standard output: they are made once, when the program is built,
// instead of by asking iconv for every code at each start. Its own decoder is not used for
// text: it reads the bytes 80-8D and 90-9F as the C1 controls, which are no EUC-JP.
// Usage: eucjp_tables_gen > FILE
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/text/eucjp.h"
#include "core/text/eucjp_tables.h"
#include "core/text/tables_gen_p.h"

namespace mirn {
namespace {

char16_t UnitAt(const std::string& utf16le, size_t i) {
    return static_cast<char16_t>(static_cast<unsigned char>(utf16le[2 * i]) |
                                 static_cast<unsigned char>(utf16le[2 * i + 1]) << 8);
}

// One row of 94 codes (`prefix`, the row byte, then each cell) into `row`: a row at a time,
// skipping each code iconv refuses.
void FillRow(Converter& dec, std::string_view prefix, char16_t* row) {
    const size_t width = prefix.size() + 1;
    std::string in;
    for (unsigned b = 0; b < EucJpTables::kCells; ++b) {
        in.append(prefix);
        in += static_cast<char>(0xA1 + b);
    }
    for (size_t cell = 0; cell < EucJpTables::kCells;) {
        std::string out;
        const size_t taken = dec.ConvertUpTo(std::string_view(in).substr(cell * width), out);
        const size_t done = taken / width;
        if (out.size() == 2 * done) {
            for (size_t k = 0; k < done; ++k) {
                const char16_t u = UnitAt(out, k);
                row[cell + k] = u >= 0xD800 && u <= 0xDFFF ? 0 : u;
            }
        }
        cell += done + 1;  // the refused one has no mapping
    }
}

std::unique_ptr<EucJpTables> Made() {
    auto t = std::make_unique<EucJpTables>();
    std::memset(t.get(), 0, sizeof *t);
    Converter dec("UTF-16LE", "EUC-JP-MS"), enc("EUC-JP-MS", "UTF-16LE");
    for (unsigned a = 0; a < EucJpTables::kCells; ++a) {
        const char lead = static_cast<char>(0xA1 + a);
        FillRow(dec, std::string_view(&lead, 1), t->two + a * EucJpTables::kCells);
        const char three[2] = {char(0x8F), lead};
        FillRow(dec, std::string_view(three, 2), t->three + a * EucJpTables::kCells);
    }
    // The encoder's own choice where a character has two codes.
    std::string units;
    auto add = [&](char16_t u) {
        if (u == 0) return;
        units += static_cast<char>(u & 0xFF);
        units += static_cast<char>(u >> 8);
    };
    for (char16_t u : t->two) add(u);
    for (char16_t u : t->three) add(u);
    for (unsigned k = 0xA1; k <= 0xDF; ++k) add(static_cast<char16_t>(0xFF61 + k - 0xA1));
    for (size_t i = 0; i < units.size();) {
        std::string out;
        const size_t taken = enc.ConvertUpTo(std::string_view(units).substr(i), out);
        auto* b = reinterpret_cast<const unsigned char*>(out.data());
        for (size_t o = 0, k = i / 2; o < out.size(); ++k) {
            const size_t len = EucJpCharLength(b + o, out.size() - o);
            uint32_t code = 0;
            for (size_t j = 0; j < len; ++j) code = code << 8 | b[o + j];
            if (len > 1) t->back[UnitAt(units, k)] = code;
            o += len;
        }
        i += taken + 2;  // a character it refuses keeps no code
    }
    return t;
}

}  // namespace
}  // namespace mirn

int main() {
    return mirn::gen::Main("eucjp_tables_gen", [] {
        const auto t = mirn::Made();
        std::printf("// Made by eucjp_tables_gen from glibc's EUC-JP-MS converter.\n");
        mirn::gen::Write(t->two, "0x%llx,");
        mirn::gen::Write(t->three, "0x%llx,");
        mirn::gen::Write(t->back, "0x%llx,");
    });
}

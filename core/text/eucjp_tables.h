// EUC-JP as glibc's "EUC-JP-MS" maps it, in tables made when the program is built
// (eucjp_tables_gen.cpp asks iconv once for every code, both ways): no run opens a converter.
#pragma once

#include <cstdint>

namespace mirn {

struct EucJpTables {
    static constexpr unsigned kCells = 94;  // A1-FE
    char16_t two[kCells * kCells];    // A1-FE A1-FE; 0 for none
    char16_t three[kCells * kCells];  // 8F A1-FE A1-FE; 0 for none
    // Code point -> bytes as the encoder writes them: a two-byte code as 0xAABB, a three-byte
    // one as 0x8FAABB, half-width katakana as 0x8EBB; 0 when there is none.
    uint32_t back[0x10000];
};

const EucJpTables& EucJpTable();

}  // namespace mirn

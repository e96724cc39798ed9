// The EUC-JP tables made as the program is built against glibc's converter itself, code by
// code both ways: no byte the program reads or writes may change.
#include <gtest/gtest.h>
#include <iconv.h>

#include <set>
#include <string>

#include "core/text/cp932.h"
#include "core/text/eucjp_tables.h"

namespace mirn {
namespace {

// One code or character through the converter; "" when it refuses it.
std::string Convert(iconv_t cd, const std::string& in) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    char buf[16];
    char* dst = buf;
    size_t room = sizeof buf;
    if (iconv(cd, &src, &left, &dst, &room) == static_cast<size_t>(-1) || left > 0) return "";
    return std::string(buf, static_cast<size_t>(dst - buf));
}

constexpr unsigned kCells = EucJpTables::kCells;

TEST(EucJpTables, EveryCodeDecodesAsTheConverterDecodesIt) {
    iconv_t dec = OpenConverter("UTF-16LE", "EUC-JP-MS");
    const EucJpTables& t = EucJpTable();
    for (bool three : {false, true}) {
        const char16_t* table = three ? t.three : t.two;
        for (unsigned a = 0; a < kCells; ++a) {
            for (unsigned b = 0; b < kCells; ++b) {
                std::string code = three ? "\x8F" : "";
                code += static_cast<char>(0xA1 + a);
                code += static_cast<char>(0xA1 + b);
                const std::string out = Convert(dec, code);
                char16_t want = 0;
                if (out.size() == 2) {
                    want = static_cast<char16_t>(static_cast<unsigned char>(out[0]) |
                                                 static_cast<unsigned char>(out[1]) << 8);
                    if (want >= 0xD800 && want <= 0xDFFF) want = 0;
                }
                ASSERT_EQ(table[a * kCells + b], want)
                    << (three ? "8F " : "") << std::hex << 0xA1 + a << " " << 0xA1 + b;
            }
        }
    }
    iconv_close(dec);
}

TEST(EucJpTables, EveryCharacterEncodesAsTheConverterEncodesIt) {
    iconv_t enc = OpenConverter("EUC-JP-MS", "UTF-16LE");
    const EucJpTables& t = EucJpTable();
    std::set<char16_t> decoded(std::begin(t.two), std::end(t.two));
    decoded.insert(std::begin(t.three), std::end(t.three));
    for (char16_t k = 0xFF61; k <= 0xFF9F; ++k) decoded.insert(k);
    decoded.erase(0);
    for (unsigned u = 0; u < 0x10000; ++u) {
        if (!decoded.count(static_cast<char16_t>(u))) {
            ASSERT_EQ(t.back[u], 0u) << std::hex << u;
            continue;
        }
        const std::string in{static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
        const std::string out = Convert(enc, in);
        uint32_t want = 0;
        if (out.size() > 1)
            for (char c : out) want = want << 8 | static_cast<unsigned char>(c);
        ASSERT_EQ(t.back[u], want) << std::hex << u;
    }
    iconv_close(enc);
}

}  // namespace
}  // namespace mirn

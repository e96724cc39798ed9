// UTF-16 at the edges: both byte orders, surrogate pairs, and the units that are no character.
#include "core/text/utf16.h"

#include <gtest/gtest.h>

#include <string>

namespace mirn::test {
namespace {

// The units of `text` in little-endian order, from a list of code units.
std::string Le(std::u16string units) {
    std::string out;
    for (char16_t u : units) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    }
    return out;
}

std::string Swapped(std::string le) {
    for (size_t i = 0; i + 1 < le.size(); i += 2) std::swap(le[i], le[i + 1]);
    return le;
}

TEST(Utf16, DecodesAndEncodesBothOrders) {
    const std::string le = Le(u"aあ上不\U0001F600\r\n");  // 上 is 0A 4E, 不 0D 4E in LE
    EXPECT_EQ(DecodeUtf16(le, false), "aあ上不😀\r\n");
    EXPECT_EQ(DecodeUtf16(Swapped(le), true), "aあ上不😀\r\n");
    EXPECT_EQ(EncodeUtf16("aあ上不😀\r\n", false).bytes, le);
    EXPECT_EQ(EncodeUtf16("aあ上不😀\r\n", true).bytes, Swapped(le));
}

TEST(Utf16, UnitsOfNoCharacterSurviveARoundTrip) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"lone high surrogate", Le(u"a") + Le({0xD83D}) + Le(u"b")},
        {"lone low surrogate", Le({0xDE00}) + Le(u"b")},
        {"high surrogate at the end", Le(u"a") + Le({0xD83D})},
        {"two high surrogates", Le({0xD83D, 0xD83D, 0xDE00})},
        {"odd last byte", Le(u"ab") + "\x41"},
        {"odd last byte alone", "\xFE"},
    };
    for (const auto& c : cases) {
        for (bool be : {false, true}) {
            const std::string bytes = be ? Swapped(c.bytes) : c.bytes;
            const std::string text = DecodeUtf16(bytes, be);
            const Encoded back = EncodeUtf16(text, be);
            EXPECT_EQ(back.unmappable, 0u) << c.name;
            if (bytes.size() % 2 == 0) {
                EXPECT_EQ(back.bytes, bytes) << c.name << (be ? " BE" : "");
            }
        }
    }
}

TEST(Utf16, AWholeCharacterEndsWhereAPieceMayBeCut) {
    EXPECT_EQ(Utf16CompleteUpTo(Le(u"ab"), false), 4u);
    EXPECT_EQ(Utf16CompleteUpTo(Le(u"ab") + "x", false), 4u);
    EXPECT_EQ(Utf16CompleteUpTo(Le({0x61, 0xD83D}), false), 2u);
    EXPECT_EQ(Utf16CompleteUpTo(Swapped(Le({0x61, 0xD83D})), true), 2u);
    EXPECT_EQ(Utf16CompleteUpTo(Le({0xD83D, 0xDE00}), false), 4u);
}

// The line-end scans against a plain loop over units, at every offset and length, in both orders;
// 上 (U+4E0A) and 不 (U+4E0D) hold the bytes of LF and CR in their units.
TEST(Utf16Scan, LineEndsAgreeWithAPlainLoop) {
    const std::u16string pattern = u"a\r\n上\n不\r\r上不xyz\r\nAB\rC\n\n上上上上上上上上上不\r";
    for (bool be : {false, true}) {
        const std::string le = Le(pattern + pattern + pattern);
        const std::string text = be ? Swapped(le) : le;
        auto* p = reinterpret_cast<const unsigned char*>(text.data());
        const size_t units = text.size() / 2;
        for (size_t from = 0; from < units; ++from) {
            for (size_t to = from; to <= units; ++to) {
                const int next = to < units ? int(pattern[(to) % pattern.size()]) : -1;
                size_t count = 0, last = (to - from) * 2, first = last;
                for (size_t u = from; u < to; ++u) {
                    const char16_t c = pattern[u % pattern.size()];
                    const int after = u + 1 < to ? int(pattern[(u + 1) % pattern.size()]) : next;
                    const bool end = c == '\n' || (c == '\r' && after != '\n');
                    count += end;
                    if (end) last = (u - from) * 2;
                    if ((c == '\n' || c == '\r') && first == (to - from) * 2)
                        first = (u - from) * 2;
                }
                const size_t n = (to - from) * 2;
                ASSERT_EQ(scan16::CountLineEnds(p + 2 * from, n, next, be), count)
                    << from << ".." << to << (be ? " BE" : "");
                ASSERT_EQ(scan16::LastLineEnd(p + 2 * from, n, next, be), last)
                    << from << ".." << to;
                ASSERT_EQ(scan16::FindCrOrLf(p + 2 * from, n, be), first) << from << ".." << to;
            }
        }
    }
}

// A text of line ends only, longer than the vector loop counts in one round of its counters.
TEST(Utf16Scan, ALongRunOfLineEndsIsCountedWhole) {
    for (bool be : {false, true}) {
        const size_t units = size_t{3} << 20;
        std::string text = Le(std::u16string(units, u'\n'));
        if (be) text = Swapped(text);
        auto* p = reinterpret_cast<const unsigned char*>(text.data());
        EXPECT_EQ(scan16::CountLineEnds(p, text.size(), -1, be), units) << (be ? "BE" : "LE");
    }
}

}  // namespace
}  // namespace mirn::test

// Keys of UTF-16 and EUC-JP files on and off their character boundaries, through every path a
// line can take: a key whose bytes stand across two units or two characters is no hit.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "core/engine/find_lines_p.h"
#include "core/engine/matcher.h"
#include "core/text/encoding.h"
#include "core/text/utf16.h"
#include "tests/core/SearchPaths.h"
#include "tests/core/Matchers.h"

namespace mirn::test {
namespace {

// Writes each unit as two bytes, the high one first if `be`: U+4130 gives 41 30, or 30 41 in
// little-endian order. Units are not checked, so lone surrogates pass through as the cases need.
std::string Units(const std::u16string& units, bool be) {
    std::string out;
    for (char16_t u : units) {
        out += static_cast<char>(be ? u >> 8 : u & 0xFF);
        out += static_cast<char>(be ? u & 0xFF : u >> 8);
    }
    return out;
}

// `line` holds no line end, as the test adds each kind itself. `match` must hold in both byte
// orders.
struct Utf16Case {
    const char* name;
    std::u16string line;
    const char* key;  // UTF-8
    bool match;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct.
void PrintTo(const Utf16Case& c, std::ostream* os) { *os << c.name; }

// Every case runs in both orders; LE or BE in a name tells in which one the key's bytes really
// stand across two units. U+4130 U+3000 is 30 41 00 30 in little-endian order, so 41 00 is found
// at the odd offset 1 and must be refused. Literals are split after \xD83D where the next letter
// could be read as a hex digit.
const Utf16Case kUtf16Cases[] = {
    {"match: A on a unit", u"xA", "A", true},
    {"reject: 41 00 of A across 4130 and 3000 (LE)", u"\u4130\u3000", "A", false},
    {"reject: 00 41 of A across 3000 and 4130 (BE)", u"\u3000\u4130", "A", false},
    {"reject: 0A 4E of U+4E0A across 0A30 and 304E", u"\u0A30\u304E\u4E30", "上", false},
    {"match: U+4E0A holds the byte of LF and is no line end", u"a上b", "上", true},
    {"match: U+4E0D holds the byte of CR and is no line end", u"不\u0D0A", "不", true},
    {"match: units 0A0D and 0D0A are no line ends", u"\u0A0D\u0D0A\u0A0A不", "不", true},
    {"reject: D8 00 of U+00D8 inside a surrogate pair (LE)", u"\U0001F600", "Ø", false},
    {"reject: 3D DE of U+3DDE inside a surrogate pair (BE)", u"\U0001F600", "㷞", false},
    {"match: a character beyond the first plane", u"x\U0001F600y", "😀", true},
    {"reject: half of a pair is not the character", u"\xD83D" "x", "😀", false},
    {"match: A after a lone high surrogate", u"\xD83D" "A", "A", true},
    {"match: A after a lone low surrogate", u"\xDE00" "A", "A", true},
    {"reject: a key with a character no file holds", u"abc", "\xED\xA0\xBD", false},
    {"reject: case matters", u"ABC", "abc", false},
};

class Utf16Boundary : public ::testing::TestWithParam<Utf16Case> {};

TEST_P(Utf16Boundary, EveryPathAgrees) {
    const Utf16Case& c = GetParam();
    for (bool be : {false, true}) {
        SCOPED_TRACE(be ? "UTF-16BE" : "UTF-16LE");
        const Encoding e = be ? Encoding::Utf16Be : Encoding::Utf16Le;
        const Matcher m = test::SearchMatcher(c.key, "", "", e);
        const std::string line = Units(c.line, be);
        EXPECT_EQ(m.Matches(line), c.match) << "one line in memory";
        for (const char16_t* end : {u"", u"\r\n", u"\n", u"\r"}) {
            const std::u16string after = *end ? std::u16string(end) + u"zz" : u"";
            const std::string text = Units(u"zz\r\n" + c.line + after, be);
            const auto hits = EveryPath(text, m);
            if (c.match) {
                ASSERT_EQ(hits.size(), 1u) << Show(hits);
                EXPECT_EQ(hits[0].number, 2);
                EXPECT_EQ(hits[0].bytes, line);
            } else {
                EXPECT_TRUE(hits.empty()) << Show(hits);
            }
        }
    }
}

// GoogleTest takes only letters, digits and underscores in a parameter name, and each name once.
// "reject: case matters" becomes reject__case_matters, so two names that differ only in
// punctuation would collide.
std::string CaseName(const char* name) {
    std::string n;
    for (const char* p = name; *p; ++p)
        n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Cases, Utf16Boundary, ::testing::ValuesIn(kUtf16Cases),
                         [](const auto& info) { return CaseName(info.param.name); });

// Many lines of random lengths, so that keys, decoys and line ends fall on every offset of the
// vector loops and across the blocks of every path: line ends LF, CR LF and lone CR, the key
// 蛍光灯 as units, its first and last units around another one, and its bytes at an odd offset.
TEST(Utf16Boundary, KeysAndLineEndsAtEveryOffsetOfTheScan) {
    std::mt19937 rng(25);
    for (bool be : {false, true}) {
        SCOPED_TRACE(be ? "UTF-16BE" : "UTF-16LE");
        const std::string key = Units(u"蛍光灯", be);
        std::string text, oddKey = "Z" + key + "Z";  // four units, none of them the key's
        std::vector<int64_t> want;
        std::vector<std::string> wantBytes;
        const char16_t* lastEnd = u"\n";
        for (int64_t number = 1; number <= 600; ++number) {
            std::u16string line;
            const size_t length = rng() % 5 == 0 ? 100 + rng() % 300 : rng() % 70;
            for (size_t i = 0; i < length; ++i)
                line += u"aあ上不\u0A0D\u0D0A光"[rng() % 7];
            // After a lone CR a line starts with no LF of its own: a first unit that is no end.
            if (line.empty() && std::u16string(lastEnd) == u"\r") line = u"a";
            std::string bytes = Units(line, be);
            const unsigned what = rng() % 4;
            const size_t at = line.size() ? 2 * (rng() % (line.size() + 1)) : 0;
            if (what == 1) bytes.insert(at, key);
            if (what == 2) bytes.insert(at, Units(u"蛍あ灯", be));
            if (what == 3) bytes.insert(at, oddKey);
            if (what == 1) {
                want.push_back(number);
                wantBytes.push_back(bytes);
            }
            lastEnd = std::array{u"\n", u"\r\n", u"\r"}[rng() % 3];
            text += bytes + Units(lastEnd, be);
        }
        const Encoding e = be ? Encoding::Utf16Be : Encoding::Utf16Le;
        const auto hits = EveryPath(text, test::SearchMatcher("蛍光灯", "", "", e));
        ASSERT_EQ(hits.size(), want.size());
        for (size_t i = 0; i < hits.size(); ++i) {
            EXPECT_EQ(hits[i].number, want[i]) << i;
            EXPECT_EQ(hits[i].bytes, wantBytes[i]) << i;
        }
    }
}

// Unlike in the UTF-16 cases, the key too is given in the bytes of the file.
struct EucJpCase {
    const char* name;
    const char* line;  // EUC-JP bytes
    const char* key;
    bool match;
};
void PrintTo(const EucJpCase& c, std::ostream* os) { *os << c.name; }

// あ A4 A2, い A4 A4, 亜 B0 A1, ｱ 8E B1, 丂 8F B0 A1.
const EucJpCase kEucJpCases[] = {
    {"match: A4 A2 after A4 A4", "\xA4\xA4\xA4\xA2", "\xA4\xA2", true},
    {"reject: A2 A4 across A4 A2 and A4 A4", "\xA4\xA2\xA4\xA4", "\xA2\xA4", false},
    {"reject: B1 A4 across the kana 8E B1 and A4 A4", "\x8E\xB1\xA4\xA4", "\xB1\xA4", false},
    {"match: B1 B1 after the kana 8E B1", "\x8E\xB1\xB1\xB1", "\xB1\xB1", true},
    {"reject: B0 A1 inside 8F B0 A1", "\x8F\xB0\xA1", "\xB0\xA1", false},
    {"reject: A1 A4 across the end of 8F B0 A1 and A4 A4", "\x8F\xB0\xA1\xA4\xA4", "\xA1\xA4", false},
    {"match: B0 A1 after 8F B0 A1", "\x8F\xB0\xA1\xB0\xA1", "\xB0\xA1", true},
    {"match: 8F B0 A1 after B0 A1", "\xB0\xA1\x8F\xB0\xA1", "\x8F\xB0\xA1", true},
    {"match: A after the kana 8E B1", "\x8E\xB1" "A", "A", true},
    {"match: A4 A2 after 80, a byte of no character", "\x80\xA4\xA2", "\xA4\xA2", true},
    {"match: A4 A2 after FF", "\xFF\xA4\xA2", "\xA4\xA2", true},
    {"match: A4 A2 after a lone A4 before ASCII", "\xA4z\xA4\xA2", "\xA4\xA2", true},
    {"reject: A1 A4 after 8E E0 (8E alone, E0 A1 one character)", "\x8E\xE0\xA1\xA4\xA2",
     "\xA1\xA4", false},
    {"reject: an odd run pairs up from its start", "\xA4\xA4\xA2", "\xA4\xA2", false},
    {"match: an even run", "\xA4\xA2\xA4\xA4\xA4\xA2", "\xA4\xA2", true},
    // 8F takes two bytes A1-FE or none: before a lone one, both are characters of their own.
    {"match: F4 after a lone 8F before a control", "\x8F\xF4\x01", "\xF4", true},
    {"match: F4 after a lone 8F at the end", "\x8F\xF4", "\xF4", true},
    {"match: F4 z after a lone 8F", "\x8F\xF4z", "\xF4z", true},
    {"reject: F4 inside 8F F4 A1", "\x8F\xF4\xA1", "\xF4", false},
    {"match: 8F alone, then F4 A1 after 8F F4 z", "\x8F\xF4z\xF4\xA1", "\xF4\xA1", true},
    {"match: 8E alone before E0, which is alone before z", "\x8E\xE0z", "\xE0", true},
};

class EucJpBoundary : public ::testing::TestWithParam<EucJpCase> {};

TEST_P(EucJpBoundary, EveryPathAgrees) {
    const EucJpCase& c = GetParam();
    // The key goes in as raw bytes, so it can be a pair such as A2 A4 that is only the tail of one
    // character and the head of the next.
    const Matcher m({c.key}, false, Encoding::EucJp);
    const std::string line = c.line;
    EXPECT_EQ(m.Matches(line), c.match) << "one line in memory";
    for (const char* end : {"", "\r\n", "\n", "\r"}) {
        // The LF before the line lies below A1, so the run of high bytes before a candidate cannot
        // reach back beyond the start of the line.
        const std::string text = "zz\r\n" + line + end + (*end ? "zz" : "");
        const auto hits = EveryPath(text, m);
        if (c.match) {
            ASSERT_EQ(hits.size(), 1u) << Show(hits);
            EXPECT_EQ(hits[0].number, 2);
            EXPECT_EQ(hits[0].bytes, line);
        } else {
            EXPECT_TRUE(hits.empty()) << Show(hits);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, EucJpBoundary, ::testing::ValuesIn(kEucJpCases),
                         [](const auto& info) { return CaseName(info.param.name); });

// A line of EUC-JP longer than the window: the run of bytes A1-FE before a candidate is
// followed back into the source.
TEST(EucJpBoundary, ARunLongerThanTheWindowIsFollowedBack) {
    for (size_t pairs : {size_t{10}, size_t{11}}) {
        // B1 lies in A1-FE itself, so with 10 pairs 21 such bytes stand before the final A4 A2.
        // Paired from B1, that odd count would put the key across two characters; only the 8E in
        // front shows that B1 ends a kana and the pairs start after it.
        std::string line = "\x8E\xB1";  // ｱ: the pairs start after it
        for (size_t i = 0; i < pairs; ++i) line += "\xA4\xA4";
        line += "\xA4\xA2";
        for (const char* key : {"\xA4\xA2", "\xA4\xA4\xA4\xA2", "\xA2\xA4"}) {
            const Matcher m({key}, false, Encoding::EucJp);
            // Compared as std::string, since two char pointers would compare addresses. The line's
            // only A2 is its last byte, so A2 A4 occurs nowhere in it.
            const bool want = std::string(key) != "\xA2\xA4";
            // Block sizes from 2 to 8 move the cuts between reads across the run, on and off the
            // pairs.
            for (size_t block = 2; block <= 8; ++block) {
                MemorySource src(line);
                EXPECT_EQ(FindLines(src, m, 10, block).size(), want ? 1u : 0u)
                    << "block " << block << ", pairs " << pairs;
            }
        }
    }
}

// An odd last byte, or a final lone surrogate, is text of the last line and breaks nothing.
TEST(Utf16Files, AnOddLastByteIsTextOfTheLastLine) {
    for (bool be : {false, true}) {
        const Encoding e = be ? Encoding::Utf16Be : Encoding::Utf16Le;
        for (const std::string& tail : {std::string("\x41"), Units({0xD83D}, be) + "\x41"}) {
            const std::string text = Units(u"abc\r\nxA", be) + tail;
            for (const char* key : {"A", "x", ""}) {
                const auto hits = EveryPath(text, test::SearchMatcher(key, "", "", e));
                ASSERT_EQ(hits.size(), std::string(key).empty() ? 2u : 1u) << key;
                EXPECT_EQ(hits.back().number, 2);
                EXPECT_EQ(hits.back().bytes, Units(u"xA", be) + tail);
            }
        }
    }
}

}  // namespace
}  // namespace mirn::test

// The search's work grows with the line, however often the key's bytes turn up inside
// characters: lines of 1, 2 and 4 MB for each key and each encoding, the work counted in steps
// (candidates looked at, bytes walked back over for a character start), never timed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/engine/find_lines_p.h"
#include "core/engine/matcher.h"
#include "core/text/encoding.h"
#include "core/text/lines.h"
#include "core/text/steps.h"
#include "tests/core/Matchers.h"

namespace mirn {
namespace {

struct GrowthCase {
    const char* name;
    Encoding encoding;
    std::string unit;               // repeated to fill the line
    std::string tail;               // after the run, before the line end
    std::vector<std::string> keys;  // KEY1, KEY2, KEY3 in UTF-8
    bool looked = true;             // false: the scan may pass over every candidate unseen
};
void PrintTo(const GrowthCase& c, std::ostream* os) { *os << c.name; }

const std::string kLe = std::string("\r\0\n\0", 4);

const GrowthCase kCases[] = {
    // 81 82 at every odd offset of 82 81 82 81 ...: each one a trail byte and the next lead.
    {"cp932 KEY1: ≠ in a run of 82 81", Encoding::Cp932, "\x82\x81", "", {"≠", "", ""}},
    {"cp932 KEY1: 汕 in a line of 亜", Encoding::Cp932, "\x88\x9F", "", {"汕", "", ""}},
    {"cp932 KEY2: ≠ in a run of 82 81", Encoding::Cp932, "\x82\x81", "xyz", {"xyz", "≠", ""}},
    {"cp932 KEY3: 汕 in a line of 亜", Encoding::Cp932, "\x88\x9F", "xyz", {"xyz", "", "汕"}},
    // A1 B0 (＾) at every odd offset of B0 A1 (亜): the second byte of one character and the
    // first of the next; after 8F the pairs begin two bytes later.
    {"euc-jp KEY1: ＾ in a line of 亜", Encoding::EucJp, "\xB0\xA1", "", {"＾", "", ""}},
    {"euc-jp KEY2: ＾ in a line of 亜", Encoding::EucJp, "\xB0\xA1", "xyz", {"xyz", "＾", ""}},
    {"euc-jp KEY3: ＾ in a line of 亜", Encoding::EucJp, "\xB0\xA1", "xyz", {"xyz", "", "＾"}},
    // 30 42 (䈰 in UTF-16LE) at every odd offset of 42 30 (あ), and the same big-endian. The
    // scan compares units whole, so none is a candidate there; the line's test of KEY2 sees them.
    {"utf-16le KEY1: 䈰 in a line of あ", Encoding::Utf16Le, "\x42\x30", "", {"䈰", "", ""},
     false},
    {"utf-16be KEY2: 䈰 in a line of あ", Encoding::Utf16Be, "\x30\x42", std::string("\0x\0y", 4),
     {"xy", "䈰", ""}, false},
    // A candidate at every unit (the first and last units match), compared up to the い.
    {"utf-16le KEY1: ああいあ in a line of あ", Encoding::Utf16Le, "\x42\x30", "",
     {"ああいあ", "", ""}},
    {"utf-16be KEY2: ああいあ in a line of あ", Encoding::Utf16Be, "\x30\x42",
     std::string("\0x\0y", 4), {"xy", "ああいあ", ""}},
    // A candidate at every character, its bytes compared up to the c.
    {"utf-8 KEY1: 亜b亜c亜b in a line of 亜b", Encoding::Utf8, "亜b", "", {"亜b亜c亜b", "", ""}},
    {"utf-8 KEY2: 亜b亜c亜b in a line of 亜b", Encoding::Utf8, "亜b", "終わりの行末です",
     {"終わりの行末です", "亜b亜c亜b", ""}},
    // A key of 100,001 bytes that every offset of a line of a matches but for its middle
    // byte: compared byte by byte from each it would cost line times key.
    {"cp932 KEY1: a×50000 b a×50000 in a line of a", Encoding::Cp932, "a", "",
     {std::string(50000, 'a') + "b" + std::string(50000, 'a'), "", ""}},
    {"utf-8 KEY2: a×50000 b a×50000 in a line of a", Encoding::Utf8, "a", "xyz",
     {"xyz", std::string(50000, 'a') + "b" + std::string(50000, 'a'), ""}},
    // Periodic: the key of 100,000 bytes turns up at every odd offset, always inside a
    // character (81 82 is the trail of one and the lead of the next).
    {"cp932 KEY1: (81 82)×50000 in a run of 82 81", Encoding::Cp932, "\x82\x81", "",
     {[] {
          std::string k;
          for (int i = 0; i < 50000; ++i) k += "≠";
          return k;
      }(),
      "", ""}},
};

class LinearScan : public ::testing::TestWithParam<GrowthCase> {};

uint64_t Steps(const GrowthCase& c, size_t bytes, size_t block, size_t& hits) {
    std::string text;
    text.reserve(bytes + 64);
    while (text.size() < bytes) text += c.unit;
    text += c.tail;
    if (c.encoding == Encoding::Utf16Le)
        text += kLe + std::string("l\0a\0s\0t\0", 8) + kLe;
    else if (c.encoding == Encoding::Utf16Be)
        text += std::string("\0\r\0\n\0l\0a\0s\0t\0\r\0\n", 16);
    else
        text += "\r\nlast\r\n";
    const Matcher m = test::SearchMatcher(c.keys[0], c.keys[1], c.keys[2], c.encoding);
    MemorySource src(text);
    CountSteps steps;
    hits = FindLinesWith(src, m, 1000, block, steps).size();
    return steps.count;
}

TEST_P(LinearScan, StepsGrowInProportionToTheLine) {
    const GrowthCase& c = GetParam();
    // Every line longer than the window (read again in pieces), and every line inside it.
    for (size_t block : {kBlockSize / 4, size_t{8} << 20}) {
        SCOPED_TRACE(block);
        uint64_t steps[3];
        const size_t sizes[3] = {size_t{1} << 20, size_t{2} << 20, size_t{4} << 20};
        for (int i = 0; i < 3; ++i) {
            size_t hits = 1;
            steps[i] = Steps(c, sizes[i], block, hits);
            EXPECT_EQ(hits, 0u) << "no key starts a character here";
            EXPECT_LE(steps[i], 4 * uint64_t{sizes[i]}) << sizes[i];
        }
        size_t k = 0;
        for (const auto& key : c.keys) k = std::max(k, key.size());
        if (!c.looked) {
            // Passed over for nothing, or for a fixed number of steps, or at most in proportion.
            for (int i = 0; i < 2; ++i)
                EXPECT_LE(double(steps[i + 1]),
                          double(steps[i]) * (double(sizes[i + 1]) / double(sizes[i]) + 0.1))
                    << sizes[i + 1];
            continue;
        }
        ASSERT_GT(steps[0], 0u);
        // In proportion to the line's bytes, or to the offsets a key can start at (the line
        // less the longest key), or to a mix of both: between the two ratios.
        for (int i = 0; i < 2; ++i) {
            const double grew = double(steps[i + 1]) / double(steps[i]);
            EXPECT_GE(grew, 2.0 - 0.1) << sizes[i + 1];
            EXPECT_LE(grew, double(sizes[i + 1] - k) / double(sizes[i] - k) + 0.1) << sizes[i + 1];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(LeadByteLines, LinearScan, ::testing::ValuesIn(kCases));

// A kana key in kana text is looked for by bytes that differ from one character to the next,
// not by a lead every kana shares: E3 in UTF-8 at both ends of the key made a candidate of a
// third of the offsets; A4 or A5 in EUC-JP and its last byte, one on every line here. Keys
// none of whose characters turn up here are hardly looked at.
TEST(KanaKeyScan, KanaKeysAreLookedForByTheBytesThatVary) {
    const struct {
        Encoding encoding;
        std::vector<const char*> keys;
        size_t bytesPerCandidate;  // the fewest bytes of text for each candidate looked at
    } cases[] = {
        {Encoding::Utf8, {"ゑゐぁ", "をんあ", "ゐゑぃ"}, 64},
        {Encoding::EucJp, {"あいお", "かきこ", "アイオ", "、たと"}, 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.encoding));
        const std::string line =
            EncodeText("あいうえおかきくこさしすせそ、たちつてと。アイウエオ\n", c.encoding).bytes;
        std::string text;
        while (text.size() < (size_t{1} << 20)) text += line;
        for (const char* key : c.keys) {
            SCOPED_TRACE(key);
            const Matcher m = test::SearchMatcher(key, "", "", c.encoding);
            MemorySource src(text);
            CountSteps steps;
            EXPECT_TRUE(FindLinesWith(src, m, 1000, kBlockSize, steps).empty());
            EXPECT_LE(steps.count, text.size() / c.bytesPerCandidate);
        }
    }
}

}  // namespace
}  // namespace mirn

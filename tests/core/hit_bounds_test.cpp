// What the windows hold of long lines: each hit line, and each line the hit list opens, is cut
// on a character start with the mark; all the hits of one search are bounded together; the
// editor's read refuses what it cannot hold whole; the batch output copies whole lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/engine/batch.h"
#include "core/engine/find_lines_p.h"
#include "core/engine/matcher.h"
#include "core/engine/textfile.h"
#include "core/state/search.h"
#include "core/text/encoding.h"
#include "core/text/utf16.h"
#include "tests/core/FakeWindows.h"
#include "tests/core/TestFiles.h"
#include "tests/core/Matchers.h"

namespace mirn::test {
namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string Repeat(std::string_view unit, size_t times) {
    std::string s;
    s.reserve(unit.size() * times);
    for (size_t i = 0; i < times; ++i) s += unit;
    return s;
}

struct CutCase {
    const char* name;
    Encoding encoding;
    std::string line;  // the hit line, the key "key" at its start
    size_t kept;       // bytes of it the hit keeps
};
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

const std::string kAa = "\x88\x9F";  // 亜 in CP932
const std::string kKey16Le("k\0e\0y\0", 6), kKey16Be("\0k\0e\0y", 6);
const CutCase kCutCases[] = {
    {"cp932: the limit falls on a trail byte", Encoding::Cp932, "key" + Repeat(kAa, 40000),
     kHitLineBytes - 1},
    {"cp932: the limit falls between characters", Encoding::Cp932, "keya" + Repeat(kAa, 40000),
     kHitLineBytes},
    {"cp932: a line of lead bytes only", Encoding::Cp932, "key" + std::string(100000, '\x82'),
     kHitLineBytes - 1},
    {"cp932: a line of the limit is whole", Encoding::Cp932,
     "key" + std::string(kHitLineBytes - 3, 'a'), kHitLineBytes},
    {"utf-8: the limit falls inside a character", Encoding::Utf8,
     "keyab" + Repeat("亜", 30000), kHitLineBytes - 2},
    {"utf-8: the limit falls between characters", Encoding::Utf8, "keya" + Repeat("亜", 30000),
     kHitLineBytes},
    // B0 A1 is 亜; after 8F the characters are three bytes.
    {"euc-jp: the limit falls on a second byte", Encoding::EucJp,
     "key" + Repeat("\xB0\xA1", 40000), kHitLineBytes - 1},
    {"euc-jp: the limit falls inside a three-byte character", Encoding::EucJp,
     "keyab" + Repeat("\x8F\xB0\xA1", 30000), kHitLineBytes - 2},
    {"euc-jp: the limit falls between characters", Encoding::EucJp,
     "keya" + Repeat("\xB0\xA1", 40000), kHitLineBytes},
    // 𠀋 (U+2000B) is a surrogate pair: D840 DC0B.
    {"utf-16le: the limit falls between the halves of a pair", Encoding::Utf16Le,
     kKey16Le + Repeat("\x40\xD8\x0B\xDC", 20000), kHitLineBytes - 2},
    {"utf-16be: the limit falls between characters", Encoding::Utf16Be,
     kKey16Be + Repeat("\x30\x42", 40000), kHitLineBytes},
};

// The text of a hit line in `encoding` between a first and a last line.
std::string LinesAround(const std::string& line, Encoding encoding) {
    // Hiragana (A4 xx) enough to make the file EUC-JP whatever the hit line holds.
    if (encoding == Encoding::EucJp)
        return Repeat("\xA4\xA2", 100000) + "\r\n" + line + "\r\nlast key\r\n";
    if (!IsUtf16(encoding)) return "first\r\n" + line + "\r\nlast key\r\n";
    return EncodeText("first\r\n", encoding).bytes + line +
           EncodeText("\r\nlast key\r\n", encoding).bytes;
}

// What a file in `encoding` starts with so that it is read so: UTF-16 is known by its mark.
std::string MarkOf(Encoding encoding) {
    return encoding == Encoding::Utf16Le   ? std::string(kUtf16LeBom)
           : encoding == Encoding::Utf16Be ? std::string(kUtf16BeBom)
                                           : std::string();
}

class HitLineCut : public ::testing::TestWithParam<CutCase> {};

TEST_P(HitLineCut, OnACharacterStartWithTheMarkByEveryPath) {
    const CutCase& c = GetParam();
    const bool cut = c.line.size() > kHitLineBytes;
    const std::string text = LinesAround(c.line, c.encoding);
    const std::string lastKey = IsUtf16(c.encoding) ? EncodeText("last key", c.encoding).bytes
                                                    : std::string("last key");
    const Matcher m = test::SearchMatcher("key", "", "", c.encoding);

    for (size_t block : {size_t{4096}, kBlockSize}) {
        MemorySource src(text);
        auto hits = FindLines(src, m, 1000, block);
        ASSERT_EQ(hits.size(), 2u) << block;
        EXPECT_EQ(hits[0].bytes, c.line.substr(0, c.kept)) << block;
        EXPECT_EQ(hits[0].cut, cut) << block;
        EXPECT_EQ(hits[1].bytes, lastKey);
        EXPECT_FALSE(hits[1].cut);
    }

    TempDir dir;
    Record rec;
    rec.TargetFile = dir.Write("long.txt", MarkOf(c.encoding) + text);
    ASSERT_EQ(TextFile(rec.TargetFile).encoding().encoding, c.encoding);
    rec.KEY1 = "key";
    for (const char* mode : {"LIST", "TEXT"}) {
        rec.DisplayMode = mode;
        FakeWindows ws;
        SearchTargetFile(rec, ws);
        const std::string want =
            DecodeText(c.line.substr(0, c.kept), c.encoding) + (cut ? std::string(kCutMark) : "");
        EXPECT_EQ(rec.HitText[0], want) << mode;
        EXPECT_EQ(rec.HitText[1], "last key") << mode;
    }
    // The batch output still copies the line whole.
    BatchOutput out;
    const std::string outPath = dir.Path("MIRN.TMP");
    ASSERT_TRUE(out.Create(outPath));
    Query query;
    query.key1 = "key";
    SearchFilesToBatchOutput(query, {rec.TargetFile}, out);
    ASSERT_TRUE(out.Close());
    const std::string records = ReadFile(outPath);
    if (IsUtf16(c.encoding)) {
        EXPECT_GE(records.size(), c.line.size() / 2);  // a byte at least for each unit
    } else {
        const std::string whole = EncodeCp932(DecodeText(c.line, c.encoding)).bytes;
        EXPECT_NE(records.find(whole + "\r\n"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(HitLines, HitLineCut, ::testing::ValuesIn(kCutCases));

// A hit line of 1 MiB keeps the key in sight wherever it stands: from the first character
// start at most 1 KiB before it, 64 KiB at most, "…" before when that is not the line's start.
struct KeyPlace {
    std::string name;
    Encoding encoding;
    std::vector<std::string> chars;  // the line is made of these, in turn
    double at;                       // where the key stands: 0 start, 0.5 middle, 1 end
};
void PrintTo(const KeyPlace& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> CharsOf(std::string_view utf8, Encoding e) {
    std::vector<std::string> out;
    for (size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        out.push_back(EncodeText(utf8.substr(i, n), e).bytes);
        i += n;
    }
    return out;
}

std::vector<KeyPlace> KeyPlaces() {
    // One-, two- and three-byte characters (half-width katakana, surrogate pairs) mixed, so
    // that 1 KiB before the key falls inside a character now and then.
    const struct {
        const char* name;
        Encoding e;
        const char* chars;
    } kinds[] = {{"cp932", Encoding::Cp932, "亜亜aｱ"},   {"euc-jp", Encoding::EucJp, "亜aｱ亜"},
                 {"utf-8", Encoding::Utf8, "亜aé"},       {"utf-16le", Encoding::Utf16Le, "あa𠀋"},
                 {"utf-16be", Encoding::Utf16Be, "あ𠀋a"}};
    std::vector<KeyPlace> v;
    for (const auto& k : kinds)
        for (const auto& [where, at] : {std::pair{"start", 0.0}, {"middle", 0.5}, {"end", 1.0}})
            v.push_back({std::string(k.name) + ": key at the " + where, k.e,
                         CharsOf(k.chars, k.e), at});
    return v;
}

class KeyInSight : public ::testing::TestWithParam<KeyPlace> {};

TEST_P(KeyInSight, TheKeptTextHoldsTheKeyByEveryPath) {
    const KeyPlace& c = GetParam();
    const std::string key = EncodeText("鍵", c.encoding).bytes;
    // The line, and the offset of every character start in it.
    std::string line;
    std::vector<size_t> starts;
    const size_t keyAt = [&] {
        size_t at = std::string::npos;
        for (size_t i = 0; line.size() < (size_t{1} << 20); ++i) {
            if (at == std::string::npos && line.size() >= size_t(c.at * double(1 << 20))) {
                at = line.size();
                starts.push_back(line.size());
                line += key;
                if (c.at == 1.0) break;
            }
            starts.push_back(line.size());
            line += c.chars[i % c.chars.size()];
        }
        if (at == std::string::npos) {
            at = line.size();
            starts.push_back(at);
            line += key;
        }
        return at;
    }();
    starts.push_back(line.size());
    // What the rule keeps.
    const size_t wanted = keyAt > kKeyLead ? keyAt - kKeyLead : 0;
    const size_t from = *std::lower_bound(starts.begin(), starts.end(), wanted);
    const size_t to = *(std::upper_bound(starts.begin(), starts.end(), from + kHitLineBytes) - 1);
    ASSERT_LE(keyAt - from, kKeyLead);
    const std::string kept = line.substr(from, to - from);
    ASSERT_NE(DecodeText(kept, c.encoding).find("鍵"), std::string::npos);

    const std::string text = LinesAround(line, c.encoding);
    const Matcher m = test::SearchMatcher("鍵", "", "", c.encoding);
    auto check = [&](const std::vector<FoundLine>& hits, const std::string& path) {
        ASSERT_EQ(hits.size(), 1u) << path;
        EXPECT_EQ(hits[0].number, 2) << path;
        EXPECT_EQ(hits[0].from, from) << path;
        EXPECT_EQ(hits[0].keyAt, keyAt - from) << path;
        EXPECT_TRUE(hits[0].bytes == kept) << path << ": " << hits[0].bytes.size() << " bytes";
        EXPECT_EQ(hits[0].cut, to < line.size()) << path;
    };
    for (size_t block : {size_t{4096}, kBlockSize}) {
        MemorySource src(text);
        check(FindLines(src, m, 1000, block), "block " + std::to_string(block));
    }
    MemorySource many(text);
    check(FindLinesSplit(many, text.size(), m, 1000, 1 << 18, 4), "split");

    // The hit list and the hit text window show the marks around it.
    TempDir dir;
    Record rec;
    rec.TargetFile = dir.Write("long.txt", MarkOf(c.encoding) + text);
    ASSERT_EQ(TextFile(rec.TargetFile).encoding().encoding, c.encoding);
    rec.KEY1 = "鍵";
    rec.DisplayMode = "LIST";
    FakeWindows ws;
    SearchTargetFile(rec, ws);
    EXPECT_TRUE(rec.HitText[0] == (from > 0 ? std::string(kLeadMark) : "") +
                                      DecodeText(kept, c.encoding) +
                                      (to < line.size() ? std::string(kCutMark) : ""));
}

INSTANTIATE_TEST_SUITE_P(HitLines, KeyInSight, ::testing::ValuesIn(KeyPlaces()),
                         [](const auto& info) {
                             std::string n;
                             for (char ch : info.param.name)
                                 n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return n;
                         });

TEST(HitBounds, AllHitsOfASearchTogetherByOneThreadOrMany) {
    // 1000 hit lines of 17 KiB (17 MiB in all), each under the bound of a line: none is cut.
    std::string text;
    const std::string line = std::string(17 << 10, 'a') + "key";
    for (int i = 0; i < 1000; ++i) text += line + "\r\n";
    const Matcher m = test::SearchMatcher("key", "", "");
    MemorySource one(text);
    const auto hits = FindLines(one, m, 1000);
    ASSERT_EQ(hits.size(), 1000u);
    for (size_t i = 0; i < hits.size(); ++i) {
        EXPECT_EQ(hits[i].bytes, line) << i;
        EXPECT_FALSE(hits[i].cut) << i;
        if (HasFailure()) break;
    }
    // Split into chunks searched by workers: each chunk bounds its own, the merge all of them.
    MemorySource many(text);
    const auto split = FindLinesSplit(many, text.size(), m, 1000, 1 << 20, 4);
    ASSERT_EQ(split.size(), hits.size());
    for (size_t i = 0; i < hits.size(); ++i) {
        EXPECT_EQ(split[i].number, hits[i].number);
        EXPECT_EQ(split[i].bytes, hits[i].bytes) << i;
        EXPECT_EQ(split[i].cut, hits[i].cut) << i;
    }
}

// The lines a window keeps after those before it kept `spent` bytes: a line's bound while the
// bound in all leaves room, what is left of it near the end, then 1 KiB each.
TEST(HitBounds, TheBoundInAllLeavesEachLaterLineItsFirstKibibyte) {
    const struct {
        size_t spent, allowed;
    } cases[] = {
        {0, kHitLineBytes},
        {kHitTextBytes - kHitLineBytes, kHitLineBytes},
        {kHitTextBytes - 10000, 10000},
        {kHitTextBytes - 100, kHitLineBytesLate},
        {kHitTextBytes, kHitLineBytesLate},
        {kHitTextBytes * 3, kHitLineBytesLate},
    };
    for (const auto& c : cases) EXPECT_EQ(HitLineAllowance(c.spent), c.allowed) << c.spent;
    EXPECT_EQ(kHitTextBytes, size_t{64} << 20);
}

TEST(HitBounds, LinesTheHitListOpensAreBoundedAlike) {
    TempDir dir;
    const std::string longLine = "b" + Repeat(kAa, 40000);
    const std::string path = dir.Write("t.txt", "a\r\n" + longLine + "\r\nc\r\n");
    const std::string cut = DecodeCp932(longLine.substr(0, kHitLineBytes - 1)) +
                            std::string(kCutMark);
    EXPECT_EQ(ReadLinesAround(path, 2, 1, 2), "a\r\n" + cut + "\r\nc");
    // The text ended before the first line shown: its last line, bounded too.
    const std::string endsLong = dir.Write("e.txt", "a\r\n" + longLine);
    EXPECT_EQ(ReadLinesAround(endsLong, 9, 0, 1), cut);
}

TEST(HitBounds, TheEditorReadRefusesALineOrATextOverItsBoundAndTheViewCutsIt) {
    TempDir dir;
    const std::string atLimit = std::string(kEditorLineBytes, 'x');
    const struct {
        const char* name;
        std::string text;
        bool refused;
    } cases[] = {
        {"a line of the limit is read", "a\r\n" + atLimit + "\r\n", false},
        {"a line over the limit is refused", "a\r\n" + atLimit + "x\r\n", true},
        {"a last line without an end over the limit", "a\r\n" + atLimit + "x", true},
        {"lines ended by LF alone", "a\n" + atLimit + "\nb\n", false},
        {"lines ended by a lone CR, one over the limit", "a\r" + atLimit + "x\rb\r", true},
        {"a final Ctrl-Z is not part of the last line", "a\r\n" + atLimit + "\x1A", false},
        {"a Ctrl-Z inside is", "a\r\n" + atLimit + "\x1A\r\n", true},
        {"UTF-8 beyond the first bytes the guess reads, at the limit",
         std::string(100000, 'a') + "\n" + Repeat("あ", kEditorLineBytes / 3) +
             std::string(kEditorLineBytes % 3, 'b') + "\n",
         false},
        {"the same, a byte over", std::string(100000, 'a') + "\n" +
                                       Repeat("あ", kEditorLineBytes / 3) +
                                       std::string(kEditorLineBytes % 3 + 1, 'b') + "\n",
         true},
        {"UTF-16 at the limit, in bytes", "\xFF\xFE" + Repeat(std::string("x\0", 2),
                                                             kEditorLineBytes / 2),
         false},
        {"UTF-16 a unit over", "\xFF\xFE" + Repeat(std::string("x\0", 2),
                                                   kEditorLineBytes / 2 + 1),
         true},
        {"a text over the limit in short lines",
         Repeat(std::string(1022, 'y') + "\r\n", (kEditorBytes >> 10) + 1), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Write("t.txt", c.text);
        const EditFile file = ReadEditFile(path);
        EXPECT_TRUE(file.opened);
        EXPECT_EQ(file.refused, c.refused);
        EXPECT_EQ(file.text.text.empty(), c.refused) << file.text.text.size() << " units";
        // A view of the same file, as the batch output is shown, cuts instead.
        bool opened = false;
        const std::string view = ReadTextLines(path, 3, &opened);
        EXPECT_LE(view.size(), 3 * (kHitLineBytes + kCutMark.size() + 2));
    }
}

}  // namespace
}  // namespace mirn::test

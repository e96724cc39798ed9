// Keys on and off character boundaries, through every path a line can take: the key test of one
// line, the searcher over memory, over a file, and split across every block boundary.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <random>
#include <sstream>

#include "core/engine/batch_records_p.h"
#include "core/engine/find_lines_p.h"
#include "core/engine/matcher.h"
#include "core/text/cp932.h"
#include "tests/core/Reference.h"
#include "tests/core/SearchPaths.h"
#include "tests/core/TestFiles.h"
#include "tests/core/Matchers.h"

namespace mirn::test {
namespace {

// Checks that a key hits only on a character boundary of CP932 text and that the search paths
// agree on the hits. A table of short cases and a file of vectors go through Matcher::Matches and
// EveryPath. The random and generated tests take their answer from ReferenceSearch or
// ReferenceRecords and hold FindLines, FindLinesSplit and WriteHitRecords to it under many block
// sizes, chunk sizes and thread counts, mostly as the text that Show makes of the hits. The random
// generators have fixed seeds, so a failing round comes back on the next run, but one more or one
// fewer draw changes the texts and keys that follow.
struct BoundaryCase {
    const char* name;
    const char* key;   // placeholders: @ = 0x83, % = 0xC1
    const char* line;
    bool match;
};
// Test names carry the case; this keeps the bytes of the case out of them.
void PrintTo(const BoundaryCase& c, std::ostream* os) { *os << c.name; }

// Lead bytes pair up from the left, so the length of the run before A decides: in @@@A the first
// two are one character and 83 41 is the next, a reject, while @@A and @@@@A leave A on a
// boundary. A literal is split after an escape, as in "\x7F" "A", because A is a hex digit and
// would be read into the escape.
const BoundaryCase kBoundaryCases[] = {
    {"match: A after two single-byte katakana", "A", "%%AA", true},
    {"match: second A after 83 41", "A", "@AA", true},
    {"match: last A after 83 41 and 83 83", "A", "@A@@A", true},
    {"reject: trail byte 0x41 after 0x83", "A", "@A", false},
    {"match: 83 83 is one character, A follows", "A", "@@A", true},
    {"reject: 83 83 then 83 41", "A", "@@@A", false},
    {"reject: five lead bytes pair up, A is a trail", "A", "@@@@@A", false},
    {"match: four lead bytes pair up, A starts", "A", "@@@@A", true},
    {"match: a later A on a boundary", "A", "@AxA", true},
    {"match: lead byte before a blank stands alone", "A", "@ A", true},
    {"match: the blank after a lone lead byte starts a character", " x", "@ x", true},
    {"match: lead byte before 0x7F stands alone", "A", "@\x7F" "A", true},
    {"match: 0xFD is never a lead byte", "A", "\xFD" "A", true},
    {"reject: 0xE0 is a lead byte", "A", "\xE0" "A", false},
    {"reject: 0xFC is a lead byte", "A", "\xFC" "A", false},
    {"match: 83 80 is one character", "A", "@\x80" "A", true},
    {"reject: 0x80 as a trail byte", "\x80", "@\x80", false},
    {"reject: two-byte key starting on a trail byte", "AB", "@AB", false},
    {"match: two-byte key after the character", "AB", "@AAB", true},
    {"match: double-byte key", "@A", "x@A", true},
    {"reject: key straddling two characters", "A@", "@A@A", false},
    {"match: key made of a trail and a lead byte on a boundary", "A@", "A@A", true},
    {"reject: case matters", "abc", "xABCx", false},
    {"match: plain substring", "abc", "xabcx", true},
};

// Carries nothing but the parameter; each row of the table becomes a test of its own, so one
// failing row does not hide the others.
class Boundary : public ::testing::TestWithParam<BoundaryCase> {};

// The line under test stands second, behind a zz line that no key of the table occurs in, so a
// path that loses count of the lines fails on the number.
TEST_P(Boundary, EveryPathAgrees) {
    const BoundaryCase& c = GetParam();
    // Key and line go through the same Bytes, so a placeholder means the same byte in both.
    std::string key = Bytes(c.key), line = Bytes(c.line);
    Matcher m({key}, false);
    EXPECT_EQ(m.Matches(line), c.match) << "one line in memory";
    // The empty end leaves the line last in the text with no line end at all. No second zz follows
    // it then, since that would join the line under test instead of starting a new one.
    for (const char* end : {"", "\r\n", "\n", "\r"}) {
        std::string text = "zz\r\n" + line + end + (*end ? "zz" : "");
        auto hits = EveryPath(text, m);
        if (c.match) {
            // ASSERT and not EXPECT: hits[0] is read next and does not exist when nothing was
            // found.
            ASSERT_EQ(hits.size(), 1u) << Show(hits);
            EXPECT_EQ(hits[0].number, 2);
            // The bytes of a hit hold no line end, whichever of the four closed the line.
            EXPECT_EQ(hits[0].bytes, line);
        } else {
            EXPECT_TRUE(hits.empty()) << Show(hits);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Boundary, ::testing::ValuesIn(kBoundaryCases),
                         [](const auto& info) {
                             // A test name may hold only letters, digits and underscores, so
                             // "match: plain substring" becomes match__plain_substring. Two rows
                             // whose names differ only in punctuation would collide and be
                             // refused. The cast matters because isalnum is undefined for a
                             // negative char.
                             std::string n;
                             for (const char* p = info.param.name; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

// Reads bytes written in hex with blanks between them: "83 41" gives the two bytes 83 and 41. An
// empty string gives no bytes, and std::stoi throws on a token that does not begin as a number.
std::string FromHex(const std::string& hex) {
    std::string out;
    std::istringstream in(hex);
    std::string byte;
    while (in >> byte) out += static_cast<char>(std::stoi(byte, nullptr, 16));
    return out;
}

TEST(BoundaryVectors, ShiftJisMultibyteCases) {
    std::ifstream in(TestData("vectors/grep-sjis-mb.tsv"));
    // The vectors are optional data: without the file the test counts as skipped, not as passed.
    if (!in) GTEST_SKIP() << NoTestData("vectors/grep-sjis-mb.tsv");
    std::string row;
    int cases = 0;
    while (std::getline(in, row)) {
        // rfind with position 0 can match only at the start of the row, so a row that holds the
        // word key_hex further on is still read.
        if (row.empty() || row[0] == '#' || row.rfind("key_hex", 0) == 0) continue;
        std::istringstream cols(row);
        std::string keyHex, lineHex, expected;
        // Three columns parted by tabs: the key in hex, the line in hex, the expectation. Whatever
        // follows them is not read.
        std::getline(cols, keyHex, '\t');
        std::getline(cols, lineHex, '\t');
        std::getline(cols, expected, '\t');
        std::string key = FromHex(keyHex), line = FromHex(lineHex);
        // Anything but the exact word match stands for a reject, so a stray blank or CR behind the
        // word would turn the expectation round.
        bool match = expected == "match";
        Matcher m({key}, false);
        EXPECT_EQ(m.Matches(line), match) << row;
        auto hits = EveryPath(line + "\r\n", m);
        EXPECT_EQ(hits.size(), match ? 1u : 0u) << row;
        ++cases;
    }
    // Keeps the test from passing on a file that opens but yields no rows. A row added to the
    // vectors needs this number raised too.
    EXPECT_EQ(cases, 4);
}

TEST(Keys, AKeyNoLineCanHoldFindsNothing) {
    // The last two lines hold the UTF-8 bytes of U+FFFD and the CP932 geta mark, 81 AC. A key
    // without a code must not be turned into one of them and then be found.
    const std::string text = "a\r\nb\r\n\xEF\xBF\xBD\r\n\x81\xAC\r\n";
    // The bytes of this key do stand in the text, over two lines. A hit belongs to one line
    // without its line end, so no line can hold them.
    EXPECT_TRUE(EveryPath(text, Matcher({"a\r\nb"}, false)).empty()) << "line end in a key";
    EXPECT_TRUE(EveryPath(text, Matcher({"\n"}, false)).empty());
    // An emoji has no CP932 code; its replacement character in the file is not a hit.
    Matcher emoji = test::SearchMatcher("😀", "", "");
    // Asked as well as the empty result, which alone would not tell a key that has no code from
    // one that is merely absent.
    EXPECT_TRUE(emoji.impossible());
    EXPECT_TRUE(EveryPath(text, emoji).empty());
}

TEST(Keys, KeysAreEncodedOnce) {
    Matcher m = test::SearchMatcher("羅生門", "", "");
    // The two empty strings given beside the key leave no entry of their own in keys().
    ASSERT_EQ(m.keys().size(), 1u);
    EXPECT_EQ(m.keys()[0], ToCp932("羅生門"));
    // The brackets are double-byte characters, so the key starts after a whole character and not
    // at the start of the line.
    EXPECT_TRUE(m.Matches(ToCp932("「羅生門」")));
}

TEST(Differential, FastSearchAgreesWithAPlainScanOnRandomBytes) {
    // A small alphabet makes short random keys hit often and brings lead bytes next to trail
    // bytes, line ends and Ctrl-Z.
    const unsigned char alphabet[] = {0x83, 0x41, 0x40, 0x0D, 0x0A, 0x1A, 0x81, 0xFD,
                                      0x7F, 0x80, 0xE0, 0xC1, 0x20, 0x42, 0xFC};
    std::mt19937 rng(20240601);
    // Draws again until the byte is allowed. Keys are drawn without CR and LF, as a key that holds
    // one can match no line and would waste the round.
    auto pick = [&](bool lineEnds) {
        for (;;) {
            unsigned char b = alphabet[rng() % sizeof alphabet];
            if (lineEnds || (b != 0x0D && b != 0x0A)) return static_cast<char>(b);
        }
    };
    for (int round = 0; round < 600; ++round) {
        std::string text;
        // The length is drawn once, in the initializer: 0 to 159 bytes, so an empty text turns up
        // as well.
        for (size_t n = rng() % 160; n > 0; --n) text += pick(true);
        std::vector<std::string> keys;
        // Zero to three keys of zero to three bytes each: an empty list and empty keys are drawn
        // too, and the reference has to be met on them.
        for (size_t n = rng() % 4; n > 0; --n) {
            std::string key;
            for (size_t len = rng() % 4; len > 0; --len) key += pick(false);
            keys.push_back(key);
        }
        bool nonEmpty = rng() % 2;
        Matcher m(keys, nonEmpty);
        std::string expected = Show(ReferenceSearch(text, keys, nonEmpty));
        // Blocks of one to three bytes put borders inside double-byte characters and between CR
        // and LF; 4096 holds the whole text, at most 159 bytes, in one block.
        for (size_t block : {1, 2, 3, 5, 8, 64, 4096}) {
            MemorySource src(text);
            // The cap of 1 << 20 hits lies far above what 159 bytes can give, so it cuts nothing
            // here.
            ASSERT_EQ(Show(FindLines(src, m, 1u << 20, block)), expected)
                << "round " << round << " block " << block;
        }
        int64_t after = static_cast<int64_t>(rng() % 4);
        // A matcher of its own with the flag false, since ReferenceRecords takes no such flag.
        // With m the two sides would be asked different things whenever nonEmpty was drawn true.
        Matcher batch(keys, false);
        std::string records = ReferenceRecords(text, keys, after);
        for (size_t block : {1, 3, 4096}) {
            MemorySource src(text);
            StringWriter out;
            WriteHitRecords(src, batch, after, "f", out, block);
            ASSERT_EQ(out.text, records) << "round " << round << " block " << block;
        }
    }
}

// Random texts, random keys: one thread over the whole text and a text cut into chunks at every
// small size, on one and on several threads, with and without a cap, give the same hits.
TEST(Differential, ChunksAgreeWithOneThreadAtEveryChunkSize) {
    // Line ends come thicker than in the test above, two of nine draws against two of fifteen, so
    // that more lines begin and end at chunk borders.
    const unsigned char alphabet[] = {0x83, 0x41, 0x0D, 0x0A, 0x1A, 0x81, 0xFD, 0x20, 0x42};
    std::mt19937 rng(20240602);
    auto pick = [&](bool lineEnds) {
        for (;;) {
            unsigned char b = alphabet[rng() % sizeof alphabet];
            if (lineEnds || (b != 0x0D && b != 0x0A)) return static_cast<char>(b);
        }
    };
    for (int round = 0; round < 100; ++round) {
        std::string text;
        for (size_t n = rng() % 120; n > 0; --n) text += pick(true);
        std::vector<std::string> keys;
        for (size_t n = rng() % 3; n > 0; --n) {
            std::string key;
            // One or two bytes, so no key is empty here, though the list of keys may be.
            for (size_t len = 1 + rng() % 2; len > 0; --len) key += pick(false);
            keys.push_back(key);
        }
        bool nonEmpty = rng() % 2;
        Matcher m(keys, nonEmpty);
        // Searched once without a cap; the expectation for each cap is the beginning of this list.
        std::vector<FoundLine> all = ReferenceSearch(text, keys, nonEmpty);
        for (size_t cap : {size_t{1} << 20, size_t{1}, size_t{2}, size_t{5}}) {
            // Without the min, begin() + cap would point past the end when the text has fewer hits
            // than the cap.
            std::vector<FoundLine> first(all.begin(), all.begin() + std::min(cap, all.size()));
            std::string expected = Show(first);
            // Goes one past the text, so that a single chunk can hold it and an empty text still
            // runs once. The bound of 24 limits the work: a text of 119 bytes is then still cut
            // into at least five chunks.
            for (uint64_t chunk = 1; chunk <= text.size() + 1 && chunk <= 24; ++chunk) {
                for (unsigned threads : {1u, 3u}) {
                    MemorySource src(text);
                    // One to seven bytes, drawn for each run, so block borders shift against chunk
                    // borders. The draw also moves rng on: a change to the loops around it changes
                    // the later rounds.
                    size_t block = 1 + rng() % 7;
                    ASSERT_EQ(Show(FindLinesSplit(src, text.size(), m, cap, chunk, threads,
                                                  block)),
                              expected)
                        << "round " << round << " cap " << cap << " chunk " << chunk
                        << " threads " << threads << " block " << block;
                }
            }
        }
    }
}

// The scan looks for the key seen least in the first block, not the longest; which one it picks
// must not change a hit. The short key is rare here, the long one common, and the short one's
// byte also ends a double-byte character (83 41) on lines that must not pass.
TEST(ScanKey, TheOrderOfTheKeysAndTheKeyScannedForChangeNoHit) {
    // None of the eight bytes is 41, so the short key A can never be hit by way of the long one.
    const std::string common = "\x93\x8C\x8B\x9E\x89\xEF\x8B\x63";  // 東京会議
    std::string text;
    for (int i = 1; i <= 400; ++i) {
        std::string line = "line" + std::to_string(i) + " ";
        if (i % 2 == 0) line += common;
        if (i % 37 == 0) line += "A";
        if (i % 5 == 0) line += "\x83\x41";  // ア: its trail byte is A
        if (i % 3 == 0) line += "ok";
        text += line + "\r\n";
    }
    const std::vector<std::vector<std::string>> orders = {
        {common, "A"}, {"A", common}, {common, "A", "ok"}, {"ok", "A", common},
        {"A", "ok", common}, {"ok", common}, {common, "ok"},
    };
    for (const auto& keys : orders) {
        // Sorted copies show which lists hold the same keys in another order.
        std::vector<std::string> sorted = keys;
        std::sort(sorted.begin(), sorted.end());
        const std::string expected = Show(ReferenceSearch(text, keys, false));
        for (const auto& other : orders) {
            std::vector<std::string> same = other;
            std::sort(same.begin(), same.end());
            if (same == sorted && other != keys) {
                // Tests the reference itself: if its answer hung on the order of the keys, the
                // comparisons below would prove nothing.
                EXPECT_EQ(Show(ReferenceSearch(text, other, false)), expected);
            }
        }
        Matcher m(keys, false);
        for (size_t block : {size_t{16}, size_t{300}, size_t{4096}, kBlockSize}) {
            // A chunk of text.size() / 3 + 1 bytes cuts the text into three, one for each thread
            // of the second run.
            for (unsigned threads : {1u, 3u}) {
                MemorySource src(text);
                EXPECT_EQ(Show(FindLinesSplit(src, text.size(), m, size_t{1} << 20,
                                              text.size() / 3 + 1, threads, block)),
                          expected)
                    << keys.size() << " keys, block " << block << " threads " << threads;
            }
            MemorySource src(text);
            EXPECT_EQ(Show(FindLines(src, m, size_t{1} << 20, block)), expected)
                << keys.size() << " keys, block " << block;
        }
    }
}

// A capped search of a key met every few lines keeps the chunks after the first on the calling
// thread while the cap looks near; the first hits must be those of one thread wherever the cap
// falls: in the first chunk, the second, further on, or not at all.
TEST(Split, CappedSearchGivesTheFirstHitsAtEveryThreadCount) {
    struct Case {
        const char* name;
        size_t every;  // a hit line every so many lines
        size_t cap;
    };
    // The cap falls elsewhere for each chunk size. With a hit every 4 lines and a cap of 200, the
    // last hit is row 796, some 7,050 bytes in: the second chunk of 4096 bytes but the fourteenth
    // of 512. Where every is 100000, row 0 is the one hit and a cap of 2 is not reached.
    const Case cases[] = {
        {"cap in the first chunk", 2, 10},     {"cap in the second chunk", 3, 60},
        {"cap a few chunks on", 4, 200},       {"cap past every hit", 5, 100000},
        {"a hit on every line", 1, 500},       {"one hit then none", 100000, 2},
    };
    for (const Case& c : cases) {
        std::string lines;
        for (size_t i = 0; i < 4000; ++i)
            lines += (i % c.every == 0 ? "key " : "row ") + std::to_string(i) + "\r\n";
        std::vector<FoundLine> all = ReferenceSearch(lines, {"key"}, false);
        // The min lets resize shrink the list only; a cap past the last hit would otherwise pad it
        // with empty entries.
        all.resize(std::min(all.size(), c.cap));
        const std::string expected = Show(all);
        for (uint64_t chunk : {uint64_t{512}, uint64_t{4096}}) {
            for (unsigned threads : {1u, 2u, 15u}) {
                MemorySource src(lines);
                EXPECT_EQ(Show(FindLinesSplit(src, lines.size(), Matcher({"key"}, false), c.cap,
                                              chunk, threads, 256)),
                          expected)
                    << c.name << ", chunk " << chunk << ", threads " << threads;
            }
        }
    }
}

// A capped search whose hits end in its first pieces reads nothing far past them, however many
// pieces the rest of the text would make: where those start is never looked for.
TEST(Split, CappedSearchReadsNoFurtherThanThePiecesItNeeds) {
    // A source that notes how far into the text it has been read, whichever thread did the
    // reading.
    class Farthest : public MemorySource {
    public:
        using MemorySource::MemorySource;
        size_t ReadAt(uint64_t offset, char* dst, size_t n) override {
            // Counts the bytes that came back, not those asked for: a request that runs over the
            // end of the text reaches no further than the end.
            const size_t got = MemorySource::ReadAt(offset, dst, n);
            uint64_t was = end.load();
            // Raises end to the greatest value seen. A failed exchange loads the current value
            // into was, and the loop gives up once that is as large; a plain store could let a
            // slower thread set a smaller value over a larger one.
            while (offset + got > was && !end.compare_exchange_weak(was, offset + got)) {
            }
            return got;
        }
        // One past the last byte that a read has returned; 0 before the first read.
        std::atomic<uint64_t> end{0};
    };
    std::string lines;
    // Slightly over 4 MiB with a hit on every other line, which makes more than 64 chunks of 64
    // KiB.
    for (size_t i = 0; lines.size() < (size_t{4} << 20); ++i)
        lines += (i % 2 == 0 ? "key " : "row ") + std::to_string(i) + "\r\n";
    const uint64_t chunk = 64 << 10;
    for (unsigned threads : {1u, 2u, 15u}) {
        Farthest src(lines);
        const auto hits = FindLinesSplit(src, lines.size(), Matcher({"key"}, false), 10, chunk,
                                         threads, 256);
        ASSERT_EQ(hits.size(), 10u);
        EXPECT_EQ(hits.back().number, 19);
        // Three chunks leave room for some reading ahead. A search that looked up the start of
        // each chunk, or set 15 threads to work at once, would go beyond them.
        EXPECT_LT(src.end.load(), 3 * chunk) << "threads " << threads;
    }
}

TEST(Split, LineEndsAtChunkBordersAndAFinalCtrlZ) {
    // Short texts in which a border falls at each offset in turn: chunks of 3 bytes cut the first
    // between CR and LF, and "ab\r\x1A" between the CR and the Ctrl-Z.
    const char* texts[] = {"ab\r\nab\r\n", "ab\rab\r\nab\nab", "\r\n\r\nab\r", "ab\r\x1A",
                           "ab\n\x1A", "\x1A", "ab\rab\r\r\nab\r\x1A", "ab\x1A\x1A"};
    for (const char* t : texts) {
        std::string text = t;
        // The Ctrl-Z is a key as well, which shows whether it was kept as part of a line; the
        // reference has the say on that.
        for (const char* key : {"a", "b", "\x1A"}) {
            std::string expected = Show(ReferenceSearch(text, {key}, false));
            for (uint64_t chunk = 1; chunk <= text.size(); ++chunk) {
                MemorySource src(text);
                EXPECT_EQ(Show(FindLinesSplit(src, text.size(), Matcher({key}, false), 1000,
                                              chunk, 2, 2)),
                          expected)
                    << Show({{0, text}}) << " key " << key << " chunk " << chunk;
            }
        }
    }
}

}  // namespace
}  // namespace mirn::test

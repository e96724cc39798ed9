// Line ends, safe opening, long lines, and the line reading of the hit list and batch windows.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/engine/find_lines_p.h"
#include "core/engine/textfile.h"
#include "core/text/cp932.h"
#include "core/text/lines.h"
#include "tests/core/TestFiles.h"
#include "tests/core/Matchers.h"

namespace mirn::test {
namespace {

// Splits text through a source in memory, with blocks of the given size. Each line's bytes are
// taken out before the next call of Next and go into a fresh string, because AppendLine adds to
// what the string holds. The numbers are checked on the way: they must run 1, 2, 3 without a gap.
std::vector<std::string> ReadLines(const std::string& text, size_t block) {
    MemorySource src(text);
    LineReader reader(src, block);
    std::vector<std::string> lines;
    Line line;
    int64_t number = 0;
    while (reader.Next(line)) {
        EXPECT_EQ(line.number, ++number);
        std::string bytes;
        reader.AppendLine(line, bytes);
        lines.push_back(bytes);
    }
    return lines;
}

// One input with the lines expected from it, their line ends left out. An empty string in lines is
// an empty line, while an empty list means no line at all.
struct LineEndCase {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
};
// Test names carry the case; this keeps the bytes of the case out of them.
void PrintTo(const LineEndCase& c, std::ostream* os) { *os << c.name; }

// In "mixed", CR LF ends a, LF ends an empty line, CR ends b, the next CR ends another empty line,
// LF ends c and the last CR LF ends a third empty line: six lines. A text that closes with a line
// end has no extra empty line after it.
const LineEndCase kLineEnds[] = {
    {"CR LF", "a\r\nbb\r\n", {"a", "bb"}},
    {"lone LF", "a\nbb\n", {"a", "bb"}},
    {"lone CR", "a\rbb\r", {"a", "bb"}},
    {"mixed", "a\r\n\nb\r\rc\n\r\n", {"a", "", "b", "", "c", ""}},
    {"LF CR is two ends", "a\n\rb", {"a", "", "b"}},
    {"no end after the last line", "a\r\nlast", {"a", "last"}},
    {"empty lines", "\r\n\r\n", {"", ""}},
    {"empty file", "", {}},
    {"final Ctrl-Z is not text", "a\r\nb\r\n\x1A", {"a", "b"}},
    {"final Ctrl-Z after an unended line", "a\r\nb\x1A", {"a", "b"}},
    {"only a Ctrl-Z", "\x1A", {}},
    {"only the last Ctrl-Z goes", "a\x1A\x1A", {"a\x1A"}},
    {"Ctrl-Z inside is text", "a\x1A\r\nb", {"a\x1A", "b"}},
    {"CR then Ctrl-Z at the end", "a\r\x1A", {"a"}},
};

class LineEnds : public ::testing::TestWithParam<LineEndCase> {};

// With blocks of one byte, the CR and the LF of a pair always arrive in different blocks and must
// still count as one end.
TEST_P(LineEnds, SplitTheSameInEveryBlockSize) {
    const LineEndCase& c = GetParam();
    for (size_t block : {1, 2, 3, 4, 5, 7, 4096})
        EXPECT_EQ(ReadLines(c.text, block), c.lines) << "block " << block;

    // Skipping lines by counting their ends lands on the same lines.
    for (size_t block : {1, 2, 3, 5, 4096}) {
        // n runs one past the line count, so Skip also meets the end of the text. For "a\nbb\n",
        // skipping 3 returns 2, the lines really skipped, and Next then finds nothing.
        for (size_t n = 0; n <= c.lines.size() + 1; ++n) {
            MemorySource skipSrc(c.text);
            LineReader reader(skipSrc, block);
            EXPECT_EQ(reader.Skip(static_cast<int64_t>(n)),
                      static_cast<int64_t>(std::min(n, c.lines.size())));
            Line line;
            bool more = reader.Next(line);
            // This must be an ASSERT: the index n into c.lines below is valid only if it holds.
            ASSERT_EQ(more, n < c.lines.size()) << "skip " << n << " block " << block;
            if (!more) continue;
            EXPECT_EQ(line.number, static_cast<int64_t>(n + 1));
            std::string bytes;
            reader.AppendLine(line, bytes);
            EXPECT_EQ(bytes, c.lines[n]) << "skip " << n << " block " << block;
        }
    }

    // The searcher's line numbers and ReadTextLines agree with the split.
    MemorySource src(c.text);
    // Empty search fields match every line, empty ones included, and the limit of 1000 is far
    // above any case, so the hits are the whole split.
    auto all = FindLines(src, test::BatchMatcher("", "", ""), 1000);
    ASSERT_EQ(all.size(), c.lines.size());
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].number, static_cast<int64_t>(i + 1));
        EXPECT_EQ(all[i].bytes, c.lines[i]);
    }
    TempDir dir;
    std::string expected;
    // ReadTextLines puts CR LF after each line whatever end it had, and after an unended last line
    // too: "a\r\nlast" comes back as "a\r\nlast\r\n".
    for (const auto& l : c.lines) expected += l + "\r\n";
    EXPECT_EQ(ReadTextLines(dir.Write("t", c.text)), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, LineEnds, ::testing::ValuesIn(kLineEnds), [](const auto& info) {
    std::string n;
    // Test names can't hold spaces or hyphens, so "CR LF" becomes CR_LF. Two case names that
    // differ only in such characters would clash.
    for (const char* p = info.param.name; *p; ++p)
        n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
});

TEST(OpenRegularFile, RefusesAnythingButARegularFileWithoutBlocking) {
    TempDir dir;
    std::string fifo = dir.Path("fifo");
    // Nobody writes to this FIFO, so a plain blocking open for reading would hang the test instead
    // of failing it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(OpenRegularFile(fifo), -1);
    EXPECT_EQ(OpenRegularFile(dir.path()), -1);
    EXPECT_EQ(OpenRegularFile("/dev/null"), -1);
    EXPECT_EQ(OpenRegularFile(dir.Path("missing")), -1);
    EXPECT_EQ(OpenRegularFile(""), -1);
    int fd = OpenRegularFile(dir.Write("file", "x"));
    EXPECT_GE(fd, 0);
    close(fd);

    // Every reader goes through it.
    bool opened = true;
    EXPECT_EQ(ReadTextLines(fifo, 0, &opened), "");
    EXPECT_FALSE(opened);
    EXPECT_EQ(ReadLinesAround(fifo, 1, 0, 2), "\r\n\r\n");
    std::vector<FoundLine> hits;
    EXPECT_FALSE(FindLinesInFile(fifo, test::SearchMatcher("", "", ""), 10, hits));
}

TEST(LongLines, ALineLongerThanTheBlocksIsFoundAndKeepsTheFirstKeyInSight) {
    // Keys at the far end and at the start of a line many blocks long: the line keeps its
    // start when a key starts it, else its end from 1 KiB before the key.
    std::string longLine(200000, 'x');
    longLine.replace(0, 5, "start");
    // The literal is split because E is a hex digit and would otherwise be read as part of the
    // escape \x41.
    longLine += "\x83\x41" "END";
    std::string text = "first\r\n" + longLine + "\r\nlast\r\n";
    for (size_t block : {size_t{64}, size_t{4096}, kBlockSize}) {
        for (const auto& keys : std::vector<std::vector<std::string>>{
                 {"END"}, {"END", "start"}, {"start", "\x83\x41" "END"}, {"x", "A"}}) {
            MemorySource src(text);
            auto hits = FindLines(src, Matcher(keys, false), 10, block);
            // All keys must be in the line. The only 0x41 here is the second byte of the character
            // 83 41, so "A" isn't found and x alone gives no hit. The index 1 % size picks the
            // second key, or the only one.
            bool expectHit = keys[1 % keys.size()] != "A";
            ASSERT_EQ(hits.size(), expectHit ? 1u : 0u) << keys[0] << " block " << block;
            if (expectHit) {
                EXPECT_EQ(hits[0].number, 2);
                const bool atStart = keys[0] == "start" || keys[1 % keys.size()] == "start";
                const size_t from = atStart ? 0 : longLine.find("END") - kKeyLead;
                EXPECT_EQ(hits[0].from, from);
                EXPECT_EQ(hits[0].bytes, longLine.substr(from, kHitLineBytes));
                // From the start, the line is longer than a hit keeps, so it is cut. From 1 KiB
                // before END, the rest is 1027 bytes and fits.
                EXPECT_EQ(hits[0].cut, atStart);
            }
        }
        MemorySource src(text);
        auto last = FindLines(src, Matcher({"last"}, false), 10, block);
        ASSERT_EQ(last.size(), 1u);
        EXPECT_EQ(last[0].number, 3);
    }
}

TEST(LongLines, AMultiMegabyteLineInAFileWithTheKeyAtItsEnd) {
    TempDir dir;
    std::string line(3 * kBlockSize + 17, '\x82');  // lead bytes pair up with each other
    line += "\xA0key";
    std::string path = dir.Write("big", "a\r\n" + line + "\r\n");
    std::vector<FoundLine> hits;
    ASSERT_TRUE(FindLinesInFile(path, test::SearchMatcher("key", "", ""), 10, hits));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].number, 2);
    // From 1 KiB before the key, on the start of a pair of lead bytes, to the end.
    const size_t from = line.size() - 3 - kKeyLead;
    ASSERT_EQ(from % 2, 0u);
    EXPECT_EQ(hits[0].from, from);
    EXPECT_EQ(hits[0].bytes, line.substr(from));
    EXPECT_FALSE(hits[0].cut);
    // 82 82 ... 82 A0: an odd count of 0x82 makes the A0 a trail byte and the key a character
    // of its own; one more 0x82 would swallow the k.
    std::string odd = dir.Write("odd", std::string(2 * kBlockSize + 1, '\x82') + "key");
    ASSERT_TRUE(FindLinesInFile(odd, test::SearchMatcher("key", "", ""), 10, hits));
    // The call returns true without a hit, as the file could be read, and the hit from the search
    // before is gone from the list.
    EXPECT_TRUE(hits.empty());
}

class LinesAround : public ::testing::Test {
protected:
    void SetUp() override {
        std::string text;
        for (int i = 1; i <= 20; ++i) text += "line" + std::to_string(i) + "\r\n";
        path = dir.Write("twenty.txt", text);
    }
    TempDir dir;
    std::string path;
};

TEST_F(LinesAround, ShowsLineLMinusBAndTheALinesAfterIt) {
    struct Case {
        int64_t hit;
        int before, after;
        const char* text;
    } cases[] = {
        {10, 2, 5, "line8\r\nline9\r\nline10\r\nline11\r\nline12\r\nline13"},
        {10, 0, 0, "line10"},
        {1, 3, 2, "\r\nline1\r\nline2"},
        {3, 3, 1, "\r\nline1"},
        {19, 0, 5, "line19\r\nline20"},
        {20, 0, 3, "line20"},
        {21, 0, 3, "line20"},
        {40, 2, 3, "line20"},
        {5, -2, 1, "line7\r\nline8"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadLinesAround(path, c.hit, c.before, c.after), c.text)
            << c.hit << " " << c.before << " " << c.after;
}

TEST_F(LinesAround, EdgesOfTheFile) {
    // A file that can't be opened gives one CR LF for each line asked for after the hit, so none
    // for 0. An empty file that opens gives no text.
    EXPECT_EQ(ReadLinesAround(dir.Path("gone.txt"), 5, 2, 3), "\r\n\r\n\r\n");
    EXPECT_EQ(ReadLinesAround(dir.Path("gone.txt"), 5, 2, 0), "");
    std::string empty = dir.Write("empty.txt", "");
    EXPECT_EQ(ReadLinesAround(empty, 3, 1, 2), "");
    std::string sjis = dir.Write("sjis.txt", ToCp932("一\r\n二\r\n三") + "\x80");
    // The expected text goes through the same decoder, so the test doesn't fix what a lone 0x80 at
    // the end of the file turns into.
    EXPECT_EQ(ReadLinesAround(sjis, 2, 0, 1), "二\r\n" + DecodeCp932(ToCp932("三") + "\x80"));
}

TEST(ReadTextLines, StopsAfterMaxLinesAndDecodes) {
    TempDir dir;
    std::string path = dir.Write("t.txt", ToCp932("あ\r\nい\nう"));
    bool opened = false;
    // A maximum of 0 means no limit.
    EXPECT_EQ(ReadTextLines(path, 0, &opened), "あ\r\nい\r\nう\r\n");
    EXPECT_TRUE(opened);
    EXPECT_EQ(ReadTextLines(path, 2), "あ\r\nい\r\n");
    EXPECT_EQ(ReadTextLines(dir.Path("none"), 0, &opened), "");
    EXPECT_FALSE(opened);
}

}  // namespace
}  // namespace mirn::test

// The one-file search over the fake window services: hits, cap, empty keys, display, follow
// and cascade.
#include <gtest/gtest.h>

#include "core/engine/find_lines_p.h"
#include "core/state/search.h"
#include "core/text/cp932.h"
#include "tests/core/FakeWindows.h"
#include "tests/core/TestFiles.h"
#include "tests/core/Matchers.h"

namespace mirn::test {
namespace {

// Drives the one-file search with real files in a temporary directory and a fake window service
// that logs its calls. A typical test writes a target file, puts keys and modes into the record,
// runs SearchTargetFile, then reads the hit slots, the cascade count and the log. Record and fake
// live through the whole test, so a second search starts from what the first one left. A table of
// cases covers how the main window follows, two tests go through AskKeyAndSearch, and the last two
// read sample texts and skip when those are absent.
std::string NumberedLines(int count, const std::string& text) {
    std::string s;
    for (int i = 1; i <= count; ++i) s += text + std::to_string(i) + "\r\n";
    return s;
}

class SearchTest : public ::testing::Test {
protected:
    // Takes raw bytes, so text beyond ASCII must already be in CP932. The path goes into the
    // record, where SearchTargetFile picks it up.
    void UseFile(const std::string& bytes) { rec.TargetFile = dir.Write("target.txt", bytes); }
    // Line numbers start at 1, so a 0 marks the end of the hits. A leftover entry behind a 0 does
    // not show up here; tests that care about one must look at its slot directly.
    std::vector<int64_t> Lines() const {
        std::vector<int64_t> v;
        for (int i = 0; i < kHitSlots && rec.HitLine[i] != 0; ++i) v.push_back(rec.HitLine[i]);
        return v;
    }
    TempDir dir;
    // GoogleTest builds a new fixture for every test, so keys, hits and the cascade count never
    // carry over from one test to another.
    Record rec;
    FakeWindows ws;
};

TEST_F(SearchTest, KeyIsExactAndCaseSensitive) {
    UseFile("one\r\ntwo\r\nxabcx\r\nfour\r\nfive\r\nsix\r\nABC\r\n");
    rec.KEY1 = "abc";
    SearchTargetFile(rec, ws);
    EXPECT_EQ(Lines(), (std::vector<int64_t>{3}));
    EXPECT_EQ(rec.HitText[0], "xabcx");
    EXPECT_EQ(rec.HitText[1], "");
}

TEST_F(SearchTest, EmptyKeysAreNotTestedButAnEmptyKey1TakesOnlyNonEmptyLines) {
    UseFile("a only\r\na and c\r\n\r\nc only\r\nc then a\r\n\r\n");
    struct Case {
        const char *k1, *k2, *k3;
        std::vector<int64_t> lines;
    } cases[] = {
        {"a", "", "c", {2, 5}},
        {"", "", "", {1, 2, 4, 5}},
        {"", "c", "", {2, 4, 5}},
        {"", "", "only", {1, 4}},
    };
    // The rows share one record, so each search must also clear the hits of the row before it.
    for (const auto& c : cases) {
        rec.KEY1 = c.k1, rec.KEY2 = c.k2, rec.KEY3 = c.k3;
        SearchTargetFile(rec, ws);
        EXPECT_EQ(Lines(), c.lines) << c.k1 << "|" << c.k2 << "|" << c.k3;
    }
}

// Of 2500 matching lines the first thousand fill slots 0 to 999. Slot 1000 exists as well and must
// stay empty, which keeps the end mark that Lines() looks for.
TEST_F(SearchTest, TakesAtMostAThousandHitsAndStopsReading) {
    UseFile(NumberedLines(2500, "hit "));
    rec.KEY1 = "hit";
    SearchTargetFile(rec, ws);
    EXPECT_EQ(rec.HitLine[0], 1);
    EXPECT_EQ(rec.HitLine[999], 1000);
    EXPECT_EQ(rec.HitText[999], "hit 1000");
    EXPECT_EQ(rec.HitLine[1000], 0);
    EXPECT_EQ(rec.HitText[1000], "");

    // Reading stops at the thousandth hit.
    class Counting : public ByteSource {
    public:
        explicit Counting(std::string_view s) : mem(s) {}
        // Counts the bytes delivered, not the bytes asked for, so a short read at the end of the
        // data does not inflate the total.
        size_t ReadAt(uint64_t off, char* dst, size_t n) override {
            size_t got = mem.ReadAt(off, dst, n);
            read += got;
            return got;
        }
        MemorySource mem;
        size_t read = 0;
    };
    std::string text = NumberedLines(10000, "hit ");
    // The source takes a view of the text, so the string is declared first and outlives it.
    Counting src(text);
    auto hits = FindLines(src, test::SearchMatcher("hit", "", ""), kMaxHits, 4096);
    EXPECT_EQ(hits.size(), 1000u);
    // The first 1000 lines take 8893 of 98894 bytes. The limit of half, 49447, leaves ample room
    // for reading ahead but fails if the whole text is read.
    EXPECT_LT(src.read, text.size() / 2);
}

TEST_F(SearchTest, NewHitsReplaceOldOnesEntirely) {
    UseFile("k1\r\nk2\r\nk3\r\nx\r\n");
    rec.KEY1 = "k";
    SearchTargetFile(rec, ws);
    ASSERT_EQ(Lines().size(), 3u);
    rec.KEY1 = "x";
    SearchTargetFile(rec, ws);
    EXPECT_EQ(Lines(), (std::vector<int64_t>{4}));
    EXPECT_EQ(rec.HitText[1], "");
    EXPECT_EQ(rec.HitText[2], "");
    // Stale entries past an empty text are cleared too.
    rec.HitText[5] = "stale";
    // Slot 5 lies behind the empty slots 1 to 4. Clearing that stopped at the first empty slot
    // would leave this entry in place.
    rec.HitLine[5] = 9;
    SearchTargetFile(rec, ws);
    EXPECT_EQ(rec.HitText[5], "");
    EXPECT_EQ(rec.HitLine[5], 0);
}

TEST_F(SearchTest, HitLinesBeyondThe16BitRangeKeepTheirRealNumber) {
    UseFile(NumberedLines(40000, "n") + "the key\r\n");
    rec.KEY1 = "key";
    SearchTargetFile(rec, ws);
    EXPECT_EQ(Lines(), (std::vector<int64_t>{40001}));
}

TEST_F(SearchTest, AFileThatCannotBeOpenedChangesNothing) {
    UseFile("abc\r\n");
    rec.KEY1 = "abc";
    SearchTargetFile(rec, ws);
    ASSERT_EQ(rec.CascadeCount, 1);
    ws.calls.clear();
    for (const std::string& target : {dir.Path("missing.txt"), std::string(), dir.path()}) {
        rec.TargetFile = target;
        ws.calls.clear();
        SearchTargetFile(rec, ws);
        // The hourglass must go off on the failing path too, and no window may open between the
        // two calls.
        EXPECT_EQ(ws.calls, (std::vector<std::string>{"Hourglass on", "Hourglass off"}))
            << target;
        EXPECT_EQ(rec.CascadeCount, 1);
        EXPECT_EQ(Lines(), (std::vector<int64_t>{1}));
    }
}

TEST_F(SearchTest, TextModeShowsEveryHitInANewWindowAtTheCascadePosition) {
    // The file is read as CP932, while the keys, hit texts and window texts in the record and the
    // fake are UTF-8.
    UseFile(ToCp932("猫の顔\r\nno\r\nyes 猫\r\n"));
    rec.KEY1 = "猫";
    rec.DisplayMode = "TEXT";
    rec.WindowHeight = 3000, rec.WindowWidth = 5000, rec.WindowTop = 1000, rec.WindowLeft = 500;
    rec.CascadeCount = 2;
    SearchTargetFile(rec, ws);
    ASSERT_EQ(ws.hitTextWindows.size(), 1u);
    const auto& w = ws.hitTextWindows[0];
    // An empty line follows every hit, the last one included.
    EXPECT_EQ(w.text, "猫の顔\r\n\r\nyes 猫\r\n\r\n");
    // Empty keys keep their labels in the caption, each set off by ten blanks.
    EXPECT_EQ(w.caption, rec.TargetFile + "          KEY:猫          KEY2:          KEY3:");
    EXPECT_EQ(w.requested.height, 3000);
    EXPECT_EQ(w.requested.width, 5000);
    // The offset is 400 for each step of the cascade: 1000 + 2 * 400 = 1800 for the top, and 500 +
    // 800 = 1300 for the left.
    EXPECT_EQ(w.requested.top, 1800);
    EXPECT_EQ(w.requested.left, 1300);
    EXPECT_EQ(rec.CascadeCount, 3);
    EXPECT_EQ(rec.HitText[0], "猫の顔");
    EXPECT_EQ(ws.calls, (std::vector<std::string>{"Hourglass on", "OpenHitTextWindow",
                                                  "Hourglass off"}));
}

// DisplayMode is not set here, and a text window opens all the same. Height and width go out as 0,
// while the position counts from 0: 0 + 1 * 400 = 400.
TEST_F(SearchTest, NoStoredGeometryOpensAtTheOriginPlusCascade) {
    UseFile("abc\r\n");
    rec.KEY1 = "abc";
    rec.KEY2 = "b";
    rec.KEY3 = "c";
    rec.CascadeCount = 1;
    SearchTargetFile(rec, ws);
    ASSERT_EQ(ws.hitTextWindows.size(), 1u);
    const auto& g = ws.hitTextWindows[0].requested;
    EXPECT_EQ(g.height, 0);
    EXPECT_EQ(g.width, 0);
    EXPECT_EQ(g.top, 400);
    EXPECT_EQ(g.left, 400);
    EXPECT_EQ(ws.hitTextWindows[0].caption,
              rec.TargetFile + "          KEY:abc          KEY2:b          KEY3:c");
}

TEST_F(SearchTest, ListModeShowsTheHitListAndCountsTheCascade) {
    UseFile("abc\r\n");
    rec.KEY1 = "abc";
    rec.DisplayMode = "LIST";
    SearchTargetFile(rec, ws);
    EXPECT_EQ(ws.calls,
              (std::vector<std::string>{"Hourglass on", "ShowHitList", "Hourglass off"}));
    EXPECT_TRUE(ws.hitTextWindows.empty());
    // The count rises from 0 to 1 although no text window was opened.
    EXPECT_EQ(rec.CascadeCount, 1);
}

// 32767 is the largest signed 16-bit number; a further search must leave the count there.
TEST_F(SearchTest, TheCascadeCountStopsAtItsTop) {
    UseFile("abc\r\n");
    rec.KEY1 = "abc";
    rec.CascadeCount = 32767;
    SearchTargetFile(rec, ws);
    EXPECT_EQ(rec.CascadeCount, 32767);
}

struct FollowCase {
    const char* name;
    const char* mode;
    // List rows pass a test when the main window's top is above 700 or its left above 200: 200
    // fails and 201 passes. Text rows carry 0 or 5000 here to show that these values have no say.
    double mainTop, mainLeft;     // the main window before the search
    double top, left;             // WindowTop, WindowLeft
    // In the last row the left is -700 + 800 = 100, which fails the test; a shift of 600 makes it
    // 700, which passes and gives 700 - 200 = 500.
    double shiftLeft;             // how far the window system moves the new window
    // Expected calls in order, top before left; an empty list means the main window stays put.
    // Targets are the reference top less 700 and left less 200, so a list row with 1000 and 500
    // gives 300 and 300.
    std::vector<std::string> moves;
};
// Test names carry the case; this keeps the bytes of the case out of them.
void PrintTo(const FollowCase& c, std::ostream* os) { *os << c.name; }

// List mode tests the main window's own position and moves it relative to WindowTop/Left;
// text mode tests WindowTop and the new window's left and moves relative to the new window.
const FollowCase kFollowCases[] = {
    {"list: both tests pass", "LIST", 800, 300, 1000, 500, 0,
     {"SetMainTop 300", "SetMainLeft 300"}},
    {"list: main window high and far left", "LIST", 700, 200, 1000, 500, 0, {}},
    {"list: moves even below zero", "LIST", 900, 900, 100, 50, 0,
     {"SetMainTop -600", "SetMainLeft -150"}},
    {"list: only the left test passes", "LIST", 100, 201, 5000, 5000, 0, {"SetMainLeft 4800"}},
    {"text: cascade offset included", "TEXT", 0, 0, 1000, 500, 0,
     {"SetMainTop 1100", "SetMainLeft 1100"}},
    {"text: WindowTop 700 is not enough", "TEXT", 5000, 5000, 700, 500, 0,
     {"SetMainLeft 1100"}},
    {"text: the left test reads the new window", "TEXT", 0, 0, 1000, -700, 0,
     {"SetMainTop 1100"}},
    {"text: the window system moved the window", "TEXT", 0, 0, 1000, -700, 600,
     {"SetMainTop 1100", "SetMainLeft 500"}},
};

class Follow : public SearchTest, public ::testing::WithParamInterface<FollowCase> {};

TEST_P(Follow, MovesTheMainWindowAsItsModeSays) {
    const FollowCase& c = GetParam();
    UseFile("abc\r\n");
    rec.KEY1 = "abc";
    rec.DisplayMode = c.mode;
    rec.FollowMode = "YES";
    rec.WindowTop = c.top;
    rec.WindowLeft = c.left;
    // Two cascade steps add 800 in the text rows, so a WindowTop of 1000 gives 1800 - 700 = 1100.
    // List rows ignore the offset: 1000 - 700 = 300.
    rec.CascadeCount = 2;
    ws.mainTop = c.mainTop;
    ws.mainLeft = c.mainLeft;
    ws.shiftLeft = c.shiftLeft;
    SearchTargetFile(rec, ws);
    std::vector<std::string> moves;
    // Keeps the calls that begin with SetMain, in their order, and drops the hourglass and window
    // calls.
    for (const auto& call : ws.calls)
        if (call.rfind("SetMain", 0) == 0) moves.push_back(call);
    EXPECT_EQ(moves, c.moves);
    EXPECT_EQ(rec.CascadeCount, 3);

    // Without following the main window stays where it is.
    ws.calls.clear();
    rec.FollowMode = "NO";
    SearchTargetFile(rec, ws);
    for (const auto& call : ws.calls) EXPECT_NE(call.rfind("SetMain", 0), 0u) << call;
}

INSTANTIATE_TEST_SUITE_P(Cases, Follow, ::testing::ValuesIn(kFollowCases),
                         [](const auto& info) {
                             // GoogleTest wants letters, digits and underscores in these names,
                             // and wants them unique. "list: both tests pass" becomes
                             // "list__both_tests_pass". The cast matters because isalnum is
                             // undefined for negative char values.
                             std::string n;
                             for (const char* p = info.param.name; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

TEST_F(SearchTest, AskKeyAndSearchAsksWithTheTargetInTheTitle) {
    UseFile("abc\r\n");
    ws.answer = "b";
    rec.KEY2 = "c";  // kept from an earlier compound search, and applied
    AskKeyAndSearch(rec, ws);
    ASSERT_EQ(ws.prompts.size(), 1u);
    EXPECT_EQ(ws.prompts[0], "検索キー");
    EXPECT_EQ(ws.titles[0], "検索:(" + rec.TargetFile + ")");
    EXPECT_EQ(ws.defaults[0], "");
    EXPECT_EQ(rec.KEY1, "b");
    EXPECT_EQ(Lines(), (std::vector<int64_t>{1}));
    EXPECT_EQ(rec.CascadeCount, 1);
}

// An empty answer overwrites the old key and ends there. Had the search run, an empty KEY1 would
// have taken the non-empty line abc as a hit.
TEST_F(SearchTest, CancellingTheKeyPromptSearchesNothing) {
    UseFile("abc\r\n");
    rec.KEY1 = "old";
    ws.answer = "";
    AskKeyAndSearch(rec, ws);
    EXPECT_EQ(rec.KEY1, "");
    EXPECT_EQ(ws.calls, (std::vector<std::string>{"InputBox"}));
    EXPECT_EQ(rec.CascadeCount, 0);
}

// In CP932 the bytes of backslash, bar and @ can also be the second byte of a two-byte character.
// A search by characters must not take those for the key.
TEST_F(SearchTest, AozoraTextsHoldNoSingleByteBackslashOrBar) {
    const std::string texts = TestData("texts/");
    for (const char* name : {"rashomon.txt", "yabuno_naka.txt", "kappa.txt"}) {
        std::string bytes = ReadAll(texts + name);
        if (bytes.empty()) GTEST_SKIP() << NoTestData(std::string("texts/") + name);
        size_t naive = 0;  // lines a plain byte search would take
        for (char c : {'\\', '|'}) naive += std::count(bytes.begin(), bytes.end(), c);
        // Makes sure the text really holds many such bytes; without them the checks below would
        // prove nothing.
        EXPECT_GT(naive, 10u) << name;
        rec.TargetFile = texts + name;
        for (const char* key : {"\\", "|", "@"}) {
            rec.KEY1 = key;
            SearchTargetFile(rec, ws);
            EXPECT_EQ(rec.HitLine[0], 0) << name << " key " << key << ": " << rec.HitText[0];
        }
    }
}

// Works out the expected lines a second way, by decoding the whole file to UTF-8 and searching
// there, then compares them with the search over the file itself.
TEST_F(SearchTest, AozoraTextsAgreeWithASearchOfTheDecodedLines) {
    const std::string path = TestData("texts/rashomon.txt");
    std::string bytes = ReadAll(path);
    if (bytes.empty()) GTEST_SKIP() << NoTestData("texts/rashomon.txt");
    rec.TargetFile = path;
    for (const char* key : {"下人", "の", "老婆", "羅生門", "」", "ア"}) {
        std::vector<int64_t> expected;
        std::string decoded = DecodeCp932(bytes);
        size_t start = 0;
        for (int64_t n = 1; start < decoded.size(); ++n) {
            size_t end = decoded.find("\r\n", start);
            // A last line without CR LF still counts. Start then moves past the end of the text,
            // which ends the loop.
            if (end == std::string::npos) end = decoded.size();
            std::string line = decoded.substr(start, end - start);
            // Stops collecting at 1000, the same cap the search has, so that a frequent key still
            // compares equal.
            if (line.find(key) != std::string::npos && expected.size() < 1000)
                expected.push_back(n);
            start = end + 2;
        }
        rec.KEY1 = key;
        SearchTargetFile(rec, ws);
        EXPECT_EQ(Lines(), expected) << key;
        // Two empty lists would agree as well, so every key but the last must occur in the text.
        EXPECT_FALSE(expected.empty() && std::string(key) != "ア") << key;
    }
}

}  // namespace
}  // namespace mirn::test

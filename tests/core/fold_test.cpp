// Keys that exclude and keys that fold: a table of lines and keys with folding off and on, in
// CP932, UTF-8, EUC-JP and UTF-16, through the one-file search, every reading path, the batch
// output and mirn-find. With folding off the hits are those of the exact search.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "core/engine/batch.h"
#include "core/engine/find_lines_p.h"
#include "core/state/record.h"
#include "core/state/search.h"
#include "core/text/encoding.h"
#include "core/text/fold.h"
#include "core/text/utf16.h"
#include "core/text/utf8.h"
#include "tests/RunMirnFind.h"
#include "tests/core/FakeWindows.h"
#include "tests/core/SearchPaths.h"
#include "tests/core/TestFiles.h"
#include "tests/core/Matchers.h"

namespace mirn::test {
namespace {

std::string Utf8(const std::u32string& units) {
    std::string s;
    for (char32_t u : units) AppendUtf8(s, u);
    return s;
}

TEST(Fold, UnitsOfTheFormsJapaneseTextUses) {
    const struct {
        const char* text;
        const char* folded;
    } cases[] = {
        {"ABCxyz", "abcxyz"},
        {"ＡＢＣｘｙｚ０９！", "abcxyz09!"},
        {"アイウヴヽヾ", "あいうゔゝゞ"},
        {"ｱｲｳｰ｡｢｣", "あいうー。「」"},
        {"ｶﾞｷﾞﾊﾟｳﾞ", "がぎぱゔ"},
        {"ﾜﾞｦﾞ", "ヷヺ"},              // voiced kana with no hiragana stay katakana
        {"ｶ", "か"},                    // no mark follows: held back, then given
        {"ﾞｶ", "\u3099か"},             // a mark with nothing before it
        {"カ\u3099", "が"},             // a combining mark composes as well
        {"①⑫⑳", "11220"},
        {"㈱㈲", "(株)(有)"},
        {"㍿㍻", "株式会社平成"},
        {"㌔㎏", "きろkg"},
        {"Ⅻ№", "xiino"},
        {"\u3000", " "},
        {"見積漢字", "見積漢字"},
    };
    for (const auto& c : cases) EXPECT_EQ(Utf8(FoldUtf8(c.text)), c.folded) << c.text;
}

TEST(Fold, SourcesOfAUnitHoldEveryFormThatFoldsToIt) {
    auto has = [](char32_t unit, char32_t c) {
        const auto s = FoldSources(unit);
        return std::find(s.begin(), s.end(), c) != s.end();
    };
    EXPECT_TRUE(has(U'a', U'A'));
    EXPECT_TRUE(has(U'a', U'ａ'));
    EXPECT_TRUE(has(U'a', U'Ａ'));
    EXPECT_TRUE(has(U'あ', U'ア'));
    EXPECT_TRUE(has(U'あ', U'ｱ'));
    EXPECT_TRUE(has(U'が', U'ガ'));
    EXPECT_TRUE(has(U'が', U'ｶ'));  // with ﾞ after it
    EXPECT_TRUE(has(U'1', U'①'));
    EXPECT_TRUE(has(U'株', U'㈱'));
    EXPECT_FALSE(has(U'か', U'ガ'));
    EXPECT_EQ(FoldSources(U'積').size(), 1u);
    EXPECT_EQ(FoldSources(U'見'), (std::vector<char32_t>{U'見', 0xFA0A}));
}

const std::vector<std::string> kLines = {
    "ABC商事",             // 1
    "ａｂｃ商事",          // 2
    "abc",                 // 3
    "ｱｲｳ ｶﾞｲﾄﾞ",           // 4
    "アイウ ガイド",       // 5
    "あいう がいど",       // 6
    "①番 ㈱山田",          // 7
    "1番 (株)山田",        // 8
    "⑫月",                 // 9
    "見積 取消",           // 10
    "見積",                // 11
    "",                    // 12
    "ﾊﾟﾊﾟ",                // 13
    "表示ソフト",          // 14: 表 95 5C and ソ 83 5C in CP932
    "ｶﾀｶﾅ",                // 15: ｶ 8E B6 in EUC-JP
    "ﾃすト ﾃすﾄﾞ",         // 16: a key's pairs of units in mixed forms
    "ﾃﾞす",                // 17
    "ト㌔",                // 18: ㌔ folds to きろ
};

struct Case {
    const char* name;
    std::vector<std::string> keys;  // key1 to key3
    std::vector<std::string> notKeys;
    std::vector<int64_t> exact;
    std::vector<int64_t> folded;
};

const Case kCases[] = {
    {"ASCII case and width", {"abc"}, {}, {3}, {1, 2, 3}},
    {"full-width key", {"ＡＢＣ"}, {}, {}, {1, 2, 3}},
    {"katakana key", {"ガイド"}, {}, {5}, {4, 5, 6}},
    {"half-width voiced key", {"ｶﾞｲﾄﾞ"}, {}, {4}, {4, 5, 6}},
    {"hiragana key", {"いう"}, {}, {6}, {4, 5, 6}},
    {"no match inside ｶﾞ", {"カ"}, {}, {}, {15}},
    {"semi-voiced", {"ぱぱ"}, {}, {}, {13}},
    {"circled digit", {"1"}, {}, {8}, {7, 8}},
    {"no match inside ⑫", {"1月"}, {}, {}, {}},
    {"⑫ whole", {"12"}, {}, {}, {9}},
    {"㈱ as (株)", {"(株)"}, {}, {8}, {7, 8}},
    {"(株) as ㈱", {"㈱"}, {}, {7}, {7, 8}},
    {"株 alone not inside ㈱", {"株"}, {}, {8}, {8}},
    {"two keys", {"山田", "㈱"}, {}, {7}, {7, 8}},
    {"CP932 trail byte 5C", {"\\"}, {}, {}, {}},
    {"EUC-JP 8E B6", {"ﾀ"}, {}, {15}, {15}},
    {"excluded key", {"見積"}, {"取消"}, {11}, {11}},
    {"excluded equals plain", {"見積"}, {"見積"}, {}, {}},
    {"excluded folds to plain", {"abc"}, {"ＡＢＣ"}, {3}, {}},
    {"excluded not in the file", {"見積"}, {"発注"}, {10, 11}, {10, 11}},
    {"empty KEY1 and an excluded key", {"", "商事"}, {"ABC"}, {2}, {}},
    {"key with a line end", {"a\nb"}, {}, {}, {}},
    {"kana in mixed forms", {"テスト"}, {}, {}, {16}},
    {"voiced kana of two characters", {"テスド"}, {}, {}, {16}},
    {"voiced kana first", {"でス"}, {}, {}, {17}},
    {"pair across a compatibility form", {"とキロ"}, {}, {}, {18}},
    {"pair inside a compatibility form", {"ｷﾛ"}, {}, {}, {18}},
    {"no match ending inside ㌔", {"トキ"}, {}, {}, {}},
};

Query QueryFor(const Case& c, bool fold) {
    Query q;
    q.key1 = c.keys.size() > 0 ? c.keys[0] : "";
    q.key2 = c.keys.size() > 1 ? c.keys[1] : "";
    q.key3 = c.keys.size() > 2 ? c.keys[2] : "";
    q.notKeys = c.notKeys;
    q.fold = fold;
    return q;
}

struct Form {
    const char* name;
    Encoding encoding;
};
const Form kForms[] = {{"CP932", Encoding::Cp932},
                       {"UTF-8", Encoding::Utf8},
                       {"EUC-JP", Encoding::EucJp},
                       {"UTF-16LE", Encoding::Utf16Le},
                       {"UTF-16BE", Encoding::Utf16Be}};

std::string TextIn(Encoding e, bool mark) {
    std::string text;
    if (mark && e == Encoding::Utf16Le) text = kUtf16LeBom;
    if (mark && e == Encoding::Utf16Be) text = kUtf16BeBom;
    for (const auto& line : kLines) text += EncodeText(line + "\r\n", e).bytes;
    return text;
}

std::vector<int64_t> Numbers(const std::vector<FoundLine>& hits) {
    std::vector<int64_t> n;
    for (const auto& h : hits) n.push_back(h.number);
    return n;
}

TEST(FoldAndExclude, HitsInEveryEncodingAndEveryPath) {
    TempDir dir;
    for (const Form& f : kForms) {
        const std::string path = dir.Write(f.name, TextIn(f.encoding, true));
        const std::string bare = TextIn(f.encoding, false);
        for (const Case& c : kCases) {
            for (bool fold : {false, true}) {
                SCOPED_TRACE(std::string(f.name) + ", " + c.name + (fold ? ", folded" : ""));
                const Query q = QueryFor(c, fold);
                std::vector<FoundLine> hits;
                Encoding got;
                ASSERT_TRUE(FindLinesInFile(path, q, hits, &got));
                EXPECT_EQ(got, f.encoding);
                EXPECT_EQ(Numbers(hits), fold ? c.folded : c.exact);
                // The hit is the line as the file holds it.
                for (const auto& h : hits)
                    EXPECT_EQ(DecodeText(h.bytes, got), kLines[size_t(h.number - 1)]);
                EXPECT_EQ(Show(EveryPath(bare, Matcher::For(q, true, f.encoding))), Show(hits));
            }
        }
    }
}

// Found by fuzzing: 88 61 is a pair with no character, shown as a mark and "a"; the byte
// search never starts a key inside the pair, and the folded test must not either.
TEST(FoldAndExclude, NoKeyStartsInsideACp932PairWithNoCharacter) {
    const struct {
        const char* line;
        const char* key;
        std::vector<int64_t> hits;
    } cases[] = {
        {"\x88\x61" "bc", "a", {}},
        {"\x88\x61" "bc", "A", {}},
        {"\x88\x61" "bc", "bc", {1}},
        {"\x88\xB1" "z", "ｱ", {}},
        {"\x88\x61" "a", "a", {1}},
        {"\x88\x61\x8C\xA9", "a見", {}},  // found by its 見, then tested from the pair on
    };
    for (const auto& c : cases) {
        for (bool fold : {false, true}) {
            SCOPED_TRACE(std::string(c.key) + (fold ? ", folded" : ""));
            Query q;
            q.key1 = c.key;
            q.fold = fold;
            const Matcher m = Matcher::For(q, true, Encoding::Cp932);
            std::vector<int64_t> numbers;
            for (const auto& h : EveryPath(std::string(c.line) + "\r\n", m))
                numbers.push_back(h.number);
            EXPECT_EQ(numbers, c.hits);
            EXPECT_EQ(m.Matches(c.line), !c.hits.empty());
            // The same at the end of a line longer than the reader's window, which the test
            // reads in pieces.
            const std::string text = std::string(300000, 'x') + c.line + "\r\n";
            MemorySource mem(text);
            numbers.clear();
            for (const auto& h : FindLines(mem, m, 10, 4096)) numbers.push_back(h.number);
            EXPECT_EQ(numbers, c.hits) << "a long line";
        }
    }
}

// Found by fuzzing: 﨣 has two codes in code page 932 (EE 95 and the one the encoder writes),
// and a folded search looked only for the encoder's.
TEST(FoldAndExclude, EitherCodeOfACharacterWithTwoIsFound) {
    const std::string own = EncodeCp932("﨣").bytes;
    ASSERT_NE(own, "\xEE\x95");
    for (const std::string& code : {own, std::string("\xEE\x95")}) {
        for (bool fold : {false, true}) {
            SCOPED_TRACE((code == own ? std::string("own code") : "EE 95") + (fold ? ", folded" : ""));
            Query q;
            q.key1 = "﨣h";
            q.fold = fold;
            const Matcher m = Matcher::For(q, true, Encoding::Cp932);
            const auto hits = EveryPath("x" + code + "h\r\n", m);
            // The exact search takes the key's bytes as the encoder writes them.
            EXPECT_EQ(hits.size(), fold || code == own ? 1u : 0u);
            EXPECT_EQ(m.Matches("x" + code + "h"), fold || code == own);
        }
    }
}

TEST(FoldAndExclude, FoldingOffIsTheExactSearch) {
    TempDir dir;
    for (const Form& f : kForms) {
        const std::string path = dir.Write(f.name, TextIn(f.encoding, true));
        for (const Case& c : kCases) {
            if (!c.notKeys.empty()) continue;
            SCOPED_TRACE(std::string(f.name) + ", " + c.name);
            const Query q = QueryFor(c, false);
            std::vector<FoundLine> now, before;
            ASSERT_TRUE(FindLinesInFile(path, q, now));
            ASSERT_TRUE(FindLinesInFile(path, test::SearchKeyMatchers(q.key1, q.key2, q.key3),
                                        kMaxHits, before));
            EXPECT_EQ(Show(now), Show(before));
        }
    }
}

TEST(FoldAndExclude, BatchOutputIsTheSameBytesInEveryEncoding) {
    TempDir dir, io;
    std::vector<std::string> paths;
    for (const Form& f : kForms) paths.push_back(dir.Write(f.name, TextIn(f.encoding, true)));
    for (const Case& c : kCases) {
        for (bool fold : {false, true}) {
            std::string first;
            for (size_t i = 0; i < paths.size(); ++i) {
                SCOPED_TRACE(std::string(kForms[i].name) + ", " + c.name +
                             (fold ? ", folded" : ""));
                Query q = QueryFor(c, fold);
                q.linesAfter = 0;
                BatchOutput out;
                ASSERT_TRUE(out.Create(io.Path("out")));
                WriteBatchHeader(out);
                const BatchSummary s = SearchFilesToBatchOutput(q, {paths[i]}, out);
                ASSERT_TRUE(out.Close());
                EXPECT_EQ(s.records, (fold ? c.folded : c.exact).size());
                std::string bytes = ReadAll(io.Path("out"));
                for (size_t at; (at = bytes.find(paths[i])) != std::string::npos;)
                    bytes.replace(at, paths[i].size(), "FILE");
                if (i == 0) first = bytes;
                EXPECT_EQ(bytes, first);
            }
            // One record's bytes, as the batch has always written them.
            const auto& want = fold ? c.folded : c.exact;
            if (!want.empty()) {
                const size_t n = size_t(want[0]);
                const std::string record = ToCp932("ﾌｧｲﾙ名:FILE          行数: " +
                                                   std::to_string(n) + " \r\n" +
                                                   kLines[n - 1] + "\r\n\r\n\r\n");
                EXPECT_NE(first.find(record), std::string::npos) << c.name;
            }
        }
    }
}

TEST(FoldAndExclude, LongLinesAreTestedWhole) {
    // A line longer than any window: the folded key and the excluded key lie far apart.
    TempDir dir;
    const std::string filler(300000, 'x');
    const std::string text = "ｶﾞ" + filler + "見積\r\n" + "ガ" + filler + "見積 取消\r\n";
    for (const Form& f : kForms) {
        SCOPED_TRACE(f.name);
        std::string bytes = f.encoding == Encoding::Utf16Le   ? std::string(kUtf16LeBom)
                            : f.encoding == Encoding::Utf16Be ? std::string(kUtf16BeBom)
                                                              : std::string();
        bytes += EncodeText(text, f.encoding).bytes;
        const std::string path = dir.Write(f.name, bytes);
        Query q;
        q.key1 = "見積";
        q.key2 = "が";
        q.notKeys = {"取消"};
        q.fold = true;
        std::vector<FoundLine> hits;
        ASSERT_TRUE(FindLinesInFile(path, q, hits));
        EXPECT_EQ(Numbers(hits), (std::vector<int64_t>{1}));
    }
}

TEST(FoldAndExclude, TheWindowsSearchTakesExcludedKeysAndRefusesThemAlone) {
    TempDir dir;
    const std::string path = dir.Write("t.txt", TextIn(Encoding::Cp932, false));
    const struct {
        const char* name;
        std::array<std::string, 3> keys;
        std::array<bool, 3> excluded;
        bool fold;
        std::vector<int64_t> hits;  // empty with `refused`
        bool refused;
    } cases[] = {
        {"KEY2 excluded", {"見積", "取消", ""}, {false, true, false}, false, {11}, false},
        {"KEY1 excluded", {"取消", "見積", ""}, {true, false, false}, false, {11}, false},
        {"all excluded", {"見積", "取消", "abc"}, {true, true, true}, false, {}, true},
        {"the one key excluded", {"見積", "", ""}, {true, false, false}, false, {}, true},
        {"folded, excluded", {"ａｂｃ", "商事", ""}, {false, true, false}, true, {3}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Record rec;
        rec.TargetFile = path;
        rec.DisplayMode = "LIST";
        rec.KEY1 = c.keys[0];
        rec.KEY2 = c.keys[1];
        rec.KEY3 = c.keys[2];
        rec.KeyExcluded = c.excluded;
        rec.FoldKeys = c.fold;
        rec.HitText[0] = "before";
        rec.HitLine[0] = 99;
        FakeWindows ws;
        SearchTargetFile(rec, ws);
        if (c.refused) {
            ASSERT_EQ(ws.messages.size(), 1u);
            EXPECT_EQ(ws.messages[0].text, kOnlyExcludedKeys);
            EXPECT_EQ(rec.HitText[0], "before");  // nothing searched
            EXPECT_EQ(rec.CascadeCount, 0);
            continue;
        }
        EXPECT_TRUE(ws.messages.empty());
        std::vector<int64_t> got;
        for (int i = 0; rec.HitLine[size_t(i)] != 0; ++i) got.push_back(rec.HitLine[size_t(i)]);
        EXPECT_EQ(got, c.hits);
    }
}

TEST(FoldAndExclude, AskingForAKeyMakesKey1Plain) {
    TempDir dir;
    Record rec;
    rec.TargetFile = dir.Write("t.txt", TextIn(Encoding::Cp932, false));
    rec.DisplayMode = "LIST";
    rec.KeyExcluded = {true, false, false};
    FakeWindows ws;
    ws.answer = "見積";
    AskKeyAndSearch(rec, ws);
    EXPECT_FALSE(rec.KeyExcluded[0]);
    EXPECT_EQ(rec.HitLine[0], 10);
    EXPECT_EQ(rec.HitLine[1], 11);
}

TEST(FoldAndExclude, MirnFindTakesNotKeysAndFolding) {
    TempDir dir;
    const std::string path = dir.Write("t.txt", TextIn(Encoding::Utf8, false));
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out;
    } cases[] = {
        {{"search", "-k", "見積", "-x", "取消"}, 0, "11\t見積\n"},
        {{"search", "-k", "見積", "--not=取消"}, 0, "11\t見積\n"},
        {{"search", "-k", "見積", "-x", "見積"}, 1, ""},
        {{"search", "-i", "-k", "ｶﾞｲﾄﾞ"}, 0, "4\tｱｲｳ ｶﾞｲﾄﾞ\n5\tアイウ ガイド\n6\tあいう がいど\n"},
        {{"search", "--fold", "-k", "abc", "-x", "商事"}, 0, "3\tabc\n"},
        {{"search", "-x", "見積"}, 2, ""},
        {{"search", "-k", "", "-x", "見積"}, 2, ""},
        {{"search", "-x", "a", "-x", "b", "-x", "c", "-x", "d", "-k", "e"}, 2, ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back(path);
        std::string shown;
        for (const auto& a : args) shown += a + " ";
        SCOPED_TRACE(shown);
        const auto r = RunMirnFind(args);
        EXPECT_EQ(r.code, c.status) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
    // The batch takes them too.
    const std::string out = dir.Path("out");
    auto r = RunMirnFind({"batch", "-i", "-k", "ＡＢＣ", "-x", "商事", "-A", "0", "-o", out, path});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(ReadAll(out).find(ToCp932("行数: 3 \r\nabc\r\n")), std::string::npos);
}

}  // namespace
}  // namespace mirn::test

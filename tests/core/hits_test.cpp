// The hit table copied, as a table, and narrowed from memory.
#include <gtest/gtest.h>

#include "core/engine/hitline.h"
#include "core/engine/folded_keys.h"
#include "core/state/hits.h"

namespace mirn::test {
namespace {

// Fills the slots from 0 and touches none after them, so it needs a fresh Record: the first
// HitLine still 0 ends the table.
void SetHits(Record& rec, const std::vector<std::pair<int64_t, std::string>>& hits) {
    for (size_t i = 0; i < hits.size(); ++i) {
        rec.HitLine[i] = hits[i].first;
        rec.HitText[i] = hits[i].second;
    }
}

// A field holding a tab, a line break or a quote is put in quotes with its own quotes doubled, so
// x"y becomes "x""y"; plain text stays bare.
TEST(Hits, TsvQuotesWhatWouldBreakARow) {
    Record rec;
    rec.HitFile = "a\tb\n\"c\".txt";
    rec.HitEncoding = Encoding::EucJp;
    // ED B3 BF would be the lone surrogate U+DCFF, which valid UTF-8 cannot hold, so both copies
    // must give U+FFFD in its place.
    SetHits(rec, {{3, "plain"}, {7, "x\"y"}, {9, "bad \xED\xB3\xBF byte"}});
    EXPECT_EQ(HitsAsTsv(rec),
              "ファイル\t行\t文字コード\tテキスト\r\n"
              "\"a\tb\n\"\"c\"\".txt\"\t3\tEUC-JP\tplain\r\n"
              "\"a\tb\n\"\"c\"\".txt\"\t7\tEUC-JP\t\"x\"\"y\"\r\n"
              "\"a\tb\n\"\"c\"\".txt\"\t9\tEUC-JP\tbad \xEF\xBF\xBD byte\r\n");
    // The plain copy quotes nothing and puts LF between hits with none at the end, where each
    // table row ends in CRLF.
    EXPECT_EQ(HitsAsText(rec), "plain\nx\"y\nbad \xEF\xBF\xBD byte");
}

// NarrowHits filters the table in place and returns whether the result is as good as a new search.
// It is false when a cut hit may hold the key in its dropped part.
TEST(Hits, NarrowingKeepsTheHitsThatHoldTheKey) {
    const struct {
        const char* name;
        bool fold;
        std::string key;
        bool cut;  // a hit shows the cut mark
        std::vector<int64_t> kept;
        bool whole;
        Encoding encoding = Encoding::Cp932;  // of the file searched
    } cases[] = {
        {"exact", false, "ア", false, {2}, true},
        {"folded", true, "ア", false, {2, 4, 6}, true},
        {"a key beyond a cut", false, "ア", true, {2}, false},
        {"not in the cut mark", false, "省略", true, {}, false},
        {"none", false, "無", false, {}, true},
        // ≒ is 81 E0 and NEC's 87 90: the hits hold it decoded, an exact search finds one code.
        {"a key of two codes", false, "≒", false, {10}, false},
        {"a key of two codes, folded", true, "≒", false, {10}, true},
        {"a key of two codes, UTF-8", false, "≒", false, {10}, true, Encoding::Utf8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Record rec;
        rec.FoldKeys = c.fold;
        rec.HitEncoding = c.encoding;
        SetHits(rec, {{2, "鍵ア"},
                      {4, "鍵ｱ"},
                      {6, "鍵あ"},
                      {8, c.cut ? "鍵" + std::string(kCutMark) : "鍵"},
                      {10, "≒"}});
        EXPECT_EQ(NarrowHits(rec, c.key), c.whole);
        std::vector<int64_t> kept;
        for (int i = 0; rec.HitLine[size_t(i)] != 0; ++i) kept.push_back(rec.HitLine[size_t(i)]);
        EXPECT_EQ(kept, c.kept);
        // The slot after the last kept hit must lose its text too: exact ア keeps only slot 0, so
        // slot 1 may not still show 鍵ｱ.
        EXPECT_EQ(rec.HitText[kept.size()], "");
    }
}

}  // namespace
}  // namespace mirn::test

namespace mirn::test {
namespace {

// Places are half-open byte ranges in the unfolded UTF-8 text, sorted and merged: abc at 0-3 and
// cd at 2-4 give 0-4. A folded match must cover whole source characters, so ａｂ, three bytes each,
// gives 3-9, while 1 finds nothing in ⑫.
TEST(KeyPlaces, EveryPlaceOfEveryKeyMerged) {
    const struct {
        const char* name;
        std::string text;
        std::vector<std::string> keys;
        bool fold;
        std::vector<std::pair<size_t, size_t>> places;
    } cases[] = {
        {"exact, twice", "abcab", {"ab"}, false, {{0, 2}, {3, 5}}},
        {"exact, case matters", "ABab", {"ab"}, false, {{2, 4}}},
        {"overlapping keys merge", "abcd", {"abc", "cd"}, false, {{0, 4}}},
        {"folded case and width", "AB ａｂ", {"ab"}, true, {{0, 2}, {3, 9}}},
        {"folded ｶﾞ is two characters", "xｶﾞy", {"が"}, true, {{1, 7}}},
        {"no place inside ｶﾞ", "ｶﾞ", {"か"}, true, {}},
        {"① whole", "①2", {"1"}, true, {{0, 3}}},
        {"not inside ⑫", "⑫", {"1"}, true, {}},
        {"empty key", "abc", {""}, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KeyPlaces(c.text, c.keys, c.fold), c.places);
    }
}

}  // namespace
}  // namespace mirn::test

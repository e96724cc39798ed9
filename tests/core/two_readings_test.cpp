// Files whose bytes are text in two encodings: which reading the decision takes, the hits of a
// key in each reading, and the batch output's bytes. Where in doubt the file is CP932, the
// encoding of the half-width katakana records the program is made for.
#include <gtest/gtest.h>

#include "core/engine/batch.h"
#include "core/engine/find_lines.h"
#include "core/text/encoding.h"
#include "core/text/eucjp.h"
#include "tests/core/TestFiles.h"

namespace mirn::test {
namespace {

std::string Euc(std::string_view utf8) { return EncodeEucJp(utf8).bytes; }

struct TwoReadings {
    const char* name;
    std::string line;       // one line of the file, its line end included
    size_t lines;           // how often it is repeated
    Encoding decided;
    std::string chosenKey;  // UTF-8: a key of the decided reading
    std::string otherKey;   // a key of the other reading, found in no line
    std::string written;    // the line in the batch output, CR LF included
};

std::vector<TwoReadings> Cases() {
    // Long files reach past the first block of the decision and the search.
    const size_t kLong = 40000;
    return {
        {"CP932 half-width katakana and punctuation (EUC-JP 河。)",
         "\xB2\xCF\xA1\xA3\r\n", 1, Encoding::Cp932, "ｲﾏ", "河", "\xB2\xCF\xA1\xA3\r\n"},
        {"the same, long, with a word of pairs (EUC-JP 河。 骸佰)",
         "\xB2\xCF\xA1\xA3 \xBA\xB0\xCB\xB0\r\n", kLong, Encoding::Cp932, "ｺｰﾋｰ", "河",
         "\xB2\xCF\xA1\xA3 \xBA\xB0\xCB\xB0\r\n"},
        {"CP932 ﾂｱ that is UTF-8 ±", "\xC2\xB1\r\n", 1, Encoding::Cp932, "ﾂｱ", "±",
         "\xC2\xB1\r\n"},
        {"CP932 ﾂｱ ﾄｳ 12, long (UTF-8 ± ĳ)", "\xC2\xB1 \xC4\xB3 12\r\n", kLong, Encoding::Cp932,
         "ﾄｳ", "ĳ", "\xC2\xB1 \xC4\xB3 12\r\n"},
        {"CP932 ﾏｲ after an ASCII word, long (UTF-8 ϲ)", "ID7 \xCF\xB2\r\n", kLong,
         Encoding::Cp932, "ﾏｲ", "ϲ", "ID7 \xCF\xB2\r\n"},
        {"UTF-8 accented Latin beside ASCII (CP932 ﾃｩ)", "caf\xC3\xA9 \xC2\xB1" "2\xC2\xB0" "C\n",
         1, Encoding::Utf8, "é", "ﾃｩ", "caf\x81\xAC \x81\x7D" "2\x81\x8B" "C\r\n"},
        {"UTF-8 accented Latin, long", "na\xC3\xAFve Stra\xC3\x9F" "e\n", kLong, Encoding::Utf8,
         "ß", "ﾃｯ", "na\x81\xACve Stra\x81\xAC" "e\r\n"},
        {"UTF-8 Cyrillic words", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\n", 1,
         Encoding::Utf8, "Привет", "ﾐ", "\x84\x50\x84\x82\x84\x79\x84\x72\x84\x75\x84\x84\r\n"},
        {"EUC-JP with kana (CP932 ｻｳﾅﾄ､ﾇ､ｹ)", Euc("山田です\n"), 1, Encoding::EucJp, "です",
         "ｻｳ", ToCp932("山田です\r\n")},
        {"EUC-JP with kana, long", Euc("山田です 河童\n"), kLong, Encoding::EucJp, "河童", "ｲﾏ",
         ToCp932("山田です 河童\r\n")},
        {"EUC-JP half-width katakana (CP932 叱実)", Euc("ｶﾀｶﾅ\n"), 1, Encoding::EucJp, "ｶﾀ", "叱",
         ToCp932("ｶﾀｶﾅ\r\n")},
        {"EUC-JP without kana: ㈱山田", Euc("㈱山田\n"), 1, Encoding::Cp932, "ﾅﾄ", "山田",
         Euc("㈱山田") + "\r\n"},
        {"EUC-JP without kana: ②③④⑤", Euc("②③④⑤\n"), 1, Encoding::Cp932, "ｭ｣", "③",
         Euc("②③④⑤") + "\r\n"},
        {"EUC-JP kanji only, long", Euc("山田 河童 日本\n"), kLong, Encoding::Cp932, "ﾅﾄ",
         "河童", Euc("山田 河童 日本") + "\r\n"},
    };
}

TEST(TwoReadings, TheMorePlausibleReadingDecidesTheHitsAndTheOutput) {
    TempDir dir;
    for (const auto& c : Cases()) {
        SCOPED_TRACE(c.name);
        std::string text;
        for (size_t i = 0; i < c.lines; ++i) text += c.line;
        const std::string path = dir.Write("t.txt", text);

        MemorySource src(text);
        EXPECT_EQ(DecideEncoding(src).encoding, c.decided);
        for (const auto& [key, hits] :
             {std::pair{c.chosenKey, c.lines}, std::pair{c.otherKey, size_t{0}}}) {
            std::vector<FoundLine> found;
            Encoding encoding = Encoding::Cp932;
            Query query;
            query.key1 = key;
            ASSERT_TRUE(FindLinesInFile(path, query, found, &encoding));
            EXPECT_EQ(encoding, c.decided);
            EXPECT_EQ(found.size(), std::min<size_t>(hits, kMaxHits)) << "key " << key;
        }

        Query query;
        query.key1 = c.chosenKey;
        BatchOutput out;
        ASSERT_TRUE(out.Create(dir.Path("out")));
        const BatchSummary summary = SearchFilesToBatchOutput(query, {path}, out);
        ASSERT_TRUE(out.Close());
        EXPECT_EQ(summary.records, c.lines);
        const std::string bytes = ReadAll(dir.Path("out"));
        const size_t at = bytes.find(ToCp932("行数:"));
        ASSERT_NE(at, std::string::npos);
        const size_t line = bytes.find("\r\n", at) + 2;
        EXPECT_EQ(bytes.substr(line, c.written.size()), c.written);
    }
}

}  // namespace
}  // namespace mirn::test

// The same notes in CP932, EUC-JP, UTF-8 (with and without a mark) and UTF-16 (both orders, with
// the mark), with CR LF and LF, give the same hits from every reader: the one-file search, the
// batch step, the line readers and mirn-find.
#include <gtest/gtest.h>
#include <iconv.h>
#include <unistd.h>

#include "core/engine/batch.h"
#include "core/engine/batch_records_p.h"
#include "core/engine/find_lines_p.h"
#include "core/engine/textfile.h"
#include "core/state/record.h"
#include "core/state/search.h"
#include "core/text/encoding.h"
#include "core/text/mapped.h"
#include "core/text/utf16.h"
#include "tests/RunMirnFind.h"
#include "tests/core/FakeWindows.h"
#include "tests/core/TestFiles.h"
#include "tests/core/Matchers.h"

namespace mirn::test {
namespace {

// Every character has a CP932 form. ソ (83 5C), 表 (95 5C) and ポ (83 7C) end in ASCII bytes in
// CP932; あ (E3 81 82) and い (E3 81 84) end in a CP932 lead byte in UTF-8; in UTF-16 上 and 不
// are 4E0A and 4E0D, a unit with the byte of LF or CR in it; ｶ is 8E B6 in EUC-JP.
const std::vector<std::string> kNotes = {
    "買い物メモ",
    "あabc と いabc",
    "日abc",
    "表示の設定とソフトのポート",
    "",
    "会議 abc 10時",
    "ｶﾀｶﾅ abc",
    "上の不具合",
    "最後の行",
};

// The name is also the file name in SameNotes, so two variants must not share one. The line end is
// plain text and is encoded along with its line.
struct Variant {
    const char* name;
    Encoding encoding;
    bool bom;
    const char* eol;
};

// The order matters: paths[i] in the fixture belongs to kVariants[i], and the first entry, CP932
// with CR LF, is the reference wherever a test keeps the first output to compare the others with.
const Variant kVariants[] = {
    {"CP932 CR LF", Encoding::Cp932, false, "\r\n"},
    {"CP932 LF", Encoding::Cp932, false, "\n"},
    {"UTF-8 LF", Encoding::Utf8, false, "\n"},
    {"UTF-8 CR LF", Encoding::Utf8, false, "\r\n"},
    {"UTF-8 mark LF", Encoding::Utf8, true, "\n"},
    {"UTF-8 mark CR LF", Encoding::Utf8, true, "\r\n"},
    {"EUC-JP LF", Encoding::EucJp, false, "\n"},
    {"EUC-JP CR LF", Encoding::EucJp, false, "\r\n"},
    {"UTF-16LE CR LF", Encoding::Utf16Le, true, "\r\n"},
    {"UTF-16LE LF", Encoding::Utf16Le, true, "\n"},
    {"UTF-16BE CR LF", Encoding::Utf16Be, true, "\r\n"},
    {"UTF-16BE LF", Encoding::Utf16Be, true, "\n"},
};

// Every encoding other than the two UTF-16 ones gets the UTF-8 mark, CP932 and EUC-JP too, so call
// it only for a variant whose bom is set.
std::string Mark(Encoding e) {
    return std::string(e == Encoding::Utf16Le   ? kUtf16LeBom
                       : e == Encoding::Utf16Be ? kUtf16BeBom
                                                : kUtf8Bom);
}

// The line end goes through the encoder with the line, so in UTF-16LE a line feed becomes 0A 00;
// added as a single byte it would put every later unit out of step. The mark stands once, before
// the first line.
std::string Bytes(const Variant& v, const std::vector<std::string>& lines) {
    std::string text = v.bom ? Mark(v.encoding) : "";
    for (const auto& line : lines) text += EncodeText(line + v.eol, v.encoding).bytes;
    return text;
}

struct Keys {
    std::string k1, k2, k3;
};

const Keys kKeys[] = {
    {"abc", "", ""}, {"日", "", ""},     {"\\", "", ""},   {"|", "", ""},
    {"ソフト", "", ""}, {"abc", "会議", ""}, {"", "", "ｶﾀ"}, {"メモ", "", "買い"},
    {"上", "", ""},    {"不", "上", ""},    {"\n", "", ""},  {"N", "", ""},
};

// The lines that hold every key as characters: what each reader must agree with.
std::vector<std::pair<int64_t, std::string>> Expected(const Keys& k) {
    std::vector<std::pair<int64_t, std::string>> out;
    for (size_t i = 0; i < kNotes.size(); ++i) {
        const std::string& line = kNotes[i];
        // A plain find on UTF-8 matches whole characters only, since lead and continuation bytes
        // never look alike, which makes it a fair yardstick for the readers. An empty line is no
        // hit, even though an empty k1 would be found in it at position 0.
        bool hit = !line.empty() && line.find(k.k1) != std::string::npos;
        for (const std::string* key : {&k.k2, &k.k3})
            hit = hit && (key->empty() || line.find(*key) != std::string::npos);
        if (hit) out.emplace_back(int64_t(i + 1), line);
    }
    return out;
}

std::string Replace(std::string s, const std::string& what, const std::string& with) {
    // The search resumes behind the inserted text, so the replacement may itself contain the text
    // looked for. An empty search text would match again and again without end.
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
        s.replace(at, what.size(), with);
    return s;
}

class SameNotes : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& v : kVariants) paths.push_back(dir.Write(v.name, Bytes(v, kNotes)));
    }
    TempDir dir, io;
    std::vector<std::string> paths;
};

TEST_F(SameNotes, OneFileSearchAndMirnFindGiveTheSameHits) {
    for (const auto& k : kKeys) {
        const auto expected = Expected(k);
        // What mirn-find must print: number, tab, line and line feed, in UTF-8 whatever the
        // encoding of the file. Without hits it stays empty.
        std::string printed;
        for (const auto& [n, line] : expected) printed += std::to_string(n) + "\t" + line + "\n";
        for (size_t i = 0; i < paths.size(); ++i) {
            SCOPED_TRACE(std::string(kVariants[i].name) + ", key " + k.k1 + "/" + k.k2 + "/" +
                         k.k3);
            std::vector<FoundLine> hits;
            Encoding encoding = Encoding::Cp932;
            ASSERT_TRUE(FindLinesInFile(paths[i], test::SearchKeyMatchers(k.k1, k.k2, k.k3),
                                        kMaxHits, hits, &encoding));
            EXPECT_EQ(encoding, kVariants[i].encoding);
            std::vector<std::pair<int64_t, std::string>> got;
            // Hits carry bytes in the encoding of the file, so they can be compared only after
            // decoding with the encoding the search reported.
            for (const auto& h : hits) got.emplace_back(h.number, DecodeText(h.bytes, encoding));
            EXPECT_EQ(got, expected);

            std::vector<std::string> args = {"search"};
            for (const std::string* key : {&k.k1, &k.k2, &k.k3}) {
                args.push_back("-k");
                args.push_back(*key);
            }
            args.push_back(paths[i]);
            EXPECT_EQ(RunMirnFind(args).out, printed);
        }
    }
}

TEST_F(SameNotes, HitListAndHitTextWindowShowTheSameText) {
    std::string first;
    for (size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(kVariants[i].name);
        for (const char* mode : {"LIST", "TEXT"}) {
            Record rec;
            rec.TargetFile = paths[i];
            rec.DisplayMode = mode;
            rec.KEY1 = "abc";
            FakeWindows ws;
            SearchTargetFile(rec, ws);
            std::vector<std::string> listed;
            for (int n = 0; !rec.HitText[size_t(n)].empty(); ++n)
                listed.push_back(std::to_string(rec.HitLine[size_t(n)]) + " " +
                                 rec.HitText[size_t(n)]);
            std::vector<std::string> want;
            for (const auto& [n, line] : Expected({"abc", "", ""}))
                want.push_back(std::to_string(n) + " " + line);
            EXPECT_EQ(listed, want) << mode;
            // The window text of the first variant is the reference for the rest. Looking for one
            // known hit in it keeps the comparison from passing on twelve equally empty texts; CR
            // LF is expected for LF files as well.
            if (std::string(mode) == "TEXT") {
                ASSERT_EQ(ws.hitTextWindows.size(), 1u);
                if (i == 0) first = ws.hitTextWindows[0].text;
                EXPECT_EQ(ws.hitTextWindows[0].text, first);
                EXPECT_NE(first.find("あabc と いabc\r\n\r\n"), std::string::npos);
            }
        }
    }
}

TEST_F(SameNotes, BatchOutputIsByteIdentical) {
    for (const auto& k : kKeys) {
        for (int16_t after : {int16_t{0}, int16_t{2}}) {
            std::string first;
            for (size_t i = 0; i < paths.size(); ++i) {
                SCOPED_TRACE(std::string(kVariants[i].name) + ", key " + k.k1);
                Query query;
                query.key1 = k.k1;
                query.key2 = k.k2;
                query.key3 = k.k3;
                query.linesAfter = after;
                BatchOutput out;
                const std::string outPath = io.Path("out");
                ASSERT_TRUE(out.Create(outPath));
                WriteBatchHeader(out);
                SearchFilesToBatchOutput(query, {paths[i]}, out);
                ASSERT_TRUE(out.Close());
                // The variants lie under different paths, so each path is swapped for the same
                // word before the outputs are compared.
                const std::string bytes = Replace(ReadAll(outPath), paths[i], "FILE");
                if (i == 0) first = bytes;
                EXPECT_EQ(bytes, first);
                // Equal outputs could all be wrong alike, so the first one is also checked for its
                // first hit, in CP932 with CR LF. Keys without hits, such as N, have nothing to
                // look for.
                if (i == 0 && !Expected(k).empty()) {
                    EXPECT_NE(bytes.find(ToCp932(Expected(k)[0].second) + "\r\n"),
                              std::string::npos);
                }
            }
        }
    }
}

TEST_F(SameNotes, OneBatchRunOverMixedFilesIsTheRunsOfEachFileInTurn) {
    Query query;
    query.key1 = "abc";
    query.linesAfter = 1;
    // No header is written here, as it would stand once in the joint run but twelve times in the
    // chained ones. The checks are EXPECT because a failing ASSERT returns no value, which does
    // not compile in a lambda that returns a string.
    auto run = [&](const std::vector<std::string>& files) {
        BatchOutput out;
        EXPECT_TRUE(out.Create(io.Path("out")));
        SearchFilesToBatchOutput(query, files, out);
        EXPECT_TRUE(out.Close());
        return ReadAll(io.Path("out"));
    };
    std::string each;
    for (const auto& p : paths) each += run({p});
    EXPECT_EQ(run(paths), each);
}

TEST_F(SameNotes, LineReadersGiveTheSameText) {
    // The reader gives CR LF for every variant, so the line ends of an LF file show only in
    // format.lf.
    std::string whole;
    for (const auto& line : kNotes) whole += line + "\r\n";
    for (size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(kVariants[i].name);
        TextFormat format;
        EXPECT_EQ(ReadTextLines(paths[i], 0, nullptr, &format), whole);
        EXPECT_EQ(format.encoding, kVariants[i].encoding);
        EXPECT_EQ(format.bom, kVariants[i].bom);
        EXPECT_EQ(format.lf, std::string(kVariants[i].eol) == "\n");
        for (size_t hit = 1; hit <= kNotes.size(); ++hit) {
            // One line before the hit, then two more; before line 1 an empty line stands.
            std::string around = hit == 1 ? "" : kNotes[hit - 2];
            for (size_t n = hit; n <= std::min(hit + 1, kNotes.size()); ++n)
                around += "\r\n" + kNotes[n - 1];
            EXPECT_EQ(ReadLinesAround(paths[i], int64_t(hit), 1, 2), around) << "hit " << hit;
            // As the hit list reads them, in the encoding its search decided.
            EXPECT_EQ(ReadLinesAround(paths[i], int64_t(hit), 1, 2, kVariants[i].encoding),
                      around) << "hit " << hit;
        }
    }
}

TEST(Utf8Files, RealTextsInUtf8GiveTheHitsOfTheirCp932Originals) {
    TempDir dir;
    const std::string texts = TestData("texts/");
    for (const char* name : {"rashomon.txt", "yabuno_naka.txt", "kappa.txt"}) {
        const std::string cp932 = ReadAll(texts + name);
        if (cp932.empty()) GTEST_SKIP() << NoTestData(std::string("texts/") + name);
        const std::string utf8 = dir.Write(name, DecodeCp932(cp932));
        // The backslash and the bar are 5C and 7C, which also end some CP932 characters but never
        // occur inside a UTF-8 one. A search of the original by bytes alone could therefore find
        // more lines than its UTF-8 twin.
        for (const char* key : {"下人", "\\", "|", "の", "》"}) {
            std::vector<FoundLine> a, b;
            Encoding ea, eb;
            const auto keys = test::SearchKeyMatchers(key, "", "");
            ASSERT_TRUE(FindLinesInFile(texts + name, keys, kMaxHits, a, &ea));
            ASSERT_TRUE(FindLinesInFile(utf8, keys, kMaxHits, b, &eb));
            EXPECT_EQ(ea, Encoding::Cp932);
            EXPECT_EQ(eb, Encoding::Utf8);
            // This has to be ASSERT, because the loop below indexes b by the size of a.
            ASSERT_EQ(a.size(), b.size()) << name << " " << key;
            for (size_t i = 0; i < a.size(); ++i) {
                EXPECT_EQ(a[i].number, b[i].number);
                EXPECT_EQ(DecodeText(a[i].bytes, ea), DecodeText(b[i].bytes, eb));
            }
        }
    }
}

// iconv's own conversion of a whole file, as a user would make it.
std::string Iconv(const std::string& bytes, const char* to, const char* from) {
    iconv_t cd = iconv_open(to, from);
    // Four bytes for each input byte, plus 16, is more than the conversions here need: an ASCII
    // byte becomes 2 bytes in UTF-16.
    std::string out(bytes.size() * 4 + 16, '\0');
    char* src = const_cast<char*>(bytes.data());
    char* dst = out.data();
    size_t left = bytes.size(), room = out.size();
    const size_t r = iconv(cd, &src, &left, &dst, &room);
    iconv_close(cd);
    // iconv returns -1 when it meets bytes it cannot convert or runs out of room, and the output
    // then ends at that point.
    EXPECT_NE(r, size_t(-1)) << from << " to " << to;
    // What iconv left unused is cut off: 10 bytes of input get a buffer of 56, and 42 left over
    // means 14 written.
    out.resize(out.size() - room);
    return out;
}

TEST(OtherEncodings, AozoraTextsInEucJpAndUtf16GiveTheHitsOfTheirCp932Originals) {
    TempDir dir;
    const std::string texts = TestData("texts/");
    // The mark is added by hand, since iconv writes none when the byte order is part of the
    // encoding name. EUC-JP has no mark and must be recognised by its content.
    struct Form {
        const char* name;
        const char* converter;
        std::string_view mark;
        Encoding encoding;
    };
    const Form forms[] = {
        {"EUC-JP", "EUC-JP-MS", "", Encoding::EucJp},
        {"UTF-16LE", "UTF-16LE", kUtf16LeBom, Encoding::Utf16Le},
        {"UTF-16BE", "UTF-16BE", kUtf16BeBom, Encoding::Utf16Be},
    };
    const MappedReads unmapped = kMappedReads;
    // Mapped in windows of a page from the first byte on: a window ends inside characters.
    MappedReads mapped = unmapped;
    mapped.from = 0;
    // A file mapping has to start on a page boundary, and the page size differs between machines,
    // so the system is asked for it.
    mapped.window = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    for (const char* name : {"rashomon.txt", "yabuno_naka.txt", "kappa.txt"}) {
        const std::string original = texts + name;
        const std::string cp932 = ReadAll(original);
        if (cp932.empty()) GTEST_SKIP() << NoTestData(std::string("texts/") + name);
        // Each form runs twice, first with the usual settings and then with the mapped ones: run 3
        // is forms[1], UTF-16LE, mapped.
        for (size_t run = 0; run < 2 * std::size(forms); ++run) {
            const Form& form = forms[run / 2];
            const MappedReads& tuning = run % 2 ? mapped : unmapped;
            const std::string path = dir.Write(std::string(form.name) + name,
                                               std::string(form.mark) +
                                                   Iconv(cp932, form.converter, "CP932"));
            for (const char* key : {"下人", "\\", "|", "の", "》", "河童", "ｔ", "上"}) {
                SCOPED_TRACE(std::string(name) + " in " + form.name + ", key " + key +
                             (tuning.from == 0 ? ", mapped" : ""));
                std::vector<FoundLine> a, b;
                Encoding ea, eb;
                const auto keys = test::SearchKeyMatchers(key, "", "");
                ASSERT_TRUE(FindLinesInFile(original, keys, kMaxHits, a, &ea, 0, tuning));
                ASSERT_TRUE(FindLinesInFile(path, keys, kMaxHits, b, &eb, 0, tuning));
                EXPECT_EQ(eb, form.encoding);
                ASSERT_EQ(a.size(), b.size());
                for (size_t i = 0; i < a.size(); ++i) {
                    EXPECT_EQ(a[i].number, b[i].number);
                    EXPECT_EQ(DecodeText(a[i].bytes, ea), DecodeText(b[i].bytes, eb));
                }
                Query query;
                query.key1 = key;
                query.linesAfter = 2;
                // Both calls write to the same output file, which works because each reads it back
                // before it returns. The results can be compared byte for byte since batch output
                // is CP932 whatever the input was.
                auto batch = [&](const std::string& file) {
                    BatchOutput out;
                    EXPECT_TRUE(out.Create(dir.Path("out")));
                    SearchFilesToBatchOutput(query, {file}, out, {}, nullptr, tuning);
                    EXPECT_TRUE(out.Close());
                    return Replace(ReadAll(dir.Path("out")), file, "FILE");
                };
                EXPECT_EQ(batch(path), batch(original));
            }
        }
    }
}

TEST(Utf8Files, AnAsciiKeyRightAfterAMultibyteCharacterIsFound) {
    TempDir dir;
    const std::vector<std::string> lines = {"日abc", "あabc", "いabc", "éabc", "😀abc", "ab"};
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    std::vector<FoundLine> hits;
    ASSERT_TRUE(FindLinesInFile(dir.Write("u.txt", text), test::SearchKeyMatchers("abc", "", ""),
                                kMaxHits, hits));
    std::vector<int64_t> numbers;
    for (const auto& h : hits) numbers.push_back(h.number);
    EXPECT_EQ(numbers, (std::vector<int64_t>{1, 2, 3, 4, 5}));

    // Read as CP932, the 82 of あ and the 84 of い take the a for a trail byte.
    MemorySource src(text);
    auto asCp932 = FindLines(src, test::SearchMatcher("abc", "", ""), kMaxHits);
    numbers.clear();
    for (const auto& h : asCp932) numbers.push_back(h.number);
    EXPECT_EQ(numbers, (std::vector<int64_t>{1, 4, 5}));
}

TEST(Utf8Files, ASplitSearchAfterAMarkAgreesWithOnePass) {
    TempDir dir;
    std::string text(kUtf8Bom);
    // i % 7 is 0 for 43 of the 300 lines (0, 7, up to 294). Those hold no abc, so the other 257
    // are the hits counted below.
    for (int i = 0; i < 300; ++i) text += i % 7 ? "いabc 日本\n" : "メモ\r\n";
    TextFile file(dir.Write("u.txt", text));
    ASSERT_EQ(file.encoding().encoding, Encoding::Utf8);
    // The text begins behind the mark, so the sizes handed to the search leave out its 3 bytes.
    ASSERT_EQ(file.textSize(), text.size() - kUtf8Bom.size());
    const Matcher m = test::SearchMatcher("abc", "", "", Encoding::Utf8);
    const auto one = FindLines(file.text(), m, kMaxHits);
    ASSERT_EQ(one.size(), 300u - 43u);
    // A hit line is 14 bytes long, so pieces of 1 byte are far shorter than a line. The line
    // numbers must still run on correctly from one piece to the next.
    for (uint64_t chunk : {uint64_t{1}, uint64_t{37}, uint64_t{500}}) {
        const auto split = FindLinesSplit(file.text(), file.textSize(), m, kMaxHits, chunk, 4);
        ASSERT_EQ(split.size(), one.size()) << "chunk " << chunk;
        for (size_t i = 0; i < one.size(); ++i) {
            EXPECT_EQ(split[i].number, one[i].number);
            EXPECT_EQ(split[i].bytes, one[i].bytes);
        }
    }
}

TEST(Utf8Files, CharactersWithoutACp932FormAreFoundAndWrittenAsGeta) {
    TempDir dir;
    const std::string path = dir.Write("u.txt", "café abc\n😀 abc\nnone\n");
    std::vector<FoundLine> hits;
    Encoding encoding = Encoding::Cp932;
    ASSERT_TRUE(FindLinesInFile(path, test::SearchKeyMatchers("é", "", ""), kMaxHits, hits,
                                &encoding));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(DecodeText(hits[0].bytes, encoding), "café abc");

    Query query;
    query.key1 = "abc";
    BatchOutput out;
    ASSERT_TRUE(out.Create(dir.Path("out")));
    SearchFilesToBatchOutput(query, {path}, out);
    ASSERT_TRUE(out.Close());
    const std::string bytes = ReadAll(dir.Path("out"));
    EXPECT_NE(bytes.find("\r\ncaf\x81\xAC abc\r\n"), std::string::npos);
    // 81 AC is 〓 in CP932, and one stands for each lost character, so the four bytes of 😀 give a
    // single 〓. The CR LF in front shows that nothing else precedes it on the line.
    EXPECT_NE(bytes.find("\r\n\x81\xAC abc\r\n"), std::string::npos);
}

TEST(Utf8Files, BatchLinesCutAcrossBlocksConvertWhole) {
    std::string text;
    for (int i = 0; i < 5; ++i) text += "key " + std::string(40, 'x') + "日本語のメモ😀é\n";
    Matcher m = test::BatchMatcher("key", "", "", Encoding::Utf8);
    StringWriter whole;
    MemorySource all(text);
    WriteHitRecords(all, m, 1, "f", whole, kBlockSize, Encoding::Utf8);
    EXPECT_NE(whole.text.find(ToCp932("日本語のメモ") + "\x81\xAC\x81\xAC\r\n"),
              std::string::npos);
    // Each line of the text is 69 bytes long, so none fits in one of these blocks, and a block of
    // 1 splits every multi-byte character, the four bytes of 😀 included.
    for (size_t block = 1; block <= 40; ++block) {
        StringWriter out;
        MemorySource src(text);
        WriteHitRecords(src, m, 1, "f", out, block, Encoding::Utf8);
        ASSERT_EQ(out.text, whole.text) << "block " << block;
    }
}

TEST(Utf8Files, BytesThatChangedAfterTheDecisionDoNotBreakTheSearch) {
    // Decided UTF-8, then found to hold CP932: matched without the boundary check, decoded
    // with escapes, and copied to the batch output as the bytes they are.
    const std::string cp932 = ToCp932("ソフト abc\r\n表\r\n");
    MemorySource src(cp932);
    auto hits = FindLines(src, test::SearchMatcher("\\", "", "", Encoding::Utf8), kMaxHits);
    // ソ is 83 5C and 表 is 95 5C. Taken as UTF-8, the 5C in each counts as a backslash, so both
    // lines are hits, which they would not be if matched as CP932.
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(EncodeText(DecodeText(hits[0].bytes, Encoding::Utf8), Encoding::Utf8).bytes,
              hits[0].bytes);
    StringWriter out;
    MemorySource again(cp932);
    WriteHitRecords(again, test::BatchMatcher("abc", "", "", Encoding::Utf8), 0, "f", out,
                    kBlockSize, Encoding::Utf8);
    // These bytes are not valid UTF-8, yet they must come out unchanged and not as 〓.
    EXPECT_NE(out.text.find(ToCp932("ソフト abc") + "\r\n"), std::string::npos);
}

}  // namespace
}  // namespace mirn::test

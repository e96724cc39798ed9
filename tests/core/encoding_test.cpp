// The encoding decision, the UTF-8 validator, and UTF-8 text at the edges.
#include "core/text/encoding.h"
#include "core/text/encoding_p.h"

#include <gtest/gtest.h>

#include <random>

#include "core/engine/textfile.h"
#include "core/engine/textfile_p.h"
#include "core/text/eucjp.h"
#include "core/text/utf8.h"
#include "tests/core/TestFiles.h"

namespace mirn::test {
namespace {

// Appends whole units until the size is reached, so the result may overshoot by less than one unit
// but does not cut a character: Big(200, "あいう\n") is 20 units of 10 bytes. The unit must not be
// empty, or the loop would not end.
std::string Big(size_t size, std::string_view unit) {
    std::string s;
    while (s.size() < size) s.append(unit);
    return s;
}

// Whether UTF-8 text holds a hiragana, a katakana of JIS row 5 or a half-width katakana ｦ-ﾟ.
bool HasKana(const std::string& utf8) {
    // Stepping by single bytes is enough: continuation bytes lie in 80..BF, so E3 and EF can only
    // be lead bytes. ぁ is E3 81 81, which gives U+3041, the lowest code point that counts.
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto* b = reinterpret_cast<const unsigned char*>(utf8.data() + i);
        if (b[0] != 0xE3 && b[0] != 0xEF) continue;
        if (i + 2 >= utf8.size()) break;
        const char32_t cp = Utf8CodePoint(b, 3);
        // The ranges leave out ー (U+30FC) and punctuation such as 、 (U+3001), so kanji with only
        // these marks beside them count as text without kana.
        if ((cp >= 0x3041 && cp <= 0x3093) || (cp >= 0x30A1 && cp <= 0x30F6) ||
            (cp >= 0xFF66 && cp <= 0xFF9F))
            return true;
    }
    return false;
}

struct DecisionCase {
    const char* name;
    std::string bytes;
    Encoding encoding;
    bool bom;
};

// Rows pair bytes with the verdict they must get. A mark outweighs what follows it, and ASCII or
// nothing at all falls to CP932. Literals such as "\xEF\xBB\xBF" "abc\n" are split because the hex
// escape would otherwise take the letters a, b and c as further digits.
std::vector<DecisionCase> DecisionCases() {
    const std::string jp = "日本語のメモ\r\n";
    // The close calls: C2 B1 is ﾂｱ in CP932 and ± in UTF-8, and alone it goes to CP932, while C3
    // AF between ASCII letters goes to UTF-8. ｺｰﾋｰ is BA B0 CB B0 in CP932, which also pairs up as
    // two EUC-JP codes, and CP932 wins. The rows decided as EUC-JP all hold kana.
    return {
        {"byte-order mark", "\xEF\xBB\xBF" "abc\n", Encoding::Utf8, true},
        {"mark alone", "\xEF\xBB\xBF", Encoding::Utf8, true},
        {"mark before bytes that are not UTF-8", "\xEF\xBB\xBF\x83\x5C", Encoding::Utf8, true},
        {"valid UTF-8 with non-ASCII", "abc\n" + jp, Encoding::Utf8, false},
        {"a four-byte character", "\xF0\x9F\x98\x80\n", Encoding::Utf8, false},
        {"pure ASCII", "abc\r\ndef\n", Encoding::Cp932, false},
        {"empty file", "", Encoding::Cp932, false},
        {"CP932 text", ToCp932("日本語のメモ\r\n"), Encoding::Cp932, false},
        {"CP932 half-width katakana", "\xB1\xB2\xB3\r\n", Encoding::Cp932, false},
        {"invalid UTF-8 late in a large file",
         Big(3 * kBlockSize + 7, jp) + ToCp932("表"), Encoding::Cp932, false},
        {"a character cut by the end", "abc\xE6\x97", Encoding::Cp932, false},
        {"overlong form", "\xC0\xAF", Encoding::Cp932, false},
        {"surrogate", "\xED\xA0\x80", Encoding::Cp932, false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", Encoding::Cp932, false},
        {"an escape's bytes", "\xED\xB2\x83", Encoding::Cp932, false},
        {"UTF-16LE mark", "\xFF\xFE" "a\0\x42\x30\r\0\n\0", Encoding::Utf16Le, true},
        {"UTF-16BE mark", "\xFE\xFF" "\0a\x30\x42", Encoding::Utf16Be, true},
        {"UTF-16 mark alone", "\xFF\xFE", Encoding::Utf16Le, true},
        {"UTF-16 mark and an odd byte", "\xFE\xFF\x41", Encoding::Utf16Be, true},
        {"EUC-JP text", EncodeEucJp("日本語のメモ\r\n").bytes, Encoding::EucJp, false},
        {"EUC-JP half-width katakana and a three-byte code",
         EncodeEucJp("ｶﾀｶﾅ 丂\n").bytes, Encoding::EucJp, false},
        {"EUC-JP late in a large file",
         Big(3 * kBlockSize + 7, "abc\r\n") + EncodeEucJp("表示のメモ").bytes, Encoding::EucJp,
         false},
        {"CP932 late in a large file of EUC-JP",
         Big(2 * kBlockSize + 7, EncodeEucJp("日本語のメモ\r\n").bytes) + ToCp932("表示"),
         Encoding::Cp932, false},
        {"CP932 half-width katakana that is EUC-JP too: a tie", ToCp932("ｺｰﾋｰ ｶﾞ\r\n"),
         Encoding::Cp932, false},
        {"CP932 half-width katakana and punctuation, EUC-JP without kana",
         "\xB2\xCF\xA1\xA3\r\n", Encoding::Cp932, false},
        {"CP932 ﾂｱ, valid UTF-8 of a two-byte sequence alone", "\xC2\xB1\r\n", Encoding::Cp932,
         false},
        {"UTF-8 two-byte sequences beside ASCII letters", "na\xC3\xAFve caf\xC3\xA9\n",
         Encoding::Utf8, false},
        {"UTF-8 accented Latin late in a large file",
         Big(3 * kBlockSize + 7, "abc\r\n") + "caf\xC3\xA9\n", Encoding::Utf8, false},
        {"CP932 half-width pairs late in a large file",
         Big(3 * kBlockSize + 7, "abc\r\n") + "\xC2\xB1 \xC4\xB3\r\n", Encoding::Cp932, false},
        {"EUC-JP kanji alone", EncodeEucJp("山田 河童\n").bytes, Encoding::Cp932, false},
        {"EUC-JP row-13 symbols", EncodeEucJp("②③④⑤\n").bytes, Encoding::Cp932, false},
        {"EUC-JP kanji, then a kana late in a large file",
         Big(3 * kBlockSize + 7, EncodeEucJp("山田 河童\n").bytes) + EncodeEucJp("の").bytes,
         Encoding::EucJp, false},
        {"EUC-JP with a code of no character", "\xA4\xA2\xA9\xA1", Encoding::Cp932, false},
        {"EUC-JP cut by the end", "\xA4\xA2\xA4", Encoding::Cp932, false},
    };
}

TEST(DecideEncoding, TableOverEveryBlockSize) {
    TempDir dir;
    for (const auto& c : DecisionCases()) {
        // Small blocks cut characters. In the row that starts with abc and a line feed, a block of
        // 5 ends after E6, the first byte of 日, so the decision must carry an unfinished character
        // into the next block.
        for (size_t block : {size_t{4}, size_t{5}, size_t{7}, size_t{64}, kBlockSize}) {
            MemorySource src(c.bytes);
            FileEncoding e = DecideEncoding(src, block);
            EXPECT_EQ(e.encoding, c.encoding) << c.name << ", block " << block;
            EXPECT_EQ(e.bom, c.bom) << c.name << ", block " << block;
        }
        // Pieces of 1, 5 and 9 bytes begin and end inside characters, while a piece of 1 MiB takes
        // each short row whole. The last two arguments are 4 threads and blocks of 7 bytes.
        for (uint64_t chunk : {uint64_t{1}, uint64_t{5}, uint64_t{9}, uint64_t{1} << 20}) {
            MemorySource src(c.bytes);
            FileEncoding e = DecideEncoding(src, c.bytes.size(), chunk, 4, 7);
            EXPECT_EQ(e.encoding, c.encoding) << c.name << ", pieces of " << chunk;
            EXPECT_EQ(e.bom, c.bom) << c.name << ", pieces of " << chunk;
        }
        TextFile file(dir.Write("t", c.bytes));
        ASSERT_TRUE(file.is_open());
        EXPECT_EQ(file.encoding().encoding, c.encoding) << c.name << ", file";
        EXPECT_EQ(file.encoding().bom, c.bom) << c.name << ", file";
    }
}

// The Aozora texts, cut into files of a few lines, in CP932 and converted to EUC-JP: each file of
// two lines or more is decided as written, an EUC-JP one as CP932 when it holds no kana
// (bench/decision_rates measures single lines and generated texts too).
TEST(DecideEncoding, AozoraTextsInCp932AndEucJpAreDecidedAsWritten) {
    const std::string texts = TestData("texts/");
    size_t files = 0;
    for (const char* name : {"rashomon.txt", "yabuno_naka.txt", "kappa.txt"}) {
        const std::string cp932 = ReadAll(texts + name);
        // Skipping leaves the whole test, so one absent text also drops the texts after it and the
        // count at the end.
        if (cp932.empty()) GTEST_SKIP() << NoTestData(std::string("texts/") + name);
        std::vector<std::string> lines;
        for (size_t at = 0, end; at < cp932.size(); at = end + 2) {
            // A last line without CR LF makes find return npos, which min turns into the size; at
            // then moves past the end and the loop stops. A text that ends in CR LF yields no
            // extra empty line.
            end = std::min(cp932.find("\r\n", at), cp932.size());
            lines.push_back(cp932.substr(at, end - at));
        }
        for (size_t k : {size_t{2}, size_t{5}, lines.size()}) {
            for (size_t i = 0; i < lines.size(); i += k) {
                std::string file;
                for (size_t j = i; j < i + k && j < lines.size(); ++j) file += lines[j] + "\r\n";
                const std::string euc = EncodeEucJp(DecodeCp932(file)).bytes;
                if (euc == file) continue;  // ASCII only
                MemorySource a(file), b(euc);
                EXPECT_EQ(DecideEncoding(a).encoding, Encoding::Cp932) << DecodeCp932(file);
                const bool kana = HasKana(DecodeCp932(file));
                EXPECT_EQ(DecideEncoding(b).encoding, kana ? Encoding::EucJp : Encoding::Cp932)
                    << DecodeCp932(file);
                ++files;
            }
        }
    }
    // A floor on the work done, so that the test cannot pass on a handful of files.
    EXPECT_GT(files, 500u);
}

TEST(DecideEncoding, CharactersSplitAcrossBlocksStayValid) {
    // Every split point of a text of three-byte characters, with a block size that cuts them.
    const std::string text = Big(200, "あいう\n");
    // The repeated unit is 10 bytes, so each size cuts it elsewhere: a block of 4 ends after the
    // first byte of い, one of 5 after its second, while one of 10 ends on the line feed each time.
    for (size_t block = 4; block <= 19; ++block) {
        MemorySource src(text);
        EXPECT_EQ(DecideEncoding(src, block).encoding, Encoding::Utf8) << "block " << block;
    }
}

TEST(DecideEncoding, PiecesAgreeWithOnePassWhereverTheyAreCut) {
    // Valid and invalid texts whose pieces start inside characters and inside runs of
    // continuation bytes.
    const std::vector<std::string> texts = {
        Big(300, "あ😀é a"), Big(300, "あ😀é a") + "\x80\x80\x80\x80" + Big(50, "い"),
        Big(200, "日本") + "\xE6\x97" + Big(200, "abc"), Big(300, "x") + "\xF0\x9F\x98",
        Big(300, "x") + "\xC3\xA9"};
    // The one-pass verdict is the reference, so the texts need no expected encoding of their own.
    // With pieces of 1 byte every multi-byte character is spread over several pieces, and a run of
    // 80 bytes fills pieces that hold no lead byte.
    for (const auto& t : texts) {
        MemorySource one(t);
        const FileEncoding want = DecideEncoding(one, 16);
        for (uint64_t chunk = 1; chunk <= 40; ++chunk) {
            MemorySource src(t);
            EXPECT_EQ(DecideEncoding(src, t.size(), chunk, 3, 16).encoding, want.encoding)
                << "pieces of " << chunk;
        }
    }
}

TEST(DecideEncoding, BytesAtHandDecideAsReadingThemAgainWould) {
    std::vector<std::string> texts;
    for (const auto& c : DecisionCases()) texts.push_back(c.bytes);
    texts.push_back(Big(300, "あ😀é a") + "\x80\x80\x80\x80" + Big(50, "い"));
    texts.push_back(Big(200, "日本") + "\xE6\x97" + Big(200, "abc"));
    texts.push_back(Big(300, "x") + "\xF0\x9F\x98");
    texts.push_back("\xEF\xBB");
    for (const auto& t : texts) {
        MemorySource one(t);
        const FileEncoding want = DecideEncoding(one, 16);
        // A head of 0 hands over nothing, 1 and 2 end inside a UTF-8 mark, and t.size() leaves
        // nothing more to read. Short texts make some of these repeat, which does no harm.
        std::vector<size_t> heads = {0, 1, 2, 3, 4, 5, 7, t.size() / 2, t.size()};
        if (t.size() > 0) heads.push_back(t.size() - 1);
        for (size_t h : heads) {
            if (h > t.size()) continue;
            for (unsigned threads : {1u, 3u}) {
                MemorySource src(t);
                const FileEncoding e = DecideEncoding(std::string_view(t).substr(0, h), src,
                                                      t.size(), 5, threads, 16);
                EXPECT_EQ(e.encoding, want.encoding) << t.size() << " bytes, head " << h;
                EXPECT_EQ(e.bom, want.bom) << t.size() << " bytes, head " << h;
            }
        }
    }
}

TEST(DecideEncoding, ACp932FileIsDecidedWithinItsFirstBlock) {
    // Stops at the first invalid sequence: the source counts how far it was read.
    class Counting : public MemorySource {
    public:
        using MemorySource::MemorySource;
        // Records the end of the range asked for, not of the bytes returned, so a request beyond
        // the limit counts even if the source has less to give.
        size_t ReadAt(uint64_t offset, char* dst, size_t n) override {
            furthest = std::max<uint64_t>(furthest, offset + n);
            return MemorySource::ReadAt(offset, dst, n);
        }
        uint64_t furthest = 0;
    };
    // 日 is 93 FA in CP932, and 93 starts neither a UTF-8 sequence nor an EUC-JP code, so the first
    // byte rules out both although the text is eight blocks long.
    const std::string text = Big(8 * kBlockSize, ToCp932("日本語のメモ\r\n"));
    Counting src(text);
    EXPECT_EQ(DecideEncoding(src, 4096).encoding, Encoding::Cp932);
    EXPECT_LE(src.furthest, 4096u);
}

TEST(IsValidUtf8, FastPathAgreesWithTheScalarOneAtEveryOffset) {
    // First come the ends of the valid ranges: C2 80 is U+0080, ED 9F BF is U+D7FF, F4 8F BF BF is
    // U+10FFFF. Then their neighbours just outside, such as C1 BF (overlong) and ED A0 80 (a
    // surrogate), and sequences with bytes missing.
    const std::vector<std::string> pieces = {
        "a",        "\xC2\x80", "\xDF\xBF", "\xE0\xA0\x80", "\xED\x9F\xBF", "\xEE\x80\x80",
        "\xEF\xBF\xBF", "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF", "\xC1\xBF", "\xE0\x9F\xBF",
        "\xED\xA0\x80", "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\x80",
        "\xBF", "\xC2", "\xE3\x81", "\xF0\x9F\x98", "\xFF", "\xFE", "\r\n"};
    for (const auto& piece : pieces) {
        // Up to 299 leading bytes move the piece over every position of a 256-byte block and into
        // the next; at 255 a multi-byte piece straddles the edge.
        for (size_t at = 0; at < 300; ++at) {
            // With nothing after it, a cut sequence like E3 81 meets the end of the text; with a y
            // it meets a byte that cannot continue it.
            for (size_t after : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{50}}) {
                std::string s = std::string(at, 'x') + piece + std::string(after, 'y');
                bool slowAscii = false;
                const bool slow = IsValidUtf8With(Utf8Kernel::Scalar, s, &slowAscii);
                for (Utf8Kernel k : {Utf8Kernel::Ssse3, Utf8Kernel::Avx2, Utf8Kernel::Avx512}) {
                    bool fastAscii = false;
                    ASSERT_EQ(IsValidUtf8With(k, s, &fastAscii), slow)
                        << "kernel " << int(k) << ", piece at " << at << " of " << s.size();
                    // The ASCII flag is compared for valid text only; for invalid text nothing is
                    // asked of it.
                    if (slow) {
                        ASSERT_EQ(fastAscii, slowAscii);
                    }
                }
            }
        }
    }
}

TEST(IsValidUtf8, FastPathAgreesWithTheScalarOneOnRandomText) {
    std::mt19937 rng(12345);
    // The order matters: the first six entries are whole characters, the other four are broken,
    // and clean texts are drawn by index from the first six.
    const std::vector<std::string> alphabet = {"a", "\n", "é", "日", "ソ", "😀", "\x80",
                                               "\xE3\x81", "\xED\xA0\x80", "\xF8"};
    for (int round = 0; round < 3000; ++round) {
        std::string s;
        // Some texts run over several blocks of the widest kernel (256 bytes).
        const int n = int(rng() % (round % 4 == 0 ? 400 : 90));
        const bool clean = rng() % 2 == 0;
        for (int i = 0; i < n; ++i) s += alphabet[rng() % (clean ? 6 : alphabet.size())];
        // A text drawn from all ten entries can still be valid, as when E3 81 is followed by 80,
        // so the scalar result alone says what the other kernels must return.
        const bool slow = IsValidUtf8With(Utf8Kernel::Scalar, s);
        for (Utf8Kernel k : {Utf8Kernel::Ssse3, Utf8Kernel::Avx2, Utf8Kernel::Avx512})
            ASSERT_EQ(IsValidUtf8With(k, s), slow) << "kernel " << int(k) << ", round " << round;
        // Clean texts are valid by construction, so this checks the answer itself and not just
        // agreement between kernels.
        if (clean) {
            ASSERT_TRUE(IsValidUtf8(s));
        }
    }
}

TEST(Utf8Text, BytesOfNoSequenceRoundTripThroughEscapes) {
    const std::string bytes = "ok é \x80 \xE3\x81 end \xFF";
    const std::string text = DecodeUtf8(bytes);
    EXPECT_FALSE(IsValidUtf8(text)) << "escapes are not plain UTF-8";
    // The valid start comes through unchanged: "ok é " is 6 bytes, as é takes two.
    EXPECT_EQ(text.substr(0, 6), "ok é ");
    EXPECT_EQ(EncodeText(text, Encoding::Utf8).bytes, bytes);
    EXPECT_EQ(EncodeText(text, Encoding::Utf8).unmappable, 0u);
    EXPECT_EQ(DecodeUtf8("日本"), "日本");
}

TEST(Utf8Text, EncodeTextFileWritesTheFormat) {
    // The text passed in has LF ends throughout; the format alone decides what is written. Its
    // first three fields are the encoding, the mark and LF, and an empty format stands for CP932
    // with CR LF and no mark.
    const struct {
        const char* name;
        TextFormat format;
        std::string bytes;
    } cases[] = {
        {"CP932, CR LF", {}, ToCp932("日\r\nb\r\n")},
        {"CP932, LF", {Encoding::Cp932, false, true, 0}, ToCp932("日\nb\n")},
        {"UTF-8, LF", {Encoding::Utf8, false, true, 0}, "日\nb\n"},
        {"UTF-8, CR LF", {Encoding::Utf8, false, false, 0}, "日\r\nb\r\n"},
        {"UTF-8 with mark", {Encoding::Utf8, true, true, 0}, "\xEF\xBB\xBF日\nb\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EncodeTextFile("日\nb\n", c.format).bytes, c.bytes) << c.name;
    // é has no CP932 form, so the default format counts one lost character, while UTF-8 can hold
    // it and counts none.
    EXPECT_EQ(EncodeTextFile("é\n", TextFormat{}).unmappable, 1u);
    EXPECT_EQ(EncodeTextFile("é\n", {Encoding::Utf8, false, true, 0}).unmappable, 0u);
}

}  // namespace
}  // namespace mirn::test

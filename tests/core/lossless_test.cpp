// The layer between file bytes and editor text: what it reads, what it keeps, what it writes.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "core/text/cp932.h"
#include "core/text/eucjp.h"
#include "core/text/lossless.h"
#include "core/text/lossless_p.h"
#include "tests/core/TestFiles.h"

using namespace mirn;
using namespace std::string_literals;
using mirn::test::NoTestData;
using mirn::test::TestData;

namespace {

// Checks that file bytes decoded to editor text and encoded again come back as they were, less one
// final Ctrl-Z, in code page 932, UTF-8, EUC-JP and UTF-16. Decoding yields three things that the
// tests compare: the text, with each line closed by a line feed; the line ends as read; and the
// kept codes, which the encoder would not choose by itself. A byte that forms no character travels
// through the text as one unit, U+DC00 plus the byte. The later tests take the same path in
// smaller steps, feeding a reader in pieces and a writer by the line, and then check how edited
// lines are matched to the lines read to find their line ends.
const TextCodec& Sjis() { return CodecFor(Encoding::Cp932); }
const TextCodec& Utf8() { return CodecFor(Encoding::Utf8); }

// The bytes as read, without a final Ctrl-Z.
std::string AsRead(std::string bytes) {
    // Only one Ctrl-Z goes: 1A 1A is expected back as 1A. This looks at a single byte, so it does
    // not suit UTF-16, where Ctrl-Z takes two.
    if (!bytes.empty() && bytes.back() == '\x1A') bytes.pop_back();
    return bytes;
}

std::string Hex(std::string_view bytes) {
    std::ostringstream s;
    // The loop variable is unsigned, or a byte from 0x80 up could turn negative and print as a
    // long number. Values below 16 get a leading zero, so 0x0A prints as 0a and each byte has two
    // digits.
    for (unsigned char c : bytes) s << std::hex << (c < 16 ? "0" : "") << unsigned(c) << ' ';
    return s.str();
}

void ExpectRoundTrip(const std::string& bytes, const TextCodec& codec) {
    const EditText text = DecodeEditText(bytes, codec);
    // Both sides are compared as hex so that a failure shows bytes that are no printable text.
    EXPECT_EQ(Hex(EncodeEditText(text, codec)), Hex(AsRead(bytes))) << Hex(bytes);
}

// The codes of code page 932 that share their character with another code, each with the code
// an encoder writes for that character, from the published tables.
std::map<unsigned, unsigned> SharedCodes() {
    // Character to the codes that decode to it; U+2252, for one, collects 0x81E0 and 0x8790.
    std::map<unsigned, std::vector<unsigned>> byChar;
    std::ifstream table(TestData("mappings/CP932.TXT"));
    for (std::string line; std::getline(table, line);) {
        unsigned code, cp;
        // Rows without two numbers are passed over: comments, empty lines and codes that have no
        // character.
        if (line.empty() || line[0] == '#' || std::sscanf(line.c_str(), "%x %x", &code, &cp) != 2)
            continue;
        byChar[cp].push_back(code);
    }
    std::map<unsigned, unsigned> preferred;  // character -> code written
    std::ifstream best(TestData("mappings/bestfit932.txt"));
    bool wide = false;
    for (std::string line; std::getline(best, line);) {
        // Rows count only from the WCTABLE heading on, where they run from character to code. Rows
        // of the same form before it would fill the map the wrong way round.
        if (line.rfind("WCTABLE", 0) == 0) wide = true;
        unsigned cp, code;
        if (wide && std::sscanf(line.c_str(), "0x%x 0x%x", &cp, &code) == 2) preferred[cp] = code;
    }
    std::map<unsigned, unsigned> shared;  // code not written -> code written
    // For U+2252 the encoder writes 0x81E0, so 0x8790 is entered with 0x81E0 as its value, while
    // 0x81E0 itself gets no entry.
    for (const auto& [cp, codes] : byChar)
        if (codes.size() > 1)
            for (unsigned c : codes)
                if (preferred[cp] != c) shared[c] = preferred[cp];
    return shared;
}

std::string Code(unsigned c) {
    // A code above 0xFF becomes two bytes, lead byte first: 0x8790 gives 87 90. A smaller one
    // stays a single byte.
    return c > 0xFF ? std::string{char(c >> 8), char(c & 0xFF)} : std::string(1, char(c));
}

}  // namespace

TEST(Lossless, EveryByteAloneAndAfterEachLeadByteComesBack) {
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, char(b));
        ExpectRoundTrip(one, Sjis());
        ExpectRoundTrip(one, Utf8());
        // Here the byte stands right before a line end, so a lone lead byte must not swallow the
        // CR.
        ExpectRoundTrip("a" + one + "\r\nb", Sjis());
        for (int lead = 0x81; lead <= 0xFC; ++lead) {
            // The range also spans bytes that lead nothing, such as the half-width kana from A1 to
            // DF.
            if (!IsLeadByte(static_cast<unsigned char>(lead))) continue;
            ExpectRoundTrip(std::string(1, char(lead)) + one, Sjis());
            // In mid-line, a second byte that the lead cannot take has to be read anew, together
            // with the y after it.
            ExpectRoundTrip("x" + std::string(1, char(lead)) + one + "y\n", Sjis());
        }
        // Stops after the first byte value that fails, since one mistake would otherwise repeat
        // for hundreds of pairs.
        if (HasFailure()) return;
    }
}

TEST(Lossless, BytesThatAreNoCharacterAreOneEscapeEach) {
    // The expected text ends in a line feed even where the bytes have no line end; the encoder
    // must not write that one back.
    struct Case {
        const char* name;
        std::string bytes;
        Encoding encoding;
        std::u16string text;
    } cases[] = {
        {"single bytes no character", "\x80\xA0\xFD\xFE\xFF", Encoding::Cp932,
         u"\xDC80\xDCA0\xDCFD\xDCFE\xDCFF\n"},
        {"lone lead at the end of a line", "\x82\r\n", Encoding::Cp932, u"\xDC82\n"},
        {"lone lead at the end of the file", "a\x9F", Encoding::Cp932, u"a\xDC9F\n"},
        {"lead before a byte that cannot follow it", "\x81\x20", Encoding::Cp932, u"\xDC81 \n"},
        {"lead before a lead", "\xFC\x81\x40", Encoding::Cp932, u"\xDCFC\x3000\n"},
        {"UTF-8 cut", "\xE6\x97", Encoding::Utf8, u"\xDCE6\xDC97\n"},
        {"UTF-8 overlong", "\xC0\xAF", Encoding::Utf8, u"\xDCC0\xDCAF\n"},
        {"UTF-8 surrogate", "\xED\xA0\x80", Encoding::Utf8, u"\xDCED\xDCA0\xDC80\n"},
        {"UTF-8 above U+10FFFF", "\xF4\x90\x80\x80", Encoding::Utf8,
         u"\xDCF4\xDC90\xDC80\xDC80\n"},
        {"UTF-8 four bytes", "\xF0\x9F\x82\xA0", Encoding::Utf8, u"\xD83C\xDCA0\n"},
        {"EUC-JP bytes of no character", "\x80\x8D\xA0\xFF", Encoding::EucJp,
         u"\xDC80\xDC8D\xDCA0\xDCFF\n"},
        {"EUC-JP code with no mapping", "\xA9\xA1\xA4\xA2", Encoding::EucJp,
         u"\xDCA9\xDCA1\u3042\n"},
        {"EUC-JP cut by the end", "\x8F\xB0", Encoding::EucJp, u"\xDC8F\xDCB0\n"},
        {"EUC-JP kana and three bytes", "\x8E\xB1\x8F\xB0\xA1", Encoding::EucJp, u"\uFF71\u4E02\n"},
        {"UTF-16LE lone high surrogate", "a\0\x3D\xD8"s, Encoding::Utf16Le, u"a\xDC3D\xDCD8\n"},
        {"UTF-16LE lone low surrogate", "\0\xDE" "b\0"s, Encoding::Utf16Le, u"\xDC00\xDCDE" "b\n"},
        {"UTF-16LE odd last byte", "a\0\x41"s, Encoding::Utf16Le, u"a\xDC41\n"},
        {"UTF-16BE pair and lone surrogate", "\xD8\x3D\xDE\x00\xD8\x3D"s, Encoding::Utf16Be,
         u"\xD83D\xDE00\xDCD8\xDC3D\n"},
    };
    for (const Case& c : cases) {
        const EditText text = DecodeEditText(c.bytes, CodecFor(c.encoding));
        EXPECT_EQ(text.text, c.text) << c.name;
        // The bytes are compared whole, as no case ends in Ctrl-Z. The four-byte UTF-8 case shows
        // that DCA0 after a high surrogate is half of a pair and not the escape of byte A0.
        EXPECT_EQ(EncodeEditText(text, CodecFor(c.encoding)), c.bytes) << c.name;
        // Escapes count as writable, because they go out as the bytes they stand for.
        EXPECT_EQ(CountUnwritable(text.text, CodecFor(c.encoding)), 0u) << c.name;
    }
}

TEST(Lossless, EachSharedCodeComesBackAloneAndBesideItsTwin) {
    for (const char* table : {"mappings/CP932.TXT", "mappings/bestfit932.txt"})
        if (!std::ifstream(TestData(table))) GTEST_SKIP() << NoTestData(table);
    const std::map<unsigned, unsigned> shared = SharedCodes();
    // Fixes the number of such codes, so a table that is misread or differs fails here rather than
    // shrinking the loop below.
    ASSERT_EQ(shared.size(), 398u);
    for (const auto& [kept, written] : shared) {
        const EditText alone = DecodeEditText(Code(kept), Sjis());
        ASSERT_EQ(alone.kept.size(), 1u) << std::hex << kept;
        EXPECT_EQ(alone.kept[0].code, kept);
        ExpectRoundTrip(Code(kept), Sjis());
        // The twins stand in both orders, one on each side of a line end, so the right code comes
        // back only if its place in the text is kept too.
        ExpectRoundTrip(Code(written) + Code(kept) + "\r\n" + Code(kept) + Code(written), Sjis());
        // Without what was kept, the encoder writes its own code.
        EditText plain = alone;
        plain.kept.clear();
        // Shows that the kept entry alone carries the difference: with it gone, 87 90 would come
        // out as 81 E0.
        EXPECT_EQ(Hex(EncodeEditText(plain, Sjis())), Hex(Code(written)));
    }
    // Nothing else is kept: every other character comes back from the encoder as it was.
    size_t keptCodes = 0;
    // Pairs that are no code decode to escapes or single characters and add nothing. Each shared
    // code gave one entry above, so a total of the same 398 leaves none for other codes.
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead)
        for (unsigned trail = 0x40; trail <= 0xFC; ++trail)
            keptCodes += DecodeEditText(Code(lead << 8 | trail), Sjis()).kept.size();
    EXPECT_EQ(keptCodes, 398u);
}

// EUC-JP's characters with two codes (the NEC row 13 beside JIS row 2, the IBM rows beside the
// NEC-selected ones), each alone and beside the code the encoder writes, come back as read.
TEST(Lossless, EucJpCodesWithATwinComeBackAsRead) {
    const TextCodec& euc = CodecFor(Encoding::EucJp);
    size_t twins = 0;
    // Checks one code, and returns early for codes that have no twin to be confused with.
    auto check = [&](std::string code) {
        const auto* b = reinterpret_cast<const unsigned char*>(code.data());
        const char16_t cp = EucJpCodePoint(b, code.size());
        // Zero means no character for these bytes, or no EUC-JP code for the character.
        if (cp == 0 || EucJpCodeOf(cp) == 0) return;
        uint32_t read = 0;
        // Joins the bytes with the first one highest, the form EucJpCodeOf is compared in: AD E2
        // becomes 0xADE2.
        for (unsigned char c : code) read = read << 8 | c;
        // The encoder would write this very code, so nothing needs to be kept for it.
        if (EucJpCodeOf(cp) == read) return;
        ++twins;
        std::string other;
        ASSERT_TRUE(euc.Encode(cp, other));
        // The second text puts the code between two copies of its twin, then alone on a last line
        // without a line end.
        for (const std::string& bytes : {code + "\r\n", other + code + other + "\n" + code}) {
            const EditText text = DecodeEditText(bytes, euc);
            EXPECT_EQ(Hex(EncodeEditText(text, euc)), Hex(bytes));
        }
    };
    for (unsigned a = 0xA1; a <= 0xFE; ++a)
        for (unsigned c = 0xA1; c <= 0xFE; ++c) {
            check({char(a), char(c)});
            // The prefix 8F makes the same two bytes a three-byte code.
            check({char(0x8F), char(a), char(c)});
        }
    // Without a single twin, the checks above would pass having compared nothing.
    EXPECT_GT(twins, 0u);
}

// UTF-16 line ends are units; a changed text gets them in the file's order, with no byte of its
// own outside a unit.
TEST(Lossless, Utf16LineEndsAreUnits) {
    for (bool be : {false, true}) {
        const TextCodec& codec = CodecFor(be ? Encoding::Utf16Be : Encoding::Utf16Le);
        std::string bytes;
        // The two kanji are U+4E0A and U+4E0D, whose low bytes equal LF and CR. A search for line
        // ends by bytes would cut them in half.
        for (char16_t u : std::u16string(u"a\r\n上\r不\nz\x1A")) {
            const char hi = char(u >> 8), lo = char(u & 0xFF);
            bytes += be ? hi : lo;
            bytes += be ? lo : hi;
        }
        const EditText text = DecodeEditText(bytes, codec);
        EXPECT_EQ(text.text, u"a\n上\n不\nz\n");  // the final Ctrl-Z is not text
        EXPECT_EQ(text.ends, (std::vector<LineEnd>{LineEnd::CrLf, LineEnd::Cr, LineEnd::Lf,
                                                   LineEnd::None}));
        // The final Ctrl-Z is a whole unit here, so two bytes are missing from what is written.
        EXPECT_EQ(EncodeEditText(text, codec), bytes.substr(0, bytes.size() - 2));
        std::string written;
        EditTextWriter writer(codec, written);
        writer.Line(u"x");
        writer.End(LineEnd::CrLf);
        // The length is given because the bytes hold zeros, at which a plain literal would end.
        EXPECT_EQ(written, be ? std::string("\0x\0\r\0\n", 6) : std::string("x\0\r\0\n\0", 6));
    }
}

TEST(Lossless, LineEndsAndTheFinalCtrlZ) {
    // The text shows each line end as a line feed, and ends tells which one it was, with None for
    // a last line that had none.
    struct Case {
        const char* name;
        std::string bytes;
        std::u16string text;
        std::vector<LineEnd> ends;
    } cases[] = {
        {"empty", "", u"", {}},
        {"only Ctrl-Z", "\x1A", u"", {}},
        {"no final line end", "a\r\nb", u"a\nb\n", {LineEnd::CrLf, LineEnd::None}},
        {"mixed", "a\r\nb\nc\rd\r\n", u"a\nb\nc\nd\n",
         {LineEnd::CrLf, LineEnd::Lf, LineEnd::Cr, LineEnd::CrLf}},
        {"CR then LF alone", "\r\r\n\n", u"\n\n\n", {LineEnd::Cr, LineEnd::CrLf, LineEnd::Lf}},
        {"Ctrl-Z after a line end", "a\n\x1A", u"a\n", {LineEnd::Lf}},
        {"Ctrl-Z ends the last line", "a\x1A", u"a\n", {LineEnd::None}},
        {"only the last Ctrl-Z", "\x1A\x1A", u"\x1A\n", {LineEnd::None}},
        {"Ctrl-Z inside", "\x1A\r", u"\x1A\n", {LineEnd::Cr}},
    };
    for (const Case& c : cases) {
        // The cases are pure ASCII, so both codecs must give the same result.
        for (const TextCodec* codec : {&Sjis(), &Utf8()}) {
            const EditText text = DecodeEditText(c.bytes, *codec);
            EXPECT_EQ(text.text, c.text) << c.name;
            EXPECT_EQ(text.ends, c.ends) << c.name;
            EXPECT_EQ(EncodeEditText(text, *codec), AsRead(c.bytes)) << c.name;
        }
    }
}

TEST(Lossless, TheMostFrequentLineEnd) {
    // The argument is only a fallback: two LF outweigh one CRLF although CRLF is passed.
    EXPECT_EQ(DecodeEditText("a\nb\r\nc\n", Sjis()).MostFrequentEnd(LineEnd::CrLf), LineEnd::Lf);
    // With one of each, the CR that comes first in the text is the answer, not the argument.
    EXPECT_EQ(DecodeEditText("a\rb\n", Sjis()).MostFrequentEnd(LineEnd::CrLf), LineEnd::Cr);
    // A text without a line end has nothing to count, so the argument comes back.
    EXPECT_EQ(DecodeEditText("abc", Sjis()).MostFrequentEnd(LineEnd::Lf), LineEnd::Lf);
}

TEST(Lossless, CharactersTheDocumentCannotHoldHaveStandIns) {
    // The literal is split because b, c and d are hex digits and would be read as part of the
    // escape before them.
    const std::string bytes = "a\xC2\xA0" "b\xE2\x80\xA8" "c\xE2\x80\xA9" "d\xEF\xB7\x90\n";
    const EditText text = DecodeEditText(bytes, Utf8());
    // U+00A0 stays itself, while U+2028, U+2029 and U+FDD0 become U+DD00 plus their low byte,
    // which keeps them apart from the byte escapes at U+DC80 to U+DCFF.
    EXPECT_EQ(text.text, u"a\x00A0" u"b\xDD28" u"c\xDD29" u"d\xDDD0\n");
    EXPECT_EQ(EncodeEditText(text, Utf8()), bytes);
    // Shift-JIS has none of them: each counts once.
    EXPECT_EQ(CountUnwritable(text.text, Sjis()), 4u);
}

TEST(Lossless, PiecesGiveWhatTheWholeGives) {
    // The samples put characters of several bytes, lone lead bytes, CRLF and a bare CR where a cut
    // can split them. The UTF-16 one ends in half a unit.
    const std::string bytes = ToCp932("日本語\r\n") + "\x81\r\n\x87\x90\x82\r\xE9";
    const std::string utf8 = "日本\xF0\x9F\x98\x80\r\n\xE6\x97\r";
    const std::string euc = "\xC6\xFC\x8E\xB1\x8F\xB0\xA1\r\n\xAD\xE2\xA1\xEE\r\xA4";
    const std::string utf16 =
        std::string("\xE5\x65\x3D\xD8\x00\xDE\r\0\n\0\x0A\x4E\r\0\x3D\xD8x", 17);
    for (const auto& [all, codec] :
         {std::pair{bytes, &Sjis()}, std::pair{utf8, &Utf8()},
          std::pair{euc, &CodecFor(Encoding::EucJp)},
          std::pair{utf16, &CodecFor(Encoding::Utf16Le)}}) {
        const EditText whole = DecodeEditText(all, *codec);
        for (size_t cut = 0; cut <= all.size(); ++cut) {
            // Tries each pair of cuts, equal ones included, so empty pieces are fed as well.
            for (size_t cut2 = cut; cut2 <= all.size(); ++cut2) {
                EditText pieces;
                EditTextReader reader(*codec, pieces);
                std::string rest;
                for (std::string_view piece : {std::string_view(all).substr(0, cut),
                                               std::string_view(all).substr(cut, cut2 - cut)}) {
                    rest += piece;
                    // Feed returns how many bytes at the end it left unread, and only those stay
                    // in front of the next piece. If it is given five bytes and returns 1, four
                    // are erased. Dropping them all would lose a character or a CRLF split by the
                    // cut.
                    rest.erase(0, rest.size() - reader.Feed(rest));
                }
                rest += all.substr(cut2);
                // The flag says that nothing follows, so a waiting CR or half a character must be
                // settled now.
                reader.Feed(rest, true);
                reader.Finish();
                EXPECT_EQ(pieces.text, whole.text) << cut << " " << cut2;
                EXPECT_EQ(pieces.ends, whole.ends) << cut << " " << cut2;
                // Kept codes are compared by number only, not by place or value.
                ASSERT_EQ(pieces.kept.size(), whole.kept.size()) << cut << " " << cut2;
            }
        }
    }
}

TEST(Lossless, WritingCountsEachCharacterItCannotWriteOnce) {
    // The counts are in characters, not units: a surrogate pair that cannot be written adds one
    // and puts a single 81 AC in its place.
    struct Case {
        const char* name;
        std::u16string text;
        size_t sjis, utf8;
        std::string sjisBytes;
    } cases[] = {
        {"escapes are bytes", u"\xDC80\xDCFF", 0, 0, "\x80\xFF"},
        {"a character outside the BMP", u"a\xD83D\xDE00", 1, 0, "a\x81\xAC"},
        {"a pair with an escape's low half", u"\xD83C\xDCA0", 1, 0, "\x81\xAC"},
        {"e acute", u"\x00E9", 1, 0, "\x81\xAC"},
        {"a lone high surrogate", u"\xD800x", 1, 1, "\x81\xACx"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CountUnwritable(c.text, Sjis()), c.sjis) << c.name;
        EXPECT_EQ(CountUnwritable(c.text, Utf8()), c.utf8) << c.name;
        std::string out;
        EditTextWriter writer(Sjis(), out);
        writer.Line(c.text);
        // The writer's own count must agree with CountUnwritable, which looks at the text without
        // writing it.
        EXPECT_EQ(writer.unwritable(), c.sjis) << c.name;
        EXPECT_EQ(Hex(out), Hex(c.sjisBytes)) << c.name;
    }
}

TEST(Lossless, AKeptCodeIsWrittenOnlyWhereItsCharacterStillStands) {
    const EditText text = DecodeEditText("\x87\x90x", Sjis());  // ≒ in the NEC row
    ASSERT_EQ(text.kept.size(), 1u);
    // The kept code belongs to the first place in the line. With the character still there, 87 90
    // is written; moved one to the right, it gets the encoder's 81 E0; with another character in
    // its place, the entry is ignored.
    for (const auto& [line, bytes] :
         {std::pair{std::u16string(u"\x2252x"), std::string("\x87\x90x")},
          std::pair{std::u16string(u"y\x2252"), std::string("y\x81\xE0")},
          std::pair{std::u16string(u"zx"), std::string("zx")}}) {
        std::string out;
        EditTextWriter(Sjis(), out).Line(line, text.kept);
        EXPECT_EQ(Hex(out), Hex(bytes));
    }
}

TEST(Lossless, LinesAreMatchedInOrder) {
    // Each number stands for a line's content. The result holds, for each present line, the index
    // of the line it was read as, or -1.
    struct Case {
        const char* name;
        std::vector<uint32_t> read, now;
        std::vector<int32_t> match;
    } cases[] = {
        {"same", {1, 2, 3}, {1, 2, 3}, {0, 1, 2}},
        {"one changed", {1, 2, 3}, {1, 9, 3}, {0, -1, 2}},
        {"one inserted", {1, 2, 3}, {1, 9, 2, 3}, {0, -1, 1, 2}},
        {"one removed", {1, 2, 3}, {1, 3}, {0, 2}},
        {"moved apart", {1, 2, 3, 4}, {2, 9, 1, 4}, {1, -1, -1, 3}},
        {"empty now", {1, 2}, {}, {}},
        {"all new", {}, {5, 6}, {-1, -1}},
        {"repeated lines", {7, 7, 8}, {7, 0, 7, 8}, {0, -1, 1, 2}},
    };
    // Indices only rise, and a read line is used once. In "moved apart", 2 takes index 1, so the
    // later 1 cannot go back to index 0 and gets -1, while 4 still finds index 3.
    for (const Case& c : cases) EXPECT_EQ(MatchLines(c.read, c.now), c.match) << c.name;
}

TEST(Lossless, LineEndsOfChangedAndNewLines) {
    using E = LineEnd;
    // A line with -1 counts as changed if a read line was left out at that spot, and as new if
    // not.
    struct Case {
        const char* name;
        std::vector<int32_t> match;
        std::vector<E> ends;
        std::vector<E> out;
    } cases[] = {
        {"as read", {0, 1, 2}, {E::Lf, E::Cr, E::None}, {E::Lf, E::Cr, E::CrLf}},
        {"changed takes the one before", {0, -1, 2}, {E::Lf, E::Cr, E::CrLf},
         {E::Lf, E::Lf, E::CrLf}},
        {"changed first takes the one after", {-1, 1}, {E::Cr, E::Lf}, {E::Lf, E::Lf}},
        {"new lines take the common one", {0, -1, 1}, {E::Lf, E::Lf}, {E::Lf, E::CrLf, E::Lf}},
        {"changed then new", {0, -1, -1, 2}, {E::Lf, E::Cr, E::Lf},
         {E::Lf, E::Lf, E::CrLf, E::Lf}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EndsOfLines(c.match, c.ends, E::CrLf), c.out) << c.name;
}

TEST(Lossless, TheCoresTextKeepsItsEscapes) {
    // ≒, an escaped 0x80, a lone lead byte and a paragraph separator, as the hit list reads them.
    const std::string utf8 = DecodeCp932("\x81\xE0\x80\r\n\x82") + "\xE2\x80\xA9";
    // Unlike DecodeEditText, this leaves CR and LF as two units and adds no final line feed.
    EXPECT_EQ(EditorTextOf(utf8), u"\x2252\xDC80\r\n\xDC82\xDD29");
    // ED B2 begins the three-byte form of U+DC80 to U+DCBF. Without its third byte it is no
    // escape, so each byte becomes one of its own.
    EXPECT_EQ(EditorTextOf("\xED\xB2"), u"\xDCED\xDCB2");  // cut: bytes that are no UTF-8
}

// EUC-JP at the edges: the same characters as CP932, lossless decoding, character starts, and
// the evidence that tells EUC-JP text from CP932 text.
#include "core/text/eucjp.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/text/cp932.h"

namespace mirn::test {
namespace {

// Each kernel the blocks may be read with (one the processor lacks falls back to the next).
constexpr EucJpBlocks kBlocks[] = {EucJpBlocks::Widest, EucJpBlocks::Avx2, EucJpBlocks::Sse2};

TEST(EucJp, MapsAsCodePage932) {
    EXPECT_EQ(DecodeEucJp("\xA1\xC1"), "～");  // U+FF5E, as 81 60 in CP932
    // One character of each length: あ and 亜 in two bytes, ｱ as 8E and one byte, 丂 as 8F and two
    // bytes, then z alone.
    EXPECT_EQ(DecodeEucJp("\xA4\xA2\xB0\xA1\x8E\xB1\x8F\xB0\xA1z"), "あ亜ｱ丂z");
    EXPECT_EQ(DecodeEucJp("\xAD\xA1"), "①");  // NEC row 13
    EXPECT_EQ(DecodeEucJp("\xF5\xA1"), DecodeCp932("\xF0\x40"));  // the user-defined area
    EXPECT_EQ(DecodeEucJp("\\~"), "\\~");
    EXPECT_EQ(EncodeEucJp("～あ①ｱ").bytes, "\xA1\xC1\xA4\xA2\xAD\xA1\x8E\xB1");
}

TEST(EucJp, EveryCodePage932CharacterHasTheSameMeaning) {
    size_t checked = 0;
    auto check = [&](std::string cp932) {
        const std::string text = DecodeCp932(cp932);
        // ED B2 and ED B3 begin the escapes of bytes that do not decode, so a code with one in its
        // text is passed over. No real character gives these bytes: after ED, valid UTF-8 goes up
        // to 9F.
        if (text.find("\xED\xB2") != std::string::npos || text.find("\xED\xB3") != std::string::npos)
            return;  // no character
        const Encoded e = EncodeEucJp(text);
        ASSERT_EQ(e.unmappable, 0u) << text;
        ASSERT_EQ(DecodeEucJp(e.bytes), text);
        ++checked;
    };
    for (unsigned b = 0xA1; b <= 0xDF; ++b) check(std::string(1, char(b)));
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
        if (lead > 0x9F && lead < 0xE0) continue;
        for (unsigned t = 0x40; t <= 0xFC; ++t) check({char(lead), char(t)});
    }
    // Codes without a character are skipped in silence, so this count is what shows that the loops
    // have checked anything. A failed ASSERT in the lambda leaves just that call, and its code is
    // then missing here too.
    EXPECT_EQ(checked, 9667u);
}

TEST(EucJp, BytesOfNoCharacterSurviveARoundTrip) {
    struct Case {
        const char* name;
        std::string bytes;
        // The bytes that decode to no character, one escape for each. For A4 before z that is 1,
        // as z stays itself; for A9 A1 before A4 A2 it is 2, as the second pair is あ.
        size_t escapes;
    };
    const Case cases[] = {
        {"C1 range, which glibc would read as controls", "\x80\x85\x8D\x90\x9F\xA0", 6},
        {"FF", "a\xFF", 1},
        {"lone lead at the end", "a\xA4", 1},
        {"lead before ASCII", "\xA4z", 1},
        {"8E before a byte past DF", "\x8E\xE0z", 2},
        {"8F cut by the end", "\x8F\xB0", 2},
        {"unmapped pair", "\xA9\xA1\xA4\xA2", 2},
        {"unmapped three bytes", "\x8F\xA1\xA1", 3},
    };
    for (const auto& c : cases) {
        const std::string text = DecodeEucJp(c.bytes);
        size_t escapes = 0;
        for (size_t i = 0; i + 1 < text.size(); ++i)
            escapes += text[i] == '\xED' && (text[i + 1] == '\xB2' || text[i + 1] == '\xB3');
        EXPECT_EQ(escapes, c.escapes) << c.name;
        const Encoded back = EncodeEucJp(text);
        EXPECT_EQ(back.bytes, c.bytes) << c.name;
        EXPECT_EQ(back.unmappable, 0u) << c.name;
    }
}

TEST(EucJp, CharactersItLacksBecomeTheReplacement) {
    const Encoded e = EncodeEucJp("a😀b");
    // The four UTF-8 bytes of 😀 give one replacement and a count of 1. The literal is split
    // because b would be read as a further hex digit after AE.
    EXPECT_EQ(e.bytes, "a\xA2\xAE" "b");
    EXPECT_EQ(e.unmappable, 1u);
    EXPECT_EQ(EncodeEucJp("\xC2\x85").unmappable, 1u);  // a C1 control is no EUC-JP
}

// "k" stands for 8E, "t" for 8F, "h" for A4 (a byte A1-FE), "H" for B0; the rest as is.
std::string Euc(std::string_view readable) {
    // The letters k, t, h and H are replaced wherever they stand, so a case has to use another
    // letter, such as a, for an ASCII character.
    std::string out;
    for (char c : readable)
        out += c == 'k' ? '\x8E' : c == 't' ? '\x8F' : c == 'h' ? '\xA4' : c == 'H' ? '\xB0' : c;
    return out;
}

TEST(EucJp, CharacterStarts) {
    struct Case {
        const char* text;
        size_t at;
        bool start;
    };
    const Case cases[] = {
        {"hhhh", 0, true},  {"hhhh", 1, false}, {"hhhh", 2, true},   {"ahhh", 1, true},
        {"ahhh", 2, false}, {"khhh", 1, false}, {"khhh", 2, true},   {"khhh", 3, false},
        {"thhh", 1, false}, {"thhh", 2, false}, {"thhh", 3, true},   {"thhhhh", 5, true},
        {"thhhhh", 4, false}, {"aHa", 1, true}, {"hhkh", 2, true},   {"hhkh", 3, false},
        {"k\xE0hh", 1, true}, {"k\xE0hh", 2, false}, {"\xA0hh", 1, true}, {"\xFFhh", 2, false},
        // A lone 8F before one byte A1-FE is a character of its own, and so is that byte.
        {"th", 1, true},    {"th\x7F", 1, true}, {"thz", 1, true},   {"thzhh", 3, true},
        {"thh", 1, false},  {"thh", 2, false},
    };
    for (const auto& c : cases) {
        const std::string b = Euc(c.text);
        EXPECT_EQ(IsEucJpCharStart(reinterpret_cast<const unsigned char*>(b.data()), 0, c.at,
                                   b.size()),
                  c.start)
            << c.text << " at " << c.at;
    }
}

TEST(EucJpEvidence, TellsEucJpFromCp932) {
    struct Case {
        const char* name;
        std::string bytes;
        bool valid;
        bool eucJp;
    };
    // A half-width run in CP932 reads as EUC-JP pairs when its length is even: ｺｰﾋｰ, ｶﾞ and ｽｷ
    // have 4, 2 and 2 bytes and stay valid, while ｶﾞｽ has 3 and leaves one over. A tie and plain
    // ASCII do not prefer EUC-JP.
    const Case cases[] = {
        {"EUC-JP sentence", EncodeEucJp("ある日の暮方の事である。").bytes, true, true},
        {"EUC-JP kanji that read as half-width katakana too: a tie", EncodeEucJp("河童").bytes,
         true, false},
        {"EUC-JP half-width katakana", EncodeEucJp("ｶﾀｶﾅ ｺｰﾄﾞ").bytes, true, true},
        {"CP932 sentence", ToCp932("ある日の暮方の事である。"), false, false},
        {"CP932 half-width katakana", ToCp932("ｺｰﾋｰ ｶﾞ ｽｷ"), true, false},
        {"CP932 odd half-width run", ToCp932("ｶﾀｶﾅ ｶﾞｽ"), false, false},
        {"ASCII", "abc\r\n", true, false},
        {"unmapped EUC-JP pair", "\xA9\xA1", false, false},
        {"cut by the end", EncodeEucJp("あい").bytes.substr(0, 3), false, false},
    };
    for (const auto& c : cases) {
        // Pieces of 1 byte split each multibyte character, so the state must last from one Feed to
        // the next; 1000 gives each case in a single call.
        for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{1000}}) {
            EucJpEvidence e;
            for (size_t i = 0; i < c.bytes.size(); i += piece)
                e.Feed(std::string_view(c.bytes).substr(i, piece));
            // Finish ends the text: あい cut to three bytes is invalid because a lead is still
            // waiting for its second byte here.
            e.Finish();
            EXPECT_EQ(e.valid(), c.valid) << c.name << ", pieces of " << piece;
            EXPECT_EQ(e.PrefersEucJp(), c.eucJp) << c.name << ", pieces of " << piece;
        }
    }
}

// Fed whole, long runs go through the block reading (of the widest vectors, AVX2, SSE2); fed a
// byte at a time, through the steps. All must say the same of any bytes.
TEST(EucJpEvidence, BlocksAndStepsAgree) {
    const std::vector<std::string> parts = {
        "a", "\r\n", " ", "\x40", "\x7E", "\x7F",
        EncodeEucJp("あ").bytes, EncodeEucJp("ア").bytes, EncodeEucJp("羅").bytes,
        EncodeEucJp("、").bytes, EncodeEucJp("ｶ").bytes, EncodeEucJp("①").bytes,
        "\xB0\xA1", "\xCF\xD3", "\xF3\xFE", "\xE0\xE0", "\xFC", "\xFD", "\xFE", "\xDF",
        "\xA6", "\x8F\xA2\xAF", "\x80", "\xA0", "\xFF", "\xA9\xA1", "\x81\x40", "\x82\xA0",
    };
    std::mt19937 rng(7);
    for (int round = 0; round < 3000; ++round) {
        // Mostly well-formed EUC-JP, sometimes a stray byte of either reading.
        // Some texts run over several blocks, so that pairs cross from one block into the next.
        std::string text;
        const size_t length = rng() % (round % 5 == 0 ? 900 : 300);
        const size_t usual = round % 3 == 0 ? parts.size() : 12;
        while (text.size() < length) text += parts[rng() % usual];
        EucJpEvidence steps;
        for (char c : text) steps.Feed(std::string_view(&c, 1));
        steps.Finish();
        // Fed whole, and in two pieces cut anywhere (inside a character too).
        const size_t cut = text.empty() ? 0 : rng() % text.size();
        for (EucJpBlocks blocks : kBlocks) {
            for (bool twoPieces : {false, true}) {
                EucJpEvidence whole(blocks);
                if (twoPieces) {
                    whole.Feed(std::string_view(text).substr(0, cut));
                    whole.Feed(std::string_view(text).substr(cut));
                } else {
                    whole.Feed(text);
                }
                whole.Finish();
                const std::string at = std::to_string(round) + ", blocks " +
                                       std::to_string(static_cast<int>(blocks)) +
                                       (twoPieces ? ", cut at " + std::to_string(cut) : "");
                ASSERT_EQ(whole.valid(), steps.valid()) << at;
                if (!whole.valid()) continue;
                ASSERT_EQ(whole.nonAscii, steps.nonAscii) << at;
                ASSERT_EQ(whole.eucCommon, steps.eucCommon) << at;
                ASSERT_EQ(whole.cp932Common, steps.cp932Common) << at;
                ASSERT_EQ(whole.kana, steps.kana) << at;
            }
        }
    }
}

// A CP932 lead byte that ends a block (here the second byte of an EUC-JP pair) takes the
// first byte of the next block when that is a trail byte: the blocks must leave it uncounted
// there, as the steps do, for each kind of byte that can follow.
TEST(EucJpEvidence, ALeadEndingABlockTakesTheNextAsTheStepsDo) {
    const std::vector<std::string> nexts = {"\n", "?", "@", "~", "\x7F", "\xA1\xA1", "\xA6\xA6",
                                            "\xDF\xA1", "\xFD\xA1", "\x8E\xA6", "\xB0\xE0"};
    // After a three-byte code the two readings go on apart, each through blocks of its own.
    for (const std::string start : {"aaa", "\x8F\xA2\xAF"}) {
        for (const std::string& next : nexts) {
            for (size_t end : {size_t{63}, size_t{64}, size_t{127}, size_t{128}}) {
                std::string text = start + std::string(end - 4, 'a');
                text += "\xB0\xE0" + next;  // E0 at byte `end`
                for (int k = 0; k < 40; ++k) text += "\x8E\xA6\xA4\xA2";
                text += std::string(80, 'a');
                EucJpEvidence steps;
                for (char c : text) steps.Feed(std::string_view(&c, 1));
                ASSERT_TRUE(steps.Finish());
                for (EucJpBlocks blocks : kBlocks) {
                    EucJpEvidence whole(blocks);
                    whole.Feed(text);
                    ASSERT_TRUE(whole.Finish());
                    const std::string at = start + ", E0 at " + std::to_string(end) + ", " + next;
                    EXPECT_EQ(whole.cp932Common, steps.cp932Common) << at;
                    EXPECT_EQ(whole.eucCommon, steps.eucCommon) << at;
                }
            }
        }
    }
}

// A half-width katakana whose 8E ends a block: its second byte is the next block's first, and
// only the blocks' look past their end tells whether it counts as kana (A6-DF), as punctuation
// (A1-A5) or is no character (E0 on).
TEST(EucJpEvidence, AKanaPairAcrossABlockEndCountsAsTheStepsDo) {
    for (const char* second : {"\xA1", "\xA5", "\xA6", "\xDF", "\xE0"}) {
        for (size_t end : {size_t{63}, size_t{127}}) {
            std::string text = EncodeEucJp("あ").bytes + std::string(end - 2, 'a');
            text += std::string("\x8E") + second;  // 8E at byte `end`
            for (int k = 0; k < 40; ++k) text += "\xA4\xA2\x8E\xB6";
            text += std::string(80, 'a');
            EucJpEvidence steps;
            for (char c : text) steps.Feed(std::string_view(&c, 1));
            const bool valid = steps.Finish();
            for (EucJpBlocks blocks : kBlocks) {
                EucJpEvidence whole(blocks);
                whole.Feed(text);
                const std::string at = std::to_string(static_cast<unsigned char>(*second)) +
                                       " at " + std::to_string(end + 1) + ", blocks " +
                                       std::to_string(static_cast<int>(blocks));
                ASSERT_EQ(whole.Finish(), valid) << at;
                if (!valid) continue;
                EXPECT_EQ(whole.kana, steps.kana) << at;
                EXPECT_EQ(whole.eucCommon, steps.eucCommon) << at;
                EXPECT_EQ(whole.cp932Common, steps.cp932Common) << at;
                EXPECT_EQ(whole.nonAscii, steps.nonAscii) << at;
            }
        }
    }
}

// The block reading checks some rows by their last character instead of looking codes up:
// every code, repeated over blocks (its pairs across their ends where it starts at an odd byte)
// and followed by ASCII the blocks take too, is valid alike through blocks and through steps;
// so is a first byte before any byte of no second (8E, a control, FF).
TEST(EucJpEvidence, EveryCodeIsJudgedAlikeByBlocksAndSteps) {
    for (unsigned lead = 0xA1; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0x80; trail <= 0xFF; ++trail) {
            for (size_t before : {size_t{0}, size_t{1}, size_t{63}}) {
                std::string text(before, 'a');
                for (int k = 0; k < 100; ++k)
                    text += {static_cast<char>(lead), static_cast<char>(trail)};
                text += std::string(80, 'a');  // no pair of it left to the steps after the blocks
                EucJpEvidence steps;
                for (char c : text) steps.Feed(std::string_view(&c, 1));
                const bool valid = steps.Finish();
                for (EucJpBlocks blocks : kBlocks) {
                    EucJpEvidence whole(blocks);
                    whole.Feed(text);
                    ASSERT_EQ(whole.Finish(), valid)
                        << std::hex << lead << ' ' << trail << " after " << std::dec << before
                        << ", blocks " << static_cast<int>(blocks);
                }
            }
        }
    }
}

TEST(EucJpEvidence, PiecesAfterALineEndAddUp) {
    // The cut falls after a line feed, so no character is split and each piece can be finished by
    // itself. Append then adds the counts of the second piece to those of the first.
    const std::string a = EncodeEucJp("羅生門\n").bytes, b = EncodeEucJp("ｲﾏﾆｸ").bytes;
    EucJpEvidence whole, first, second;
    whole.Feed(a + b);
    whole.Finish();
    first.Feed(a);
    first.Finish();
    second.Feed(b);
    second.Finish();
    first.Append(second);
    EXPECT_EQ(first.nonAscii, whole.nonAscii);
    EXPECT_EQ(first.eucCommon, whole.eucCommon);
    EXPECT_EQ(first.cp932Common, whole.cp932Common);
}

}  // namespace
}  // namespace mirn::test

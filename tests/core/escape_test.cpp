// The two rules every decoder and encoder shares: the escape of a byte that does not decode, and
// the strict reading of one UTF-8 sequence.
#include <gtest/gtest.h>

#include <string>

#include "core/text/cp932.h"
#include "core/text/encoding.h"
#include "core/text/escape.h"
#include "core/text/utf8.h"

namespace mirn {
namespace {

TEST(Escape, EveryByteFromEightyUpComesBack) {
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        std::string text = "a";
        AppendEscape(text, static_cast<unsigned char>(byte));
        ASSERT_EQ(text.size(), 1 + kEscapeSize);
        EXPECT_EQ(EscapedByteAt(std::string_view(text).substr(1)), byte);
        EXPECT_EQ(CountEscapes(text), 1u);
        EXPECT_EQ(EncodeCp932(text).bytes, "a" + std::string(1, char(byte)));
        EXPECT_EQ(EncodeText(text, Encoding::Utf8).bytes, "a" + std::string(1, char(byte)));
    }
}

TEST(Escape, NearMissesAreNoEscape) {
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"cut by the end", "\xED\xB2"},
        {"no continuation last", "\xED\xB2" "A"},
        {"a surrogate outside the escapes", "\xED\xB4\x80"},
        {"the last character before the surrogates", "\xED\x9F\xBF"},
        {"another lead", "\xEE\xB2\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EscapedByteAt(c.text), -1);
        EXPECT_EQ(CountEscapes(c.text), 0u);
        // UTF-8 text is written back as it stands when it holds no escape.
        EXPECT_EQ(EncodeText(c.text, Encoding::Utf8).bytes, c.text);
    }
}

TEST(Utf8Sequence, StrictLengths) {
    // `surrogates`: the length when the three bytes of a surrogate count as a sequence.
    const struct {
        const char* name;
        std::string bytes;
        size_t length;
        size_t surrogates;
    } cases[] = {
        {"ASCII", "A", 1, 1},
        {"two bytes", "\xC3\xA9", 2, 2},
        {"three bytes", "\xE6\x97\xA5", 3, 3},
        {"four bytes", "\xF0\x9F\x98\x80", 4, 4},
        {"the last code point", "\xF4\x8F\xBF\xBF", 4, 4},
        {"reject: a continuation", "\x80", 0, 0},
        {"reject: overlong two", "\xC0\x80", 0, 0},
        {"reject: overlong three", "\xE0\x9F\xBF", 0, 0},
        {"reject: overlong four", "\xF0\x8F\xBF\xBF", 0, 0},
        {"reject: a surrogate", "\xED\xA0\x80", 0, 3},
        {"reject: an escape", "\xED\xB2\x80", 0, 3},
        {"reject: past U+10FFFF", "\xF4\x90\x80\x80", 0, 0},
        {"reject: lead F5", "\xF5\x80\x80\x80", 0, 0},
        {"reject: cut by the end", "\xE6\x97", 0, 0},
        {"reject: no continuation", "\xE6\x97" "A", 0, 0},
        {"reject: a surrogate cut by the end", "\xED\xA0", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto* b = reinterpret_cast<const unsigned char*>(c.bytes.data());
        EXPECT_EQ(Utf8SequenceAt(b, c.bytes.size()), c.length);
        EXPECT_EQ(IsValidUtf8(c.bytes), c.length == c.bytes.size());
        const size_t n = Utf8SequenceAt(b, c.bytes.size(), true);
        EXPECT_EQ(n, c.surrogates);
        if (n == 0) continue;
        // What is read as one code point is written back as the same bytes.
        std::string again;
        AppendUtf8(again, Utf8CodePoint(b, n));
        EXPECT_EQ(again, c.bytes.substr(0, n));
    }
}

TEST(Utf8Sequence, SurrogatesShowAsReplacementsOfTheSameLength) {
    std::string text = "a\xED\xB2\x80" "b\xED\xA0\x80\xE6\x97\xA5\xED\x9F\xBF";
    ReplaceSurrogates(text);
    EXPECT_EQ(text, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xE6\x97\xA5\xED\x9F\xBF");
}

TEST(Utf8Sequence, EachByteOfNoSequenceIsOneReplacementInCp932) {
    // An overlong form and a lone surrogate are no characters: each byte is replaced on its own.
    const Encoded e = EncodeCp932("a\xC0\x80" "b\xED\xA0\x80");
    EXPECT_EQ(e.bytes, "a\x81\xAC\x81\xAC" "b\x81\xAC\x81\xAC\x81\xAC");
    EXPECT_EQ(e.unmappable, 5u);
}

}  // namespace
}  // namespace mirn

// CP932 at the edges: decoding, encoding and the lossless escape of bytes that do not decode.
#include <gtest/gtest.h>

#include "core/text/cp932.h"

using mirn::DecodeCp932;
using mirn::EncodeCp932;

TEST(Cp932, DecodesAndEncodesKeysOfTheSettingsFile) {
    EXPECT_EQ(DecodeCp932("\x8D\x82\x82\xB3\x31\x3D"), "高さ1=");
    EXPECT_EQ(EncodeCp932("ｴﾃﾞｨﾀ=").bytes, "\xB4\xC3\xDE\xA8\xC0\x3D");
    // 5C and 7E are the backslash and the tilde here, not the yen sign and the overline.
    EXPECT_EQ(DecodeCp932("\x5C\x7E"), "\\~");
}

TEST(Cp932, BytesThatDoNotDecodeSurviveARoundTrip) {
    // Bytes that start no character, a lead byte cut off by the end, and a lead byte before 20,
    // which is no trail byte.
    for (std::string raw : {std::string("\x80"), std::string("a\xA0z"), std::string("\xFF\xFD"),
                            std::string("x\x81"), std::string("\x81\x20")}) {
        std::string text = DecodeCp932(raw);
        auto back = EncodeCp932(text);
        EXPECT_EQ(back.bytes, raw);
        EXPECT_EQ(back.unmappable, 0u);
    }
}

TEST(Cp932, UnmappableCharactersBecomeTheReplacementAndAreCounted) {
    auto e = EncodeCp932("a😀b");
    // The literal is split because b would be read as one more hex digit.
    EXPECT_EQ(e.bytes, "a\x81\xAC" "b");
    EXPECT_EQ(e.unmappable, 1u);
}

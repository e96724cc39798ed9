// The code page 932 tables against glibc's converter itself, code by code both ways, and the
// codecs over them against the converter run as a stream, as the program ran it before the
// tables: no byte the program reads or writes may change.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <random>
#include <string>
#include <string_view>

#include "core/text/cp932.h"
#include "core/text/escape.h"
#include "core/text/utf16.h"
#include "core/text/utf8.h"

namespace mirn {
namespace {

// The converter as a stream: converts what it can, false at the offending input.
class Stream {
public:
    Stream(const char* to, const char* from) : cd_(OpenConverter(to, from)) {}
    ~Stream() { iconv_close(cd_); }
    bool Run(std::string_view& in, std::string& out) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char buf[4096];
        while (!in.empty()) {
            char* src = const_cast<char*>(in.data());
            size_t srcLeft = in.size();
            char* dst = buf;
            size_t dstLeft = sizeof buf;
            const size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
            const int err = errno;
            out.append(buf, static_cast<size_t>(dst - buf));
            in.remove_prefix(in.size() - srcLeft);
            if (r != static_cast<size_t>(-1) || err == E2BIG) continue;
            return false;
        }
        return true;
    }

private:
    iconv_t cd_;
};

Stream& Decoder() {
    static Stream s("UTF-8", "CP932");
    return s;
}
Stream& Encoder() {
    static Stream s("CP932", "UTF-8");
    return s;
}

bool ChangesWhenReencoded(std::string_view pair) {
    std::string_view in = pair;
    std::string text;
    if (!Decoder().Run(in, text) || text.empty()) return false;
    std::string_view t = text;
    std::string back;
    return !Encoder().Run(t, back) || back != pair;
}

// The decoder as it was: the stream, with the escapes and the rule after an escaped lead byte.
std::string StreamDecode(std::string_view bytes) {
    std::string out;
    while (!Decoder().Run(bytes, out)) {
        const auto b = static_cast<unsigned char>(bytes[0]);
        if (b < 0x80)
            out += static_cast<char>(b);
        else
            AppendEscape(out, b);
        bytes.remove_prefix(1);
        if (IsLeadByte(b) && bytes.size() >= 2 && ChangesWhenReencoded(bytes.substr(0, 2))) {
            AppendEscape(out, static_cast<unsigned char>(bytes[0]));
            const auto trail = static_cast<unsigned char>(bytes[1]);
            if (trail < 0x80)
                out += static_cast<char>(trail);
            else
                AppendEscape(out, trail);
            bytes.remove_prefix(2);
        }
    }
    return out;
}

Encoded StreamEncode(std::string_view utf8) {
    Encoded result;
    while (!Encoder().Run(utf8, result.bytes)) {
        const int escaped = EscapedByteAt(utf8);
        if (escaped >= 0) {
            result.bytes += static_cast<char>(escaped);
            utf8.remove_prefix(kEscapeSize);
            continue;
        }
        const size_t n = Utf8SequenceAt(utf8);
        result.bytes.append("\x81\xAC");
        ++result.unmappable;
        utf8.remove_prefix(n ? n : 1);
    }
    return result;
}

void ExpectDecodesAsTheStream(const std::string& bytes) {
    ASSERT_EQ(DecodeCp932(bytes), StreamDecode(bytes)) << testing::PrintToString(bytes);
}

void ExpectEncodesAsTheStream(const std::string& utf8) {
    const Encoded table = EncodeCp932(utf8), stream = StreamEncode(utf8);
    ASSERT_EQ(table.bytes, stream.bytes) << testing::PrintToString(utf8);
    ASSERT_EQ(table.unmappable, stream.unmappable) << testing::PrintToString(utf8);
}

TEST(Cp932Tables, EveryByteAndPairDecodesAsTheConverterDecodesIt) {
    for (unsigned b = 0; b < 256; ++b) {
        ExpectDecodesAsTheStream(std::string(1, char(b)) + "\x82\xA0");  // not all ASCII
        for (unsigned t = 0; t < 256; ++t) {
            const std::string pair{char(b), char(t)};
            ExpectDecodesAsTheStream(pair);
            ExpectDecodesAsTheStream(pair + "A");
        }
    }
    // After an escaped lead byte, every pair that could follow it.
    for (unsigned lead : {0x81u, 0x9Fu, 0xE0u, 0xFCu})
        for (unsigned b = 0x80; b < 256; ++b)
            for (unsigned t = 0x40; t < 256; t += 3)
                ExpectDecodesAsTheStream(std::string{char(lead), char(0x20)} +
                                         std::string{char(lead), char(b), char(t), 'x'});
}

TEST(Cp932Tables, EveryCodePointEncodesAsTheConverterEncodesIt) {
    for (char32_t cp = 1; cp <= 0x10FFFF; ++cp) {
        if (IsSurrogate(cp)) continue;
        std::string utf8 = "\xE3\x81\x82";  // not all ASCII
        AppendUtf8(utf8, cp);
        ExpectEncodesAsTheStream(utf8);
    }
    for (unsigned b = 0x80; b < 256; ++b) {
        std::string escaped = "a";
        AppendEscape(escaped, static_cast<unsigned char>(b));
        ExpectEncodesAsTheStream(escaped);
        ExpectEncodesAsTheStream(std::string("a") + char(b) + "b");  // no valid sequence
    }
}

TEST(Cp932Tables, RandomBytesAndTextAgreeWithTheConverter) {
    std::mt19937 random(932);
    const std::string bytes = "\x81\x82\x87\x88\x9F\xA0\xDF\xE0\xED\xEE\xFA\xFC\xFD\x80\x40\x5C"
                              "\x7E\x7F\x0D\x0A\xB1\xC8\xF0\x41";
    for (int round = 0; round < 20000; ++round) {
        std::string s;
        for (int i = 0, n = int(random() % 12) + 1; i < n; ++i)
            s += bytes[random() % bytes.size()];
        ExpectDecodesAsTheStream(s);
        ExpectEncodesAsTheStream(DecodeCp932(s));
        ExpectEncodesAsTheStream(s);  // the same bytes taken as UTF-8
    }
}

}  // namespace
}  // namespace mirn

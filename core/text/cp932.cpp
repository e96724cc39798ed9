// Code page 932 as glibc's "CP932" maps it (0x5C stays a backslash, NEC and IBM rows map),
// through the tables of cp932_tables.h; iconv is opened here only for the tests.
#include "core/text/cp932.h"

#include <fcntl.h>
#include <iconv.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "core/text/cp932_tables.h"
#include "core/text/descriptors.h"
#include "core/text/escape.h"
#include "core/text/utf8.h"

namespace mirn {
namespace {

bool IsAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// Whether the two bytes would come back in other bytes once decoded and encoded again: a
// character with two codes, written in the one the encoder does not give.
bool ChangesWhenReencoded(const Cp932Tables& t, unsigned char b0, unsigned char b1) {
    if (!IsLeadByte(b0)) return false;  // single bytes all come back as they were
    const unsigned c = b0 << 8 | b1;
    return IsTrailByte(b1) && t.pair[c] != 0 && t.Kept(c);
}

}  // namespace

iconv_t OpenConverter(const char* to, const char* from) {
    // Loading a converter opens files of the C library's.
    iconv_t cd = reinterpret_cast<iconv_t>(-1);
    RetryWhileOutOfDescriptors([&] {
        cd = iconv_open(to, from);
        if (cd != reinterpret_cast<iconv_t>(-1)) return 0;
        // The C library says EINVAL whatever kept the converter from loading: ask whether a
        // descriptor could be had at all.
        const int e = errno;
        const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (probe >= 0) {
            ::close(probe);
            errno = e;
        }
        return -1;
    });
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to +
                                 ": " + std::strerror(errno));
    return cd;
}

std::string DecodeCp932(std::string_view bytes) {
    if (IsAscii(bytes)) return std::string(bytes);
    const Cp932Tables& t = Cp932();
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    std::string out;
    out.reserve(n * 3 / 2);
    for (size_t i = 0; i < n;) {
        const unsigned char c = b[i];
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        const uint16_t s = t.single[c];
        if (s != Cp932Tables::kLead) {
            if (s == Cp932Tables::kOdd)
                AppendEscape(out, c);
            else
                AppendUtf8(out, s);
            ++i;
            continue;
        }
        if (i + 1 < n && IsTrailByte(b[i + 1]) && t.pair[c << 8 | b[i + 1]] != 0) {
            AppendUtf8(out, t.pair[c << 8 | b[i + 1]]);
            i += 2;
            continue;
        }
        AppendEscape(out, c);
        ++i;
        // A character with two codes is encoded back in the other code; right after an escaped
        // lead byte the new first byte could pair with it and change the text
        // (81 FA 4A: 81 FA is no character, FA 4A would come back as 87 54, and 81 87 is one).
        if (i + 2 <= n && ChangesWhenReencoded(t, b[i], b[i + 1])) {
            AppendEscape(out, b[i]);
            if (b[i + 1] < 0x80)
                out += static_cast<char>(b[i + 1]);
            else
                AppendEscape(out, b[i + 1]);
            i += 2;
        }
    }
    return out;
}

Encoded EncodeCp932(std::string_view utf8, std::string_view replacement) {
    Encoded result;
    if (IsAscii(utf8)) {
        result.bytes.assign(utf8);
        return result;
    }
    const Cp932Tables& t = Cp932();
    result.bytes.reserve(utf8.size());
    while (!utf8.empty()) {
        const auto c = static_cast<unsigned char>(utf8[0]);
        if (c < 0x80) {
            result.bytes += static_cast<char>(c);
            utf8.remove_prefix(1);
            continue;
        }
        // An escape gives back the byte it stands for; a character CP932 lacks, or a byte of
        // no valid sequence, becomes one replacement.
        const int escaped = EscapedByteAt(utf8);
        if (escaped >= 0) {
            result.bytes += static_cast<char>(escaped);
            utf8.remove_prefix(kEscapeSize);
            continue;
        }
        const size_t len = Utf8SequenceAt(utf8);
        const char32_t cp =
            len ? Utf8CodePoint(reinterpret_cast<const unsigned char*>(utf8.data()), len) : 0;
        const uint16_t code = cp >= 0x80 && cp <= 0xFFFF ? t.code[cp] : 0;
        if (cp >= 0xE0000 && cp <= 0xE007F) {
            // The converter writes the tag characters as nothing, and so has this ever done.
        } else if (code > 0xFF) {
            result.bytes += static_cast<char>(code >> 8);
            result.bytes += static_cast<char>(code & 0xFF);
        } else if (code != 0) {
            result.bytes += static_cast<char>(code);
        } else {
            result.bytes.append(replacement);
            ++result.unmappable;
        }
        utf8.remove_prefix(len ? len : 1);
    }
    return result;
}


}  // namespace mirn

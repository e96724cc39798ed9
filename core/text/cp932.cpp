// Code page 932 through glibc iconv ("CP932": 0x5C stays a backslash, NEC and IBM rows map).
#include "core/text/cp932.h"

#include <fcntl.h>
#include <iconv.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "core/text/descriptors.h"
#include "core/text/escape.h"
#include "core/text/thread_spare.h"
#include "core/text/utf8.h"

namespace mirn {
namespace {

class Converter {
public:
    Converter(const char* to, const char* from) : cd_(OpenConverter(to, from)) {}
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts as much as it can; returns false with `in` at the offending input on EILSEQ or
    // EINVAL. Output is appended to `out`.
    bool Run(std::string_view& in, std::string& out) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char buf[4096];
        while (!in.empty()) {
            char* src = const_cast<char*>(in.data());
            size_t srcLeft = in.size();
            char* dst = buf;
            size_t dstLeft = sizeof buf;
            size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
            int err = errno;
            out.append(buf, static_cast<size_t>(dst - buf));
            in.remove_prefix(in.size() - srcLeft);
            if (r != static_cast<size_t>(-1)) continue;
            if (err == E2BIG) continue;
            return false;
        }
        return true;
    }

private:
    iconv_t cd_;
};

// Plain pointers, see thread_spare.h.
thread_local Converter* decoder = nullptr;
thread_local Converter* encoder = nullptr;

Converter& Decoder() {
    if (!decoder) {
        KeepThreadSpares();
        decoder = new Converter("UTF-8", "CP932");
    }
    return *decoder;
}
Converter& Encoder() {
    if (!encoder) {
        KeepThreadSpares();
        encoder = new Converter("CP932", "UTF-8");
    }
    return *encoder;
}

bool IsAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// True for a double-byte character that an encoder writes in another code (NEC row 13 and
// NEC-selected IBM codes).
bool ChangesWhenReencoded(std::string_view pair) {
    std::string_view in = pair;
    std::string text;
    if (!Decoder().Run(in, text) || text.empty()) return false;
    std::string_view t = text;
    std::string back;
    return !Encoder().Run(t, back) || back != pair;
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
    std::string out;
    out.reserve(bytes.size() * 3 / 2);
    while (!Decoder().Run(bytes, out)) {
        unsigned char b = static_cast<unsigned char>(bytes[0]);
        if (b < 0x80)
            out += static_cast<char>(b);  // iconv refuses some control bytes; they are text
        else
            AppendEscape(out, b);
        bytes.remove_prefix(1);
        // A character with two codes is encoded back in the other code; right after an escaped
        // lead byte the new first byte could pair with it and change the text
        // (81 FA 4A: 81 FA is no character, FA 4A would come back as 87 54, and 81 87 is one).
        if (IsLeadByte(b) && bytes.size() >= 2 && ChangesWhenReencoded(bytes.substr(0, 2))) {
            AppendEscape(out, static_cast<unsigned char>(bytes[0]));
            auto trail = static_cast<unsigned char>(bytes[1]);
            if (trail < 0x80)
                out += static_cast<char>(trail);
            else
                AppendEscape(out, trail);
            bytes.remove_prefix(2);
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
    result.bytes.reserve(utf8.size());
    while (!Encoder().Run(utf8, result.bytes)) {
        // An escape gives back the byte it stands for; a character CP932 lacks, or a byte of
        // no valid sequence, becomes one replacement.
        const int escaped = EscapedByteAt(utf8);
        if (escaped >= 0) {
            result.bytes += static_cast<char>(escaped);
            utf8.remove_prefix(kEscapeSize);
            continue;
        }
        const size_t n = Utf8SequenceAt(utf8);
        result.bytes.append(replacement);
        ++result.unmappable;
        utf8.remove_prefix(n ? n : 1);
    }
    return result;
}

void ReleaseSpareConverters() {
    delete decoder;
    delete encoder;
    decoder = encoder = nullptr;
}

}  // namespace mirn

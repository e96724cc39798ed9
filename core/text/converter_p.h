// glibc's iconv as the program uses it: only to make the tables the codecs read (code page 932
// by cp932_tables_gen.cpp and EUC-JP by eucjp_tables_gen.cpp, both as the program is built).
#pragma once

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/text/cp932.h"

namespace mirn {

class Converter {
public:
    // Throws std::runtime_error when the converter cannot be had (see OpenConverter).
    Converter(const char* to, const char* from) : cd_(OpenConverter(to, from)) {}
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts as much of `in` as it can into `out` (appended); returns how many input bytes
    // were taken before the first one the converter refused (all of them when none).
    size_t ConvertUpTo(std::string_view in, std::string& out) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* src = const_cast<char*>(in.data());
        size_t left = in.size();
        char buf[1024];
        while (left > 0) {
            char* dst = buf;
            size_t room = sizeof buf;
            const size_t r = iconv(cd_, &src, &left, &dst, &room);
            out.append(buf, static_cast<size_t>(dst - buf));
            if (r == static_cast<size_t>(-1) && errno != E2BIG) break;
        }
        return in.size() - left;
    }

    // To UTF-32LE: exactly one code point from all of `in`.
    bool ToCodePoint(const unsigned char* in, size_t n, uint32_t& cp) {
        unsigned char out[8];
        size_t outLeft = sizeof out;
        if (!Run(in, n, out, outLeft) || outLeft != sizeof out - 4) return false;
        cp = uint32_t(out[0]) | uint32_t(out[1]) << 8 | uint32_t(out[2]) << 16 |
             uint32_t(out[3]) << 24;
        return true;
    }
    // From UTF-32LE: the bytes of `cp` (up to 4), or 0.
    size_t FromCodePoint(uint32_t cp, unsigned char* out) {
        const unsigned char in[4] = {static_cast<unsigned char>(cp),
                                     static_cast<unsigned char>(cp >> 8),
                                     static_cast<unsigned char>(cp >> 16), 0};
        size_t outLeft = 4;
        return Run(in, 4, out, outLeft) ? 4 - outLeft : 0;
    }

private:
    bool Run(const unsigned char* in, size_t n, unsigned char* out, size_t& outLeft) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* src = reinterpret_cast<char*>(const_cast<unsigned char*>(in));
        char* dst = reinterpret_cast<char*>(out);
        size_t srcLeft = n;
        return iconv(cd_, &src, &srcLeft, &dst, &outLeft) != static_cast<size_t>(-1) &&
               srcLeft == 0;
    }
    iconv_t cd_;
};

}  // namespace mirn

// The code page 932 tables, made from glibc's converter.
#include "core/text/cp932_tables.h"

#include <iconv.h>

#include <cstring>
#include <memory>

#include "core/text/cp932.h"
#include "core/text/utf16.h"

namespace mirn {
namespace {

// One code point at a time through iconv, as the tables are made.
class Iconv {
public:
    Iconv(const char* to, const char* from) : cd_(OpenConverter(to, from)) {}
    ~Iconv() { iconv_close(cd_); }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    // Exactly one code point from all of `in`.
    bool ToCodePoint(const unsigned char* in, size_t n, uint32_t& cp) {
        unsigned char out[8];
        size_t outLeft = sizeof out;
        if (!Run(in, n, out, outLeft) || outLeft != sizeof out - 4) return false;
        cp = uint32_t(out[0]) | uint32_t(out[1]) << 8 | uint32_t(out[2]) << 16 |
             uint32_t(out[3]) << 24;
        return true;
    }
    // The bytes of `cp` (up to 4), or 0.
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

std::unique_ptr<Cp932Tables> Made() {
    auto t = std::make_unique<Cp932Tables>();
    std::memset(t->pair, 0, sizeof t->pair);
    std::memset(t->code, 0, sizeof t->code);
    std::memset(t->kept, 0, sizeof t->kept);
    Iconv dec("UTF-32LE", "CP932"), enc("CP932", "UTF-32LE");
    for (unsigned b = 0; b < 256; ++b) {
        const unsigned char in = static_cast<unsigned char>(b);
        uint32_t cp = 0;
        if (b < 0x80)
            t->single[b] = uint16_t(b);  // iconv refuses some control bytes; they are text
        else if (IsLeadByte(in))
            t->single[b] = Cp932Tables::kLead;
        else
            t->single[b] = dec.ToCodePoint(&in, 1, cp) ? uint16_t(cp) : Cp932Tables::kOdd;
    }
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
        if (!IsLeadByte(static_cast<unsigned char>(lead))) continue;
        for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
            const unsigned char in[2] = {static_cast<unsigned char>(lead),
                                         static_cast<unsigned char>(trail)};
            uint32_t cp = 0;
            if (IsTrailByte(in[1]) && dec.ToCodePoint(in, 2, cp) && cp >= 0x80 && cp <= 0xFFFF)
                t->pair[lead << 8 | trail] = uint16_t(cp);
        }
    }
    for (uint32_t cp = 0x80; cp <= 0xFFFF; ++cp) {
        if (IsSurrogate(cp)) continue;
        unsigned char out[4];
        const size_t n = enc.FromCodePoint(cp, out);
        if (n == 1) t->code[cp] = out[0];
        if (n == 2) t->code[cp] = uint16_t(out[0] << 8 | out[1]);
    }
    for (unsigned c = 0; c < 65536; ++c)
        if (t->pair[c] && t->code[t->pair[c]] != c) t->kept[c >> 6] |= uint64_t{1} << (c & 63);
    return t;
}

}  // namespace

const Cp932Tables& Cp932() {
    static const std::unique_ptr<Cp932Tables> tables = Made();
    return *tables;
}

}  // namespace mirn

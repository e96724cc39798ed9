// CP932 at the edges: decoding then encoding gives back the bytes (a character with two codes
// comes back in the code every CP932 encoder writes), and encoding any input never fails.
#include <array>
#include <string>

#include "core/text/cp932.h"
#include "tests/fuzz/reference.h"

namespace {

struct Pairs {
    std::array<bool, 65536> valid{};      // a lead and trail byte that decode as one character
    std::array<uint16_t, 65536> canonical{};  // its code as an encoder writes it
    int duplicates = 0;
};

bool HasEscape(const std::string& utf8) {
    // Escapes are U+DC80..U+DCFF in the three-byte form: ED B2 xx or ED B3 xx.
    for (size_t i = 0; i + 1 < utf8.size(); ++i)
        if (utf8[i] == '\xED' && (utf8[i + 1] == '\xB2' || utf8[i + 1] == '\xB3')) return true;
    return false;
}

const Pairs& Table() {
    static const Pairs table = [] {
        Pairs t;
        for (int lead = 0x81; lead <= 0xFC; ++lead) {
            if (!fuzz::IsLead(static_cast<unsigned char>(lead))) continue;
            for (int trail = 0x40; trail <= 0xFC; ++trail) {
                if (!fuzz::IsTrail(static_cast<unsigned char>(trail))) continue;
                const std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
                const std::string text = mirn::DecodeCp932(pair);
                if (HasEscape(text)) continue;
                const std::string back = mirn::EncodeCp932(text).bytes;
                fuzz::Require(back.size() == 2, "a character encodes as two bytes", pair);
                const int code = lead << 8 | trail;
                t.valid[code] = true;
                const auto hi = static_cast<unsigned char>(back[0]);
                const auto lo = static_cast<unsigned char>(back[1]);
                t.canonical[code] = static_cast<uint16_t>(hi << 8 | lo);
                if (t.canonical[code] != code) ++t.duplicates;
            }
        }
        // The NEC row 13 and NEC-selected IBM codes that share a character with another code.
        fuzz::Require(t.duplicates == 398, "398 codes share their character with another");
        return t;
    }();
    return table;
}

// `bytes` with every character that has two codes in the code an encoder writes. Characters
// are walked as the decoder walks them: a pair only where it decodes as one. Right after a lead
// byte that is no character such a pair keeps its code, so that the two bytes cannot pair.
std::string Canonical(std::string_view bytes) {
    const Pairs& t = Table();
    auto code = [&](size_t i) {
        return i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i]) << 8 |
                                          static_cast<unsigned char>(bytes[i + 1])
                                    : 0;
    };
    std::string out;
    bool afterLoneLead = false;
    for (size_t i = 0; i < bytes.size();) {
        const int c = code(i);
        if (t.valid[c]) {
            const int written = afterLoneLead ? c : t.canonical[c];
            out += static_cast<char>(written >> 8);
            out += static_cast<char>(written & 0xFF);
            i += 2;
            afterLoneLead = false;
            continue;
        }
        afterLoneLead = fuzz::IsLead(static_cast<unsigned char>(bytes[i]));
        out += bytes[i++];
    }
    return out;
}

// Well-formed UTF-8, with the escapes' surrogate code points allowed.
bool WellFormed(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const size_t n = c < 0x80           ? 1
                         : (c >> 5) == 0x6  ? 2
                         : (c >> 4) == 0xE  ? 3
                         : (c >> 3) == 0x1E ? 4
                                            : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const std::string text = mirn::DecodeCp932(bytes);
    fuzz::Require(WellFormed(text), "decoding gives UTF-8", bytes);
    const mirn::Encoded back = mirn::EncodeCp932(text);
    fuzz::Require(back.unmappable == 0, "decoded text encodes without a replacement", bytes);
    fuzz::Require(back.bytes == Canonical(bytes), "decode then encode gives the bytes", bytes);
    fuzz::Require(mirn::DecodeCp932(back.bytes) == text, "re-encoded bytes decode the same",
                  bytes);

    // The input as UTF-8 (valid or not): encoding never fails and gives whole characters.
    const mirn::Encoded enc = mirn::EncodeCp932(bytes);
    fuzz::Require(enc.unmappable <= bytes.size(), "at most one replacement per byte", bytes);
    const std::string again = mirn::DecodeCp932(enc.bytes);
    fuzz::Require(mirn::EncodeCp932(again).bytes == Canonical(enc.bytes),
                  "encoded bytes survive a decode and an encode", bytes);
    return 0;
}

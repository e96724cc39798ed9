// Helpers shared by the fuzz targets: a failing property aborts with a message, a reader that
// cuts the fuzzer's bytes into fields, and the plain reference scan the search is checked
// against.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

[[noreturn]] inline void Fail(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "property failed: %s\n", what);
    if (!detail.empty()) {
        std::fprintf(stderr, "  detail (%zu bytes):", detail.size());
        for (size_t i = 0; i < detail.size() && i < 200; ++i)
            std::fprintf(stderr, " %02X", static_cast<unsigned char>(detail[i]));
        std::fprintf(stderr, "\n");
    }
    std::abort();
}

inline void Require(bool ok, const char* what, std::string_view detail = {}) {
    if (!ok) Fail(what, detail);
}

// Cuts the input into small fields; when the input runs out every field is empty or zero.
class Fields {
public:
    Fields(const uint8_t* data, size_t size)
        : rest_(reinterpret_cast<const char*>(data), size) {}

    uint8_t Byte() {
        if (rest_.empty()) return 0;
        auto b = static_cast<uint8_t>(rest_[0]);
        rest_.remove_prefix(1);
        return b;
    }
    // A string of up to `max` bytes, its length taken from the next byte.
    std::string Bytes(size_t max = 255) {
        size_t n = Byte() % (max + 1);
        n = n < rest_.size() ? n : rest_.size();
        std::string s(rest_.substr(0, n));
        rest_.remove_prefix(n);
        return s;
    }
    double Double() {
        double d = 0;
        char raw[sizeof d] = {};
        for (char& c : raw) c = static_cast<char>(Byte());
        std::memcpy(&d, raw, sizeof d);
        return d;
    }
    std::string_view Rest() const { return rest_; }

private:
    std::string_view rest_;
};

// Written out here rather than taken from the code under test.
constexpr bool IsLead(unsigned char b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
constexpr bool IsTrail(unsigned char b) {
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

// Lines of `bytes` as the program reads them: ends at CR LF, LF or a lone CR; a last line
// without an end is a line; one Ctrl-Z as the very last byte is not text.
inline std::vector<std::string_view> ReferenceLines(std::string_view bytes) {
    if (!bytes.empty() && bytes.back() == '\x1A') bytes.remove_suffix(1);
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r' && bytes[i] != '\n') continue;
        lines.push_back(bytes.substr(start, i - start));
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < bytes.size()) lines.push_back(bytes.substr(start));
    return lines;
}

// True when `key` occurs in `line` at a character start. Characters are walked from the line
// start: a lead byte followed by a trail byte is one character, any other byte one. An empty
// key is in every line that has at least one byte.
inline bool ReferenceContains(std::string_view line, std::string_view key) {
    if (key.empty()) return !line.empty();
    size_t i = 0;
    while (i < line.size()) {
        if (line.substr(i, key.size()) == key) return true;
        bool pair = IsLead(static_cast<unsigned char>(line[i])) && i + 1 < line.size() &&
                    IsTrail(static_cast<unsigned char>(line[i + 1]));
        i += pair ? 2 : 1;
    }
    return false;
}

// EUC-JP: a byte below 0x80 is a character; so are 8E and a byte A1-DF, 8F and two bytes A1-FE,
// and two bytes A1-FE; any other byte is one character.
inline size_t ReferenceEucJpLength(std::string_view line, size_t i) {
    auto high = [&](size_t k) {
        return k < line.size() && static_cast<unsigned char>(line[k]) >= 0xA1 &&
               static_cast<unsigned char>(line[k]) <= 0xFE;
    };
    const auto c = static_cast<unsigned char>(line[i]);
    if (c == 0x8E && i + 1 < line.size() && static_cast<unsigned char>(line[i + 1]) >= 0xA1 &&
        static_cast<unsigned char>(line[i + 1]) <= 0xDF)
        return 2;
    if (c == 0x8F && high(i + 1) && high(i + 2)) return 3;
    if (high(i) && high(i + 1)) return 2;
    return 1;
}

// ReferenceContains for EUC-JP.
inline bool ReferenceEucJpContains(std::string_view line, std::string_view key) {
    if (key.empty()) return !line.empty();
    for (size_t i = 0; i < line.size(); i += ReferenceEucJpLength(line, i))
        if (line.substr(i, key.size()) == key) return true;
    return false;
}

// UTF-16: the unit at b[0, 2).
inline unsigned ReferenceUnit(std::string_view b, size_t i, bool be) {
    const auto lo = static_cast<unsigned char>(b[i + (be ? 1 : 0)]);
    const auto hi = static_cast<unsigned char>(b[i + (be ? 0 : 1)]);
    return hi << 8 | lo;
}

// Lines of UTF-16 text (without its mark): ends at the units CR LF, LF or a lone CR; units
// start at even offsets and an odd last byte is text; one Ctrl-Z unit as the very last unit is
// not text.
inline std::vector<std::string_view> ReferenceUnitLines(std::string_view bytes, bool be) {
    if (bytes.size() % 2 == 0 && bytes.size() >= 2 &&
        ReferenceUnit(bytes, bytes.size() - 2, be) == 0x1A)
        bytes.remove_suffix(2);
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t i = 0; i + 2 <= bytes.size(); i += 2) {
        const unsigned u = ReferenceUnit(bytes, i, be);
        if (u != '\r' && u != '\n') continue;
        lines.push_back(bytes.substr(start, i - start));
        if (u == '\r' && i + 4 <= bytes.size() && ReferenceUnit(bytes, i + 2, be) == '\n') i += 2;
        start = i + 2;
    }
    if (start < bytes.size()) lines.push_back(bytes.substr(start));
    return lines;
}

// ReferenceContains for UTF-16: a key is whole units and starts on one.
inline bool ReferenceUnitContains(std::string_view line, std::string_view key) {
    if (key.empty()) return !line.empty();
    if (key.size() % 2 != 0) return false;
    for (size_t i = 0; i < line.size(); i += 2)
        if (line.substr(i, key.size()) == key) return true;
    return false;
}

}  // namespace fuzz

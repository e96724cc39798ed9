// The plain reference scan the searcher is checked against, and a readable form of hits.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "core/engine/find_lines.h"
#include "core/text/cp932.h"

namespace mirn::test {

inline std::string Show(const std::vector<FoundLine>& hits) {
    std::ostringstream s;
    for (const auto& h : hits) {
        s << h.number << ":";
        // The unsigned type keeps bytes from 0x80 up from printing as negative ints, and the
        // return to decimal keeps the next line number out of hex.
        for (unsigned char c : h.bytes) s << ' ' << std::hex << int(c) << std::dec;
        s << ";";
    }
    return s.str();
}

// The reference: split the text into lines byte by byte, walk each line character by character
// from its start and compare the key at every character start.
inline std::vector<std::string> ReferenceLines(std::string text) {
    // Drops one closing 0x1A, which would otherwise count as text of a last line.
    if (!text.empty() && text.back() == '\x1A') text.pop_back();
    std::vector<std::string> lines;
    std::string cur;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(cur);
            cur.clear();
            // CR LF is one line end, while a lone CR or LF also ends a line: "a\r\nb\rc" gives a,
            // b and c.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            cur += c;
        }
    }
    // An unterminated rest is a line, but a final line end adds no empty one: "a\n" gives one
    // line.
    if (!cur.empty()) lines.push_back(cur);
    return lines;
}

// Stepping by whole characters prevents hits inside a pair: in 0x83 0x41 the key "A" (0x41) is not
// found, because the position goes from 0 to 2. A lead byte without a valid trail byte counts as
// one character.
inline bool ReferenceContains(const std::string& line, const std::string& key) {
    for (size_t i = 0; i < line.size();) {
        if (line.compare(i, key.size(), key) == 0) return true;
        auto b = static_cast<unsigned char>(line[i]);
        bool pair = IsLeadByte(b) && i + 1 < line.size() &&
                    IsTrailByte(static_cast<unsigned char>(line[i + 1]));
        i += pair ? 2 : 1;
    }
    return false;
}

// All non-empty keys must occur, in any order; with no such keys every line passes, except an
// empty one when nonEmpty is set.
inline bool ReferenceMatch(const std::string& line, const std::vector<std::string>& keys,
                           bool nonEmpty) {
    if (nonEmpty && line.empty()) return false;
    for (const auto& k : keys)
        if (!k.empty() && !ReferenceContains(line, k)) return false;
    return true;
}

inline std::vector<FoundLine> ReferenceSearch(const std::string& text,
                                              const std::vector<std::string>& keys,
                                              bool nonEmpty) {
    std::vector<FoundLine> hits;
    auto lines = ReferenceLines(text);
    for (size_t i = 0; i < lines.size(); ++i)
        if (ReferenceMatch(lines[i], keys, nonEmpty))
            hits.push_back({static_cast<int64_t>(i + 1), lines[i]});
    return hits;
}

// The batch records of `text` under the name `name` (CP932).
inline std::string ReferenceRecords(const std::string& text,
                                    const std::vector<std::string>& keys, int64_t after,
                                    const std::string& name = "f") {
    std::string out;
    auto lines = ReferenceLines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!ReferenceMatch(lines[i], keys, false)) continue;
        out += "\xCC\xA7\xB2\xD9\x96\xBC:" + name + "          \x8D\x73\x90\x94: " +
               std::to_string(i + 1) + " \r\n" + lines[i] + "\r\n";
        bool ended = false;
        for (int64_t c = 0; c < after; ++c) {
            if (i + 1 >= lines.size()) {
                ended = true;
                break;
            }
            out += lines[++i] + "\r\n";
        }
        if (!ended) out += "\r\n\r\n";
    }
    return out;
}

}  // namespace mirn::test

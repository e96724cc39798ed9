// Boundary checks at candidates and the key test of one line.
#include "core/engine/matcher.h"

#include <algorithm>
#include <cstring>

#include "core/text/bytescan.h"
#include "core/text/cp932.h"

namespace mirn {

size_t CharStartAtOrAfter(const unsigned char* b, size_t from, size_t pos) {
    size_t q = pos;
    while (q > from && IsTrailByte(b[q - 1])) --q;
    while (q < pos) q += IsLeadByte(b[q]) && IsTrailByte(b[q + 1]) ? 2 : 1;
    return q;
}

bool ContainsOnBoundary(std::string_view text, std::string_view key) {
    auto* b = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t from = 0; from + key.size() <= text.size();) {
        auto* hit = static_cast<const unsigned char*>(
            memmem(b + from, text.size() - from, key.data(), key.size()));
        if (!hit) return false;
        size_t c = static_cast<size_t>(hit - b);
        if (scan::IsCharStart(b, 0, c)) return true;
        from = c + 1;
    }
    return false;
}

bool ContainsKey(std::string_view text, std::string_view key, bool boundaries) {
    if (boundaries) return ContainsOnBoundary(text, key);
    return key.size() <= text.size() && memmem(text.data(), text.size(), key.data(), key.size());
}

Matcher::Matcher(const std::vector<std::string>& keys, bool nonEmptyLinesOnly, bool boundaries)
    : nonEmptyLinesOnly_(nonEmptyLinesOnly), boundaries_(boundaries) {
    for (const auto& k : keys) {
        if (k.empty()) continue;
        if (k.find_first_of("\r\n") != std::string::npos) impossible_ = true;
        keys_.push_back(k);
    }
    auto longer = [](const std::string& a, const std::string& b) { return a.size() > b.size(); };
    std::stable_sort(keys_.begin(), keys_.end(), longer);
}

Matcher Matcher::FromUtf8(const std::string* keys, bool key1Always, Encoding encoding) {
    std::vector<std::string> bytes;
    bool unmappable = false;
    const bool utf8 = encoding == Encoding::Utf8;
    for (int i = 0; i < 3; ++i) {
        if (utf8) {
            // A key that is not UTF-8 itself could match a piece of a character.
            unmappable |= !IsValidUtf8(keys[i]);
            bytes.push_back(keys[i]);
            continue;
        }
        Encoded e = EncodeCp932(keys[i]);
        unmappable |= e.unmappable > 0;
        bytes.push_back(std::move(e.bytes));
    }
    Matcher m(bytes, key1Always && keys[0].empty(), !utf8);
    // A character the files cannot hold is in no line; its replacement must not be searched.
    m.impossible_ |= unmappable;
    return m;
}

Matcher Matcher::ForSearch(const std::string& key1, const std::string& key2,
                           const std::string& key3, Encoding encoding) {
    const std::string keys[3] = {key1, key2, key3};
    return FromUtf8(keys, true, encoding);
}

Matcher Matcher::ForBatch(const std::string& key1, const std::string& key2,
                          const std::string& key3, Encoding encoding) {
    const std::string keys[3] = {key1, key2, key3};
    return FromUtf8(keys, false, encoding);
}

KeyMatchers KeyMatchers::ForSearch(const std::string& key1, const std::string& key2,
                                   const std::string& key3) {
    return {Matcher::ForSearch(key1, key2, key3, Encoding::Cp932),
            Matcher::ForSearch(key1, key2, key3, Encoding::Utf8)};
}

KeyMatchers KeyMatchers::ForBatch(const std::string& key1, const std::string& key2,
                                  const std::string& key3) {
    return {Matcher::ForBatch(key1, key2, key3, Encoding::Cp932),
            Matcher::ForBatch(key1, key2, key3, Encoding::Utf8)};
}

bool Matcher::Matches(std::string_view line) const {
    if (impossible_) return false;
    if (nonEmptyLinesOnly_ && line.empty()) return false;
    for (const auto& k : keys_)
        if (!ContainsKey(line, k, boundaries_)) return false;
    return true;
}

}  // namespace mirn

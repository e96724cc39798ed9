// The keys as bytes of the searched files, and where in those bytes a key may start.
//
// A key counts only where it starts a character; its bytes alone can be the trail byte of a
// double-byte character followed by more. The smallest case:
//     printf '\203AA\n'     # 83 41 41 = the character 83 41, then A
// holds the key A once, at the second A. A candidate is checked by going back over the lead
// bytes right before it to a byte that is not one (it ends a character) or to the line start:
// the lead bytes pair up from there, so an odd run makes the candidate a trail byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/encoding.h"

namespace mirn {

// The first character start at or after `pos`, given that `from` (<= pos) starts one. Reads
// b[from .. pos] (the byte at pos only when the byte before it is a lead byte).
size_t CharStartAtOrAfter(const unsigned char* b, size_t from, size_t pos);

// Whether `key` (not empty) occurs in `text` starting on a character; text[0] starts one.
bool ContainsOnBoundary(std::string_view text, std::string_view key);
// The same for a matcher's mode: in valid UTF-8 every byte match of a valid key starts on a
// character, so no check is needed there.
bool ContainsKey(std::string_view text, std::string_view key, bool boundaries);

class Matcher {
public:
    // The one-file search: KEY1 always applies, so an empty KEY1 takes every non-empty line.
    // The keys are UTF-8; they are encoded for files in `encoding`.
    static Matcher ForSearch(const std::string& key1, const std::string& key2,
                             const std::string& key3, Encoding encoding = Encoding::Cp932);
    // The batch step: each key only when not empty; no keys take every line.
    static Matcher ForBatch(const std::string& key1, const std::string& key2,
                            const std::string& key3, Encoding encoding = Encoding::Cp932);
    // `keys` are bytes of the file; empty ones are not tested. `boundaries`: whether a match
    // must be checked for a character start (CP932), or starts one by itself (UTF-8).
    Matcher(const std::vector<std::string>& keys, bool nonEmptyLinesOnly,
            bool boundaries = true);

    // A key that no line can hold (a line end in it, or a character CP932 does not have).
    bool impossible() const { return impossible_; }
    bool nonEmptyLinesOnly() const { return nonEmptyLinesOnly_; }
    bool checksBoundaries() const { return boundaries_; }
    // The keys to test, longest first: the first is the one to scan for.
    const std::vector<std::string>& keys() const { return keys_; }
    // The whole test on the bytes of one line.
    bool Matches(std::string_view line) const;

private:
    static Matcher FromUtf8(const std::string* keys, bool key1Always, Encoding encoding);
    Matcher() = default;
    std::vector<std::string> keys_;
    bool nonEmptyLinesOnly_ = false;
    bool impossible_ = false;
    bool boundaries_ = true;
};

// The keys built once for each encoding a file can be in.
struct KeyMatchers {
    Matcher cp932;
    Matcher utf8;
    static KeyMatchers ForSearch(const std::string& key1, const std::string& key2,
                                 const std::string& key3);
    static KeyMatchers ForBatch(const std::string& key1, const std::string& key2,
                                const std::string& key3);
    const Matcher& For(Encoding e) const { return e == Encoding::Utf8 ? utf8 : cp932; }
};

}  // namespace mirn

// The keys as bytes of the searched files, and where in those bytes a key may start.
//
// A key counts only where it starts a character; its bytes alone can be the trail byte of a
// double-byte character followed by more. The smallest case:
//     printf '\203AA\n'     # 83 41 41 = the character 83 41, then A
// holds the key A once, at the second A. A candidate is checked by going back over the lead
// bytes right before it to a byte that is not one (it ends a character) or to the line start:
// the lead bytes pair up from there, so an odd run makes the candidate a trail byte. What is
// known of the run at one candidate is kept for the next (CharTrack), so the walks back along
// a line add up to its length.
//
// The other encodings: in valid UTF-8 every byte match of a valid key starts a character; in
// EUC-JP the same care as in CP932 (IsEucJpCharStart), after the prefix 8E and inside 8F
// sequences too; in UTF-16 a match starts on a unit, at an even offset of the line, and a key
// that starts a character there cannot start inside a surrogate pair.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/folded_keys.h"
#include "core/engine/query.h"
#include "core/text/encoding.h"
#include "core/text/steps.h"

namespace mirn {

namespace scan {
class KeysFinder;
}

// Whether `key` (not empty) occurs in `text` starting on a character of `encoding`; text[0]
// starts one.
bool ContainsKey(std::string_view text, std::string_view key, Encoding encoding);
// Where `key` first occurs so, or std::string_view::npos.
size_t FindKey(std::string_view text, std::string_view key, Encoding encoding);
// The same with its work counted in `steps` (steps.h).
template <class Steps>
bool ContainsKey(std::string_view text, std::string_view key, Encoding encoding, Steps& steps);

// Whether b[c] starts a character of `encoding`, given that b[from] (from <= c < end) does and
// the text ends at b[end].
bool StartsCharacter(Encoding encoding, const unsigned char* b, size_t from, size_t c,
                     size_t end);

class Matcher {
public:
    // The keys of `query` (UTF-8, encoded for files in `encoding`), its excluded keys and
    // folding. With `search`, the one-file search's: KEY1 always applies, so an empty KEY1
    // takes every non-empty line; else the batch step's: each key only when not empty, and no
    // keys take every line.
    static Matcher For(const Query& query, bool search, Encoding encoding);
    // `keys` are bytes of files in `encoding`; empty ones are not tested.
    Matcher(const std::vector<std::string>& keys, bool nonEmptyLinesOnly,
            Encoding encoding = Encoding::Cp932);

    // A key that no line can hold (a line end in it, or a character the encoding does not
    // have).
    bool impossible() const { return impossible_; }
    bool nonEmptyLinesOnly() const { return nonEmptyLinesOnly_; }
    Encoding encoding() const { return encoding_; }
    // Whether a byte match must be checked for a character start (all but UTF-8).
    bool checksBoundaries() const { return encoding_ != Encoding::Utf8; }
    // The keys to test, longest first; the scan looks for the rarest. When folding, the
    // anchors instead (FoldedKeys::Anchors): a line holds one of them or does not pass.
    const std::vector<std::string>& keys() const { return keys_; }
    // Keys a passing line does not hold, as bytes (not folding).
    const std::vector<std::string>& notKeys() const { return notKeys_; }
    // The folded keys when folding, else null: they alone decide whether a line passes.
    const FoldedKeys* folded() const { return folded_.get(); }
    // When folding with plain keys, the search for the anchors, made once and shared by the
    // searches of every file and chunk (it takes milliseconds for an anchor of 75 forms).
    const scan::KeysFinder* anchorFinder() const { return anchorFinder_.get(); }
    // The whole test on the bytes of one line.
    bool Matches(std::string_view line) const;
    // Where the first key found in `text` starts (the earliest of them), or npos when none is
    // found or there are no keys; text[0] starts a character.
    size_t FirstKeyAt(std::string_view text) const;

private:
    static Matcher FromUtf8(const std::string* keys, bool key1Always, Encoding encoding);
    Matcher() = default;
    std::vector<std::string> keys_;
    std::vector<std::string> notKeys_;
    std::shared_ptr<const FoldedKeys> folded_;
    std::shared_ptr<const scan::KeysFinder> anchorFinder_;
    bool nonEmptyLinesOnly_ = false;
    bool impossible_ = false;
    Encoding encoding_ = Encoding::Cp932;
};

// The keys for each encoding a file can be in, each built on first use and then shared by
// the threads of a search: a search of Shift-JIS files never pays for the EUC-JP table.
class KeyMatchers {
public:
    static KeyMatchers For(const Query& query, bool search);
    const Matcher& For(Encoding e) const;

private:
    struct Built {
        std::once_flag once;
        std::optional<Matcher> matcher;
    };
    Query query_;
    bool batch_ = false;
    std::shared_ptr<std::array<Built, 5>> built_ = std::make_shared<std::array<Built, 5>>();
};

}  // namespace mirn

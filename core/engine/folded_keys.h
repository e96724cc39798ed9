// The keys of a search that folds (core/text/fold.h): each key's folded units, and the test of
// a line's decoded text. A key matches where its units follow one another in the folded line,
// starting where a character of the line starts and ending where one ends (a key 1 is in ①
// but not in ⑫, which folds to 12). A line passes when it holds every plain key and no
// excluded one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text/encoding.h"
#include "core/text/fold.h"

namespace mirn {

// The codes a character has in `encoding` besides the one the encoder writes: code page 932
// and EUC-JP-MS keep NEC's and IBM's copies of some characters, and a line may hold either.
std::vector<std::string> OtherCodes(char32_t c, Encoding encoding);

class FoldedKeys {
public:
    // UTF-8 keys; empty ones are not tested.
    FoldedKeys(const std::vector<std::string>& plain, const std::vector<std::string>& excluded);

    // No line passes: a key with a line end, or an excluded key that is a plain one.
    bool impossible() const { return impossible_; }
    bool hasPlain() const { return plainCount_ > 0; }
    // What a byte search looks for in text of `encoding` so that no passing line is missed:
    // the characters that fold to one unit of a plain key, as bytes (the unit with the fewest
    // such characters). Empty when the text cannot hold any of them.
    std::vector<std::string> Anchors(Encoding encoding) const;

    // The test of one line, fed its decoded text (UTF-8 with escapes) in pieces.
    class LineTest {
    public:
        explicit LineTest(const FoldedKeys& keys);
        void Feed(std::string_view utf8);
        bool Passes();  // once, after the last piece

    private:
        void Unit(char32_t u, bool starts, bool ends);
        const FoldedKeys& keys_;
        FoldStream fold_;
        std::vector<uint32_t> state_;  // units of each key matched so far
        std::vector<bool> found_;
        std::vector<bool> starts_;  // of the last units, as a ring
        uint64_t count_ = 0;        // units so far
        size_t plainLeft_;
        bool excludedSeen_ = false;
    };
    // The test of a whole line in `encoding`.
    bool Passes(std::string_view bytes, Encoding encoding) const;

private:
    friend std::vector<std::vector<std::pair<size_t, size_t>>> PlacesOfEachKey(
        std::string_view, const std::vector<std::string>&, bool);
    struct Key {
        std::u32string units;
        std::vector<uint32_t> back;  // the KMP table: the longest border of units[0, i]
        bool excluded;
    };
    std::vector<Key> keys_;
    size_t plainCount_ = 0;
    size_t longest_ = 1;
    bool impossible_ = false;
};

// [start, end) bytes of every place one of `keys` stands in `utf8` (decoded text), as the
// search matches it: byte for byte, or folded from a character's start to a character's end;
// in order, overlapping places merged.
std::vector<std::pair<size_t, size_t>> KeyPlaces(std::string_view utf8,
                                                 const std::vector<std::string>& keys,
                                                 bool fold);
// The same places key by key (of keys[i] at [i]), in order, overlapping places of a key kept.
std::vector<std::vector<std::pair<size_t, size_t>>> PlacesOfEachKey(
    std::string_view utf8, const std::vector<std::string>& keys, bool fold);

// Text in `encoding` as the folded test reads it (UTF-8 with escapes): as DecodeText, but in
// CP932 a lead and trail byte that make no character stay one unit, as the byte search
// reads them.
std::string DecodeForFolding(std::string_view bytes, Encoding encoding);

// How much of `bytes` (text in `encoding` that starts a character) ends before a character
// cut by its end.
size_t CompleteUpTo(std::string_view bytes, Encoding encoding);

}  // namespace mirn

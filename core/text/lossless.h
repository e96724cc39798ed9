// The layer between a file's bytes and the editor's text, with nothing lost on the way: a byte
// that is no character is held as an escape of its own, a character read in another code than
// the encoder writes keeps its code, and every line keeps its own line end. An untouched line
// is written back as the bytes it was read from.
//
// An encoding plugs in as a TextCodec: a decode step that yields UTF-16 with escapes and the
// codes to keep, and its inverse for one code point. Lines, line ends and the final Ctrl-Z are
// handled here, on code points, so a codec never sees them as bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/encoding.h"
#include "core/text/escape.h"

namespace mirn {

// Lone low surrogates stand for what is no character of its own in the editor's text: U+DC00 +
// byte for a byte that decodes to nothing (the escape the core's UTF-8 text uses too), and the
// stand-ins below for the characters the editor's document cannot hold as themselves. A low
// surrogate right after a high one is half of a character, never one of these.
constexpr char16_t EscapeOf(unsigned char byte) { return char16_t(kEscapeBase + byte); }
constexpr bool IsEscape(char16_t u) { return u >= kEscapeBase && u <= kEscapeBase + 0xFF; }
// U+2028 ends a line inside a block of the document; U+2029, U+FDD0 and U+FDD1 break blocks.
char16_t StandInFor(char32_t cp);  // 0: the character needs none
char32_t StoodFor(char16_t u);     // 0: `u` is no stand-in

enum class LineEnd : uint8_t { CrLf, Lf, Cr, None };

// A character that was read in another code than the one the encoder writes for it.
struct KeptCode {
    uint32_t line = 0;    // 0-based line of the text
    uint32_t column = 0;  // UTF-16 units from the start of the line
    uint32_t code = 0;    // the bytes as read, the first one highest
    uint8_t length = 0;   // 1 to 4 bytes
};

// A code to keep, where a codec's decode step met it: `offset` counts UTF-16 units of `out`.
struct KeptAt {
    size_t offset = 0;
    uint32_t code = 0;
    uint8_t length = 0;
};

class TextCodec {
public:
    virtual ~TextCodec() = default;
    // Appends the UTF-16 of `bytes` to `out`: a byte that starts no character becomes its
    // escape; a character whose code Encode would not give back is added to `kept`. Unless
    // `last`, bytes at the end that may start a character the next bytes complete are left and
    // counted in the result. At most one unit per byte is appended.
    virtual size_t Decode(std::string_view bytes, bool last, std::u16string& out,
                          std::vector<KeptAt>& kept) const = 0;
    // Appends the code of `cp`; false, with nothing appended, when the encoding has none.
    virtual bool Encode(char32_t cp, std::string& out) const = 0;
    // Written for a character Encode cannot write.
    virtual std::string_view Replacement() const = 0;
    // The byte-order mark, for a file read with one.
    virtual std::string_view Mark() const { return {}; }
    // Whether U+0000 to U+007F are the bytes 00 to 7F both ways.
    virtual bool AsciiAsBytes() const { return true; }
};

const TextCodec& CodecFor(Encoding encoding);

// Loads every converter the program uses, so that a run that later uses up its descriptors
// still converts. Returns "" or why one cannot be had: the programs say so and end.
std::string PrepareConverters();

// A text as read for editing.
struct EditText {
    std::u16string text;         // every line followed by '\n'
    std::vector<LineEnd> ends;   // one for each line; None for a last line that had none
    std::vector<KeptCode> kept;  // by line, then column
    // The line end most lines have (on a tie the one met first); `none` for a text without one.
    LineEnd MostFrequentEnd(LineEnd none) const;
};

// Turns bytes, given piece after piece, into an EditText: lines end at CR LF, LF or a lone CR;
// one Ctrl-Z as the very last character is not text.
class EditTextReader {
public:
    EditTextReader(const TextCodec& codec, EditText& out) : codec_(codec), out_(out) {}
    // Returns how many bytes at the end of `bytes` were left: they go first in the next call.
    size_t Feed(std::string_view bytes, bool last = false);
    // After the last bytes.
    void Finish();

private:
    void EndLine(LineEnd end);

    const TextCodec& codec_;
    EditText& out_;
    std::vector<KeptAt> kept_;
    size_t lineStart_ = 0;  // where the line being read starts in out_.text
    bool cr_ = false;       // the last character was a CR: an LF now makes it CR LF
};

// The core's UTF-8 text, its escapes in their three-byte form, as editor text: escapes stay
// escapes and the characters above get their stand-ins; line ends stay as they are.
std::u16string EditorTextOf(std::string_view utf8);

// Writes editor text as bytes, line after line.
class EditTextWriter {
public:
    EditTextWriter(const TextCodec& codec, std::string& out) : codec_(codec), out_(out) {}
    // One line without its end. `kept` (by column; the line field is not looked at) gives the
    // codes of an untouched line: each is written where the line still holds its character.
    void Line(std::u16string_view line, std::span<const KeptCode> kept = {});
    void End(LineEnd end);
    // Characters written as the replacement so far.
    size_t unwritable() const { return unwritable_; }

private:
    const TextCodec& codec_;
    std::string& out_;
    size_t unwritable_ = 0;
};

// How many characters of `text` the codec cannot write: escapes are bytes, never counted.
size_t CountUnwritable(std::u16string_view text, const TextCodec& codec);

// What the editor keeps of a line to know it again: 30 bits of a hash of its text.
uint32_t LineFingerprint(std::u16string_view line);

// Which lines now are lines as read, both given as fingerprints in order: for each line now the
// index of its line as read, or -1. Matches keep their order and are as many as can be found
// (a longest common subsequence; past a size only runs of equal lines are matched).
std::vector<int32_t> MatchLines(std::span<const uint32_t> read, std::span<const uint32_t> now);

// The line end after each line now, from MatchLines' `match`: a line as read keeps its own (one
// that had none gets `common`); a changed line, one that stands in place of an unmatched line
// as read, gets the end of the line as read before it (`before`, or the next after it when
// there is none); a new line gets `common`. `before` is the end of the last matched line in
// front of these lines, None when there is none.
std::vector<LineEnd> EndsOfLines(std::span<const int32_t> match, std::span<const LineEnd> ends,
                                 LineEnd common, LineEnd before = LineEnd::None);

}  // namespace mirn

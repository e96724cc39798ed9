// The encoding of a file, decided once from the whole of it, in doubt CP932: a UTF-16
// byte-order mark (FF FE or FE FF) makes it UTF-16; a UTF-8 mark, or valid UTF-8 throughout
// that holds a sequence of three bytes or more or whose words read as accented Latin rather
// than as half-width katakana, UTF-8; valid EUC-JP throughout with a kana that scores as
// Japanese text above its CP932 reading (see EucJpEvidence), EUC-JP; anything else is CP932.
// A pure-ASCII file reads the same in every encoding but UTF-16 and counts as CP932.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <memory>
#include <vector>

#include "core/text/cp932.h"
#include "core/text/eucjp.h"
#include "core/text/lines.h"
#include "core/text/utf8_run.h"

namespace mirn {

enum class Encoding { Cp932, Utf8, EucJp, Utf16Le, Utf16Be };

inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

constexpr bool IsUtf16(Encoding e) { return e == Encoding::Utf16Le || e == Encoding::Utf16Be; }

// How the line ends of a text in `e` are written.
constexpr LineForm FormOf(Encoding e) {
    return e == Encoding::Utf16Le   ? LineForm::Utf16Le
           : e == Encoding::Utf16Be ? LineForm::Utf16Be
                                    : LineForm::Bytes;
}

struct FileEncoding {
    Encoding encoding = Encoding::Cp932;
    bool bom = false;  // the mark is not text: line 1 starts after it (always there for UTF-16)
    uint64_t textStart() const { return bom ? (IsUtf16(encoding) ? 2 : kUtf8Bom.size()) : 0; }
};

// Whether `bytes` are UTF-8 throughout (no overlong forms, surrogates or code points above
// U+10FFFF; a sequence cut by the end is invalid). `nonAscii` tells whether a byte >= 0x80 was
// seen before the answer was known.
bool IsValidUtf8(std::string_view bytes, bool* nonAscii = nullptr);

// Where a sequence cut by the end of `bytes` starts; bytes.size() when none is cut.
size_t Utf8CompleteUpTo(std::string_view bytes);

// Reads `src` in blocks until the answer is known: a CP932 text usually ends it within its
// first non-ASCII bytes, a UTF-8 or EUC-JP text is read to its end.
FileEncoding DecideEncoding(ByteSource& src, size_t blockSize = kBlockSize);
// The same for a source of `size` bytes, its pieces of about `chunkBytes` validated by up to
// `threads` threads once the first piece has passed.
FileEncoding DecideEncoding(ByteSource& src, uint64_t size, uint64_t chunkBytes,
                            unsigned threads, size_t blockSize = kBlockSize);

// The same when `head`, the first bytes of `src` (a source of `size` bytes), is at hand: those
// bytes are not read again; the rest, if any, is split as above when `threads` > 1 and it is
// long enough.
FileEncoding DecideEncoding(std::string_view head, ByteSource& src, uint64_t size,
                            uint64_t chunkBytes, unsigned threads, size_t blockSize = kBlockSize);

// The decision taken beside a search's own pass over a file instead of a pass of its own: a
// first reading from the file's first bytes `head` (all of it when `size` is no larger), and
// the readings those bytes leave open for the rest to decide.
struct EncodingGuess {
    FileEncoding encoding;
    bool settled = true;  // nothing after the head can change it
    bool utf8 = false, eucJp = false;
};
EncodingGuess GuessEncoding(std::string_view head, uint64_t size);

// What the pieces of one pass have shown so far: a reading one piece rules out is out for all.
struct LookShared {
    std::atomic<bool> utf8Out{false}, eucJpOut{false};
};

// What one piece of the pass, starting at a line start, tells of the readings left open. Bytes
// come in text order as the search reads them; bytes seen before are passed over.
class EncodingLook {
public:
    EncodingLook() = default;
    EncodingLook(const EncodingGuess& guess, LookShared& shared, uint64_t start);
    // The bytes at offset `at` of the file.
    void Feed(uint64_t at, std::string_view bytes);
    // As Feed, but the UTF-8 check of the bytes may be left to `run` (true), for a scan to take
    // on; Settle ends it, while the bytes are still there and before the look is asked anything.
    bool FeedBeside(uint64_t at, std::string_view bytes, Utf8Run& run);
    void Settle();
    // After the last byte of the piece, which ends at `end`.
    void Finish(uint64_t end);
    uint64_t fed() const { return fed_; }
    // Finished with every byte it needed fed: not cut short by a file that shrank.
    bool complete() const { return finished_ && complete_; }
    bool open() const;  // a reading is still open for this piece to decide

private:
    friend FileEncoding DecideFromLooks(std::vector<EncodingLook>&, ByteSource&,
                                        std::string_view, bool*);
    void FeedUtf8(uint64_t at, std::string_view bytes);
    LookShared* shared_ = nullptr;
    uint64_t fed_ = 0;
    bool finished_ = false, complete_ = false;
    bool utf8_ = false, eucJp_ = false;  // still possible
    bool nonAscii_ = false;
    uint64_t firstNonAscii_ = UINT64_MAX;
    unsigned char held_[4] = {};  // a UTF-8 sequence cut by the end of the bytes fed
    size_t heldSize_ = 0;
    std::unique_ptr<EucJpEvidence> euc_;
    Utf8Run* run_ = nullptr;  // a check left to a scan (FeedBeside)
    const char* runBytes_ = nullptr;  // what it checks, at offset runAt_, and the bytes after
    size_t runSize_ = 0, runCut_ = 0;
    uint64_t runAt_ = 0;
};

// The encoding of `src` once every piece of the pass was looked at (in text order); `head` as
// given to GuessEncoding. `complete` false: a look was not, decide from the file itself.
FileEncoding DecideFromLooks(std::vector<EncodingLook>& looks, ByteSource& src,
                             std::string_view head, bool* complete);

// Looks at [from, end) of `src`, through mapped windows where the source gives them; false when
// a fault cut the file short (the look is then incomplete).
bool LookAtRange(EncodingLook& look, ByteSource& src, uint64_t from, uint64_t end);

// Looks at the rest of `src` (of `size` bytes) after what the last of `looks` was fed: the rest
// cut at line feeds into pieces of about `chunkBytes`, each a look of its own appended to
// `looks`, looked at by up to `threads` threads.
void LookAtRest(std::vector<EncodingLook>& looks, const EncodingGuess& guess, LookShared& shared,
                ByteSource& src, uint64_t size, uint64_t chunkBytes, unsigned threads);

// A file read in `encoding` whatever its bytes (as a user names it for a run): a byte-order mark
// at the start of `src` is not text when it is that encoding's own.
FileEncoding NamedEncoding(Encoding encoding, ByteSource& src);

// Lossless, as DecodeCp932: valid UTF-8 stays, a byte of no valid sequence becomes its escape.
std::string DecodeUtf8(std::string_view bytes);
// Text in `encoding` (for UTF-16, without its mark) as UTF-8, losslessly (see each decoder).
std::string DecodeText(std::string_view bytes, Encoding encoding);

// Text (UTF-8, with escapes) as the bytes of `encoding`, without a mark. For UTF-8 only the
// escapes change back into their bytes; nothing is unmappable.
Encoded EncodeText(std::string_view utf8, Encoding encoding);

}  // namespace mirn

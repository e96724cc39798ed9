// The batch step's hit records: each hit line and the lines after it, headed by the file's name,
// in CP932.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/engine/matcher.h"
#include "core/engine/ranges.h"
#include "core/engine/split.h"
#include "core/text/encoding.h"
#include "core/text/lines.h"

namespace mirn {

// Where the batch step's bytes go: the output file, or a buffer a caller writes later.
class ByteWriter {
public:
    virtual ~ByteWriter() = default;
    virtual void Write(std::string_view bytes) = 0;
    // Writes bytes a caller gathered, and may keep their buffer (`bytes` is left empty).
    virtual void Take(std::string& bytes) {
        Write(bytes);
        bytes.clear();
    }
};

// A file's name as its records are headed: each part between slashes that is UTF-8 with a
// non-ASCII byte in CP932 (a character CP932 lacks as 0x81AC), any other part as its bytes, as
// a name in another encoding is stored on the disk.
std::string RecordName(std::string_view path);

// The hit records of one text read through `reader` (which may hold the first block already),
// each headed by `nameCp932`, with `linesAfter` lines copied after each hit. The records are
// CP932: lines of a CP932 text are copied as they are, those of another encoding converted (a
// character CP932 lacks becomes 0x81AC, a byte of no valid sequence stays as it is). Returns the
// number of records.
size_t WriteHitRecords(LineReader& reader, const Matcher& matcher, int64_t linesAfter,
                       std::string_view nameCp932, ByteWriter& out, Encoding encoding);

// How WriteFileHitRecords reads a file: its first block (the guess of its encoding is made from
// it), then reads of kBlockSize or, with `window`, mapped windows of that many bytes; in the
// encoding `named` names, else in its own, decided within the search's own pass. While the rest
// may still overturn the guess a file's records are held, not written; beyond `holdAtMost`
// bytes of them the rest of the file is looked at first (by `threads` where the look of one
// thread cannot tell). With `split` > 1 and `window`, a file that `splitBy` splits is
// searched in pieces by `split` threads (WriteHitRecordsSplit), each piece looked at as it is
// searched where the first block leaves the encoding open; beyond `holdAtMost` bytes of held
// records the pieces after them are only looked at, and searched once the decision is known.
struct FileReading {
    size_t firstBlock = kBlockSize;
    size_t window = 0;
    unsigned threads = 1;
    std::optional<Encoding> named;
    size_t holdAtMost = size_t{4} << 20;
    unsigned split = 1;
    SplitPolicy splitBy = kBatchSplit;
};

// The hit records of a file of `size` bytes read through `src` as `how` says: those of the
// encoding decided, the file searched again where the end of the pass overturns its guess.
// The encoding decided is told in `encoding`.
size_t WriteFileHitRecords(ByteSource& src, uint64_t size, const KeyMatchers& keys,
                           int64_t linesAfter, std::string_view nameCp932, ByteWriter& out,
                           const FileReading& how, Encoding* encoding = nullptr);

// The same over `ranges` of `src` only (a text of `size` bytes in `encoding`, see SearchRanges).
size_t WriteHitRecordsInRanges(ByteSource& src, uint64_t size,
                               const std::vector<TextRange>& ranges, const Matcher& matcher,
                               int64_t linesAfter, std::string_view nameCp932, ByteWriter& out,
                               Encoding encoding);

// The records of WriteHitRecords over a text of `size` bytes cut into pieces of about
// `chunkBytes` (see PieceStarts) that `threads` workers search, each through mapped windows of
// `window` bytes (0: read) where `text` maps; the calling thread writes them in text order.
size_t WriteHitRecordsSplit(ByteSource& text, uint64_t size, const Matcher& matcher,
                            int64_t linesAfter, std::string_view nameCp932, ByteWriter& out,
                            Encoding encoding, unsigned threads, uint64_t chunkBytes,
                            size_t window = 0, size_t blockSize = kBlockSize);

}  // namespace mirn

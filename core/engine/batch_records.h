// The batch step's hit records: each hit line and the lines after it, headed by the file's name,
// in CP932.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/engine/matcher.h"
#include "core/engine/ranges.h"
#include "core/text/encoding.h"
#include "core/text/lines.h"

namespace mirn {

// Where the batch step's bytes go: the output file, or a buffer a caller writes later.
class ByteWriter {
public:
    virtual ~ByteWriter() = default;
    virtual void Write(std::string_view bytes) = 0;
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

// The same over `ranges` of `src` only (a text of `size` bytes in `encoding`, see SearchRanges).
size_t WriteHitRecordsInRanges(ByteSource& src, uint64_t size,
                               const std::vector<TextRange>& ranges, const Matcher& matcher,
                               int64_t linesAfter, std::string_view nameCp932, ByteWriter& out,
                               Encoding encoding);

}  // namespace mirn

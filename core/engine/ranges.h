// The scan over some ranges of a text only, as something that knows the text (an index) narrows
// it: the answer is the one the scan of the whole text gives, as long as every line that holds
// the keys lies in a range.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/engine/matcher.h"
#include "core/engine/scan.h"
#include "core/engine/text_range.h"
#include "core/text/encoding.h"
#include "core/text/lines.h"

namespace mirn {

// What may narrow the search of a file. Called from any thread.
class Narrowing {
public:
    virtual ~Narrowing() = default;
    // For the file at `path`, open and as fstat tells (`st`): true with its encoding and the
    // ranges of its text that may hold every key (in order, apart; none when no line does),
    // when they are known for the file as it is now; false: search it whole.
    virtual bool RangesFor(const std::string& path, const struct stat& st,
                           FileEncoding& encoding, std::vector<TextRange>& ranges) const = 0;
};

// Scans `ranges` (in order, apart) of `src`, a text of `size` bytes whose line ends are written
// as `form` says (a final Ctrl-Z is not text), and hands the sink what a scan of the whole text
// would: each range from its start, its lines numbered from its first line; the lines after a
// hit are read past the range's end, and a range that starts inside lines copied after a hit
// is scanned from the line after them.
void SearchRanges(ByteSource& src, uint64_t size, const std::vector<TextRange>& ranges,
                  LineForm form, const Matcher& matcher, LineSink& sink);

}  // namespace mirn

// The scan over some ranges of a text only, as something that knows the text (an index) narrows
// it: the answer is the one the scan of the whole text gives, as long as every line that holds
// the keys lies in a range.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/engine/matcher.h"
#include "core/engine/narrowing.h"
#include "core/engine/scan.h"
#include "core/engine/text_range.h"
#include "core/text/encoding.h"
#include "core/text/lines.h"

namespace mirn {

// Scans `ranges` (in order, apart) of `src`, a text of `size` bytes whose line ends are written
// as `form` says (a final Ctrl-Z is not text), and hands the sink what a scan of the whole text
// would: each range from its start, its lines numbered from its first line; the lines after a
// hit are read past the range's end, and a range that starts inside lines copied after a hit
// is scanned from the line after them.
void SearchRanges(ByteSource& src, uint64_t size, const std::vector<TextRange>& ranges,
                  LineForm form, const Matcher& matcher, LineSink& sink);

}  // namespace mirn

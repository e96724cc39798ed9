// The hits of the last search as a whole: copied as text, saved as a table, narrowed by a
// further key from memory.
#pragma once

#include <string>

#include "core/state/record.h"
#include "core/text/encoding.h"

namespace mirn {

// How a table names an encoding.
const char* EncodingName(Encoding encoding);

// The hit lines one a line (LF between them), as the hit list shows them.
std::string HitsAsText(const Record& rec);

// The hits as UTF-8 tab-separated values: a header row, then the file, line number, encoding
// and text of each hit, CR LF after each row. A field that holds a tab, a double quote, a CR or
// an LF is put in double quotes with each of its double quotes doubled.
std::string HitsAsTsv(const Record& rec);

// Keeps the hits whose text also holds `key` (folded when FoldKeys), in order; the others leave
// HitText and HitLine, which end right after the kept ones. Returns false when the search was
// cut (1000 hits, or a line kept only in part): then only the shown hits were narrowed, and a
// fresh search with both keys may find more.
bool NarrowHits(Record& rec, const std::string& key);

}  // namespace mirn

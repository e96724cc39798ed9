// The one-file search: the first hits of a file in its own encoding.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/engine/hitline.h"
#include "core/engine/query.h"
#include "core/text/encoding.h"

namespace mirn {

// A hit of the one-file search: the line number and the line's bytes, bounded as hitline.h says.
struct FoundLine {
    int64_t number = 0;
    std::string bytes;
    bool cut = false;  // the line goes on after `bytes`
};

// The first kMaxHits lines of a regular file that hold the keys of `query`, read in the file's
// own encoding or the query's (told in `encoding`), split across the worker threads when it is large; false
// when it cannot be opened.
bool FindLinesInFile(const std::string& path, const Query& query, std::vector<FoundLine>& hits,
                     Encoding* encoding = nullptr);

}  // namespace mirn

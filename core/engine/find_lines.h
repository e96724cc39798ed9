// The one-file search: the first hits of a file in its own encoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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
    uint64_t from = 0;  // bytes of the line before `bytes`: > 0 shows kLeadMark
    size_t keyAt = 0;   // where the first key found starts in `bytes`
};

// The first query.maxHits lines of a regular file that hold the keys of `query`, read in the
// file's own encoding or the query's (told in `encoding`), split across the worker threads
// when it is large; false when it cannot be opened.
bool FindLinesInFile(const std::string& path, const Query& query, std::vector<FoundLine>& hits,
                     Encoding* encoding = nullptr);

// Every line of the file that holds the keys, handed to `each` in order as it is found, with
// no bound on how many nor on their bytes together: each line holds at most kHitLineBytes,
// cut as hitline.h says, or no bytes unless `keepBytes`. `each` returns false to stop. The
// encoding is told before the first hit. One thread reads; false when it cannot be opened.
// `most`: `each` stops at that hit at the latest, so no more are looked for.
bool EachLineInFile(const std::string& path, const Query& query, bool keepBytes,
                    const std::function<bool(const FoundLine&)>& each, Encoding* encoding,
                    size_t most = SIZE_MAX);

}  // namespace mirn

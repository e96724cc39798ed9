// What may narrow the search of a file to ranges of its text: something that knows the text (an
// index), asked by the searches as they open each file.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/engine/text_range.h"
#include "core/text/encoding.h"

namespace mirn {

// What may narrow the search of a file. Called from any thread.
class Narrowing {
public:
    virtual ~Narrowing() = default;
    // For the file at `path`, as (f)stat tells (`st`): true with its encoding and the
    // ranges of its text that may hold every key (in order, apart; none when no line does),
    // when they are known for the file as it is now; false: search it whole.
    virtual bool RangesFor(const std::string& path, const struct stat& st,
                           FileEncoding& encoding, std::vector<TextRange>& ranges) const = 0;
};

// Whether `narrowing` knows the file at `path`, as a stat tells of it (into `st`), and that no
// range of it may hold every key: then it need not be opened, which is most of what a search of
// many files for a rare key costs.
inline bool NothingToRead(const Narrowing& narrowing, const std::string& path, struct stat& st,
                          FileEncoding& encoding) {
    std::vector<TextRange> ranges;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           narrowing.RangesFor(path, st, encoding, ranges) && ranges.empty();
}

}  // namespace mirn

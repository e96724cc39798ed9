// A piece of a file's text that a search may be limited to: whole lines, from a line start to a
// line start (or the end of the text), with the number of its first line.
#pragma once

#include <cstdint>

namespace mirn {

struct TextRange {
    uint64_t offset = 0;  // in the file, a mark before the text counted
    uint64_t length = 0;
    int64_t firstLine = 1;
    uint64_t end() const { return offset + length; }
};

}  // namespace mirn

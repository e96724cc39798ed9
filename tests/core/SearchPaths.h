// Every path a search can take over one text, for tests that hold them against each other.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/find_lines_p.h"
#include "core/engine/matcher.h"
#include "tests/core/Reference.h"
#include "tests/core/TestFiles.h"

namespace mirn::test {

// The hits of `text` by the searcher; every path must agree, and the result is returned.
inline std::vector<FoundLine> EveryPath(const std::string& text, const Matcher& m) {
    const size_t all = 1u << 30;
    MemorySource mem(text);
    std::vector<FoundLine> expected = FindLines(mem, m, all);

    TempDir dir;
    std::vector<FoundLine> fromFile;
    EXPECT_TRUE(FindLinesInFile(dir.Write("t.txt", text), m, all, fromFile));
    EXPECT_EQ(Show(fromFile), Show(expected)) << "file path";

    for (size_t block = 1; block <= text.size() + 1 && block <= 48; ++block) {
        MemorySource src(text);
        EXPECT_EQ(Show(FindLines(src, m, all, block)), Show(expected)) << "block " << block;
    }
    for (uint64_t chunk : {uint64_t{1}, uint64_t{7}, uint64_t{64}}) {
        MemorySource src(text);
        EXPECT_EQ(Show(FindLinesSplit(src, text.size(), m, all, chunk, 3, 5)), Show(expected))
            << "chunks of " << chunk;
    }
    return expected;
}

}  // namespace mirn::test

// When a file is worth splitting across the worker threads, and into what pieces: a piece is
// big enough to hide the cost of starting a thread on it.
#pragma once

#include <cstdint>

namespace mirn {

struct SplitPolicy {
    uint64_t from;   // texts at least this long are split
    uint64_t chunk;  // into pieces of about this much
    // The threads for a text of `size` bytes when `threads` are there.
    constexpr unsigned ThreadsFor(uint64_t size, unsigned threads) const {
        return size >= from ? threads : 1;
    }
};

// The one-file search.
inline constexpr SplitPolicy kSearchSplit{uint64_t{64} << 20, uint64_t{8} << 20};
// The batch's records of one file: a piece's records wait for those before it to be written,
// and smaller pieces let every worker finish its own within the bound of the bytes waiting.
inline constexpr SplitPolicy kBatchSplit{uint64_t{64} << 20, uint64_t{2} << 20};
// The encoding decision, which only validates and so gains from threads sooner.
inline constexpr SplitPolicy kDecisionSplit{uint64_t{32} << 20, uint64_t{8} << 20};

}  // namespace mirn

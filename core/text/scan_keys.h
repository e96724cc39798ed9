// The filter of a search for several keys at once (bytescan's KeysFinder) and its vector loops.
#pragma once

#include <cstddef>

namespace mirn::scan {

// Each key is in one of eight buckets. A place where a key of bucket b may start has bit b set
// in lo[j][x & 15] & hi[j][x >> 4] for each of its first `width` bytes x = p[j]; a bucket with a
// key shorter than j + 1 has its bit set everywhere in lo[j] and hi[j].
struct BucketFilter {
    size_t width = 1;  // 1 to 3
    alignas(16) unsigned char lo[3][16] = {}, hi[3][16] = {};
    // For the loop without byte shuffles: the keys' distinct first `headWidth` bytes (one byte
    // twice when that is 1), or heads = 0 when they are more than 16.
    size_t heads = 0, headWidth = 1;
    unsigned char head[16][2] = {};
};

// The vector at p[at] (whole vectors of `width` bytes, starts in [0, n), the filter's bytes
// p[i + j] readable for each) with the first possible start: its mask of them, a bit per start.
// 0 when none, with `at` where the whole vectors end.
struct KeysKernel {
    unsigned (*findBuckets)(const unsigned char* p, size_t n, const BucketFilter& f,
                            size_t& at);
    // The same, adding to `ends` the line ends of the vectors before p[at] and setting `own` to
    // those of the vector at p[at], a bit each; the byte after each vector is inside p[0, avail).
    unsigned (*findBucketsCounting)(const unsigned char* p, size_t n, size_t avail,
                                    const BucketFilter& f, size_t& at, size_t& ends,
                                    unsigned& own);
    size_t width;
};

namespace avx2 {
extern const KeysKernel kKeysKernel;
}
namespace sse2 {
extern const KeysKernel kKeysKernel;
}

}  // namespace mirn::scan

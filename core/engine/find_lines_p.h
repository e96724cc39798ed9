// The one-file search's parts, for the tests and the fuzz targets: a source searched whole or in
// chunks, a file searched with a matcher of the caller's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/find_lines.h"
#include "core/engine/matcher.h"
#include "core/engine/split.h"
#include "core/text/lines.h"
#include "core/text/mapped.h"
#include "core/text/steps.h"

namespace mirn {

// The first `maxHits` matching lines of a source; reading stops at the last of them.
std::vector<FoundLine> FindLines(ByteSource& src, const Matcher& matcher, size_t maxHits,
                                 size_t blockSize = kBlockSize);
// The same with its work counted in `steps` (steps.h), as SearchWith.
template <class Steps>
std::vector<FoundLine> FindLinesWith(ByteSource& src, const Matcher& matcher, size_t maxHits,
                                     size_t blockSize, Steps& steps);
// The same with the text cut into chunks of about `chunkBytes` searched by `threads` workers:
// a line belongs to the chunk it starts in, its number comes from the line counts of the
// chunks before it, and reading stops once the first `maxHits` hits in text order are known.
// `size` is the source's length.
std::vector<FoundLine> FindLinesSplit(ByteSource& src, uint64_t size, const Matcher& matcher,
                                      size_t maxHits, uint64_t chunkBytes, unsigned threads,
                                      size_t blockSize = kBlockSize);
// Where the pieces of a split search of a text of `size` bytes start, at line starts about
// `chunkBytes` apart (the first one smaller), and `size` last: piece i holds the lines that
// start in [starts[i], starts[i + 1]).
std::vector<uint64_t> PieceStarts(ByteSource& src, uint64_t size, uint64_t chunkBytes,
                                  LineForm form);
// The same over the bytes of a regular file as they are, split across the worker threads when
// it is large, the file mapped as `reads` says; false when it cannot be opened.
bool FindLinesInFile(const std::string& path, const Matcher& matcher, size_t maxHits,
                     std::vector<FoundLine>& hits, const MappedReads& reads = kMappedReads);
// A regular file in its own encoding, or in `named` (told in `encoding`): any mark of it is not
// text, the keys are those of that encoding; split as above across `threads` (0:
// WorkerThreads()).
bool FindLinesInFile(const std::string& path, const KeyMatchers& keys, size_t maxHits,
                     std::vector<FoundLine>& hits, Encoding* encoding = nullptr,
                     unsigned threads = 0, const MappedReads& reads = kMappedReads,
                     const std::optional<Encoding>& named = std::nullopt);
// The same over `src` of `size` bytes, its encoding decided within the search's own pass:
// from what its first `guessBytes` suggest, searched again only when the rest overturns that.
bool FindLinesInSource(ByteSource& src, uint64_t size, const KeyMatchers& keys, size_t maxHits,
                       std::vector<FoundLine>& hits, Encoding* encoding = nullptr,
                       unsigned threads = 0, const SplitPolicy& split = kSearchSplit,
                       size_t guessBytes = size_t{64} << 10);

// Every hit of `src` of `size` bytes handed to `each` as EachLineInFile hands them, in the
// encoding decided within the search's own pass: hits are held while the rest may still
// overturn what the first `guessBytes` suggest, at most about `holdAtMost` bytes of them (beyond
// that the rest is looked at first, by `threads` where one thread's look cannot tell).
bool EachLineInSource(ByteSource& src, uint64_t size, const KeyMatchers& keys, bool keepBytes,
                      const std::function<bool(const FoundLine&)>& each, Encoding* encoding,
                      size_t most = SIZE_MAX, unsigned threads = 1,
                      size_t holdAtMost = size_t{4} << 20, size_t guessBytes = size_t{64} << 10);

}  // namespace mirn

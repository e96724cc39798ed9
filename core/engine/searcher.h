// The searcher: one pass over a source, the lines that pass a matcher go to a sink. The
// one-file search (at most 1000 hits) and the batch step (hit records) are two sinks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/hitline.h"
#include "core/engine/matcher.h"
#include "core/engine/query.h"
#include "core/text/mapped.h"
#include "core/text/steps.h"

namespace mirn {

class LineSink {
public:
    virtual ~LineSink() = default;
    // A line that passed the test; its bytes can be read through `reader` during the call.
    // Returns false to stop the search at once.
    virtual bool Hit(const Line& line, LineReader& reader) = 0;
    // How many lines after a hit go to Following untested; the search goes on after them.
    virtual int64_t LinesToFollow() const { return 0; }
    virtual void Following(const Line& /*line*/, LineReader& /*reader*/) {}
    // After the following lines; `textEnded` when the text ended before all of them came.
    virtual void EndOfRecord(bool /*textEnded*/) {}
};

// Candidates of the longest key are found by a byte search and checked for a character start;
// only their lines are looked at, the lines between them are counted, not split.
void Search(LineReader& reader, const Matcher& matcher, LineSink& sink);
// The same with its work counted in `steps` (see steps.h); the program uses Search, built with
// NoSteps.
template <class Steps>
void SearchWith(LineReader& reader, const Matcher& matcher, LineSink& sink, Steps& steps);

// A hit of the one-file search: the line number and the line's bytes, bounded as hitline.h says.
struct FoundLine {
    int64_t number = 0;
    std::string bytes;
    bool cut = false;  // the line goes on after `bytes`
};

// The one-file search: the first `maxHits` matching lines; reading stops at the last of them.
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
// The same over the bytes of a regular file as they are, split across the worker threads when
// it is large, the file mapped as `reads` says; false when it cannot be opened.
bool FindLinesInFile(const std::string& path, const Matcher& matcher, size_t maxHits,
                     std::vector<FoundLine>& hits, const MappedReads& reads = kMappedReads);
// A regular file in its own encoding (told in `encoding`): any mark is not text, the keys are
// those of that encoding; split as above across `threads` (0: WorkerThreads()).
bool FindLinesInFile(const std::string& path, const KeyMatchers& keys, size_t maxHits,
                     std::vector<FoundLine>& hits, Encoding* encoding = nullptr,
                     unsigned threads = 0, const MappedReads& reads = kMappedReads);
// The one-file search of `query`: its first kMaxHits lines.
bool FindLinesInFile(const std::string& path, const Query& query, std::vector<FoundLine>& hits,
                     Encoding* encoding = nullptr);

// Where the batch step's bytes go: the output file, or a buffer a caller writes later.
class ByteWriter {
public:
    virtual ~ByteWriter() = default;
    virtual void Write(std::string_view bytes) = 0;
};

class StringWriter : public ByteWriter {
public:
    void Write(std::string_view bytes) override { text.append(bytes); }
    std::string text;
};

// The hit records of one source, each headed by `nameCp932`, with `linesAfter` lines copied
// after each hit. The records are CP932: lines of a CP932 source are copied as they are, those
// of a UTF-8 source converted (a character CP932 lacks becomes 0x81AC, a byte of no valid
// sequence stays as it is). Returns the number of records.
size_t WriteHitRecords(ByteSource& src, const Matcher& matcher, int64_t linesAfter,
                       std::string_view nameCp932, ByteWriter& out,
                       size_t blockSize = kBlockSize, Encoding encoding = Encoding::Cp932);
// The same through a reader that may hold the first block already.
size_t WriteHitRecords(LineReader& reader, const Matcher& matcher, int64_t linesAfter,
                       std::string_view nameCp932, ByteWriter& out, Encoding encoding);

}  // namespace mirn

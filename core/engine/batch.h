// The batch search: its output file (channel 2) and the per-file step that appends hit records.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/batch_files.h"
#include "core/engine/query.h"
#include "core/engine/replacing_file.h"
#include "core/text/mapped.h"

namespace mirn {

// The output file of a batch run, held open across the per-file steps. Writes are buffered;
// a failure is remembered, not thrown. The file is written beside the name and put in place
// by Close (see ReplacingFile): until then, and after any failure, the old output stays.
class BatchOutput {
public:
    BatchOutput() = default;
    ~BatchOutput();  // without Close, what was written is dropped
    BatchOutput(const BatchOutput&) = delete;
    BatchOutput& operator=(const BatchOutput&) = delete;

    // Opens the file to write. Returns false with error() set when the name may not or cannot
    // be written. Where its folder takes no new file but the file itself may be written, it is
    // written in place.
    bool Create(const std::string& path);
    // Writes to a descriptor that is open already (standard output); Close() leaves it open.
    bool Adopt(int fd);
    bool is_open() const { return file_.is_open() || adopted_ >= 0; }
    void Write(std::string_view bytes);
    // Writes bytes a caller gathered, and may keep their buffer (`bytes` is left empty).
    void Take(std::string& bytes);
    void WriteLine(std::string_view bytes);  // bytes, then CR LF
    // Flushes and puts the file in place; returns false when any write, the close or the
    // rename failed.
    bool Close();
    const std::string& error() const { return error_; }
    // Whether a file is the output (the one being written, or the one it replaces), so the
    // run can skip it as an input.
    bool SameFileAs(const struct stat& st) const;

private:
    void Flush();
    ReplacingFile file_;
    int adopted_ = -1;
    struct stat adoptedStat_ {};  // st_ino 0 unless a regular file
    std::string buffer_;
    std::string error_;
};

// The frame's first line and the empty line after it.
void WriteBatchHeader(BatchOutput& out);

// What a run over many files did: the hit records it wrote, and the files it could not open,
// in order. The output file met as an input is neither.
struct BatchSummary {
    size_t files = 0;  // files whose records were written whole, from the first
    size_t records = 0;
    std::vector<std::string> unopened;
    bool stopped = false;  // the stop ended the run before the end of the list
    // A file whose search failed (out of memory) and why, when that ended the run.
    std::string failedFile, failure;
};

// Hears, on the calling thread, of each file as its records are about to be written.
using BatchProgress = std::function<void(size_t index, const std::string& path)>;

// The per-file step over `files` in order, as the batch window and mirn-find share it; each
// record names its file as `files` gives it. Records land in list order whatever the number of
// worker threads. `progress` (may be empty) is called on the calling thread with each file as
// its records are written. A path that is the output file itself is skipped. Once `stop` (may
// be null) is set, no further file is written: the records of the file being written are
// finished first. The run closes `files` when it ends. Large files are mapped as `reads` says.
// A file whose search fails (out of memory) has its records end there; with `endAtFailure`
// the run ends after it too. Out of memory outside the search of a file ends the run, told as a
// failure of the file being written.
BatchSummary SearchFilesToBatchOutput(const Query& query, BatchFiles& files, BatchOutput& out,
                                      const BatchProgress& progress = {},
                                      const std::atomic<bool>* stop = nullptr,
                                      const MappedReads& reads = kMappedReads,
                                      bool endAtFailure = false);

// The same over a list; `progress` hears the index only.
BatchSummary SearchFilesToBatchOutput(const Query& query, const std::vector<std::string>& paths,
                                      BatchOutput& out,
                                      const std::function<void(size_t)>& progress = {},
                                      const std::atomic<bool>* stop = nullptr,
                                      const MappedReads& reads = kMappedReads);

}  // namespace mirn

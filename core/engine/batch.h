// The batch search: its output file (channel 2) and the per-file step that appends hit records.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/state/record.h"

namespace mirn {

// The output file of a batch run, held open across the per-file steps. Writes are buffered;
// a failure is remembered, not thrown.
class BatchOutput {
public:
    BatchOutput() = default;
    ~BatchOutput();
    BatchOutput(const BatchOutput&) = delete;
    BatchOutput& operator=(const BatchOutput&) = delete;

    // Creates (or replaces) the file. Returns false with error() set when it cannot.
    bool Create(const std::string& path);
    // Writes to a descriptor that is open already (standard output); Close() leaves it open.
    bool Adopt(int fd);
    bool is_open() const { return fd_ >= 0; }
    void Write(std::string_view bytes);
    void WriteLine(std::string_view bytes);  // bytes, then CR LF
    // Flushes and closes; returns false when any write or the close failed.
    bool Close();
    const std::string& error() const { return error_; }
    // Device and inode of the open file, so the run can skip it as an input.
    bool SameFileAs(const std::string& path) const;
    bool SameFileAs(const struct stat& st) const;

private:
    void Flush();
    int fd_ = -1;
    bool owned_ = true;
    std::string buffer_;
    std::string error_;
    unsigned long long dev_ = 0, ino_ = 0;
};

// The frame's first line and the empty line after it.
void WriteBatchHeader(BatchOutput& out);

// Appends the hit records of the file named by TargetFile (KEY1..KEY3, LinesAfter), or nothing
// when the file cannot be opened.
void SearchFileToBatchOutput(const Record& rec, BatchOutput& out);

// What a run over many files did: the hit records it wrote, and the files it could not open,
// as indexes into the paths, in order. The output file met as an input is neither.
struct BatchSummary {
    size_t files = 0;  // files whose records were written whole, from the first
    size_t records = 0;
    std::vector<size_t> unopened;
};

// The per-file step over `paths` in order, as the batch window and mirn-find share it; each
// record names its file as given in `paths`. Records land in list order whatever the number of
// worker threads. `progress` (may be empty) is called on the calling thread with the index of
// each file as its records are written. A path that is the output file itself is skipped.
// Once `stop` (may be null) is set, no further file is written: the records of the file being
// written are finished first.
BatchSummary SearchFilesToBatchOutput(const Record& rec, const std::vector<std::string>& paths,
                                      BatchOutput& out,
                                      const std::function<void(size_t)>& progress = {},
                                      const std::atomic<bool>* stop = nullptr);

}  // namespace mirn

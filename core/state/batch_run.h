// The batch search as the batch window and mirn-find both run it: a query over a list of files
// or a walk, into an output file or a descriptor. The window shows its progress and end;
// mirn-find turns its end into messages and a status.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/engine/batch.h"
#include "core/engine/batch_files.h"
#include "core/engine/query.h"

namespace mirn {

// How a run ended, and what it did.
struct BatchRunEnd {
    static constexpr size_t kNone = std::numeric_limits<size_t>::max();
    size_t outputIsInput = kNone;  // the named input that is the output: nothing was written
    bool outputMade = false;       // the output was made (or adopted) and its head written
    std::string outputError;       // why it could not be made, or written, closed or put in place
    size_t files = 0;              // files whose records were written whole, from the first
    size_t found = 0;              // files known when the run ended (a walk: found so far)
    size_t records = 0;
    std::vector<std::string> unopened;  // the files that could not be opened, in order
    bool stopped = false;               // the stop ended the run before the end of its files
    bool noneOpened = false;       // inputs were named and none could be read: output dropped
    std::string failedFile, failure;  // a file whose search failed, when that ended the run
};

class BatchRun {
public:
    struct Options {
        // A file whose search fails (out of memory) ends the run, and the output is dropped.
        bool endAtFailure = false;
        // A run that named inputs and could read none leaves the old output file as it was.
        bool keepOldWhenNoneOpened = false;
    };

    explicit BatchRun(const Query& query, Options options);
    BatchRun(const BatchRun&) = delete;
    BatchRun& operator=(const BatchRun&) = delete;
    ~BatchRun();

    // The source, one of the two: the files in order; or what `walk` pushes, on a thread of its
    // own while the run searches (the queue holds only the names in flight). `named` are the
    // files the user named, which the output may not be.
    void SearchList(std::vector<std::string> paths);
    void SearchWalk(std::vector<std::string> named, std::function<void(FileQueue&)> walk);
    // Where an index narrows what the run reads; `narrowing` outlives the run.
    void Narrow(const Narrowing* narrowing) { query_.narrowing = narrowing; }
    const Query& query() const { return query_; }
    // Called on the run's thread with each file as its records are about to be written.
    void OnProgress(BatchProgress progress) { progress_ = std::move(progress); }

    // Checks that the output is none of the named files, makes it (`path`) or adopts it
    // (`fd`, standing for what `standsFor` is open on: standard output, or a spool copied there
    // later) and writes its head. False, with the end told, when it cannot.
    bool Open(const std::string& path);
    bool OpenDescriptor(int fd, int standsFor);
    // Searches the files into the output and puts it in place; blocks until the end.
    const BatchRunEnd& Run();
    const BatchRunEnd& end() const { return end_; }

    // From any thread: the run ends after the file being written; a walk that has not found
    // the next file yet ends at once.
    void Stop();
    // From any thread: files found so far.
    size_t Found() const;
    // From the walk's thread: a named input (a folder) that could not be read, which counts as
    // an input none could read.
    void NoteUnreadableInput() { ++unreadableInputs_; }

private:
    bool Opened();

    Query query_;
    const Options options_;
    std::vector<std::string> paths_, named_;
    std::function<void(FileQueue&)> walk_;
    std::unique_ptr<FileQueue> queue_;
    BatchProgress progress_;
    BatchOutput out_;
    BatchRunEnd end_;
    bool toDescriptor_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<size_t> unreadableInputs_{0};
};

}  // namespace mirn

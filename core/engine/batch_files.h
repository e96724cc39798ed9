// The files of a batch run, in their order: a list known at the start, or a queue that a walk
// fills while the run searches the first ones.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mirn {

class BatchFiles {
public:
    virtual ~BatchFiles() = default;
    // File i, waiting until it is known; false when there are no more than i files. Files are
    // asked for from any thread, in any order, but never once the run has passed them.
    virtual bool Get(size_t i, std::string& path) = 0;
    // Files first .. first + count - 1 into `paths`, waiting until each is known; fewer only
    // where the files end. One call for a task's files: the queue's lock is taken once.
    virtual void Get(size_t first, size_t count, std::vector<std::string>& paths);
    // The run has written file i and asks for no file before i + 1 again.
    virtual void Passed(size_t i) { (void)i; }
    // The run has ended; a walk still going stops.
    virtual void Close() {}
    // How many files from the first Get gives without waiting now: none once closed.
    virtual size_t Known() const = 0;
    // How many files there are at most, where that is known at the start.
    virtual size_t MostFiles() const { return std::numeric_limits<size_t>::max(); }
    // How many files past the last one passed can be asked for without a wait for ever.
    virtual size_t Room() const { return std::numeric_limits<size_t>::max(); }
};

// The files of a list.
class ListedFiles : public BatchFiles {
public:
    explicit ListedFiles(const std::vector<std::string>& paths) : paths_(paths) {}
    using BatchFiles::Get;
    bool Get(size_t i, std::string& path) override {
        if (i >= paths_.size()) return false;
        path = paths_[i];
        return true;
    }
    size_t Known() const override { return paths_.size(); }
    size_t MostFiles() const override { return paths_.size(); }

private:
    const std::vector<std::string>& paths_;
};

// Files that a producer on its own thread finds while the run goes on. It holds the names the
// run has not passed, at most `room` of them: memory follows the names in flight, not the
// number of files. The room is more than a run searches ahead of the file it writes (thousands
// of tiny files), so that the walk never holds it up.
class FileQueue : public BatchFiles {
public:
    explicit FileQueue(size_t room = size_t{64} << 10) : room_(room) {}
    ~FileQueue() override;  // closes the queue and waits for the producer
    FileQueue(const FileQueue&) = delete;
    FileQueue& operator=(const FileQueue&) = delete;

    // Runs `produce` on a thread of its own; it Pushes the files in order. Once at most. Where
    // no thread can be made, it runs here and the queue holds every name.
    void Start(std::function<void(FileQueue&)> produce);
    // The next file; waits while the queue is full. False once the queue is closed: the
    // producer should return.
    bool Push(std::string path);
    // The next files, in their order (`paths` is left empty); one lock for them all.
    bool Push(std::vector<std::string>& paths);
    // Files pushed so far.
    size_t Found() const;

    bool Get(size_t i, std::string& path) override;
    void Get(size_t first, size_t count, std::vector<std::string>& paths) override;
    size_t Known() const override;
    void Passed(size_t i) override;
    void Close() override;
    size_t Room() const override;

private:
    size_t room_;  // under mu_ once started
    mutable std::mutex mu_;
    std::condition_variable roomCv_, namesCv_;  // the producer waits for room, the run for names
    std::deque<std::string> names_;  // files first_ .. first_ + size - 1
    size_t first_ = 0;
    std::vector<size_t> wanted_;  // under mu_: the files threads of the run wait for
    // The files the run passed; its names are let go a few hundred at a time, or at once while
    // the producer waits for room (it takes them itself too: one of the two sees the other).
    std::atomic<size_t> passed_{0};
    size_t freedTo_ = 0;                    // the run's thread's: passed_ when it last let go
    std::atomic<bool> pushWaiting_{false};  // the producer waits for room
    size_t LowWater() const { return room_ - std::max<size_t>(room_ / 8, 1); }
    bool HasRoom(std::unique_lock<std::mutex>& lock);  // waits for room; false once closed
    void Free();                                       // under mu_: lets go of the names passed
    void Tell(size_t from);  // under mu_: the names from `from` on were pushed
    bool ended_ = false, closed_ = false;
    std::thread thread_;
};

}  // namespace mirn

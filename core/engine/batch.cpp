// The batch output file and the per-file batch step.
#include "core/engine/batch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "core/engine/batch_records.h"
#include "core/engine/textfile.h"
#include "core/text/cp932.h"
#include "core/text/mapped.h"

namespace mirn {
namespace {

constexpr size_t kFlushAt = size_t{1} << 20;
constexpr size_t kTakenFlushAt = size_t{64} << 10;

class OutputWriter : public ByteWriter {
public:
    explicit OutputWriter(BatchOutput& out) : out_(out) {}
    void Write(std::string_view bytes) override { out_.Write(bytes); }

private:
    BatchOutput& out_;
};

}  // namespace

BatchOutput::~BatchOutput() { file_.Discard(); }

bool BatchOutput::Create(const std::string& path) {
    file_.Discard();
    adopted_ = -1;
    error_.clear();
    buffer_.clear();
    ReplacingFile::Options options;
    options.inPlaceFallback = true;
    // A batch output is made again by the next run; waiting for the disk would cost more.
    options.durable = false;
    if (!file_.Open(path, options)) {
        error_ = file_.error();
        return false;
    }
    return true;
}

bool BatchOutput::Adopt(int fd) {
    file_.Discard();
    adopted_ = -1;
    error_.clear();
    buffer_.clear();
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        error_ = std::strerror(errno);
        return false;
    }
    adopted_ = fd;
    // Standard output redirected to a file that is also an input: that input is skipped.
    adoptedStat_ = {};
    if (S_ISREG(st.st_mode)) adoptedStat_ = st;
    return true;
}

void BatchOutput::Write(std::string_view bytes) {
    if (!is_open() || !error_.empty()) return;
    buffer_.append(bytes);
    if (buffer_.size() >= kFlushAt) Flush();
}

void BatchOutput::Take(std::string& bytes) {
    if (!is_open() || !error_.empty()) return;
    // Records gathered elsewhere already: copied once more they would only cost time.
    if (buffer_.empty()) {
        buffer_.swap(bytes);
    } else {
        buffer_.append(bytes);
    }
    bytes.clear();
    if (buffer_.size() >= kTakenFlushAt) Flush();
}

void BatchOutput::WriteLine(std::string_view bytes) {
    Write(bytes);
    Write("\r\n");
}

void BatchOutput::Flush() {
    if (adopted_ < 0) {
        if (error_.empty() && !file_.Write(buffer_)) error_ = file_.error();
        buffer_.clear();
        return;
    }
    size_t done = 0;
    while (done < buffer_.size() && error_.empty()) {
        ssize_t n = ::write(adopted_, buffer_.data() + done, buffer_.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            error_ = n < 0 ? std::strerror(errno) : "nothing written";
        }
    }
    buffer_.clear();
}

bool BatchOutput::Close() {
    if (!is_open()) return error_.empty();
    Flush();
    if (adopted_ >= 0) {
        adopted_ = -1;
        return error_.empty();
    }
    if (!error_.empty()) {
        file_.Discard();
        return false;
    }
    if (!file_.Commit()) error_ = file_.error();
    return error_.empty();
}

bool BatchOutput::SameFileAs(const std::string& path) const {
    struct stat st;
    return is_open() && ::stat(path.c_str(), &st) == 0 && SameFileAs(st);
}

bool BatchOutput::SameFileAs(const struct stat& st) const {
    if (!is_open()) return false;
    auto same = [&st](const struct stat& o) {
        return o.st_ino != 0 && st.st_dev == o.st_dev && st.st_ino == o.st_ino;
    };
    if (adopted_ >= 0) return same(adoptedStat_);
    return same(file_.written()) || same(file_.replaced());
}

void WriteBatchHeader(BatchOutput& out) {
    out.WriteLine(ToCp932("MIRN一括検索"));
    out.WriteLine("");
}

namespace {

// What the step of each file takes from the query, made once for the run.
struct Step {
    KeyMatchers keys;
    int64_t linesAfter;
    unsigned threads;  // for the encoding decision of a large file
    MappedReads reads;
    const Narrowing* narrowing;
    std::optional<Encoding> encoding;  // unset: each file's own
};

Step StepOf(const Query& query, const MappedReads& reads) {
    // An index knows the keys' bytes, which folding looks past.
    return {KeyMatchers::For(query, false), query.linesAfter, ThreadsFor(query), reads,
            query.fold ? nullptr : query.narrowing, query.encoding};
}

// What became of one file of a run.
struct PathResult {
    bool opened = true;
    size_t records = 0;
};

constexpr size_t kHeadBytes = 4096;

// One file's records; a file that cannot be opened, or the output itself, adds nothing. A large
// file is read through mapped windows of `window` bytes.
PathResult SearchPath(const std::string& path, const Step& step, const BatchOutput& out,
                      ByteWriter& writer, size_t window) {
    PathResult result;
    struct stat st;
    FileHandle file(OpenRegularFile(path, st));
    if (file.get() < 0) {
        result.opened = false;
        return result;
    }
    // Reading the output while it grows could go on for ever.
    if (out.SameFileAs(st)) return result;
    const auto size = static_cast<uint64_t>(st.st_size);
    FileSource src(file.get(), size, step.reads);
    try {
        FileEncoding held;
        std::vector<TextRange> ranges;
        // The index keeps each file's ranges in its own encoding, not in one the query names.
        if (step.narrowing && !step.encoding &&
            step.narrowing->RangesFor(path, st, held, ranges)) {
            if (!ranges.empty())
                result.records = WriteHitRecordsInRanges(
                    src, size, ranges, step.keys.For(held.encoding), step.linesAfter,
                    ToCp932(path), writer, held.encoding);
            return result;
        }
        // The first block read serves the mark, the encoding and the search: a small file is
        // read once, whole. Of a large one only a page is read; the rest is mapped.
        const bool map = size >= step.reads.from;
        LineReader reader(src, map ? kHeadBytes : kBlockSize);
        reader.Fill(0);
        const FileEncoding found = DecideFileEncoding(reader.held(), src, size, step.threads,
                                                    step.encoding);
        reader.SetForm(FormOf(found.encoding));
        reader.StartAt(found.textStart());
        if (map) reader.MapWindows(window);
        const Encoding encoding = found.encoding;
        result.records = WriteHitRecords(reader, step.keys.For(encoding), step.linesAfter,
                                         RecordName(path), writer, encoding);
    } catch (const std::exception&) {
        // Out of memory on a monstrous line: the file's records end there, the run goes on.
    }
    return result;
}

void Count(const PathResult& r, const std::string& path, BatchSummary& summary) {
    summary.records += r.records;
    if (!r.opened) summary.unopened.push_back(path);
}

// File i into `path`, unless the run ends before it: at a stop, or at the end of the list (or
// a list closed by a stop).
bool NextFile(BatchFiles& files, size_t i, const std::atomic<bool>* stop, std::string& path,
              BatchSummary& summary) {
    if (stop && stop->load()) {
        summary.stopped = i < files.MostFiles();
        return false;
    }
    if (files.Get(i, path)) return true;
    summary.stopped = stop && stop->load();
    return false;
}

// A file's records are buffered up to this much, then handed on in pieces as they come.
constexpr size_t kHandOnAt = size_t{128} << 10;
constexpr size_t kFirstRoom = size_t{8} << 10;
// Pieces handed on and not yet written, of all files: the workers of a run full of hits search
// the files ahead of the one being written while the calling thread writes.
constexpr size_t kRoomPerWorker = size_t{2} << 20;
constexpr size_t kRoomAtMost = size_t{16} << 20;

// The files of a run searched by worker threads; the calling thread writes each file's records
// in list order, so the output is the same as that of one thread. Workers take files and finish
// them without the lock; the calling thread is woken for a run of finished files, or for a
// piece of a file whose records are handed on, and workers only when one waits: with thousands
// of small files, a wake-up per file costs more than the search of it. A worker that waits for
// its pieces to go is woken alone, the one of the earliest file first: when the writing is what
// takes the time, the other workers sleep instead of taking turns at the lock. Files are
// searched at most `window_` ahead of the one being written, each in the slot of its index
// modulo that, so the run holds the same few slots however many files it has.
class ParallelRun {
public:
    ParallelRun(const Step& step, BatchFiles& files, BatchOutput& out, unsigned threads)
        : step_(step), files_(files), out_(out), threads_(threads),
          window_(std::max<size_t>(16 * size_t{threads}, 128)),
          batch_(std::min<size_t>(32, window_ / 4)),
          room_(std::min(kRoomPerWorker * threads, kRoomAtMost)), slots_(new Slot[window_]),
          handCv_(new std::condition_variable[threads]) {}

    BatchSummary Run(const BatchProgress& progress, const std::atomic<bool>* stop) {
        std::vector<std::thread> pool;
        try {
            for (unsigned t = 0; t < threads_; ++t) pool.emplace_back([this, t] { Work(t); });
            WriteAll(progress, stop);
        } catch (...) {
            Abort();
            for (auto& t : pool) t.join();
            throw;
        }
        // Files after a stop may have been searched ahead; only those written count.
        Abort();
        for (auto& t : pool) t.join();
        return summary_;
    }

private:
    struct Slot {
        std::vector<std::string> pieces;    // handed on, not yet written (under mu_)
        int waiter = -1;  // under mu_: the worker waiting for room for a piece of this file
        const std::string* rest = nullptr;  // the last records, the worker's; set before `done`
        PathResult result;                  // set before `done`
        std::atomic<bool> done{false};      // cleared by the calling thread once written
    };
    Slot& SlotOf(size_t i) const { return slots_[i % window_]; }

    class SlotWriter : public ByteWriter {
    public:
        SlotWriter(ParallelRun& run, size_t index, unsigned worker)
            : run_(run), index_(index), worker_(worker) {}
        void Write(std::string_view bytes) override {
            // A piece holds at most kHandOnAt unless one write is larger: the room counts
            // what the pieces hold.
            if (!buf_.empty() && buf_.size() + bytes.size() > kHandOnAt) HandOn();
            // Room for the records of a typical file at once, not grown piece by piece.
            if (buf_.capacity() < kFirstRoom) buf_.reserve(kFirstRoom);
            buf_.append(bytes);
            if (buf_.size() >= kHandOnAt) HandOn();
        }
        std::string& rest() { return buf_; }

    private:
        void HandOn() { run_.HandOn(index_, worker_, buf_); }
        ParallelRun& run_;
        size_t index_;
        unsigned worker_;
        std::string buf_;
    };

    // Under mu_. Whether the calling thread has something to write: a piece, or a run of
    // finished files up to the last one known. Files a walk has not found yet may wait for
    // room the writing makes: the run never waits for those.
    bool WriterMayGo() const {
        const size_t w = writing_.load();
        const size_t known = files_.Known();
        for (size_t k = 0; k < batch_ && (k == 0 || w + k < known); ++k) {
            const Slot& s = SlotOf(w + k);
            if (!s.done.load()) return !s.pieces.empty();
        }
        return true;
    }

    // After slot i changed: wakes the calling thread when it has something to write now.
    void Changed(size_t i, bool locked) {
        // The calling thread says it may sleep before it looks at the slots, and a worker
        // marks its slot before it looks at that: one of them sees the other.
        if (!writerWaiting_.load()) return;
        const size_t w = writing_.load();
        if (i < w || i >= w + batch_) return;  // it looks at slot i when it gets there
        std::unique_lock lock(mu_, std::defer_lock);
        if (!locked) lock.lock();
        if (WriterMayGo()) writerCv_.notify_one();
    }

    // A worker found no file: the list ended there, or was closed, and the run of finished
    // files the calling thread waits for may end before it.
    void NoFile() {
        std::lock_guard lock(mu_);
        if (writerWaiting_.load() && WriterMayGo()) writerCv_.notify_one();
    }

    // A piece waits in its slot while there is room for it; the first piece of a file always
    // may, so the file being written never waits for the files after it.
    void HandOn(size_t i, unsigned worker, std::string& piece) {
        std::unique_lock lock(mu_);
        Slot& slot = SlotOf(i);
        auto mayGo = [&] {
            return slot.pieces.empty() || waiting_ + piece.size() <= room_ || abort_;
        };
        if (!mayGo()) {
            slot.waiter = static_cast<int>(worker);
            ++handWaiters_;
            handCv_[worker].wait(lock, mayGo);
            --handWaiters_;
            slot.waiter = -1;
        }
        if (abort_) {
            piece.clear();
            return;
        }
        waiting_ += piece.size();
        slot.pieces.push_back(std::move(piece));
        piece = std::string();
        Changed(i, true);
    }

    // Under mu_, after the pieces of slot i were taken: its worker may go on, else the worker
    // of the earliest file that now has room.
    void WakeHandWaiter(size_t i) {
        if (handWaiters_ == 0) return;
        if (SlotOf(i).waiter >= 0) return handCv_[SlotOf(i).waiter].notify_one();
        if (waiting_ + kHandOnAt > room_) return;
        for (size_t k = i + 1, taken = next_.load(); k < taken && k < i + window_; ++k)
            if (SlotOf(k).waiter >= 0) return handCv_[SlotOf(k).waiter].notify_one();
    }

    void Work(unsigned worker) {
        // A worker keeps the records it made and frees them once they are written: memory
        // freed by another thread than the one that took it costs a lock shared with that
        // thread. A deque keeps the place of each one the slot points to.
        std::deque<std::pair<size_t, std::string>> mine;
        const size_t window = MappedWindowFor(threads_, step_.reads);
        std::string path;
        for (;;) {
            while (!mine.empty() && mine.front().first < written_.load()) mine.pop_front();
            const size_t i = next_.fetch_add(1);
            if (abort_) return;
            if (i >= written_.load() + window_) {
                std::unique_lock lock(mu_);
                ++waitingWorkers_;
                workerCv_.wait(lock, [&] { return abort_ || i < written_.load() + window_; });
                --waitingWorkers_;
                if (abort_) return;
            }
            if (!files_.Get(i, path)) {
                NoFile();
                return Leave(mine);
            }
            SlotWriter writer(*this, i, worker);
            Slot& slot = SlotOf(i);
            slot.result = SearchPath(path, step_, out_, writer, window);
            mine.emplace_back(i, std::move(writer.rest()));
            slot.rest = &mine.back().second;
            slot.done.store(true);
            Changed(i, false);
        }
    }

    // A worker that takes no more files keeps the records it made until they are written.
    void Leave(const std::deque<std::pair<size_t, std::string>>& mine) {
        if (mine.empty()) return;
        std::unique_lock lock(mu_);
        ++waitingWorkers_;
        workerCv_.wait(lock, [&] { return abort_ || mine.back().first < written_.load(); });
        --waitingWorkers_;
    }

    // Writes every file's records in list order; `progress` hears of each file before. A stop
    // is seen between files only, so the output never ends inside a file's records.
    void WriteAll(const BatchProgress& progress, const std::atomic<bool>* stop) {
        size_t sinceWake = 0;  // files written since waiting workers were last woken
        std::string path;
        for (;;) {
            const size_t i = writing_.load();
            if (!NextFile(files_, i, stop, path, summary_)) return;
            if (progress) progress(i, path);
            std::unique_lock lock(mu_);
            Slot& slot = SlotOf(i);
            for (;;) {
                // Writes on while the file is ready; once it is not, sleeps until a run is.
                if (!slot.done.load() && slot.pieces.empty()) {
                    if (waitingWorkers_ > 0) workerCv_.notify_all();
                    sinceWake = 0;
                    writerWaiting_.store(true);
                    writerCv_.wait(lock, [&] { return WriterMayGo(); });
                    writerWaiting_.store(false);
                }
                std::vector<std::string> pieces;
                pieces.swap(slot.pieces);
                for (const auto& piece : pieces) waiting_ -= piece.size();
                const bool done = slot.done.load();
                if (!pieces.empty()) WakeHandWaiter(i);
                lock.unlock();
                for (auto& piece : pieces) out_.Take(piece);
                // A finished slot is the worker's no more until written_ passes it.
                if (done) out_.Write(*slot.rest);
                lock.lock();
                if (done) break;
            }
            Count(slot.result, path, summary_);
            // Free for the file window_ later, which no worker takes before written_ is past
            // this one.
            slot.rest = nullptr;
            slot.done.store(false);
            summary_.files = i + 1;
            written_.store(i + 1);
            writing_.store(i + 1);
            // The others wait for room in the window.
            if (waitingWorkers_ > 0 && ++sinceWake >= batch_) {
                workerCv_.notify_all();
                sinceWake = 0;
            }
            lock.unlock();
            files_.Passed(i);
        }
    }

    void Abort() {
        files_.Close();  // wakes workers that wait for a file of a walk
        std::lock_guard lock(mu_);
        abort_ = true;
        workerCv_.notify_all();
        for (unsigned t = 0; t < threads_; ++t) handCv_[t].notify_all();
    }

    const Step& step_;
    BatchFiles& files_;
    BatchOutput& out_;
    const unsigned threads_;
    const size_t window_;  // files searched ahead of the one being written
    const size_t batch_;   // finished files one after another that wake the calling thread
    const size_t room_;    // bytes of the pieces that may wait in the slots
    const std::unique_ptr<Slot[]> slots_;
    BatchSummary summary_;  // the calling thread's
    std::mutex mu_;
    std::condition_variable writerCv_, workerCv_;
    std::unique_ptr<std::condition_variable[]> handCv_;  // one per worker
    std::atomic<size_t> next_{0}, written_{0}, writing_{0};
    int waitingWorkers_ = 0;  // under mu_: workers waiting for room in the window or a write
    int handWaiters_ = 0;     // under mu_: workers waiting for room for a piece
    size_t waiting_ = 0;      // under mu_: bytes of the pieces in the slots
    std::atomic<bool> abort_{false};
    std::atomic<bool> writerWaiting_{false};
};

}  // namespace

BatchSummary SearchFilesToBatchOutput(const Query& query, BatchFiles& files, BatchOutput& out,
                                      const BatchProgress& progress,
                                      const std::atomic<bool>* stop, const MappedReads& reads) {
    const Step step = StepOf(query, reads);
    const auto threads = static_cast<unsigned>(std::min<size_t>(step.threads, files.MostFiles()));
    if (threads > 1) {
        BatchSummary summary = ParallelRun(step, files, out, threads).Run(progress, stop);
        files.Close();
        return summary;
    }
    BatchSummary summary;
    OutputWriter writer(out);
    std::string path;
    for (size_t i = 0;; ++i) {
        if (!NextFile(files, i, stop, path, summary)) break;
        if (progress) progress(i, path);
        Count(SearchPath(path, step, out, writer, MappedWindowFor(1, step.reads)), path, summary);
        summary.files = i + 1;
        files.Passed(i);
    }
    files.Close();
    return summary;
}

BatchSummary SearchFilesToBatchOutput(const Query& query, const std::vector<std::string>& paths,
                                      BatchOutput& out,
                                      const std::function<void(size_t)>& progress,
                                      const std::atomic<bool>* stop, const MappedReads& reads) {
    ListedFiles files(paths);
    BatchProgress told;
    if (progress) told = [&](size_t i, const std::string&) { progress(i); };
    return SearchFilesToBatchOutput(query, files, out, told, stop, reads);
}

}  // namespace mirn

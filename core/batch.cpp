// The batch output file and the per-file batch step.
#include "core/batch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

#include "core/cp932.h"
#include "core/searcher.h"
#include "core/textfile.h"
#include "core/threads.h"

namespace mirn {
namespace {

constexpr size_t kFlushAt = size_t{1} << 20;

class OutputWriter : public ByteWriter {
public:
    explicit OutputWriter(BatchOutput& out) : out_(out) {}
    void Write(std::string_view bytes) override { out_.Write(bytes); }

private:
    BatchOutput& out_;
};

}  // namespace

BatchOutput::~BatchOutput() {
    if (is_open()) Close();
}

bool BatchOutput::Create(const std::string& path) {
    if (is_open()) Close();
    error_.clear();
    buffer_.clear();
    int fd;
    do {
        // O_NONBLOCK: a FIFO without a reader fails at once instead of waiting.
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error_ = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error_ = path + ": not a regular file";
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    fd_ = fd;
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    return true;
}

void BatchOutput::Write(std::string_view bytes) {
    if (!is_open() || !error_.empty()) return;
    buffer_.append(bytes);
    if (buffer_.size() >= kFlushAt) Flush();
}

void BatchOutput::WriteLine(std::string_view bytes) {
    Write(bytes);
    Write("\r\n");
}

void BatchOutput::Flush() {
    size_t done = 0;
    while (done < buffer_.size() && error_.empty()) {
        ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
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
    if (::close(fd_) != 0 && error_.empty()) error_ = std::strerror(errno);
    fd_ = -1;
    return error_.empty();
}

bool BatchOutput::SameFileAs(const std::string& path) const {
    if (!is_open()) return false;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    return st.st_dev == dev_ && st.st_ino == ino_;
}

void WriteBatchHeader(BatchOutput& out) {
    out.WriteLine(ToCp932("MIRN一括検索"));
    out.WriteLine("");
}

namespace {

// One file's records; a file that cannot be opened, or the output itself, adds nothing.
void SearchPath(const std::string& path, const KeyMatchers& keys, int64_t linesAfter,
                const BatchOutput& out, ByteWriter& writer) {
    // Reading the output while it grows could go on for ever.
    if (out.SameFileAs(path)) return;
    TextFile file(path);
    if (!file.is_open()) return;
    const Encoding encoding = file.encoding().encoding;
    try {
        WriteHitRecords(file.text(), keys.For(encoding), linesAfter, ToCp932(path), writer,
                        kBlockSize, encoding);
    } catch (const std::exception&) {
        // Out of memory on a monstrous line: the file's records end there, the run goes on.
    }
}

}  // namespace

void SearchFileToBatchOutput(const Record& rec, BatchOutput& out) {
    const KeyMatchers keys = KeyMatchers::ForBatch(rec.KEY1, rec.KEY2, rec.KEY3);
    OutputWriter writer(out);
    SearchPath(rec.TargetFile, keys, rec.LinesAfter, out, writer);
}

namespace {

// A file's records are buffered up to this much, then handed on in pieces as they come.
constexpr size_t kHandOnAt = size_t{256} << 10;

// The files of a run searched by worker threads; the calling thread writes each file's records
// in list order, so the output is the same as that of one thread.
class ParallelRun {
public:
    ParallelRun(const KeyMatchers& keys, int64_t linesAfter,
                const std::vector<std::string>& paths, BatchOutput& out, unsigned threads)
        : keys_(keys), linesAfter_(linesAfter), paths_(paths), out_(out),
          slots_(paths.size()), threads_(threads), window_(4 * size_t{threads}) {}

    void Run(const std::function<void(size_t)>& progress) {
        std::vector<std::thread> pool;
        try {
            for (unsigned t = 0; t < threads_; ++t) pool.emplace_back([this] { Work(); });
            for (size_t i = 0; i < paths_.size(); ++i) {
                if (progress) progress(i);
                WriteSlot(i);
            }
        } catch (...) {
            Abort();
            for (auto& t : pool) t.join();
            throw;
        }
        Abort();
        for (auto& t : pool) t.join();
    }

private:
    struct Slot {
        std::string text;  // records not yet written
        bool done = false;
    };

    // Hands a file's records to its slot: at most one piece waits there while the next fills.
    class SlotWriter : public ByteWriter {
    public:
        SlotWriter(ParallelRun& run, size_t index) : run_(run), index_(index) {}
        void Write(std::string_view bytes) override {
            buf_.append(bytes);
            if (buf_.size() >= kHandOnAt) run_.HandOn(index_, buf_);
        }
        std::string& rest() { return buf_; }

    private:
        ParallelRun& run_;
        size_t index_;
        std::string buf_;
    };

    void HandOn(size_t i, std::string& piece) {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return slots_[i].text.empty() || abort_; });
        if (abort_) {
            piece.clear();
            return;
        }
        slots_[i].text.swap(piece);
        piece.clear();
        cv_.notify_all();
    }

    void Work() {
        for (;;) {
            size_t i;
            {
                std::unique_lock lock(mu_);
                cv_.wait(lock, [&] {
                    return abort_ || next_ >= paths_.size() || next_ < written_ + window_;
                });
                if (abort_ || next_ >= paths_.size()) return;
                i = next_++;
            }
            SlotWriter writer(*this, i);
            SearchPath(paths_[i], keys_, linesAfter_, out_, writer);
            std::lock_guard lock(mu_);
            try {
                slots_[i].text.append(writer.rest());
            } catch (const std::exception&) {
                // Out of memory: the file's records end where they are.
            }
            slots_[i].done = true;
            cv_.notify_all();
        }
    }

    void WriteSlot(size_t i) {
        std::unique_lock lock(mu_);
        for (;;) {
            cv_.wait(lock, [&] { return slots_[i].done || !slots_[i].text.empty(); });
            std::string piece;
            piece.swap(slots_[i].text);
            bool done = slots_[i].done;
            if (done) ++written_;
            cv_.notify_all();
            lock.unlock();
            out_.Write(piece);
            if (done) return;
            lock.lock();
        }
    }

    void Abort() {
        std::lock_guard lock(mu_);
        abort_ = true;
        cv_.notify_all();
    }

    const KeyMatchers& keys_;
    int64_t linesAfter_;
    const std::vector<std::string>& paths_;
    BatchOutput& out_;
    std::vector<Slot> slots_;
    unsigned threads_;
    size_t window_;  // files searched ahead of the one being written
    std::mutex mu_;
    std::condition_variable cv_;
    size_t next_ = 0, written_ = 0;
    bool abort_ = false;
};

}  // namespace

void SearchFilesToBatchOutput(const Record& rec, const std::vector<std::string>& paths,
                              BatchOutput& out, const std::function<void(size_t)>& progress) {
    const KeyMatchers keys = KeyMatchers::ForBatch(rec.KEY1, rec.KEY2, rec.KEY3);
    unsigned threads = static_cast<unsigned>(std::min<size_t>(WorkerThreads(), paths.size()));
    if (threads > 1) {
        ParallelRun(keys, rec.LinesAfter, paths, out, threads).Run(progress);
        return;
    }
    OutputWriter writer(out);
    for (size_t i = 0; i < paths.size(); ++i) {
        if (progress) progress(i);
        SearchPath(paths[i], keys, rec.LinesAfter, out, writer);
    }
}

}  // namespace mirn

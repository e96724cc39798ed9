// The batch output file and the per-file batch step.
#include "core/engine/batch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>

#include "core/engine/batch_records.h"
#include "core/engine/one_pass.h"
#include "core/engine/textfile.h"
#include "core/text/cp932.h"
#include "core/text/mapped.h"
#include "core/text/ordered_pool.h"

namespace mirn {
namespace {

constexpr size_t kFlushAt = size_t{1} << 20;
constexpr size_t kTakenFlushAt = size_t{64} << 10;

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

bool BatchOutput::SameFileAs(const struct stat& st) const {
    if (!is_open()) return false;
    auto same = [&st](const struct stat& o) { return o.st_ino != 0 && SameFile(st, o); };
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
    unsigned threads;  // for the encoding decision of a large file the pass cannot tell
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
    uint64_t size = 0;    // of the file when it was opened
    std::string failure;  // why the search of the file ended before its end
};

// One file's records; a file that cannot be opened, or the output itself, adds nothing. A file
// of `mapFrom` bytes or more is read through mapped windows of `window` bytes, or split across
// `split` threads when it is large enough to be split and the run has no other file to give them.
PathResult SearchPath(const std::string& path, const Step& step, const BatchOutput& out,
                      ByteWriter& writer, size_t window, unsigned split, uint64_t mapFrom) {
    PathResult result;
    struct stat st;
    FileEncoding none;
    if (step.narrowing && !step.encoding && NothingToRead(*step.narrowing, path, st, none)) {
        result.size = static_cast<uint64_t>(st.st_size);
        return result;
    }
    FileHandle file(OpenRegularFile(path, st));
    if (file.get() < 0) {
        result.opened = false;
        return result;
    }
    // Reading the output while it grows could go on for ever.
    if (out.SameFileAs(st)) return result;
    const auto size = static_cast<uint64_t>(st.st_size);
    result.size = size;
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
        // Of a large file only the first bytes the guess needs are read; the rest is mapped.
        FileReading how;
        if (size >= mapFrom) {
            how.firstBlock = kGuessBytes;
            how.window = window;
        }
        how.threads = step.threads;
        how.named = step.encoding;
        how.split = split;
        result.records = WriteFileHitRecords(src, size, step.keys, step.linesAfter,
                                             RecordName(path), writer, how);
    } catch (const std::bad_alloc&) {
        // Out of memory on a monstrous line: the file's records end there.
        result.failure = std::strerror(ENOMEM);
    } catch (const std::exception& e) {
        result.failure = e.what();
    }
    return result;
}

// False when the file's failure ends the run.
bool Count(const PathResult& r, const std::string& path, bool endAtFailure,
           BatchSummary& summary) {
    summary.records += r.records;
    if (!r.opened) summary.unopened.push_back(path);
    if (r.failure.empty() || !endAtFailure) return true;
    summary.failedFile = path;
    summary.failure = r.failure;
    return false;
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

// A task's records are buffered up to this much, then handed on in pieces as they come.
constexpr size_t kHandOnAt = size_t{128} << 10;
constexpr size_t kFirstRoom = size_t{8} << 10;
// Records handed on or kept and not yet written, of all files: the workers of a run full of
// hits search the files ahead of the one being written while the calling thread writes.
constexpr size_t kRoomPerWorker = size_t{2} << 20;
constexpr size_t kRoomAtMost = size_t{16} << 20;
// The files a task searched weigh this much less than its records in that room: the work begun
// ahead of the file being written is bounded by its bytes, not by its number of files. Tiny
// files go thousands ahead, so that a worker held up (a busy machine takes it off its core for
// milliseconds) stops no other; large ones a few hundred megabytes.
constexpr uint64_t kReadPerRoomByte = 16;
constexpr size_t kTasksAhead = 4096;
// Files per task once the first tasks (one file each, so that a few large files still spread
// over the workers) are handed out: a tiny file costs less to search than a task's hand-over.
// A task's files must all fit in a walk's room for names, or its worker would wait for ever.
constexpr size_t kFilesPerTask = 8;
constexpr size_t kSingleTasksPerWorker = 8;

// Where the records of a task's file end in the bytes of a part, and what became of the file.
struct FileEnd {
    size_t at;
    PathResult result;
};

// Records of one task's files: a piece handed on while they are searched, or the last of them.
// Each file ending in it is told, in order; the bytes after the last end are the next file's.
struct FileRecords {
    std::string bytes;
    std::vector<FileEnd> ends;
    uint64_t read = 0;  // in the last part: the bytes of the task's files
};
using RecordPool = OrderedPool<FileRecords>;

// The files of a run searched by the pool's workers, a few per task; the calling thread writes
// each file's records in list order, so the output is the same as that of one thread. A stop is
// seen between files only, so the output never ends inside a file's records.
class FilesRun {
public:
    FilesRun(const Step& step, BatchFiles& files, BatchOutput& out, unsigned threads,
             const BatchProgress& progress, const std::atomic<bool>* stop, bool endAtFailure)
        : step_(step), files_(files), out_(out), progress_(progress), stop_(stop),
          endAtFailure_(endAtFailure), window_(MappedWindowFor(threads, step.reads)),
          split_(threads <= 1 ? step.threads : 1),
          mapFrom_(threads > 1 ? step.reads.fromAmongMany : step.reads.from),
          singles_(threads > 1 ? kSingleTasksPerWorker * threads : 0),
          perTask_(threads > 1 ? std::clamp<size_t>(files.Room(), 1, kFilesPerTask) : 1), paths_(std::max(threads, 1u)) {}

    // The first file of task i.
    size_t FirstOf(size_t i) const {
        return i <= singles_ ? i : singles_ + (i - singles_) * perTask_;
    }

    // Every file of the task is asked for here, before it is begun: the consumer writes the
    // tasks done before it meanwhile, which makes room for the names of a walk.
    bool Has(size_t i, unsigned worker) {
        std::vector<std::string>& paths = paths_[worker];
        const size_t first = FirstOf(i);
        files_.Get(first, FirstOf(i + 1) - first, paths);
        return !paths.empty();
    }
    void Produce(RecordPool::Task& task, FileRecords& last) {
        Writer writer(task);
        for (const std::string& path : paths_[task.worker()]) {
            if (task.stopped()) break;
            writer.End(SearchPath(path, step_, out_, writer, window_, split_, mapFrom_));
        }
        last.bytes = std::move(writer.buf);
        last.ends = std::move(writer.ends);
        last.read = writer.read;
    }
    size_t Bytes(const FileRecords& r) const {
        return r.bytes.size() + static_cast<size_t>(r.read / kReadPerRoomByte);
    }
    bool Begin(size_t i) { return BeginFile(FirstOf(i)); }
    void Take(size_t, FileRecords& piece) { Write(piece); }
    bool End(size_t, FileRecords& last) {
        Write(last);
        return !halted_;
    }
    void Stopping() { files_.Close(); }  // wakes workers that wait for a file of a walk
    void Failed(const std::string& why) {
        summary_.failedFile = path_;
        summary_.failure = why;
    }

    BatchSummary summary_;  // the calling thread's

private:
    class Writer : public ByteWriter {
    public:
        explicit Writer(RecordPool::Task& task) : task_(task) {}
        void Write(std::string_view bytes) override {
            // A piece holds at most kHandOnAt unless one write is larger.
            if (!buf.empty() && buf.size() + bytes.size() > kHandOnAt) HandOn();
            // Room for the records of a typical file at once, not grown piece by piece.
            if (buf.capacity() < kFirstRoom) buf.reserve(kFirstRoom);
            buf.append(bytes);
            if (buf.size() >= kHandOnAt) HandOn();
        }
        void Take(std::string& bytes) override {
            if (!buf.empty() || bytes.size() < kFirstRoom) {
                Write(bytes);
                bytes.clear();
                return;
            }
            // Records a split file gathered: handed on as they are, not copied again.
            buf.swap(bytes);
            bytes.clear();
            HandOn();
        }
        void End(PathResult&& result) {
            read += result.size;
            ends.push_back({buf.size(), std::move(result)});
        }
        std::string buf;
        std::vector<FileEnd> ends;
        uint64_t read = 0;

    private:
        void HandOn() {
            task_.HandOn({std::move(buf), std::move(ends)});
            buf = std::string();
            ends.clear();
        }
        RecordPool::Task& task_;
    };

    // File f is about to be written; false when the run ends before it.
    bool BeginFile(size_t f) {
        if (halted_) return false;
        if (!NextFile(files_, f, stop_, path_, summary_)) {
            halted_ = true;
            return false;
        }
        if (progress_) progress_(f, path_);
        begun_ = true;
        return true;
    }

    // A part's bytes, file by file; once the run ended at a file, nothing after it.
    void Write(FileRecords& part) {
        if (halted_) return;
        if (part.ends.empty()) {
            if (begun_ || BeginFile(next_)) out_.Take(part.bytes);
            return;
        }
        const std::string_view bytes(part.bytes);
        size_t from = 0;
        for (FileEnd& e : part.ends) {
            if (!begun_ && !BeginFile(next_)) return;
            out_.Write(bytes.substr(from, e.at - from));
            from = e.at;
            begun_ = false;
            const size_t f = next_++;
            const bool go = Count(e.result, path_, endAtFailure_, summary_);
            summary_.files = f + 1;
            files_.Passed(f);
            if (!go) {
                halted_ = true;
                return;
            }
        }
        if (from < bytes.size() && (begun_ || BeginFile(next_))) out_.Write(bytes.substr(from));
    }

    const Step& step_;
    BatchFiles& files_;
    BatchOutput& out_;
    const BatchProgress& progress_;
    const std::atomic<bool>* stop_;
    const bool endAtFailure_;
    const size_t window_;             // of each worker's mapped reads
    const unsigned split_;            // threads a large file is split across
    const uint64_t mapFrom_;          // files of this size and more are mapped
    const size_t singles_, perTask_;  // see FirstOf
    std::vector<std::vector<std::string>> paths_;  // each worker's files
    // The calling thread's: the file being written, and whether it was begun; the run ended.
    std::string path_;
    size_t next_ = 0;
    bool begun_ = false, halted_ = false;
};

}  // namespace

BatchSummary SearchFilesToBatchOutput(const Query& query, BatchFiles& files, BatchOutput& out,
                                      const BatchProgress& progress,
                                      const std::atomic<bool>* stop, const MappedReads& reads,
                                      bool endAtFailure) {
    const Step step = StepOf(query, reads);
    const auto threads = static_cast<unsigned>(std::min<size_t>(step.threads, files.MostFiles()));
    FilesRun run(step, files, out, threads, progress, stop, endAtFailure);
    PoolBounds bounds;
    bounds.threads = threads;
    // With thousands of small files a wake-up per file costs more than the search of it.
    bounds.aheadTasks = kTasksAhead;
    bounds.wakeAfter = 32;
    bounds.aheadBytes = std::min(kRoomPerWorker * threads, kRoomAtMost);
    try {
        RecordPool::Run(bounds, run);
    } catch (const std::bad_alloc&) {
        // Out of memory outside a file's search: the run ends at the file being written.
        run.Failed(std::strerror(ENOMEM));
    }
    files.Close();
    return run.summary_;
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

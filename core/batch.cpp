// The batch output file and the per-file batch step.
#include "core/batch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include "core/cp932.h"
#include "core/searcher.h"
#include "core/textfile.h"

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
                BatchOutput& out) {
    // Reading the output while it grows could go on for ever.
    if (out.SameFileAs(path)) return;
    TextFile file(path);
    if (!file.is_open()) return;
    const Encoding encoding = file.encoding().encoding;
    OutputWriter writer(out);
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
    SearchPath(rec.TargetFile, keys, rec.LinesAfter, out);
}

void SearchFilesToBatchOutput(const Record& rec, const std::vector<std::string>& paths,
                              BatchOutput& out, const std::function<void(size_t)>& progress) {
    const KeyMatchers keys = KeyMatchers::ForBatch(rec.KEY1, rec.KEY2, rec.KEY3);
    for (size_t i = 0; i < paths.size(); ++i) {
        if (progress) progress(i);
        SearchPath(paths[i], keys, rec.LinesAfter, out);
    }
}

}  // namespace mirn

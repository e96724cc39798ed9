#include "core/batch.h"

// Interim batch output and per-file step until the engine's versions land; the engine's
// version of this file replaces it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "core/cp932.h"

namespace mirn {

BatchOutput::~BatchOutput() {
    if (fd_ >= 0) ::close(fd_);
}

bool BatchOutput::Create(const std::string& path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
        error_ = std::strerror(errno);
        return false;
    }
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    return true;
}

void BatchOutput::Write(std::string_view bytes) {
    buffer_ += bytes;
    if (buffer_.size() > 65536) Flush();
}

void BatchOutput::WriteLine(std::string_view bytes) {
    Write(bytes);
    Write("\r\n");
}

void BatchOutput::Flush() {
    for (size_t at = 0; fd_ >= 0 && at < buffer_.size();) {
        ssize_t n = ::write(fd_, buffer_.data() + at, buffer_.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (error_.empty()) error_ = std::strerror(errno);
            break;
        }
        at += size_t(n);
    }
    buffer_.clear();
}

bool BatchOutput::Close() {
    Flush();
    if (fd_ >= 0 && ::close(fd_) != 0 && error_.empty()) error_ = std::strerror(errno);
    fd_ = -1;
    return error_.empty();
}

bool BatchOutput::SameFileAs(const std::string& path) const {
    struct stat st {};
    return fd_ >= 0 && ::stat(path.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_;
}

void WriteBatchHeader(BatchOutput& out) {
    out.WriteLine(ToCp932("MIRN一括検索"));
    out.WriteLine("");
}

namespace {

bool NextLine(std::istream& in, std::string& line) {
    line.clear();
    bool any = false;
    for (int c; (c = in.get()) != EOF;) {
        any = true;
        if (c == '\n') return true;
        if (c == '\r') {
            if (in.peek() == '\n') in.get();
            return true;
        }
        line += char(c);
    }
    return any;
}

bool Passes(const std::string& line, const std::string& key) {
    return key.empty() || line.find(key) != std::string::npos;
}

}  // namespace

void SearchFileToBatchOutput(const Record& rec, BatchOutput& out) {
    std::ifstream in(rec.TargetFile, std::ios::binary);
    if (!in) return;
    const std::string k1 = ToCp932(rec.KEY1), k2 = ToCp932(rec.KEY2), k3 = ToCp932(rec.KEY3);
    const std::string head = ToCp932("ﾌｧｲﾙ名:" + rec.TargetFile + "          行数:");
    std::string line;
    for (int64_t number = 1; NextLine(in, line); ++number) {
        if (!Passes(line, k1) || !Passes(line, k2) || !Passes(line, k3)) continue;
        out.WriteLine(head + " " + std::to_string(number) + " ");
        out.WriteLine(line);
        bool ended = false;
        for (int c = 0; c < rec.LinesAfter; ++c) {
            if (!NextLine(in, line)) {
                ended = true;
                break;
            }
            ++number;
            out.WriteLine(line);
        }
        if (ended) return;
        out.WriteLine("");
        out.WriteLine("");
    }
}

void SearchFilesToBatchOutput(const Record& rec, const std::vector<std::string>& paths,
                              BatchOutput& out, const std::function<void(size_t)>& progress) {
    Record one = rec;
    for (size_t i = 0; i < paths.size(); ++i) {
        if (out.SameFileAs(paths[i])) continue;
        if (progress) progress(i);
        one.TargetFile = paths[i];
        SearchFileToBatchOutput(one, out);
    }
}

}  // namespace mirn

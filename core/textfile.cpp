// Opening searched files safely, and whole lines of text for the windows.
#include "core/textfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/cp932.h"
#include "core/lines.h"

namespace mirn {

int OpenRegularFile(const std::string& path) {
    if (path.empty()) return -1;
    int fd;
    do {
        // O_NONBLOCK: opening a FIFO without a writer must not wait.
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

namespace {

// The last line of a text that has `count` lines (count >= 1).
std::string LastLine(ByteSource& src, int64_t count) {
    LineReader reader(src);
    reader.Skip(count - 1);
    Line line;
    std::string bytes;
    if (reader.Next(line)) reader.AppendLine(line, bytes);
    return bytes;
}

}  // namespace

std::string ReadLinesAround(const std::string& path, int64_t hitLine, int before, int after) {
    std::string text;
    FileHandle file(OpenRegularFile(path));
    if (file.get() < 0) {
        for (int i = 0; i < after; ++i) text += "\r\n";
        return text;
    }
    FileSource src(file.get());
    LineReader reader(src);
    Line line;
    std::string bytes;
    bool atEnd = false;
    int64_t first = hitLine - before;
    if (first >= 1) {
        int64_t skipped = reader.Skip(first - 1);
        if (skipped == first - 1 && reader.Next(line)) {
            reader.AppendLine(line, bytes);
        } else {
            // The text ended before line `first`: its last line is the one shown.
            atEnd = true;
            if (skipped > 0) bytes = LastLine(src, skipped);
        }
        text = DecodeCp932(bytes);
    }
    for (int i = 0; i < after && !atEnd && reader.Next(line); ++i) {
        bytes.clear();
        reader.AppendLine(line, bytes);
        text += "\r\n";
        text += DecodeCp932(bytes);
    }
    return text;
}

std::string ReadTextLines(const std::string& path, int64_t maxLines, bool* opened) {
    std::string text;
    FileHandle file(OpenRegularFile(path));
    if (opened) *opened = file.get() >= 0;
    if (file.get() < 0) return text;
    FileSource src(file.get());
    LineReader reader(src);
    Line line;
    std::string bytes;
    for (int64_t n = 0; (maxLines <= 0 || n < maxLines) && reader.Next(line); ++n) {
        bytes.clear();
        reader.AppendLine(line, bytes);
        text += DecodeCp932(bytes);
        text += "\r\n";
    }
    return text;
}

}  // namespace mirn

// Files as blocks of bytes, and the lines in them.
// A line ends at CR LF, a lone LF or a lone CR; a last line without an end is a line; one
// Ctrl-Z as the very last byte of a file is not text. Only a sliding window of the file is held:
// a line longer than that window is read again from its source when its bytes are wanted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace mirn {

inline constexpr size_t kBlockSize = size_t{1} << 20;

// Where the bytes come from. Regular files and memory are both random access, so a range can be
// read again.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to n bytes at `offset`; 0 at the end. A read error counts as the end.
    virtual size_t ReadAt(uint64_t offset, char* dst, size_t n) = 0;
};

// Closes a file descriptor at the end of its scope.
class FileHandle {
public:
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle();
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// A file descriptor of a regular file; the caller keeps and closes it. With `size` (the length
// when it was opened) nothing past it is read: a read at the end costs no system call.
class FileSource : public ByteSource {
public:
    explicit FileSource(int fd, uint64_t size = UINT64_MAX) : fd_(fd), size_(size) {}
    size_t ReadAt(uint64_t offset, char* dst, size_t n) override;

private:
    int fd_;
    uint64_t size_;
};

class MemorySource : public ByteSource {
public:
    explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
    size_t ReadAt(uint64_t offset, char* dst, size_t n) override;

private:
    std::string_view bytes_;
};

// The bytes [start, end) of another source, as a source of their own.
class RangeSource : public ByteSource {
public:
    RangeSource(ByteSource& src, uint64_t start, uint64_t end)
        : src_(src), start_(start), end_(end) {}
    size_t ReadAt(uint64_t offset, char* dst, size_t n) override;

private:
    ByteSource& src_;
    uint64_t start_, end_;
};

// A line as a byte range of its source; `end` is where its line end (if any) starts.
struct Line {
    int64_t number = 0;  // 1-based
    uint64_t start = 0;
    uint64_t end = 0;
    bool empty() const { return start == end; }
};

// Yields the lines of a source one after another and skips lines by counting line ends. The
// searcher drives it directly: it looks at the window, moves the position forward over bytes
// it has ruled out, and asks for the line at the position.
class LineReader {
public:
    // `finalCtrlZ`: whether a Ctrl-Z as the source's last byte is dropped (files: yes).
    explicit LineReader(ByteSource& src, size_t blockSize = kBlockSize, bool finalCtrlZ = true);
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The line that starts at the position, or false at the end of the text.
    bool Next(Line& line);
    // Skips up to n lines; returns how many there were.
    int64_t Skip(int64_t n);
    // Calls `piece` with the bytes of `line` in order (one piece when it is in the window).
    void ReadLine(const Line& line, const std::function<void(std::string_view)>& piece);
    void AppendLine(const Line& line, std::string& out);
    // The bytes of `line` when all of them are in the window.
    bool InWindow(const Line& line, std::string_view& bytes) const;

    // The window: bytes [base(), end()) are at data(); when !done() the byte at end() is
    // readable too (held back until the next block shows what follows it).
    uint64_t base() const { return base_; }
    uint64_t end() const { return base_ + limit_; }
    bool done() const { return done_; }
    const unsigned char* at(uint64_t offset) const {
        return reinterpret_cast<const unsigned char*>(buf_.get()) + (offset - base_);
    }
    size_t blockSize() const { return block_; }
    // Drops the bytes before `keep` and reads the next block; false when nothing more came.
    bool Fill(uint64_t keep);
    // Every byte read and held, the one at end() too.
    std::string_view held() const { return std::string_view(buf_.get(), size_); }
    // Before the first line is read: the text starts at `offset`, and the bytes before it
    // (already read to look at them) are not text.
    void StartAt(uint64_t offset);

    // The line to be read next starts at lineStart() and has number lineNumber().
    uint64_t lineStart() const { return lineStart_; }
    int64_t lineNumber() const { return number_; }
    // Line ends before this are counted.
    uint64_t counted() const { return counted_; }
    // Moves over [position, pos) (pos <= end()): the line ends in it are counted, the position
    // stays in the line that holds pos.
    void AdvanceTo(uint64_t pos);
    // The same when the caller has counted the `ends` line ends in [position, pos) itself.
    void AdvanceCounted(uint64_t pos, int64_t ends);
    // The byte at `offset` when it is held (the one at end() too), else scan::kNone.
    int ByteAt(uint64_t offset) const;
    ByteSource& source() { return src_; }

private:
    // The first line end in [from, end()): its offset and the offset after it.
    bool FindLineEnd(uint64_t from, uint64_t& lineEnd, uint64_t& next) const;
    bool IsLoneCr(uint64_t offset) const;

    ByteSource& src_;
    size_t block_;
    bool finalCtrlZ_;
    // Not a std::string: growing one would clear every block before it is read into.
    std::unique_ptr<char[]> buf_;
    size_t capacity_ = 0;
    size_t size_ = 0;  // bytes held
    uint64_t base_ = 0;
    size_t limit_ = 0;  // usable bytes of buf_
    bool done_ = false;
    uint64_t lineStart_ = 0;
    uint64_t counted_ = 0;  // no line end lies in [lineStart_, counted_)
    int64_t number_ = 1;
};

}  // namespace mirn

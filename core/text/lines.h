// Files as blocks of bytes, and the lines in them.
// A line ends at CR LF, a lone LF or a lone CR; a last line without an end is a line; one
// Ctrl-Z as the very last byte of a file is not text. Only a sliding window of the file is held:
// a line longer than that window is read again from its source when its bytes are wanted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/text/mapped.h"

namespace mirn {

inline constexpr size_t kBlockSize = size_t{1} << 20;

// Bytes of a source seen in place, in a mapping of its file; `data` is null when the source maps
// nothing. `end`: the view reaches the end of the source.
struct MappedView {
    const char* data = nullptr;
    size_t size = 0;
    bool end = false;
};

// Where the bytes come from. Regular files and memory are both random access, so a range can be
// read again.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to n bytes at `offset`; 0 at the end. A read error counts as the end.
    virtual size_t ReadAt(uint64_t offset, char* dst, size_t n) = 0;
    // Up to n bytes at `offset` (n > 0) as a mapped view, within the in-flight bound; a view
    // without data when the source cannot map them (read them then). The view's pages may
    // vanish when the file shrinks: read them only under a guard (core/text/mapped.h).
    virtual MappedView MapAt(uint64_t /*offset*/, size_t /*n*/) { return {}; }
    // Gives a view of MapAt back.
    virtual void Unmap(const MappedView& /*view*/) {}
    // Whether the file still holds every byte of the view: past a new end of the file, the
    // rest of the page a view ends in reads as zeros instead of faulting.
    virtual bool Holds(const MappedView& /*view*/) { return true; }
    // When and how the source maps (what a reader's windows are made of).
    virtual const MappedReads& Mapping() const { return kMappedReads; }
    // A source that looks at the mapped bytes a reader scans: the reader takes a view into its
    // window this many bytes at a time (0: whole), each step through Showing just before it
    // scans it, so that both reads of a byte but the first find it in the cache.
    virtual size_t ViewStep() const { return 0; }
    // Bytes [offset, offset + n) of a view of MapAt at `data`; read them only under a guard.
    virtual void Showing(uint64_t /*offset*/, const char* /*data*/, size_t /*n*/) {}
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
// when it was opened) nothing past it is read: a read at the end costs no system call, and the
// file can be mapped. The whole file is mapped once, at the first MapAt, and only the pages of
// the views are populated; a view given back leaves the process's memory.
class FileSource : public ByteSource {
public:
    explicit FileSource(int fd, uint64_t size = UINT64_MAX,
                        const MappedReads& reads = kMappedReads)
        : fd_(fd), size_(size), reads_(reads) {}
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;
    size_t ReadAt(uint64_t offset, char* dst, size_t n) override;
    MappedView MapAt(uint64_t offset, size_t n) override;
    void Unmap(const MappedView& view) override;
    bool Holds(const MappedView& view) override;
    const MappedReads& Mapping() const override { return reads_; }

private:
    bool MapWhole();
    int fd_;
    uint64_t size_;
    MappedReads reads_;
    std::once_flag mapOnce_;
    char* map_ = nullptr;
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
    MappedView MapAt(uint64_t offset, size_t n) override;
    void Unmap(const MappedView& view) override { src_.Unmap(view); }
    bool Holds(const MappedView& view) override { return src_.Holds(view); }
    const MappedReads& Mapping() const override { return src_.Mapping(); }
    // A look under the range still sees each step of the views it hands out.
    size_t ViewStep() const override { return src_.ViewStep(); }
    void Showing(uint64_t offset, const char* data, size_t n) override {
        src_.Showing(start_ + offset, data, n);
    }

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

// How line ends are written: as the bytes CR and LF (CP932, UTF-8, EUC-JP), or as UTF-16 units
// in either order. A source of units has them at even offsets; a final odd byte is text.
enum class LineForm { Bytes, Utf16Le, Utf16Be };

// Yields the lines of a source one after another and skips lines by counting line ends. The
// searcher drives it directly: it looks at the window, moves the position forward over bytes
// it has ruled out, and asks for the line at the position.
// After MapWindows the window may be a mapped view of the source: then its bytes (at(),
// InWindow(), held()) are read only under a guard (core/text/mapped.h), and after a fault
// ReadFromHere() goes on with read().
class LineReader {
public:
    // `finalCtrlZ`: whether a Ctrl-Z as the source's last byte (or unit) is dropped (files:
    // yes).
    explicit LineReader(ByteSource& src, size_t blockSize = kBlockSize, bool finalCtrlZ = true,
                        LineForm form = LineForm::Bytes);
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The line that starts at the position, or false at the end of the text.
    bool Next(Line& line);
    // Skips up to n lines; returns how many there were.
    int64_t Skip(int64_t n);
    // Calls `piece` with the bytes of `line` in order (one piece when it is in the window).
    // `piece` gets a copy, never mapped bytes.
    void ReadLine(const Line& line, const std::function<void(std::string_view)>& piece);
    void AppendLine(const Line& line, std::string& out);
    // Appends the bytes of `line` to `out` when all of them are in the window (mapped bytes
    // copied and checked as ReadLine does); false, `out` as it was, when they are not.
    bool AppendInWindow(const Line& line, std::string& out);
    // The bytes of `line` when all of them are in the window.
    bool InWindow(const Line& line, std::string_view& bytes) const;

    // The window: bytes [base(), end()) are at data(); when !done() the byte at end() is
    // readable too (held back until the next block shows what follows it).
    uint64_t base() const { return base_; }
    uint64_t end() const { return base_ + limit_; }
    bool done() const { return done_; }
    const unsigned char* at(uint64_t offset) const {
        return reinterpret_cast<const unsigned char*>(data_) + (offset - base_);
    }
    size_t blockSize() const { return block_; }
    // Drops the bytes before `keep` and reads the next block; false when nothing more came.
    bool Fill(uint64_t keep);
    // Every byte read and held, the one at end() too.
    std::string_view held() const { return std::string_view(data_, size_); }
    // From the next Fill on, the window is mapped in blocks of `window` bytes where the source
    // can map them, else read.
    void MapWindows(size_t window);
    // Whether the window is a mapped view now, and whether it may be one after a Fill.
    bool mapped() const { return view_.data != nullptr; }
    bool mapsWindows() const { return mapWindow_ > 0; }
    // After a fault on the mapped window: the rest is read, from the line at the position (or,
    // for a line longer than a block, from where its line ends are counted).
    void ReadFromHere();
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
    // The byte, or in UTF-16 the unit, at `offset` when all of it is held, else scan::kNone.
    int UnitAt(uint64_t offset) const;
    ByteSource& source() { return src_; }
    LineForm form() const { return form_; }
    // Before the first line is read: how its line ends are written (a reader that read the
    // first block to decide it).
    void SetForm(LineForm form);

private:
    // The first line end in [from, end()): its offset and the offset after it.
    bool FindLineEnd(uint64_t from, uint64_t& lineEnd, uint64_t& next) const;
    bool IsLoneCr(uint64_t offset) const;
    // `offset` moved up to the start of a unit.
    uint64_t UnitStart(uint64_t offset) const { return offset + (offset & (unit_ - 1)); }
    // The line-end scans of bytescan, or of scan16 for UTF-16.
    size_t CountEnds(const unsigned char* p, size_t n, int next) const;
    size_t LastEnd(const unsigned char* p, size_t n, int next) const;
    size_t FindEnd(const unsigned char* p, size_t n) const;
    void SetLimit();
    // Reads n more bytes after those held into the buffer; how many came.
    size_t ReadMore(size_t n);
    bool MapFrom(uint64_t from);
    // Takes the next step of the view into the window (ViewStep); how many bytes came.
    size_t ShowMore();
    void DropView();

    ByteSource& src_;
    size_t block_;
    const size_t readBlock_;  // block_ when reading
    bool finalCtrlZ_;
    LineForm form_;
    size_t unit_;  // 1 or 2 bytes
    // Not a std::string: growing one would clear every block before it is read into.
    std::unique_ptr<char[]> buf_;
    size_t capacity_ = 0;
    const char* data_ = nullptr;  // the window: buf_, or the mapped view
    MappedView view_;
    size_t mapWindow_ = 0;  // 0: read
    unsigned mapped_ = 0;   // windows mapped so far
    static constexpr size_t kFirstWindow = size_t{2} << 20;
    std::string copy_;      // a mapped line as ReadLine hands it on
    size_t size_ = 0;  // bytes held
    uint64_t base_ = 0;
    size_t limit_ = 0;  // usable bytes of the window
    bool done_ = false;
    uint64_t lineStart_ = 0;
    uint64_t counted_ = 0;  // no line end lies in [lineStart_, counted_)
    int64_t number_ = 1;
};

}  // namespace mirn

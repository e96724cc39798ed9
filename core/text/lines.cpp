// Block reading and line splitting over a sliding window.
#include "core/text/lines.h"

#include "core/text/bytescan.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace mirn {

FileHandle::~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
}

size_t FileSource::ReadAt(uint64_t offset, char* dst, size_t n) {
    if (offset >= size_) return 0;
    n = static_cast<size_t>(std::min<uint64_t>(n, size_ - offset));
    for (;;) {
        ssize_t got = ::pread(fd_, dst, n, static_cast<off_t>(offset));
        if (got >= 0) return static_cast<size_t>(got);
        if (errno != EINTR) return 0;
    }
}

size_t MemorySource::ReadAt(uint64_t offset, char* dst, size_t n) {
    if (offset >= bytes_.size()) return 0;
    size_t got = std::min<uint64_t>(n, bytes_.size() - offset);
    std::memcpy(dst, bytes_.data() + offset, got);
    return got;
}

size_t RangeSource::ReadAt(uint64_t offset, char* dst, size_t n) {
    if (offset >= end_ - start_) return 0;
    return src_.ReadAt(start_ + offset, dst, std::min<uint64_t>(n, end_ - start_ - offset));
}

namespace {

// The buffer of the last reader of this thread, for the next one: a search over many files or
// chunks would otherwise fault in fresh pages for every one of them.
struct SpareBuffer {
    std::unique_ptr<char[]> bytes;
    size_t capacity = 0;
};
thread_local SpareBuffer spare;

// Room for a block and a line kept from the one before, so that the buffer rarely grows.
constexpr size_t kSlack = size_t{64} << 10;

}  // namespace

LineReader::LineReader(ByteSource& src, size_t blockSize, bool finalCtrlZ)
    : src_(src), block_(std::max<size_t>(blockSize, 1)), finalCtrlZ_(finalCtrlZ) {
    if (spare.capacity >= block_ + kSlack && spare.capacity <= 4 * (block_ + kSlack)) {
        buf_ = std::move(spare.bytes);
        capacity_ = spare.capacity;
        spare.capacity = 0;
    }
}

LineReader::~LineReader() {
    if (capacity_ > spare.capacity && capacity_ <= 4 * (kBlockSize + kSlack)) {
        spare.bytes = std::move(buf_);
        spare.capacity = capacity_;
    }
}

bool LineReader::Fill(uint64_t keep) {
    if (keep > base_) {
        size_t drop = std::min<uint64_t>(keep - base_, size_);
        std::memmove(buf_.get(), buf_.get() + drop, size_ - drop);
        size_ -= drop;
        base_ += drop;
    }
    size_t got = 0;
    if (!done_) {
        if (capacity_ < size_ + block_) {
            size_t want = std::max(size_ + block_ + (size_ == 0 ? kSlack : 0), capacity_ * 2);
            std::unique_ptr<char[]> bigger(new char[want]);
            if (size_ > 0) std::memcpy(bigger.get(), buf_.get(), size_);
            buf_ = std::move(bigger);
            capacity_ = want;
        }
        got = src_.ReadAt(base_ + size_, buf_.get() + size_, block_);
        size_ += got;
        if (got == 0) done_ = true;
    }
    if (!done_)
        limit_ = size_ - 1;  // got > 0, so size_ >= 1
    else
        limit_ = size_ - (finalCtrlZ_ && size_ > 0 && buf_[size_ - 1] == '\x1A' ? 1 : 0);
    return got > 0;
}

void LineReader::StartAt(uint64_t offset) {
    if (offset > end() && !done_) Fill(offset);
    lineStart_ = counted_ = offset;
}

int LineReader::ByteAt(uint64_t offset) const {
    if (offset < base_ || offset >= base_ + size_) return scan::kNone;
    return static_cast<unsigned char>(buf_[offset - base_]);
}

bool LineReader::IsLoneCr(uint64_t offset) const { return ByteAt(offset + 1) != '\n'; }

bool LineReader::FindLineEnd(uint64_t from, uint64_t& lineEnd, uint64_t& next) const {
    if (from >= end()) return false;
    size_t n = end() - from;
    size_t at = scan::FindCrOrLf(this->at(from), n);
    if (at == n) return false;
    lineEnd = from + at;
    next = lineEnd + (buf_[lineEnd - base_] == '\r' && !IsLoneCr(lineEnd) ? 2 : 1);
    return true;
}

void LineReader::AdvanceTo(uint64_t pos) {
    pos = std::min(pos, end());
    uint64_t from = std::max(counted_, lineStart_);
    if (pos <= from) return;
    const unsigned char* p = at(from);
    size_t n = pos - from;
    int next = ByteAt(pos);
    size_t last = scan::LastLineEnd(p, n, next);
    if (last < n) {
        int after = last + 1 < n ? p[last + 1] : next;
        number_ += static_cast<int64_t>(scan::CountLineEnds(p, last + 1, after));
        lineStart_ = from + last + 1;
    }
    counted_ = pos;
}

void LineReader::AdvanceCounted(uint64_t pos, int64_t ends) {
    uint64_t from = std::max(counted_, lineStart_);
    if (pos <= from) return;
    if (ends > 0) {
        lineStart_ = from + scan::LastLineEnd(at(from), pos - from, ByteAt(pos)) + 1;
        number_ += ends;
    }
    counted_ = pos;
}

bool LineReader::Next(Line& line) {
    uint64_t from = std::max(lineStart_, counted_);
    for (;;) {
        uint64_t lineEnd = 0, next = 0;
        if (FindLineEnd(from, lineEnd, next)) {
            line = Line{number_++, lineStart_, lineEnd};
            lineStart_ = counted_ = next;
            return true;
        }
        if (done_) {
            if (lineStart_ >= end()) return false;
            line = Line{number_++, lineStart_, end()};
            lineStart_ = counted_ = end();
            return true;
        }
        from = std::max(from, end());
        counted_ = from;
        // A line longer than a block loses its beginning; ReadLine reads it again.
        bool fits = lineStart_ >= base_ && lineStart_ + block_ >= end();
        Fill(fits ? lineStart_ : end());
    }
}

int64_t LineReader::Skip(int64_t n) {
    int64_t skipped = 0;
    Line line;
    while (skipped < n) {
        // Whole windows are counted, not split; the window with the last line in it is split.
        uint64_t from = std::max(lineStart_, counted_);
        if (from < end()) {
            size_t ends = scan::CountLineEnds(at(from), end() - from, ByteAt(end()));
            if (skipped + static_cast<int64_t>(ends) < n) {
                int64_t before = number_;
                AdvanceTo(end());
                skipped += number_ - before;
            } else {
                while (skipped < n && Next(line)) ++skipped;
                return skipped;
            }
        }
        if (done_) {
            if (skipped < n && Next(line)) ++skipped;
            return skipped;
        }
        bool fits = lineStart_ >= base_ && lineStart_ + block_ >= end();
        Fill(fits ? lineStart_ : end());
    }
    return skipped;
}

bool LineReader::InWindow(const Line& line, std::string_view& bytes) const {
    if (line.start < base_ || line.end > base_ + size_) return false;
    bytes = std::string_view(buf_.get() + (line.start - base_), line.end - line.start);
    return true;
}

void LineReader::ReadLine(const Line& line,
                          const std::function<void(std::string_view)>& piece) {
    std::string_view held;
    if (InWindow(line, held)) {
        piece(held);
        return;
    }
    std::string chunk(std::min<uint64_t>(block_, line.end - line.start), '\0');
    for (uint64_t off = line.start; off < line.end;) {
        size_t want = std::min<uint64_t>(chunk.size(), line.end - off);
        size_t got = src_.ReadAt(off, chunk.data(), want);
        if (got == 0) break;
        piece(std::string_view(chunk.data(), got));
        off += got;
    }
}

void LineReader::AppendLine(const Line& line, std::string& out) {
    ReadLine(line, [&out](std::string_view bytes) { out.append(bytes); });
}

}  // namespace mirn

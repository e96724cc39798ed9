// Block reading and line splitting over a sliding window.
#include "core/lines.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace mirn {

FileHandle::~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
}

// A failed read returns 0 just like the end of the file, so callers see a text that ends there.
// pread leaves the descriptor's own position alone.
size_t FileSource::ReadAt(uint64_t offset, char* dst, size_t n) {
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
    // Tested first, since the subtraction below would wrap for an offset past the range.
    if (offset >= end_ - start_) return 0;
    return src_.ReadAt(start_ + offset, dst, std::min<uint64_t>(n, end_ - start_ - offset));
}

// A block of 0 would make Fill read nothing and take that for the end of the text.
LineReader::LineReader(ByteSource& src, size_t blockSize, bool finalCtrlZ)
    : src_(src), block_(std::max<size_t>(blockSize, 1)), finalCtrlZ_(finalCtrlZ) {}

// Drops the bytes before `keep`, then appends one block. Until the source is exhausted the last
// byte is held back from limit_: it may be a CR whose LF comes with the next block, or a Ctrl-Z
// that proves not to be final.
bool LineReader::Fill(uint64_t keep) {
    if (keep > base_) {
        size_t drop = std::min<uint64_t>(keep - base_, buf_.size());
        buf_.erase(0, drop);
        base_ += drop;
    }
    size_t got = 0;
    if (!done_) {
        size_t old = buf_.size();
        // Grows to the block once; later blocks reuse the capacity the erase left.
        buf_.resize(old + block_);
        got = src_.ReadAt(base_ + old, buf_.data() + old, block_);
        buf_.resize(old + got);
        if (got == 0) done_ = true;
    }
    size_t size = buf_.size();
    if (!done_)
        limit_ = size - 1;  // got > 0, so size >= 1
    else
        limit_ = size - (finalCtrlZ_ && size > 0 && buf_[size - 1] == '\x1A' ? 1 : 0);
    return got > 0;
}

// A CR at the very end of the buffer counts as lone. Callers ask only about a CR before end(), and
// until done_ the held-back byte follows it, so its LF cannot be missed.
bool LineReader::IsLoneCr(uint64_t offset) const {
    uint64_t after = offset + 1;
    return after >= base_ + buf_.size() || buf_[after - base_] != '\n';
}

// Looks for LF first, so the search for CR need not run past it. In "ab\r\ncd" the LF is at 3 and
// the CR at 2, giving lineEnd 2 and next 4. `next` may lie one past end() when the LF is the
// held-back byte.
bool LineReader::FindLineEnd(uint64_t from, uint64_t& lineEnd, uint64_t& next) const {
    if (from >= end()) return false;
    const char* p = buf_.data() + (from - base_);
    size_t n = end() - from;
    auto* lf = static_cast<const char*>(std::memchr(p, '\n', n));
    size_t beforeLf = lf ? static_cast<size_t>(lf - p) : n;
    auto* cr = static_cast<const char*>(std::memchr(p, '\r', beforeLf));
    if (cr) {
        lineEnd = from + static_cast<uint64_t>(cr - p);
        next = lineEnd + (IsLoneCr(lineEnd) ? 1 : 2);
        return true;
    }
    if (lf) {
        lineEnd = from + static_cast<uint64_t>(lf - p);
        next = lineEnd + 1;
        return true;
    }
    return false;
}

// Brings number_ and lineStart_ up to `pos` without handing out lines. The bytes from counted_ on
// must still be in the window, so call this before Fill drops them.
void LineReader::AdvanceTo(uint64_t pos) {
    pos = std::min(pos, end());
    uint64_t from = std::max(counted_, lineStart_);
    if (pos <= from) return;
    const char* p = buf_.data() + (from - base_);
    const char* stop = p + (pos - from);
    int64_t ends = 0;
    const char* last = nullptr;
    for (const char* q = p; q < stop;) {
        auto* lf = static_cast<const char*>(std::memchr(q, '\n', static_cast<size_t>(stop - q)));
        if (!lf) break;
        ++ends;
        last = lf;
        q = lf + 1;
    }
    // Second pass, for lone CRs only, as a CR LF was counted by its LF. In "a\r\nb\rc" the LF at 2
    // and the CR at 4 make two ends, and the line start becomes 5.
    for (const char* q = p; q < stop;) {
        auto* cr = static_cast<const char*>(std::memchr(q, '\r', static_cast<size_t>(stop - q)));
        if (!cr) break;
        if (IsLoneCr(base_ + static_cast<uint64_t>(cr - buf_.data()))) {
            ++ends;
            if (!last || cr > last) last = cr;
        }
        q = cr + 1;
    }
    number_ += ends;
    if (last) lineStart_ = base_ + static_cast<uint64_t>(last - buf_.data()) + 1;
    counted_ = pos;
}

bool LineReader::Next(Line& line) {
    // Bytes between lineStart_ and counted_ are known to hold no line end and are not searched
    // again.
    uint64_t from = std::max(lineStart_, counted_);
    for (;;) {
        uint64_t lineEnd = 0, next = 0;
        if (FindLineEnd(from, lineEnd, next)) {
            line = Line{number_++, lineStart_, lineEnd};
            lineStart_ = counted_ = next;
            return true;
        }
        if (done_) {
            // A text ending in a line end has no extra empty line after it; an unended rest is
            // handed out as the last line.
            if (lineStart_ >= end()) return false;
            line = Line{number_++, lineStart_, end()};
            lineStart_ = counted_ = end();
            return true;
        }
        from = std::max(from, end());
        counted_ = from;
        // A line longer than a block loses its beginning; ReadLine reads it again.
        bool fits = lineStart_ >= base_ && lineStart_ + block_ >= end();
        // Keeping from end() on still saves the held-back byte. Dropping the start of an overlong
        // line bounds the buffer to about two blocks.
        Fill(fits ? lineStart_ : end());
    }
}

int64_t LineReader::Skip(int64_t n) {
    int64_t skipped = 0;
    Line line;
    while (skipped < n && Next(line)) ++skipped;
    return skipped;
}

// The view points into the buffer and holds only until the next Fill.
bool LineReader::InWindow(const Line& line, std::string_view& bytes) const {
    if (line.start < base_ || line.end > base_ + buf_.size()) return false;
    bytes = std::string_view(buf_.data() + (line.start - base_), line.end - line.start);
    return true;
}

// A line in the window arrives as one piece, a longer one as several, which may split a character.
// Each piece is valid only during its call.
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
        // The source may have become shorter since the line was found; stopping here avoids an
        // endless loop.
        if (got == 0) break;
        piece(std::string_view(chunk.data(), got));
        off += got;
    }
}

void LineReader::AppendLine(const Line& line, std::string& out) {
    ReadLine(line, [&out](std::string_view bytes) { out.append(bytes); });
}

}  // namespace mirn

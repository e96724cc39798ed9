// Block reading and line splitting over a sliding window.
#include "core/text/lines.h"

#include "core/text/bytescan.h"
#include "core/text/mapped.h"
#include "core/text/mapped_p.h"
#include "core/text/thread_spare.h"
#include "core/text/utf16.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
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

FileSource::~FileSource() {
    if (map_) ::munmap(map_, static_cast<size_t>(size_));
}

bool FileSource::MapWhole() {
    std::call_once(mapOnce_, [this] {
        if (size_ == 0 || size_ == UINT64_MAX || size_ > SIZE_MAX / 2) return;
        // Address space only: no page is read until a view populates it.
        void* p = ::mmap(nullptr, static_cast<size_t>(size_), PROT_READ, MAP_PRIVATE, fd_, 0);
        if (p != MAP_FAILED) map_ = static_cast<char*>(p);
    });
    return map_ != nullptr;
}

namespace {

const uint64_t kPage = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));

// The unit the kernel may map a file's page cache in at once (a huge page of large folios).
// Views are dropped in whole units of it: a huge page dropped in part is split first, which
// costs a flush of every processor's TLB. The page size where it is unknown or too large.
uint64_t HugeUnit() {
    static const uint64_t unit = [] {
        unsigned long long v = 0;
        if (FILE* f = std::fopen("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size", "r")) {
            if (std::fscanf(f, "%llu", &v) != 1) v = 0;
            std::fclose(f);
        }
        const bool usable = v > kPage && v <= (uint64_t{8} << 20) && (v & (v - 1)) == 0;
        return usable ? static_cast<uint64_t>(v) : kPage;
    }();
    return unit;
}

// Windows smaller than a huge page keep to pages.
uint64_t AlignUnit(size_t window) {
    const uint64_t huge = HugeUnit();
    return window >= huge ? huge : kPage;
}

// The units that hold bytes [offset, offset + n) of a mapping.
struct Span {
    size_t lo, size;
};

Span SpanOf(uint64_t offset, size_t n, uint64_t unit) {
    const uint64_t lo = offset / unit * unit;
    const uint64_t hi = (offset + n + unit - 1) / unit * unit;
    return {static_cast<size_t>(lo), static_cast<size_t>(hi - lo)};
}

}  // namespace

MappedView FileSource::MapAt(uint64_t offset, size_t n) {
    if (offset >= size_ || n == 0 || !MapWhole()) return {};
    n = static_cast<size_t>(std::min<uint64_t>(n, size_ - offset));
    const Span pages = SpanOf(offset, n, kPage);
    if (!ReserveMapped(pages.size, reads_.inFlight)) return {};
#ifdef MADV_POPULATE_READ
    // All page table entries at once instead of a fault per few pages. Past a new end of the
    // file it fails; the scan then faults and reads what is left.
    ::madvise(map_ + pages.lo, pages.size, MADV_POPULATE_READ);
#endif
    if (auto watch = MappedWindowWatch()) watch(offset, n);
    return {map_ + offset, n, offset + n == size_};
}

void FileSource::Unmap(const MappedView& view) {
    if (!view.data) return;
    const uint64_t offset = static_cast<uint64_t>(view.data - map_);
    // The pages stay in the page cache; they only leave this process. Whole huge pages go: a
    // reader of the bytes next to the view maps the ones it shares again as it reads them.
    const Span span = SpanOf(offset, view.size, AlignUnit(reads_.window));
    const size_t mapped = static_cast<size_t>((size_ + kPage - 1) / kPage * kPage);
    ::madvise(map_ + span.lo, std::min(span.size, mapped - span.lo), MADV_DONTNEED);
    ReleaseMapped(SpanOf(offset, view.size, kPage).size);
}

bool FileSource::Holds(const MappedView& view) {
    struct stat st;
    return ::fstat(fd_, &st) == 0 &&
           static_cast<uint64_t>(st.st_size) >= static_cast<uint64_t>(view.data - map_) + view.size;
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

MappedView RangeSource::MapAt(uint64_t offset, size_t n) {
    if (offset >= end_ - start_) return {};
    n = static_cast<size_t>(std::min<uint64_t>(n, end_ - start_ - offset));
    MappedView view = src_.MapAt(start_ + offset, n);
    if (view.data && view.size == n && offset + n == end_ - start_) view.end = true;
    return view;
}

namespace {

// The buffer of the last reader of this thread, for the next one: a search over many files or
// chunks would otherwise fault in fresh pages for every one of them.
struct SpareBuffer {
    char* bytes = nullptr;  // owned; a plain pointer, see thread_spare.h
    size_t capacity = 0;
};
thread_local SpareBuffer spare;

// Room for a block and a line kept from the one before, so that the buffer rarely grows.
constexpr size_t kSlack = size_t{64} << 10;

}  // namespace

void ReleaseSpareLineBuffer() {
    delete[] spare.bytes;
    spare = {};
}

LineReader::LineReader(ByteSource& src, size_t blockSize, bool finalCtrlZ, LineForm form)
    : src_(src), block_(std::max<size_t>(blockSize, 1)), readBlock_(block_),
      finalCtrlZ_(finalCtrlZ), form_(form), unit_(form == LineForm::Bytes ? 1 : 2) {
    if (spare.capacity >= block_ + kSlack && spare.capacity <= 4 * (block_ + kSlack)) {
        buf_.reset(spare.bytes);
        capacity_ = spare.capacity;
        spare = {};
    }
}

LineReader::~LineReader() {
    DropView();
    if (capacity_ > spare.capacity && capacity_ <= 4 * (kBlockSize + kSlack)) {
        KeepThreadSpares();
        delete[] spare.bytes;
        spare.bytes = buf_.release();
        spare.capacity = capacity_;
    }
}

void LineReader::MapWindows(size_t window) {
    mapWindow_ = window;
    // A line is kept across windows as long as one window.
    block_ = window > 0 ? window : readBlock_;
}

void LineReader::DropView() {
    if (!view_.data) return;
    src_.Unmap(view_);
    view_ = {};
}

size_t LineReader::ReadMore(size_t n) {
    if (capacity_ < size_ + n) {
        size_t want = std::max(size_ + n + (size_ == 0 ? kSlack : 0), capacity_ * 2);
        std::unique_ptr<char[]> bigger(new char[want]);
        if (size_ > 0) std::memcpy(bigger.get(), buf_.get(), size_);
        buf_ = std::move(bigger);
        capacity_ = want;
    }
    data_ = buf_.get();
    size_t got = src_.ReadAt(base_ + size_, buf_.get() + size_, n);
    size_ += got;
    return got;
}

bool LineReader::MapFrom(uint64_t from) {
    const uint64_t heldEnd = base_ + size_;
    // The first windows ramp up to the full one: a search that stops at its cap early should
    // not have paid for making all of a large window present.
    const size_t window = std::min(mapWindow_, kFirstWindow << std::min<unsigned>(mapped_, 8));
    const MappedView view = src_.MapAt(from, static_cast<size_t>(heldEnd - from) + window);
    if (!view.data) return false;
    view_ = view;
    ++mapped_;
    data_ = view.data;
    base_ = from;
    size_ = static_cast<size_t>(std::min<uint64_t>(heldEnd - from, view.size));
    ShowMore();
    return true;
}

size_t LineReader::ShowMore() {
    const size_t shown = static_cast<size_t>(data_ - view_.data) + size_;
    const size_t step = (src_.ViewStep() + 1) & ~size_t{1};  // UTF-16 windows end on a unit
    const size_t n = std::min(view_.size - shown, step > 0 ? step : SIZE_MAX);
    if (n > 0) src_.Showing(base_ + size_, data_ + size_, n);
    size_ += n;
    done_ = view_.end && shown + n == view_.size;
    return n;
}

bool LineReader::Fill(uint64_t keep) {
    const uint64_t heldEnd = base_ + size_;
    const uint64_t from = std::min(std::max(keep, base_), heldEnd);
    size_t got = 0;
    bool read = true;
    const bool stepping =
        mapped() && static_cast<size_t>(data_ - view_.data) + size_ < view_.size;
    if (!done_ && mapWindow_ > 0 && !stepping) {
        const bool hadView = mapped();
        DropView();
        if (MapFrom(from)) {
            got = base_ + size_ > heldEnd ? static_cast<size_t>(base_ + size_ - heldEnd) : 0;
            read = false;
        } else if (hadView) {
            // The kept bytes went with the view: read them again.
            base_ = from;
            size_ = 0;
            ReadMore(static_cast<size_t>(heldEnd - from));
        }
    }
    if (read) {
        if (from > base_) {
            const size_t drop = static_cast<size_t>(from - base_);
            if (mapped()) {
                data_ += drop;
            } else {
                std::memmove(buf_.get(), buf_.get() + drop, size_ - drop);
            }
            size_ -= drop;
            base_ = from;
        }
        if (stepping) {
            got = ShowMore();
        } else if (!done_) {
            got = ReadMore(readBlock_);
            if (got == 0) done_ = true;
        }
    }
    SetLimit();
    // Read again after a fault, the file may hold less than was counted.
    counted_ = std::min(counted_, std::max(end(), lineStart_));
    return got > 0;
}

void LineReader::SetLimit() {
    if (unit_ == 1) {
        if (!done_)
            limit_ = size_ - 1;  // something came, so size_ >= 1
        else
            limit_ = size_ - (finalCtrlZ_ && size_ > 0 && data_[size_ - 1] == '\x1A' ? 1 : 0);
        return;
    }
    // A unit is held back, and the window ends on a unit start, so the unit after a CR is
    // always there to look at.
    if (!done_) {
        limit_ = size_ >= 2 ? size_ - 2 : 0;
        if (((base_ + limit_) & 1) && limit_ > 0) --limit_;
        return;
    }
    limit_ = size_;
    if (finalCtrlZ_ && ((base_ + size_) & 1) == 0 && size_ >= 2 &&
        UnitAt(base_ + size_ - 2) == 0x1A)
        limit_ -= 2;
}

void LineReader::SetForm(LineForm form) {
    form_ = form;
    unit_ = form == LineForm::Bytes ? 1 : 2;
    SetLimit();
}

int LineReader::UnitAt(uint64_t offset) const {
    if (unit_ == 1) return ByteAt(offset);
    if (offset < base_ || offset + 2 > base_ + size_) return scan::kNone;
    return Utf16Unit(reinterpret_cast<const unsigned char*>(data_) + (offset - base_),
                     form_ == LineForm::Utf16Be);
}

size_t LineReader::CountEnds(const unsigned char* p, size_t n, int next) const {
    if (unit_ == 1) return scan::CountLineEnds(p, n, next);
    return scan16::CountLineEnds(p, n, next, form_ == LineForm::Utf16Be);
}

size_t LineReader::LastEnd(const unsigned char* p, size_t n, int next) const {
    if (unit_ == 1) return scan::LastLineEnd(p, n, next);
    return scan16::LastLineEnd(p, n, next, form_ == LineForm::Utf16Be);
}

size_t LineReader::FindEnd(const unsigned char* p, size_t n) const {
    if (unit_ == 1) return scan::FindCrOrLf(p, n);
    return scan16::FindCrOrLf(p, n, form_ == LineForm::Utf16Be);
}

void LineReader::ReadFromHere() {
    DropView();
    mapWindow_ = 0;
    block_ = readBlock_;
    const uint64_t pos = std::max(lineStart_, counted_);
    const bool fits = lineStart_ >= base_ && pos - lineStart_ <= block_;
    base_ = fits ? lineStart_ : pos;
    size_ = 0;
    limit_ = 0;
    done_ = false;
    Fill(base_);
}

void LineReader::StartAt(uint64_t offset) {
    if (offset > end() && !done_) Fill(offset);
    lineStart_ = counted_ = offset;
}

int LineReader::ByteAt(uint64_t offset) const {
    if (offset < base_ || offset >= base_ + size_) return scan::kNone;
    return static_cast<unsigned char>(data_[offset - base_]);
}

bool LineReader::IsLoneCr(uint64_t offset) const { return UnitAt(offset + unit_) != '\n'; }

bool LineReader::FindLineEnd(uint64_t from, uint64_t& lineEnd, uint64_t& next) const {
    from = UnitStart(from);
    if (from >= end()) return false;
    size_t n = end() - from;
    size_t at = FindEnd(this->at(from), n);
    if (at >= n) return false;
    lineEnd = from + at;
    next = lineEnd + (UnitAt(lineEnd) == '\r' && !IsLoneCr(lineEnd) ? 2 : 1) * unit_;
    return true;
}

void LineReader::AdvanceTo(uint64_t pos) {
    pos = std::min(pos, end());
    // In UTF-16 the units that start before pos; a cut last unit is none.
    const uint64_t from = UnitStart(std::max(counted_, lineStart_));
    uint64_t to = UnitStart(pos);
    if (to > end()) to = end() - 1;
    if (to > from) {
        const unsigned char* p = at(from);
        const size_t n = to - from;
        const int next = UnitAt(to);
        const size_t last = LastEnd(p, n, next);
        if (last < n) {
            const int after = last + unit_ < n ? UnitAt(from + last + unit_) : next;
            number_ += static_cast<int64_t>(CountEnds(p, last + unit_, after));
            lineStart_ = from + last + unit_;
        }
    }
    if (pos > counted_) counted_ = pos;
}

void LineReader::AdvanceCounted(uint64_t pos, int64_t ends) {
    const uint64_t from = UnitStart(std::max(counted_, lineStart_));
    if (pos <= from) return;
    if (ends > 0) {
        uint64_t to = UnitStart(pos);
        if (to > end()) to = end() - 1;
        lineStart_ = from + LastEnd(at(from), to - from, UnitAt(to)) + unit_;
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
            // The last line ends with the file; had the file shrunk, it would end in zeros.
            if (mapped() && !src_.Holds(view_)) AbandonGuarded();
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
        uint64_t from = UnitStart(std::max(lineStart_, counted_));
        if (from < end()) {
            size_t ends = CountEnds(at(from), end() - from, UnitAt(end()));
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
    bytes = std::string_view(data_ + (line.start - base_), line.end - line.start);
    return true;
}

void LineReader::ReadLine(const Line& line,
                          const std::function<void(std::string_view)>& piece) {
    std::string_view held;
    if (InWindow(line, held)) {
        if (!mapped()) return piece(held);
        // Out of the mapping first: `piece` may do anything, and a fault must not land in it.
        // Where the file was cut, the rest of its last page reads as zeros; a copy with a zero
        // byte is kept only while the file still holds the view.
        copy_.resize(held.size());
        if (CopyMapped(copy_.data(), held.data(), held.size()) &&
            (!std::memchr(copy_.data(), 0, copy_.size()) || src_.Holds(view_)))
            return piece(copy_);
        // The file shrank under the copy: read what is left of the line.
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

bool LineReader::AppendInWindow(const Line& line, std::string& out) {
    std::string_view held;
    if (!InWindow(line, held)) return false;
    if (!mapped()) {
        out.append(held);
        return true;
    }
    // Straight into `out`: a file full of hits has each line copied once, not twice.
    const size_t old = out.size();
    out.resize(old + held.size());
    if (CopyMapped(out.data() + old, held.data(), held.size()) &&
        (!std::memchr(out.data() + old, 0, held.size()) || src_.Holds(view_)))
        return true;
    out.resize(old);
    return false;
}

void LineReader::AppendLine(const Line& line, std::string& out) {
    ReadLine(line, [&out](std::string_view bytes) { out.append(bytes); });
}

}  // namespace mirn

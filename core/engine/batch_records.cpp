// The batch step's hit records: a sink over the scan that copies each hit line and the lines
// after it, headed by the file's name, in CP932.
#include "core/engine/batch_records.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/engine/batch_records_p.h"
#include "core/engine/find_lines_p.h"
#include "core/engine/one_pass.h"
#include "core/engine/scan.h"
#include "core/engine/split.h"
#include "core/engine/textfile.h"
#include "core/text/cp932.h"
#include "core/text/encoding.h"
#include "core/text/eucjp.h"
#include "core/text/ordered_pool.h"
#include "core/text/utf16.h"
#include "core/text/utf8.h"

namespace mirn {

namespace {

// Where a record's number goes in the bytes a piece of a split text gathered: the records of a
// piece are numbered from its own first line, and the writer of the pieces puts the numbers in.
struct RecordMark {
    int64_t number;  // of the hit line within the piece
    size_t at;       // the record's bytes after its number start here
};

std::string RecordHead(std::string_view name) {
    std::string head = "\xCC\xA7\xB2\xD9\x96\xBC:";  // ﾌｧｲﾙ名:
    head.append(name);
    head.append(10, ' ');
    head.append("\x8D\x73\x90\x94: ");  // 行数:
    return head;
}

// A piece's records go to another thread, which is woken for each part. The room of a part
// holds a line more than that, so that it is not doubled by the line that fills it.
constexpr size_t kPiecePassOnAt = size_t{128} << 10;
constexpr size_t kPieceRoom = kPiecePassOnAt + (size_t{4} << 10);

class HitRecords : public LineSink {
public:
    // With `marks`, a record's head and number are left to the writer of the pieces and only
    // marked; else the numbers are those of the reader's lines after `before` lines.
    HitRecords(std::string_view name, int64_t linesAfter, ByteWriter& out, Encoding encoding,
               std::vector<RecordMark>* marks = nullptr, int64_t before = 0)
        : linesAfter_(linesAfter), out_(out), encoding_(encoding), marks_(marks),
          before_(before), passOnAt_(marks ? kPiecePassOnAt : kPassOnAt) {
        if (!marks_) head_ = RecordHead(name);
        if (marks_) gathered_.reserve(kPieceRoom);
    }
    bool Hit(const Line& line, LineReader& reader) override {
        if (dropped_) return false;
        if (marks_) {
            marks_->push_back({line.number, gathered_.size()});
            gathered_.append(" \r\n");
        } else {
            char number[24];
            char* end = std::to_chars(number, number + sizeof number - 3,
                                      line.number + before_).ptr;
            std::memcpy(end, " \r\n", 3);
            gathered_.append(head_);
            gathered_.append(number, end + 3);
        }
        followed_ = 0;
        cut_ = false;
        Copy(line, reader);
        ++records_;
        return true;
    }
    size_t records() const { return records_; }
    int64_t LinesToFollow() const override { return linesAfter_; }
    void Following(const Line& line, LineReader& reader) override {
        ++followed_;
        Copy(line, reader);
    }
    void EndOfRecord(bool textEnded) override {
        cut_ = textEnded;
        if (!textEnded) gathered_.append("\r\n\r\n");
    }
    // The lines after its hit the last record lacks because the text ended before them.
    int64_t Owed() const { return records_ > 0 && cut_ ? linesAfter_ - followed_ : 0; }
    // Passes on the records gathered so far, unless they are held.
    void Flush() {
        if (gathered_.empty() || dropped_) return;
        if (hold.holding()) {
            switch (hold.With(gathered_.size())) {
            case PassHold::Then::Keep:
                return;
            case PassHold::Then::Drop:
                Drop();
                return;
            case PassHold::Then::Release:
                break;
            }
        }
        out_.Take(gathered_);
        gathered_.clear();
    }
    // The records were read in an encoding the pass overturned: none of them is written.
    void Drop() {
        dropped_ = true;
        gathered_.clear();
        if (hold.reading) hold.reading->Stop();
    }
    // Records are held back while it says so, and dropped where the pass overturns their
    // encoding.
    PassHold hold;

private:
    // Records are gathered and passed on together: a file full of hits makes millions.
    static constexpr size_t kPassOnAt = size_t{64} << 10;

    void Copy(const Line& line, LineReader& reader) {
        if (encoding_ == Encoding::Cp932) {
            if (!reader.AppendInWindow(line, gathered_)) {
                reader.ReadLine(line, [this](std::string_view bytes) {
                    gathered_.append(bytes);
                    if (gathered_.size() >= passOnAt_) Flush();
                });
            }
            gathered_.append("\r\n");
            if (gathered_.size() >= passOnAt_) Flush();
            return;
        }
        // A long line comes in pieces; a character cut between two waits for the rest.
        pending_.clear();
        reader.ReadLine(line, [this](std::string_view bytes) {
            pending_.append(bytes);
            size_t cut = CompleteUpTo(pending_);
            gathered_.append(ToBatchBytes(std::string_view(pending_).substr(0, cut)));
            pending_.erase(0, cut);
            if (gathered_.size() >= passOnAt_) Flush();
        });
        gathered_.append(ToBatchBytes(pending_));
        gathered_.append("\r\n");
        if (gathered_.size() >= passOnAt_) Flush();
    }
    size_t CompleteUpTo(std::string_view bytes) const {
        if (encoding_ == Encoding::EucJp) return EucJpCompleteUpTo(bytes);
        if (IsUtf16(encoding_)) return Utf16CompleteUpTo(bytes, encoding_ == Encoding::Utf16Be);
        return Utf8CompleteUpTo(bytes);
    }
    std::string ToBatchBytes(std::string_view bytes) const {
        // Through the escapes, so that a stray byte is copied, not replaced. A unit of UTF-16
        // that is no character has no byte of its own: it is one that CP932 lacks.
        std::string text = DecodeText(bytes, encoding_);
        if (IsUtf16(encoding_)) ReplaceSurrogates(text);
        return EncodeCp932(text).bytes;
    }
    std::string head_;
    int64_t linesAfter_;
    ByteWriter& out_;
    Encoding encoding_;
    std::vector<RecordMark>* marks_;
    int64_t before_;
    size_t passOnAt_;
    std::string pending_;
    std::string gathered_;
    size_t records_ = 0;
    int64_t followed_ = 0;  // of the last record
    bool cut_ = false;      // the last record's text ended before its following lines
    bool dropped_ = false;
};

}  // namespace

std::string RecordName(std::string_view path) {
    std::string name;
    for (size_t at = 0; at <= path.size();) {
        const size_t end = std::min(path.find('/', at), path.size());
        const std::string_view part = path.substr(at, end - at);
        bool nonAscii = false;
        if (IsValidUtf8(part, &nonAscii) && nonAscii) {
            name += ToCp932(part);
        } else {
            name += part;
        }
        if (end < path.size()) name += '/';
        at = end + 1;
    }
    return name;
}

size_t WriteHitRecords(ByteSource& src, const Matcher& matcher, int64_t linesAfter,
                       std::string_view nameCp932, ByteWriter& out, size_t blockSize,
                       Encoding encoding) {
    LineReader reader(src, blockSize);
    return WriteHitRecords(reader, matcher, linesAfter, nameCp932, out, encoding);
}

size_t WriteHitRecords(LineReader& reader, const Matcher& matcher, int64_t linesAfter,
                       std::string_view nameCp932, ByteWriter& out, Encoding encoding) {
    HitRecords sink(nameCp932, linesAfter, out, encoding);
    try {
        Search(reader, matcher, sink);
    } catch (...) {
        sink.Flush();  // the records before the failure stand
        throw;
    }
    sink.Flush();
    return sink.records();
}

namespace {

bool SplitDeciding(ByteSource& src, uint64_t size, const Matcher& matcher, int64_t linesAfter,
                   std::string_view nameCp932, ByteWriter& out, const FileReading& how,
                   size_t window, OnePass& pass, size_t& records);

}  // namespace

size_t WriteFileHitRecords(ByteSource& src, uint64_t size, const KeyMatchers& keys,
                           int64_t linesAfter, std::string_view nameCp932, ByteWriter& out,
                           const FileReading& how, Encoding* encoding) {
    // The first block read serves the guess and the search: a small file is read once, whole.
    LookingSource looking(src);
    LineReader reader(looking, how.firstBlock);
    reader.Fill(0);
    OnePass pass(src, size, reader.held(), how.firstBlock, how.named);
    FileEncoding found = pass.guess();
    if (how.window > 0 && how.splitBy.ThreadsFor(size, how.split) > 1) {
        const size_t window = MappedWindowFor(how.split, src.Mapping());
        if (pass.open()) {
            size_t records = 0;
            if (SplitDeciding(src, size, keys.For(found.encoding), linesAfter, nameCp932, out,
                              how, window, pass, records)) {
                if (encoding) *encoding = found.encoding;
                return records;
            }
            found = pass.decided();
        }
        if (encoding) *encoding = found.encoding;
        const uint64_t start = std::min(found.textStart(), size);
        RangeSource text(src, start, size);
        return WriteHitRecordsSplit(text, size - start, keys.For(found.encoding), linesAfter,
                                    nameCp932, out, found.encoding, how.split, how.splitBy.chunk,
                                    window);
    }
    pass.Follow(looking, reader.held());
    reader.SetForm(FormOf(found.encoding));
    reader.StartAt(found.textStart());
    if (how.window > 0) reader.MapWindows(how.window);
    HitRecords sink(nameCp932, linesAfter, out, found.encoding);
    if (pass.open()) sink.hold = {&pass, &looking, how.threads, how.holdAtMost};
    std::exception_ptr failed;
    try {
        Search(reader, keys.For(found.encoding), sink);
    } catch (...) {
        failed = std::current_exception();  // the records before it stand, in the right encoding
    }
    if (pass.Join(how.threads)) {
        if (encoding) *encoding = found.encoding;
        sink.Flush();
        if (failed) std::rethrow_exception(failed);
        return sink.records();
    }
    sink.Drop();
    found = pass.decided();
    if (encoding) *encoding = found.encoding;
    LineReader again(src, how.firstBlock);
    again.Fill(0);
    again.SetForm(FormOf(found.encoding));
    again.StartAt(found.textStart());
    if (how.window > 0) again.MapWindows(how.window);
    return WriteHitRecords(again, keys.For(found.encoding), linesAfter, nameCp932, out,
                           found.encoding);
}

size_t WriteHitRecordsInRanges(ByteSource& src, uint64_t size,
                               const std::vector<TextRange>& ranges, const Matcher& matcher,
                               int64_t linesAfter, std::string_view nameCp932, ByteWriter& out,
                               Encoding encoding) {
    HitRecords sink(nameCp932, linesAfter, out, encoding);
    try {
        SearchRanges(src, size, ranges, FormOf(encoding), matcher, sink);
    } catch (...) {
        sink.Flush();
        throw;
    }
    sink.Flush();
    return sink.records();
}

namespace {

// A part of a piece's records as its worker hands it on; the last part of a piece also tells
// what the writer needs to go on from it.
struct PiecePart {
    std::string bytes;
    std::vector<RecordMark> marks;  // at offsets into `bytes`
    int64_t lines = 0;              // the last part: lines of the piece
    int64_t owed = 0;               // the last part: lines its last record lacks at its end
    bool searched = true;           // the last part: false, the piece was only looked at
};
using PiecePool = OrderedPool<PiecePart>;

// The buffers of the parts, used again once written: freed on the writing thread, each would
// go back to the heap of the worker that took it, and those heaps would keep them.
class SpareParts {
public:
    explicit SpareParts(size_t most) : most_(most) {}
    void Get(std::string& bytes, std::vector<RecordMark>& marks) {
        {
            std::lock_guard lock(mu_);
            if (!spare_.empty()) {
                bytes.swap(spare_.back().bytes);
                marks.swap(spare_.back().marks);
                spare_.pop_back();
                return;
            }
        }
        bytes.reserve(kPieceRoom);
    }
    void Put(PiecePart& part) {
        part.bytes.clear();
        part.marks.clear();
        std::lock_guard lock(mu_);
        if (spare_.size() < most_) spare_.push_back(std::move(part));
    }

private:
    std::mutex mu_;
    std::vector<PiecePart> spare_;
    const size_t most_;
};

// Hands a worker's records on as parts, with the marks made since the last.
class PieceWriter : public ByteWriter {
public:
    PieceWriter(PiecePool::Task& task, std::vector<RecordMark>& marks, SpareParts& spare)
        : task_(task), marks_(marks), spare_(spare) {}
    void Write(std::string_view bytes) override {
        std::string copy(bytes);
        Take(copy);
    }
    void Take(std::string& bytes) override {
        PiecePart part;
        part.bytes.swap(bytes);
        part.marks.swap(marks_);
        spare_.Get(bytes, marks_);
        task_.HandOn(std::move(part));
    }

private:
    PiecePool::Task& task_;
    std::vector<RecordMark>& marks_;
    SpareParts& spare_;
};

// Records held back while a pass may still overturn the encoding they were read in; once it
// holds they are written, once it is overturned dropped, and nothing after them is written.
class HeldWriter : public ByteWriter {
public:
    explicit HeldWriter(ByteWriter& out) : out_(out) {}
    void Write(std::string_view bytes) override {
        if (dropped_) return;
        if (!holding_) return out_.Write(bytes);
        held_.append(bytes);
        if (held_.size() > atMost && full) full();
    }
    void Take(std::string& bytes) override {
        if (dropped_) return bytes.clear();
        if (!holding_) return out_.Take(bytes);
        held_.append(bytes);
        bytes.clear();
        if (held_.size() > atMost && full) full();
    }
    // Beyond `atMost` bytes held, `full` (if any) releases or drops them.
    size_t atMost = SIZE_MAX;
    std::function<void()> full;
    void Hold() { holding_ = true; }
    bool holding() const { return holding_; }
    size_t held() const { return held_.size(); }
    void Release() {
        holding_ = false;
        if (!held_.empty() && !dropped_) out_.Take(held_);
        held_ = std::string();
    }
    void Drop() {
        dropped_ = true;
        held_ = std::string();
    }

private:
    ByteWriter& out_;
    std::string held_;
    bool holding_ = false, dropped_ = false;
};

// Hands what one reader of the pieces from `first` on reads (offsets from `base` on) to the
// look of each piece, the part that is its own; once stopped it reads as the end.
class PiecesLooking : public ByteSource {
public:
    PiecesLooking(ByteSource& src, uint64_t base, std::vector<EncodingLook>& looks,
                  const std::vector<uint64_t>& starts, size_t first)
        : src_(src), base_(base), looks_(looks), starts_(starts), first_(first), at_(first) {}
    void Stop() { stopped_ = true; }
    size_t ReadAt(uint64_t offset, char* dst, size_t n) override {
        if (stopped_) return 0;
        const size_t got = src_.ReadAt(offset, dst, n);
        Feed(base_ + offset, std::string_view(dst, got));
        return got;
    }
    MappedView MapAt(uint64_t offset, size_t n) override {
        if (stopped_) return {};
        const MappedView view = src_.MapAt(offset, n);
        if (view.data &&
            !Guarded([&] { Feed(base_ + offset, std::string_view(view.data, view.size)); }))
            looks_[at_].Finish(UINT64_MAX);  // cut short: the decision is taken from the file
        return view;
    }
    void Unmap(const MappedView& view) override { src_.Unmap(view); }
    bool Holds(const MappedView& view) override { return src_.Holds(view); }
    const MappedReads& Mapping() const override { return src_.Mapping(); }

private:
    void Feed(uint64_t at, std::string_view bytes) {
        while (!bytes.empty()) {
            while (at_ > first_ && starts_[at_] > at) --at_;
            while (at_ + 1 < looks_.size() && starts_[at_ + 1] <= at) ++at_;
            const uint64_t end = starts_[at_ + 1];
            if (at >= end) return;
            const size_t n = static_cast<size_t>(std::min<uint64_t>(bytes.size(), end - at));
            EncodingLook& look = looks_[at_];
            if (look.open()) {
                look.Feed(at, bytes.substr(0, n));
                if (look.fed() >= end) look.Finish(end);
            }
            at += n;
            bytes.remove_prefix(n);
        }
    }
    ByteSource& src_;
    const uint64_t base_;
    std::vector<EncodingLook>& looks_;
    const std::vector<uint64_t>& starts_;
    const size_t first_;
    size_t at_;  // the piece of the last bytes fed
    bool stopped_ = false;
};

// The looks of the pieces from `first` on that are not complete, completed by `threads`.
void LookAtPieces(std::vector<EncodingLook>& looks, const std::vector<uint64_t>& starts,
                  size_t first, ByteSource& src, unsigned threads) {
    struct Rest {
        bool Has(size_t i, unsigned) { return first + i < looks.size(); }
        void Produce(OrderedPool<char>::Task& task, char&) {
            EncodingLook& look = looks[first + task.index()];
            LookAtRange(look, src, look.fed(), starts[first + task.index() + 1]);
        }
        size_t Bytes(const char&) const { return 0; }
        bool Begin(size_t) { return true; }
        void Take(size_t, char&) {}
        bool End(size_t, char&) { return true; }
        void Stopping() {}
        std::vector<EncodingLook>& looks;
        const std::vector<uint64_t>& starts;
        const size_t first;
        ByteSource& src;
    } rest{looks, starts, first, src};
    if (first >= looks.size()) return;
    PoolBounds bounds;
    bounds.threads = static_cast<unsigned>(std::min<size_t>(threads, looks.size() - first));
    bounds.aheadTasks = 4 * size_t{std::max(threads, 1u)};
    OrderedPool<char>::Run(bounds, rest);
}

// The pieces of a split text searched by the pool's workers, each from its own first line as if
// it began a text; the calling thread writes their records in order and puts the numbers in.
// Where a record's lines after its hit run into the next piece, the writer copies them from
// the text, drops the records the next piece found among them, and, where one of those had
// lines after it that the single pass would have searched, searches the rest of that piece
// itself.
class SplitRecords {
public:
    SplitRecords(ByteSource& text, std::vector<uint64_t> starts, const Matcher& matcher,
                 int64_t linesAfter, std::string_view name, ByteWriter& out, Encoding encoding,
                 size_t window, size_t blockSize)
        : text_(text), starts_(std::move(starts)), matcher_(matcher), linesAfter_(linesAfter),
          name_(name), head_(RecordHead(name)), held_(out), out_(held_), encoding_(encoding),
          form_(FormOf(encoding)), window_(window), blockSize_(blockSize),
          spare_(kSpareParts) {}

    size_t pieces() const { return starts_.size() - 1; }
    size_t records() const { return records_; }

    // Each piece looked at for `pass` as it is searched (its looks are made here), the records
    // held meanwhile: beyond `holdAtMost` bytes of them the pieces after are only looked at.
    void Decide(OnePass& pass, size_t holdAtMost, unsigned threads) {
        PassLook& looks = *pass.looks();
        looks.looks.reserve(pieces());
        for (size_t i = 0; i < pieces(); ++i)
            looks.looks.emplace_back(looks.guess, looks.shared, starts_[i]);
        pass_ = &looks;
        onePass_ = &pass;
        holdAtMost_ = holdAtMost;
        threads_ = threads;
        held_.Hold();
    }
    // What the run left to this thread, searched while it is looked at: the text is read once
    // where the records fit in what is held; beyond that the rest is looked at first.
    void WriteRestLooking() {
        if (!restHere_ || rest_ >= pieces() || !held_.holding()) return;
        PiecesLooking looking(text_, 0, pass_->looks, starts_, rest_);
        // Nothing that reads through `looking` outlives it, even when the search throws.
        struct Unhooked {
            SplitRecords& work;
            ~Unhooked() {
                work.held_.full = nullptr;
                work.reader_.reset();
                work.range_.reset();
            }
        } unhooked{*this};
        bool joined = false;
        held_.atMost = holdAtMost_;
        held_.full = [&] {
            if (joined) return;
            joined = true;
            LookAtPieces(pass_->looks, starts_, rest_, text_, threads_);
            if (onePass_->Join(threads_)) {
                held_.Release();
            } else {
                held_.Drop();
                looking.Stop();
            }
        };
        FollowInto(rest_, pieces(), &looking);
        if (window_ && !pass_->guess.utf8)
            reader_->MapWindows(MappedWindowFor(1, text_.Mapping()));
        SearchRest();
        rest_ = SIZE_MAX;
        LookAtPieces(pass_->looks, starts_, 0, text_, threads_);  // what the reader left
    }
    // The pieces from first_ on, by the pool's workers and `threads` in all.
    void Run(unsigned threads) {
        PoolBounds bounds;
        bounds.threads = static_cast<unsigned>(
            std::min<size_t>(std::max(threads, 1u), pieces() - first_ - 1));
        bounds.firstHere = true;
        bounds.aheadTasks = 4 * size_t{std::max(threads, 1u)};
        // Records waiting to be written, of all pieces: a text full of hits makes more than it
        // reads, and the writing thread takes them as fast as it can.
        bounds.aheadBytes = std::min((size_t{1} << 20) * std::max(threads, 1u), size_t{12} << 20);
        PiecePool::Run(bounds, *this);
    }
    // After a run that looked, the pass holding: the records held written, the pieces left
    // searched.
    void GoOn(unsigned threads) {
        held_.Release();
        pass_ = nullptr;
        if (rest_ < pieces() && !restHere_) {
            first_ = rest_;
            rest_ = SIZE_MAX;
            written_ = 0;
            searchedHere_ = 0;
            Run(threads);
        }
        WriteRest();
    }
    // The pass overturned the encoding: nothing more is written.
    void Drop() { held_.Drop(); }
    // The records held written, and no more (the run failed).
    void Release() { held_.Release(); }

    bool Has(size_t i, unsigned) { return first_ + i < pieces(); }
    void Produce(PiecePool::Task& task, PiecePart& last) {
        const size_t p = first_ + task.index();
        EncodingLook* look = pass_ ? &pass_->looks[p] : nullptr;
        last.searched = !look || searching_.load(std::memory_order_relaxed);
        if (last.searched) {
            RangeSource range(text_, starts_[p], starts_[p + 1]);
            LookingSource looking(range);
            if (look) looking.Follow(*look, starts_[p]);
            // Beside a look that checks UTF-8 a block read stays in the cache for both, where
            // each window given back would flush the TLB of every processor the pieces run on.
            const bool blocks = look && pass_->guess.utf8;
            LineReader reader(looking, blocks ? kLookStep : blockSize_, p + 1 == pieces(), form_);
            if (window_ && !blocks) reader.MapWindows(window_);
            std::vector<RecordMark> marks;
            PieceWriter writer(task, marks, spare_);
            HitRecords sink(name_, linesAfter_, writer, encoding_, &marks);
            Search(reader, matcher_, sink);
            sink.Flush();
            last.lines = LinesIn(reader);
            last.owed = sink.Owed();
        }
        if (!look) return;
        LookAtRange(*look, text_, look->fed(), starts_[p + 1]);
        if (pass_->GuessOut()) {
            searching_.store(false, std::memory_order_relaxed);
            if (!pass_->Open()) task.StopRun();  // decided, and not as guessed
        }
    }
    size_t Bytes(const PiecePart& part) const {
        return part.bytes.size() + part.marks.size() * sizeof(RecordMark);
    }
    bool Begin(size_t i) {
        const size_t p = first_ + i;
        if (p >= pieces() || p >= rest_) return true;
        if (p == resumeAt_) {  // begun by the run that looked
            resumeAt_ = SIZE_MAX;
            return true;
        }
        from_ = 1;
        dropping_ = replaced_ = kept_ = false;
        reader_.reset();
        if (owed_ > 0) FollowInto(p, p + 1);
        return true;
    }
    void Take(size_t i, PiecePart& part) {
        if (first_ + i >= rest_ || replaced_) return;
        Settle();
        // Millions of records a second pass through here: written in place, not appended.
        constexpr size_t kNumber = 20;
        merged_.resize(part.bytes.size() + part.marks.size() * (head_.size() + kNumber));
        char* o = merged_.data();
        const char* bytes = part.bytes.data();
        size_t from = 0;
        auto copy = [&o](const char* p, size_t n) {
            std::memcpy(o, p, n);
            o += n;
        };
        for (const RecordMark& m : part.marks) {
            if (!dropping_) copy(bytes + from, m.at - from);
            from = m.at;
            dropping_ = m.number < from_;
            if (dropping_) {
                // A line the single pass copied after a hit: not a hit of its own. When its own
                // lines after it reach past those, the pass searched some of them.
                if (m.number + linesAfter_ < from_) continue;
                merged_.resize(static_cast<size_t>(o - merged_.data()));
                out_.Take(merged_);
                SearchRest();
                return;
            }
            copy(head_.data(), head_.size());
            o = std::to_chars(o, o + kNumber, before_ + m.number).ptr;
            kept_ = true;
            ++records_;
        }
        if (!dropping_) copy(bytes + from, part.bytes.size() - from);
        merged_.resize(static_cast<size_t>(o - merged_.data()));
        written_ += merged_.size();
        out_.Take(merged_);
        spare_.Put(part);
    }
    bool End(size_t i, PiecePart& last) {
        const size_t p = first_ + i;
        if (p >= rest_) return true;
        if (!last.searched) {
            rest_ = resumeAt_ = p;  // searched once the decision is known
            return true;
        }
        Take(i, last);
        if (!replaced_ && kept_) owed_ = last.owed;
        before_ += last.lines;
        reader_.reset();
        range_.reset();
        if (p + 1 == pieces()) return true;
        // Records as long as the text they come from: this thread, which writes them, is the
        // bound, and workers beside it would only take processors from it (at 15 threads on a
        // busy machine as long as one thread alone, with more time of the processors). The
        // first piece, searched before any worker starts, tells.
        const uint64_t first = starts_[first_ + 1] - starts_[first_];
        const bool dense = p == first_ && first >= kDenseSample && written_ >= first;
        // Hits so dense that the pieces keep starting inside the lines after one.
        const bool overlapping = searchedHere_ >= 2 && searchedHere_ * 8 >= i + 1;
        const bool over = held_.holding() && held_.held() > holdAtMost_;
        if (!dense && !overlapping && !over) return true;
        rest_ = p + 1;
        restHere_ = dense || overlapping;  // searched here, as one thread would
        if (restHere_ || !held_.holding()) return false;
        // The decision needs the rest: it is only looked at until then.
        searching_.store(false, std::memory_order_relaxed);
        return true;
    }
    void Stopping() {}

    // The pieces from the one the run stopped before, when it stopped, searched here.
    void WriteRest() {
        if (rest_ >= pieces()) return;
        FollowInto(rest_, pieces());
        if (window_) reader_->MapWindows(MappedWindowFor(1, text_.Mapping()));
        SearchRest();
    }

private:
    // Records held while the pass was open are written once it is settled as guessed.
    void Settle() {
        if (held_.holding() && !pass_->Open() &&
            pass_->guess.encoding.encoding == Encoding::Cp932)
            held_.Release();
    }
    // The lines owed to the last record written (if any), copied from the start of piece i;
    // the reader reads up to the start of piece `end`.
    void FollowInto(size_t i, size_t end, ByteSource* through = nullptr) {
        range_ = std::make_unique<RangeSource>(through ? *through : text_, starts_[i],
                                               starts_[end]);
        reader_ = std::make_unique<LineReader>(*range_, blockSize_, end == pieces(), form_);
        if (owed_ == 0) return;
        HitRecords following(name_, linesAfter_, out_, encoding_);
        Line line;
        while (owed_ > 0 && reader_->Next(line)) {
            following.Following(line, *reader_);
            --owed_;
            ++from_;
        }
        // At the end of the text the record ends without the empty lines.
        if (owed_ == 0) following.EndOfRecord(false);
        if (end == pieces()) owed_ = 0;
        following.Flush();
    }
    // The rest of the reader's text searched here, from the line the single pass goes on at.
    void SearchRest() {
        replaced_ = true;
        ++searchedHere_;
        HitRecords sink(name_, linesAfter_, out_, encoding_, nullptr, before_);
        Search(*reader_, matcher_, sink);
        sink.Flush();
        records_ += sink.records();
        if (sink.records() > 0) owed_ = sink.Owed();
    }

    ByteSource& text_;
    const std::vector<uint64_t> starts_;
    const Matcher& matcher_;
    const int64_t linesAfter_;
    const std::string_view name_;
    const std::string head_;
    HeldWriter held_;
    ByteWriter& out_;  // held_
    const Encoding encoding_;
    const LineForm form_;
    const size_t window_, blockSize_;
    static constexpr size_t kSpareParts = 64;
    SpareParts spare_;
    // The calling thread's.
    std::string merged_;
    int64_t before_ = 0;  // lines of the pieces written
    int64_t owed_ = 0;    // lines after its hit the last record written still lacks
    size_t records_ = 0;
    size_t searchedHere_ = 0;  // pieces this thread searched itself
    uint64_t written_ = 0;     // bytes of the pieces' own records written
    // A first piece shorter than this tells too little of the text.
    static constexpr uint64_t kDenseSample = uint64_t{64} << 10;
    size_t rest_ = SIZE_MAX;   // the first piece left to WriteRest, or to GoOn
    // The pass the pieces are looked at for; beyond this much held the rest is only looked at.
    PassLook* pass_ = nullptr;
    OnePass* onePass_ = nullptr;
    unsigned threads_ = 1;  // of the pass's join
    size_t holdAtMost_ = SIZE_MAX;
    std::atomic<bool> searching_{true};
    size_t first_ = 0;            // of this run
    size_t resumeAt_ = SIZE_MAX;  // the piece GoOn starts at was begun already
    bool restHere_ = false;       // the rest left to WriteRest
    // Of the piece being written: its first line the single pass searches; whether the record
    // being copied is dropped; whether this thread searched the piece instead; whether a record
    // of its own was written.
    int64_t from_ = 1;
    bool dropping_ = false, replaced_ = false, kept_ = false;
    std::unique_ptr<RangeSource> range_;
    std::unique_ptr<LineReader> reader_;
};

// The split records of a file whose encoding `pass` leaves open, each piece looked at as it is
// searched in the guess: false where the pass overturns it, nothing written then.
bool SplitDeciding(ByteSource& src, uint64_t size, const Matcher& matcher, int64_t linesAfter,
                   std::string_view nameCp932, ByteWriter& out, const FileReading& how,
                   size_t window, OnePass& pass, size_t& records) {
    // A key the guess cannot hold: only the decision reads the file.
    if (matcher.impossible() || size == 0) return pass.Join(how.threads);
    const Encoding encoding = pass.guess().encoding;  // no mark: an open guess has none
    SplitRecords work(src, PieceStarts(src, size, how.splitBy.chunk, FormOf(encoding)), matcher,
                      linesAfter, nameCp932, out, encoding, window, kBlockSize);
    work.Decide(pass, how.holdAtMost, how.threads);
    std::exception_ptr failed;
    try {
        work.Run(how.split);
        work.WriteRestLooking();
    } catch (...) {
        failed = std::current_exception();  // the records before it stand, in the right encoding
    }
    if (!pass.Join(how.threads)) {
        work.Drop();
        return false;
    }
    if (failed) {
        work.Release();
        std::rethrow_exception(failed);
    }
    work.GoOn(how.split);
    records = work.records();
    return true;
}

}  // namespace

size_t WriteHitRecordsSplit(ByteSource& text, uint64_t size, const Matcher& matcher,
                            int64_t linesAfter, std::string_view nameCp932, ByteWriter& out,
                            Encoding encoding, unsigned threads, uint64_t chunkBytes,
                            size_t window, size_t blockSize) {
    if (matcher.impossible() || size == 0) return 0;
    SplitRecords work(text, PieceStarts(text, size, chunkBytes, FormOf(encoding)), matcher,
                      linesAfter, nameCp932, out, encoding, window, blockSize);
    work.Run(threads);
    work.WriteRest();
    return work.records();
}

}  // namespace mirn

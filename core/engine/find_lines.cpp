// The one-file search: the first hits of a file, split across the worker threads when it is
// large.
#include "core/engine/find_lines.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "core/engine/find_lines_p.h"
#include "core/engine/one_pass.h"
#include "core/engine/scan.h"
#include "core/engine/split.h"
#include "core/engine/textfile.h"
#include "core/engine/threads.h"
#include "core/text/bytescan.h"
#include "core/engine/ranges.h"
#include "core/text/mapped.h"
#include "core/text/ordered_pool.h"
#include "core/text/utf16.h"

namespace mirn {

namespace {

class CappedHits : public LineSink {
public:
    CappedHits(size_t maxHits, std::vector<FoundLine>& hits, const Matcher& matcher)
        : max_(maxHits), hits_(hits), matcher_(matcher) {}
    bool Hit(const Line& line, LineReader& reader) override {
        FoundLine found{line.number, {}, false};
        found.cut = ReadHitLine(reader, line, HitLineAllowance(spent_), matcher_, found.bytes,
                                found.from, found.keyAt);
        spent_ += found.bytes.size();
        hits_.push_back(std::move(found));
        return hits_.size() < max_;
    }

private:
    size_t max_;
    std::vector<FoundLine>& hits_;
    const Matcher& matcher_;
    size_t spent_ = 0;
};

// Each hit handed on as it comes, its line kept to kHitLineBytes alone; held back while `hold`
// says so, and dropped where the pass overturns their encoding.
class EachHit : public LineSink {
public:
    EachHit(const std::function<bool(const FoundLine&)>& each, const Matcher& matcher, bool keep,
            size_t most)
        : each_(each), matcher_(matcher), keep_(keep), most_(most) {}
    bool Hit(const Line& line, LineReader& reader) override {
        if (stopped_) return false;
        FoundLine found{line.number, {}, false};
        if (keep_)
            found.cut = ReadHitLine(reader, line, kHitLineBytes, matcher_, found.bytes,
                                    found.from, found.keyAt);
        if (!hold.holding()) return Hand(found);
        heldBytes_ += sizeof found + found.bytes.size();
        held_.push_back(std::move(found));
        // Once `each` is sure to stop among the hits held, the rest is only looked at.
        switch (hold.With(held_.size() >= most_ ? SIZE_MAX : heldBytes_)) {
        case PassHold::Then::Keep:
            return true;
        case PassHold::Then::Release:
            return Release();
        case PassHold::Then::Drop:
            break;
        }
        stopped_ = true;
        held_.clear();
        return false;
    }
    // The hits held, handed on once the pass held; false when `each` stopped.
    bool Release() {
        for (const FoundLine& h : held_)
            if (!Hand(h)) break;
        held_.clear();
        return !stopped_;
    }
    PassHold hold;

private:
    bool Hand(const FoundLine& found) {
        if (!each_(found)) stopped_ = true;
        return !stopped_;
    }
    const std::function<bool(const FoundLine&)>& each_;
    const Matcher& matcher_;
    bool keep_;
    size_t most_;
    std::vector<FoundLine> held_;
    size_t heldBytes_ = 0;
    bool stopped_ = false;
};

}  // namespace

template <class Steps>
std::vector<FoundLine> FindLinesWith(ByteSource& src, const Matcher& matcher, size_t maxHits,
                                     size_t blockSize, Steps& steps) {
    std::vector<FoundLine> hits;
    if (maxHits == 0) return hits;
    LineReader reader(src, blockSize, true, FormOf(matcher.encoding()));
    CappedHits sink(maxHits, hits, matcher);
    SearchWith(reader, matcher, sink, steps);
    return hits;
}

template std::vector<FoundLine> FindLinesWith(ByteSource&, const Matcher&, size_t, size_t,
                                              NoSteps&);
template std::vector<FoundLine> FindLinesWith(ByteSource&, const Matcher&, size_t, size_t,
                                              CountSteps&);

std::vector<FoundLine> FindLines(ByteSource& src, const Matcher& matcher, size_t maxHits,
                                 size_t blockSize) {
    NoSteps none;
    return FindLinesWith(src, matcher, maxHits, blockSize, none);
}

namespace {

// Whether the search of a text of `size` bytes on `threads` threads maps its windows. A look
// beside it takes each window in steps (LookingSource::ViewStep), so that a byte comes from
// memory once for both. Not on several threads beside a UTF-8 check: each window given back
// flushes the TLB of every processor the search runs on, and reads of kLookStep cost less
// there (at fifteen threads mapped steps took 1.12-1.21 of the time of reads).
bool MapsWindows(uint64_t size, const MappedReads& reads, const PassLook* looks,
                 unsigned threads) {
    return size >= reads.from && !(threads > 1 && looks && looks->guess.utf8);
}

// Reads as the end once `stop` is set, so a worker leaves a chunk nobody needs any more.
class StoppableSource : public ByteSource {
public:
    StoppableSource(ByteSource& src, const std::atomic<bool>& stop) : src_(src), stop_(stop) {}
    size_t ReadAt(uint64_t offset, char* dst, size_t n) override {
        if (stop_.load(std::memory_order_relaxed)) return 0;
        return src_.ReadAt(offset, dst, n);
    }
    MappedView MapAt(uint64_t offset, size_t n) override {
        if (stop_.load(std::memory_order_relaxed)) return {};
        return src_.MapAt(offset, n);
    }
    void Unmap(const MappedView& view) override { src_.Unmap(view); }
    bool Holds(const MappedView& view) override { return src_.Holds(view); }
    const MappedReads& Mapping() const override { return src_.Mapping(); }
    size_t ViewStep() const override { return src_.ViewStep(); }
    void Showing(uint64_t offset, const char* data, size_t n) override {
        src_.Showing(offset, data, n);
    }

private:
    ByteSource& src_;
    const std::atomic<bool>& stop_;
};

// The first line start at or after `from` (> 0): after an LF, or after a CR not followed by LF;
// `size` when no line starts there.
uint64_t LineStartAtOrAfter(ByteSource& src, uint64_t size, uint64_t from) {
    char piece[4096];
    for (uint64_t at = from - 1; at < size;) {
        size_t got = src.ReadAt(at, piece, std::min<uint64_t>(sizeof piece, size - at));
        if (got == 0) break;
        auto* p = reinterpret_cast<const unsigned char*>(piece);
        for (size_t i = scan::FindCrOrLf(p, got); i < got;
             i += 1 + scan::FindCrOrLf(p + i + 1, got - i - 1)) {
            if (p[i] == '\n') return at + i + 1;
            if (i + 1 < got) {
                if (p[i + 1] != '\n') return at + i + 1;
                continue;  // the LF after it ends the line
            }
            char after = 0;
            if (at + i + 1 >= size || src.ReadAt(at + i + 1, &after, 1) != 1 || after != '\n')
                return at + i + 1;
            return at + i + 2;
        }
        at += got;
    }
    return size;
}

// The same for UTF-16 text (units at even offsets): after an LF unit, or after a CR unit not
// followed by an LF unit.
uint64_t UnitLineStartAtOrAfter(ByteSource& src, uint64_t size, uint64_t from, bool be) {
    unsigned char piece[4096];
    for (uint64_t at = (from + (from & 1)) - 2; at + 2 <= size;) {
        const size_t got = src.ReadAt(at, reinterpret_cast<char*>(piece),
                                      std::min<uint64_t>(sizeof piece, size - at)) & ~size_t{1};
        if (got == 0) break;
        for (size_t i = scan16::FindCrOrLf(piece, got, be); i < got;
             i += 2 + scan16::FindCrOrLf(piece + i + 2, got - i - 2, be)) {
            if (Utf16Unit(piece + i, be) == '\n') return at + i + 2;
            unsigned char after[2];
            const bool inPiece = i + 4 <= got;
            if (!inPiece && src.ReadAt(at + i + 2, reinterpret_cast<char*>(after), 2) != 2)
                return at + i + 2;
            if (Utf16Unit(inPiece ? piece + i + 2 : after, be) != '\n') return at + i + 2;
            if (!inPiece) return at + i + 4;
        }
        at += got;
    }
    return size;
}


}  // namespace

namespace {

// The piece starts of a text one after another: a piece starts at the first line start at or
// after its place, places chunkBytes apart after a small first piece.
class PieceCutter {
public:
    PieceCutter(ByteSource& src, uint64_t size, uint64_t chunkBytes, LineForm form)
        : src_(src), size_(size), chunk_(std::max<uint64_t>(chunkBytes, 1)), form_(form),
          at_(std::max<uint64_t>(chunk_ / 8, 1)) {}
    // Finds the next start into `starts` (which holds 0 first); false once the end is there.
    bool Next(std::vector<uint64_t>& starts) {
        if (done_) return false;
        for (; at_ < size_; at_ += chunk_) {
            const uint64_t s = at_ <= starts.back() ? starts.back() : LineStartAt(at_);
            if (s >= size_) break;
            if (s > starts.back()) {
                starts.push_back(s);
                at_ += chunk_;
                return true;
            }
        }
        starts.push_back(size_);
        done_ = true;
        return false;
    }
    // The pieces there are at most.
    size_t MostPieces() const {
        const uint64_t first = std::max<uint64_t>(chunk_ / 8, 1);
        return 1 + static_cast<size_t>(size_ > first ? (size_ - first + chunk_ - 1) / chunk_ : 0);
    }

private:
    uint64_t LineStartAt(uint64_t b) {
        if (form_ == LineForm::Bytes) return LineStartAtOrAfter(src_, size_, b);
        return UnitLineStartAtOrAfter(src_, size_, std::max<uint64_t>(b, 2),
                                      form_ == LineForm::Utf16Be);
    }
    ByteSource& src_;
    const uint64_t size_, chunk_;
    const LineForm form_;
    uint64_t at_;
    bool done_ = false;
};

// The same starts found as the pieces are asked for, on any thread: a capped search that ends
// in its first pieces reads no line ends beyond them.
class LazyStarts {
public:
    LazyStarts(ByteSource& src, uint64_t size, uint64_t chunkBytes, LineForm form)
        : cutter_(src, size, chunkBytes, form), size_(size) {}
    // Whether piece i is there; its bounds are known then.
    bool Has(size_t i) {
        std::lock_guard lock(mu_);
        while (starts_.size() < i + 2 && cutter_.Next(starts_)) {
        }
        return i + 1 < starts_.size();
    }
    // Where piece i (one Has said is there) begins and ends.
    uint64_t Begin(size_t i) {
        std::lock_guard lock(mu_);
        return starts_[i];
    }
    uint64_t End(size_t i) {
        std::lock_guard lock(mu_);
        return starts_[i + 1];
    }
    bool Last(size_t i) { return End(i) == size_; }
    const std::vector<uint64_t>& All() {
        std::lock_guard lock(mu_);
        while (cutter_.Next(starts_)) {
        }
        return starts_;
    }
    size_t MostPieces() const { return cutter_.MostPieces(); }

private:
    PieceCutter cutter_;
    const uint64_t size_;
    std::mutex mu_;
    std::vector<uint64_t> starts_{0};
};

}  // namespace

std::vector<uint64_t> PieceStarts(ByteSource& src, uint64_t size, uint64_t chunkBytes,
                                  LineForm form) {
    // The first piece is small and searched before any worker starts: a common key has all
    // its hits there, and a search that needs no thread starts none.
    std::vector<uint64_t> starts{0};
    PieceCutter cutter(src, size, chunkBytes, form);
    while (cutter.Next(starts)) {
    }
    return starts;
}

namespace {

struct ChunkResult {
    std::vector<FoundLine> hits;  // numbered within the chunk
    int64_t lines = 0;
};

}  // namespace

namespace {

std::vector<FoundLine> SplitLooking(ByteSource& src, uint64_t size, const Matcher& matcher,
                                    size_t maxHits, uint64_t chunkBytes, unsigned threads,
                                    size_t blockSize, PassLook* pass) {
    std::vector<FoundLine> hits;
    if (maxHits == 0 || matcher.impossible() || size == 0) return hits;
    threads = std::max(threads, 1u);
    const LineForm form = FormOf(matcher.encoding());
    LazyStarts starts(src, size, chunkBytes, form);
    // The decision reads the whole text: every piece is known before it starts.
    if (pass) {
        const std::vector<uint64_t>& all = starts.All();
        for (size_t i = 0; i + 1 < all.size(); ++i)
            pass->looks.emplace_back(pass->guess, pass->shared, all[i]);
    }

    struct Chunks {
        bool Has(size_t i, unsigned) { return starts.Has(i); }
        void Produce(OrderedPool<ChunkResult>::Task& task, ChunkResult& r) {
            const size_t i = task.index();
            StoppableSource stoppable(src, task.stopFlag());
            const uint64_t from = starts.Begin(i), to = starts.End(i);
            if (!pass) {
                RangeSource range(stoppable, from, to);
                SearchChunk(range, i, r);
                return;
            }
            EncodingLook& look = pass->looks[i];
            if (searching.load(std::memory_order_relaxed)) {
                RangeSource range(stoppable, from, to);
                LookingSource looking(range, look, from);
                SearchChunk(looking, i, r);
            }
            LookAtRange(look, stoppable, look.fed(), to);
            if (pass->GuessOut()) {
                searching.store(false, std::memory_order_relaxed);
                if (!pass->Open()) task.StopRun();  // decided, and not as guessed
            }
        }
        void SearchChunk(ByteSource& range, size_t i, ChunkResult& r) {
            LineReader reader(range, blockSize, starts.Last(i), form);
            reader.MapWindows(window);
            CappedHits sink(maxHits, r.hits, matcher);
            Search(reader, matcher, sink);
            if (r.hits.size() < maxHits) r.lines = LinesIn(reader);
        }
        // A key whose hits so far put the cap within the next chunk or two: those are
        // searched here, and no worker starts for the first hits of a common key.
        bool StayHere(size_t i) const {
            // Past the cap only the decision reads on, on every thread.
            if (hits.empty() || hits.size() >= maxHits || !starts.Has(i)) return false;
            const double perHit = double(starts.Begin(i)) / double(hits.size());
            const double wanted = perHit * double(maxHits - hits.size());
            return wanted <= 2.0 * double(starts.End(i) - starts.Begin(i));
        }
        size_t Bytes(const ChunkResult&) const { return 0; }  // the cap bounds them
        bool Begin(size_t) { return true; }
        void Take(size_t, ChunkResult&) {}
        // Chunks are merged in text order until the first maxHits hits are known.
        bool End(size_t, ChunkResult& r) {
            for (auto& h : r.hits) {
                if (hits.size() == maxHits) break;
                h.cut |= RecutHitLine(h.bytes, h.from, h.keyAt, HitLineAllowance(spent),
                                      matcher.encoding());
                spent += h.bytes.size();
                h.number += before;
                hits.push_back(std::move(h));
            }
            before += r.lines;
            if (hits.size() < maxHits) return true;
            // The cap is reached, but the decision needs the rest: it is only looked at.
            searching.store(false, std::memory_order_relaxed);
            return pass && pass->Open();
        }
        void Stopping() {}

        ByteSource& src;
        LazyStarts& starts;
        const Matcher& matcher;
        const size_t maxHits, blockSize, window;
        const LineForm form;
        std::vector<FoundLine>& hits;
        PassLook* pass;
        int64_t before = 0;  // lines of the merged chunks
        size_t spent = 0;    // hit bytes kept: each chunk bounded its own, the merge bounds all
        std::atomic<bool> searching{true};
    };
    const MappedReads& reads = src.Mapping();
    const bool maps = MapsWindows(size, reads, pass, threads);
    // Blocks read beside a look stay in the cache for it and the scan.
    Chunks work{src,  starts, matcher, maxHits, !maps && pass ? kLookStep : blockSize,
                maps ? MappedWindowFor(threads, reads) : 0, form, hits, pass};
    PoolBounds bounds;
    bounds.threads = static_cast<unsigned>(std::min<size_t>(threads, starts.MostPieces() - 1));
    bounds.firstHere = true;
    // Chunks done or running beyond the merged ones: room for a worker that was held up, so
    // that the others go on meanwhile.
    bounds.aheadTasks = 4 * size_t{threads};
    OrderedPool<ChunkResult>::Run(bounds, work);
    return hits;
}

}  // namespace

std::vector<FoundLine> FindLinesSplit(ByteSource& src, uint64_t size, const Matcher& matcher,
                                      size_t maxHits, uint64_t chunkBytes, unsigned threads,
                                      size_t blockSize) {
    return SplitLooking(src, size, matcher, maxHits, chunkBytes, threads, blockSize, nullptr);
}

namespace {

// The reader of a text on one thread: `pass`, if any, follows what it reads, and it maps windows
// where they pay.
struct PassReader {
    PassReader(ByteSource& text, uint64_t size, const Matcher& matcher, OnePass* pass)
        : looking(text), reader(Followed(looking, pass),
                                pass && pass->open() ? kLookStep : kBlockSize, true,
                                FormOf(matcher.encoding())) {
        const MappedReads& reads = text.Mapping();
        if (MapsWindows(size, reads, pass ? pass->looks() : nullptr, 1))
            reader.MapWindows(MappedWindowFor(1, reads));
    }
    static LookingSource& Followed(LookingSource& looking, OnePass* pass) {
        if (pass) pass->Follow(looking);
        return looking;
    }
    LookingSource looking;
    LineReader reader;
};

// The one-file search over the text of a file of `size` bytes: split across the worker threads
// when it is large (`threads` 0: WorkerThreads()), through mapped windows when it is large
// enough for them to pay.
std::vector<FoundLine> FindLinesInText(ByteSource& text, uint64_t size, const Matcher& matcher,
                                       size_t maxHits, unsigned threads,
                                       OnePass* pass = nullptr,
                                       const SplitPolicy& split = kSearchSplit) {
    threads = split.ThreadsFor(size, ThreadsOrWorkers(threads));
    if (threads > 1)
        return SplitLooking(text, size, matcher, maxHits, split.chunk, threads, kBlockSize,
                            pass ? pass->looks() : nullptr);
    std::vector<FoundLine> hits;
    if (maxHits > 0 && !matcher.impossible()) {
        PassReader one(text, size, matcher, pass);
        CappedHits sink(maxHits, hits, matcher);
        Search(one.reader, matcher, sink);
    }
    return hits;
}

// The search of a file whose encoding is decided in the same pass: from the guess its first
// bytes give, searched again only when the rest overturns it.
void FindLinesDeciding(ByteSource& src, uint64_t size, const KeyMatchers& keys, size_t maxHits,
                       std::vector<FoundLine>& hits, FileEncoding& found, unsigned threads,
                       const SplitPolicy& split = kSearchSplit,
                       size_t guessBytes = kGuessBytes) {
    std::string head(static_cast<size_t>(std::min<uint64_t>(size, guessBytes)), '\0');
    head.resize(src.ReadAt(0, head.data(), head.size()));
    OnePass pass(src, size, head, guessBytes);
    found = pass.guess();
    auto search = [&](OnePass* deciding) {
        RangeSource text(src, found.textStart(), UINT64_MAX);
        const uint64_t textSize = size > found.textStart() ? size - found.textStart() : 0;
        hits = FindLinesInText(text, textSize, keys.For(found.encoding), maxHits, threads,
                               deciding, split);
    };
    search(pass.open() ? &pass : nullptr);
    if (pass.Join(threads)) return;
    found = pass.decided();
    search(nullptr);
}

}  // namespace

bool FindLinesInFile(const std::string& path, const Matcher& matcher, size_t maxHits,
                     std::vector<FoundLine>& hits, const MappedReads& reads) {
    struct stat st;
    FileHandle file(OpenRegularFile(path, st));
    if (file.get() < 0) return false;
    const auto size = static_cast<uint64_t>(st.st_size);
    FileSource src(file.get(), size, reads);
    hits = FindLinesInText(src, size, matcher, maxHits, 0);
    return true;
}

bool FindLinesInFile(const std::string& path, const KeyMatchers& keys, size_t maxHits,
                     std::vector<FoundLine>& hits, Encoding* encoding, unsigned threads,
                     const MappedReads& reads, const std::optional<Encoding>& named) {
    threads = ThreadsOrWorkers(threads);
    if (named) {
        TextFile file(path, threads, reads, named);
        if (!file.is_open()) return false;
        if (encoding) *encoding = file.encoding().encoding;
        hits = FindLinesInText(file.text(), file.textSize(), keys.For(file.encoding().encoding),
                               maxHits, threads);
        return true;
    }
    struct stat st;
    FileHandle file(OpenRegularFile(path, st));
    if (file.get() < 0) return false;
    const auto size = static_cast<uint64_t>(st.st_size);
    FileSource src(file.get(), size, reads);
    FileEncoding found;
    FindLinesDeciding(src, size, keys, maxHits, hits, found, threads);
    if (encoding) *encoding = found.encoding;
    return true;
}

bool FindLinesInSource(ByteSource& src, uint64_t size, const KeyMatchers& keys, size_t maxHits,
                       std::vector<FoundLine>& hits, Encoding* encoding, unsigned threads,
                       const SplitPolicy& split, size_t guessBytes) {
    FileEncoding found;
    FindLinesDeciding(src, size, keys, maxHits, hits, found, ThreadsOrWorkers(threads), split,
                      guessBytes);
    if (encoding) *encoding = found.encoding;
    return true;
}

namespace {

// Every hit of a text of `size` bytes handed to `each` in order, by one thread; with `pass`, held
// while it is open (see EachHit), and handed on only if it holds.
void EachLineInText(ByteSource& text, uint64_t size, const Matcher& matcher, bool keepBytes,
                    const std::function<bool(const FoundLine&)>& each, size_t most,
                    OnePass* pass, unsigned threads, size_t holdAtMost) {
    if (matcher.impossible()) return;
    PassReader one(text, size, matcher, pass);
    EachHit sink(each, matcher, keepBytes, most);
    if (pass) sink.hold = {pass, &one.looking, threads, holdAtMost};
    Search(one.reader, matcher, sink);
    if (pass && pass->Join(threads)) sink.Release();
}

// The search of the parts of a file the index names. The index keeps each file's ranges in its
// own encoding, not in one the query names, and knows the keys' bytes, which folding looks
// past. `search(matcher, searchRanges)` runs with the file's matcher, and searchRanges(sink)
// feeds the ranges to a sink. Empty when the index names no ranges for the file; false when
// the file does not open.
template <class Search>
std::optional<bool> SearchNarrowed(const std::string& path, const Query& query,
                                   const KeyMatchers& keys, Encoding* encoding, Search&& search) {
    if (!query.narrowing || query.encoding || query.fold) return std::nullopt;
    struct stat st;
    FileEncoding found;
    if (NothingToRead(*query.narrowing, path, st, found)) {
        if (encoding) *encoding = found.encoding;
        search(keys.For(found.encoding), [](LineSink&) {});
        return true;
    }
    FileHandle file(OpenRegularFile(path, st));
    if (file.get() < 0) return false;
    std::vector<TextRange> ranges;
    if (!query.narrowing->RangesFor(path, st, found, ranges)) return std::nullopt;
    const auto size = static_cast<uint64_t>(st.st_size);
    FileSource src(file.get(), size);
    const Matcher& matcher = keys.For(found.encoding);
    if (encoding) *encoding = found.encoding;
    search(matcher, [&](LineSink& sink) {
        SearchRanges(src, size, ranges, FormOf(found.encoding), matcher, sink);
    });
    return true;
}

}  // namespace

bool FindLinesInFile(const std::string& path, const Query& query, std::vector<FoundLine>& hits,
                     Encoding* encoding) {
    const KeyMatchers keys = KeyMatchers::For(query, true);
    const auto narrowed = SearchNarrowed(path, query, keys, encoding,
                                         [&](const Matcher& matcher, const auto& searchRanges) {
        hits.clear();
        if (matcher.impossible() || query.maxHits == 0) return;
        CappedHits sink(query.maxHits, hits, matcher);
        searchRanges(sink);
    });
    if (narrowed) return *narrowed;
    return FindLinesInFile(path, keys, query.maxHits, hits, encoding, query.threads,
                           kMappedReads, query.encoding);
}

bool EachLineInFile(const std::string& path, const Query& query, bool keepBytes,
                    const std::function<bool(const FoundLine&)>& each, Encoding* encoding,
                    size_t most) {
    const KeyMatchers keys = KeyMatchers::For(query, true);
    const auto narrowed = SearchNarrowed(path, query, keys, encoding,
                                         [&](const Matcher& matcher, const auto& searchRanges) {
        if (matcher.impossible()) return;
        EachHit sink(each, matcher, keepBytes, most);
        searchRanges(sink);
    });
    if (narrowed) return *narrowed;
    const unsigned threads = ThreadsOrWorkers(query.threads);
    if (query.encoding) {
        TextFile file(path, threads, kMappedReads, query.encoding);
        if (!file.is_open()) return false;
        const Encoding found = file.encoding().encoding;
        if (encoding) *encoding = found;
        EachLineInText(file.text(), file.textSize(), keys.For(found), keepBytes, each, most,
                       nullptr, threads, 0);
        return true;
    }
    struct stat st;
    FileHandle file(OpenRegularFile(path, st));
    if (file.get() < 0) return false;
    const auto size = static_cast<uint64_t>(st.st_size);
    FileSource src(file.get(), size);
    return EachLineInSource(src, size, keys, keepBytes, each, encoding, most, threads);
}

bool EachLineInSource(ByteSource& src, uint64_t size, const KeyMatchers& keys, bool keepBytes,
                      const std::function<bool(const FoundLine&)>& each, Encoding* encoding,
                      size_t most, unsigned threads, size_t holdAtMost, size_t guessBytes) {
    std::string head(static_cast<size_t>(std::min<uint64_t>(size, guessBytes)), '\0');
    head.resize(src.ReadAt(0, head.data(), head.size()));
    OnePass pass(src, size, head, guessBytes);
    FileEncoding found = pass.guess();
    auto search = [&](OnePass* deciding) {
        if (encoding) *encoding = found.encoding;
        RangeSource text(src, found.textStart(), UINT64_MAX);
        const uint64_t textSize = size > found.textStart() ? size - found.textStart() : 0;
        EachLineInText(text, textSize, keys.For(found.encoding), keepBytes, each, most,
                       deciding, threads, holdAtMost);
    };
    search(pass.open() ? &pass : nullptr);
    if (pass.Join(threads)) return true;
    found = pass.decided();
    search(nullptr);
    return true;
}

}  // namespace mirn

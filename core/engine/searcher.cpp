// The searcher and its two sinks.
#include "core/engine/searcher.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

#include "core/engine/split.h"
#include "core/engine/textfile.h"
#include "core/engine/threads.h"
#include "core/text/bytescan.h"
#include "core/text/charstart.h"
#include "core/text/cp932.h"
#include "core/text/encoding.h"
#include "core/text/eucjp.h"
#include "core/text/mapped.h"
#include "core/text/utf16.h"
#include "core/text/utf8.h"

namespace mirn {
namespace {

// Runs `scan` over the reader. When its mapped window faults (the file shrank under it), the
// rest is read, and `scan` runs again from where the reader stands: it keeps its state in the
// reader and in objects outside itself, and owns nothing that needs a destructor while it
// reads the window; the sinks see only copies of mapped bytes.
template <class F>
void GuardedScan(LineReader& reader, F&& scan) {
    for (;;) {
        if (!reader.mapsWindows()) return scan();
        if (Guarded(scan)) return;
        reader.ReadFromHere();
    }
}

class FirstHit : public LineSink {
public:
    bool Hit(const Line&, LineReader&) override {
        found = true;
        return false;
    }
    bool found = false;
};

// A key test of a line found by another key.
template <class Steps>
bool LineHasKey(LineReader& reader, const Line& line, const std::string& key, Encoding encoding,
                Steps& steps) {
    std::string_view bytes;
    if (reader.InWindow(line, bytes)) return ContainsKey(bytes, key, encoding, steps);
    // A line longer than the window: search its bytes as a text of their own.
    RangeSource range(reader.source(), line.start, line.end);
    LineReader sub(range, reader.blockSize(), false, reader.form());
    FirstHit first;
    SearchWith(sub, Matcher({key}, false, encoding), first, steps);
    return first.found;
}

// Whether the byte at `c` (in the window, at or after track.next()) starts a character of the
// line the reader stands in. The track learns the bytes before the window from the source
// when it has to: only after a fault on a mapped window, as it moves up before each block.
template <class Steps>
bool AtCharStart(LineReader& reader, CharTrack& track, Encoding encoding, uint64_t c,
                 Steps& steps) {
    if (track.line() != reader.lineStart() || c < track.next())
        track.StartLine(reader.lineStart());
    unsigned char piece[4096];
    while (track.next() < reader.base()) {
        const size_t want = static_cast<size_t>(
            std::min<uint64_t>(sizeof piece, reader.base() - track.next()));
        if (reader.source().ReadAt(track.next(), reinterpret_cast<char*>(piece), want) != want) {
            track.StartLine(reader.base());  // the file changed: what is left is a line
            break;
        }
        track.StartsAt(encoding, piece, track.next() + want - 1, scan::kNone, steps);
    }
    // The key holds the byte at c, so the window holds the one after it, or the file ends.
    return track.StartsAt(encoding, reader.at(track.next()), c, reader.ByteAt(c + 1), steps);
}

// The line at the position on its way to the sink: a step of it outlives a fault on the mapped
// window, and the search that runs again after the fault goes on with it.
struct Pending {
    enum Stage { kNone, kCandidate, kLine, kFollowing } stage = kNone;
    Line line;          // kLine: the line, its keys after the first not yet tested
    int64_t left = 0;   // kFollowing: lines after the hit still to hand on
    bool again = false;  // read again after a fault: the first key is tested again too
};

// Takes the pending line through its remaining steps; false when the sink stopped.
// kCandidate: the line at the position holds the first key at a character start.
template <class Steps>
bool Finish(LineReader& reader, const Matcher& matcher, LineSink& sink, Pending& p,
            Steps& steps) {
    if (p.stage == Pending::kCandidate) {
        if (!reader.Next(p.line)) {
            p.stage = Pending::kNone;
            return true;
        }
        p.stage = Pending::kLine;
    }
    if (p.stage == Pending::kLine) {
        const auto& keys = matcher.keys();
        bool match = !(matcher.nonEmptyLinesOnly() && p.line.empty());
        for (size_t i = p.again ? 0 : 1; i < keys.size() && match; ++i)
            match = LineHasKey(reader, p.line, keys[i], matcher.encoding(), steps);
        p.stage = Pending::kNone;
        p.again = false;
        if (!match) return true;
        if (!sink.Hit(p.line, reader)) return false;
        p.stage = Pending::kFollowing;
        p.left = sink.LinesToFollow();
    }
    if (p.stage == Pending::kFollowing) {
        Line next;
        for (; p.left > 0; --p.left) {
            if (!reader.Next(next)) {
                p.stage = Pending::kNone;
                sink.EndOfRecord(true);
                return true;
            }
            sink.Following(next, reader);
        }
        p.stage = Pending::kNone;
        sink.EndOfRecord(false);
    }
    return true;
}

template <class Steps>
void SearchEveryLine(LineReader& reader, const Matcher& matcher, LineSink& sink, Pending& p,
                     Steps& steps) {
    for (;;) {
        if (!reader.Next(p.line)) return;
        p.stage = Pending::kLine;
        if (!Finish(reader, matcher, sink, p, steps)) return;
    }
}

// Keeps the current line when it fits in a block, else only what a candidate of k bytes
// spanning into the next block needs; reads the next block. `dropping(keep)` runs before the
// bytes before `keep` leave the window.
template <class F>
void NextBlock(LineReader& reader, uint64_t& from, size_t k, F&& dropping) {
    const uint64_t end = reader.end();
    uint64_t next = std::max(from, end >= k - 1 ? end - (k - 1) : 0);
    reader.AdvanceTo(next);
    uint64_t keep = next;
    if (reader.lineStart() >= reader.base() && reader.lineStart() + reader.blockSize() >= end)
        keep = std::min(keep, reader.lineStart());
    from = next;
    dropping(keep);
    reader.Fill(keep);
}

template <class Steps>
void SearchKeys(LineReader& reader, const Matcher& matcher, LineSink& sink, Pending& p,
                Steps& steps) {
    const auto& keys = matcher.keys();
    const std::string& key = keys.front();
    const size_t k = key.size();
    const Encoding encoding = matcher.encoding();
    const bool boundaries = matcher.checksBoundaries();
    // In CP932 text the finder passes over most pairs inside a character itself (a key's bytes
    // across two characters can be common); AtCharStart decides the rest.
    const scan::KeyFinder finder(key, boundaries && encoding == Encoding::Cp932);
    uint64_t from = reader.lineStart();  // candidates before this are ruled out
    CharTrack track(from);
    for (;;) {
        bool moved = false;
        while (from + k <= reader.end()) {
            // The line ends before a candidate are counted as it is looked for.
            from = std::max(from, std::max(reader.lineStart(), reader.counted()));
            size_t n = reader.end() - from, ends = 0;
            size_t at = finder.FindCounting(reader.at(from), n, reader.ByteAt(reader.end()), ends,
                                            steps);
            reader.AdvanceCounted(from + at, static_cast<int64_t>(ends));
            if (at == n - k + 1) {
                from += at;
                break;
            }
            uint64_t c = from + at;
            if (boundaries && !AtCharStart(reader, track, encoding, c, steps)) {
                reader.AdvanceCounted(c + 1, 0);  // a key holds no line end
                from = c + 1;
                continue;
            }
            p.stage = Pending::kCandidate;
            if (!Finish(reader, matcher, sink, p, steps)) return;
            from = reader.lineStart();
            moved = true;
            break;
        }
        if (moved) continue;
        if (reader.done()) return;
        NextBlock(reader, from, k, [&](uint64_t keep) {
            // The track moves up to the bytes that stay in the window.
            const bool onLine = track.line() == reader.lineStart();
            if (boundaries && keep > reader.base() && keep > reader.lineStart() &&
                (!onLine || keep > track.next()))
                AtCharStart(reader, track, encoding, keep - 1, steps);
        });
    }
}

// The search of UTF-16 text: a candidate counts at an even offset (a unit start), and the line
// ends before it are counted in units once it does. The two bytes looked for first are low
// bytes of units, which vary most in Japanese text.
template <class Steps>
void SearchUnits(LineReader& reader, const Matcher& matcher, LineSink& sink, Pending& p,
                 Steps& steps) {
    const std::string& key = matcher.keys().front();
    const size_t k = key.size();
    const size_t low = reader.form() == LineForm::Utf16Be ? 1 : 0;
    const size_t o1 = std::min(low, k - 1);
    const scan::KeyFinder finder(key, o1, k >= 4 ? k - 2 + low : k >= 2 ? 1 - low : o1);
    uint64_t from = reader.lineStart();
    for (;;) {
        bool moved = false;
        while (from + k <= reader.end()) {
            from = std::max(from, std::max(reader.lineStart(), reader.counted()));
            const size_t n = reader.end() - from;
            const size_t at = finder.Find(reader.at(from), n, steps);
            if (at == n) {
                from = reader.end() - k + 1;
                break;
            }
            const uint64_t c = from + at;
            if (c % 2 != 0) {  // inside a unit
                from = c + 1;
                continue;
            }
            reader.AdvanceTo(c);
            p.stage = Pending::kCandidate;
            if (!Finish(reader, matcher, sink, p, steps)) return;
            from = reader.lineStart();
            moved = true;
            break;
        }
        if (moved) continue;
        if (reader.done()) return;
        NextBlock(reader, from, k, [](uint64_t) {});
    }
}

}  // namespace

template <class Steps>
void SearchWith(LineReader& reader, const Matcher& matcher, LineSink& sink, Steps& steps) {
    if (matcher.impossible()) return;
    Pending pending;
    GuardedScan(reader, [&] {
        if (pending.stage != Pending::kNone) {
            // The file changed under the line: its keys are tested on what is read now.
            pending.again = pending.stage != Pending::kFollowing;
            if (!Finish(reader, matcher, sink, pending, steps)) return;
        }
        if (matcher.keys().empty())
            SearchEveryLine(reader, matcher, sink, pending, steps);
        else if (reader.form() != LineForm::Bytes)
            SearchUnits(reader, matcher, sink, pending, steps);
        else
            SearchKeys(reader, matcher, sink, pending, steps);
    });
}

template void SearchWith(LineReader&, const Matcher&, LineSink&, NoSteps&);
template void SearchWith(LineReader&, const Matcher&, LineSink&, CountSteps&);

void Search(LineReader& reader, const Matcher& matcher, LineSink& sink) {
    NoSteps none;
    SearchWith(reader, matcher, sink, none);
}

namespace {

class CappedHits : public LineSink {
public:
    CappedHits(size_t maxHits, std::vector<FoundLine>& hits, Encoding encoding)
        : max_(maxHits), hits_(hits), encoding_(encoding) {}
    bool Hit(const Line& line, LineReader& reader) override {
        FoundLine found{line.number, {}, false};
        found.cut = ReadLineHead(reader, line, HitLineAllowance(spent_), encoding_, found.bytes);
        spent_ += found.bytes.size();
        hits_.push_back(std::move(found));
        return hits_.size() < max_;
    }

private:
    size_t max_;
    std::vector<FoundLine>& hits_;
    Encoding encoding_;
    size_t spent_ = 0;
};

}  // namespace

template <class Steps>
std::vector<FoundLine> FindLinesWith(ByteSource& src, const Matcher& matcher, size_t maxHits,
                                     size_t blockSize, Steps& steps) {
    std::vector<FoundLine> hits;
    if (maxHits == 0) return hits;
    LineReader reader(src, blockSize, true, FormOf(matcher.encoding()));
    CappedHits sink(maxHits, hits, matcher.encoding());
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

// The lines of a text the search has run through to its end (its remaining line ends are
// counted now).
int64_t LinesIn(LineReader& reader) {
    GuardedScan(reader, [&] {
        for (;;) {
            reader.AdvanceTo(reader.end());
            if (reader.done()) break;
            reader.Fill(reader.end());
        }
    });
    return reader.lineNumber() - 1 + (reader.lineStart() < reader.end() ? 1 : 0);
}

struct ChunkResult {
    std::vector<FoundLine> hits;  // numbered within the chunk
    int64_t lines = 0;
    bool ready = false;
    std::exception_ptr error;
};

}  // namespace

std::vector<FoundLine> FindLinesSplit(ByteSource& src, uint64_t size, const Matcher& matcher,
                                      size_t maxHits, uint64_t chunkBytes, unsigned threads,
                                      size_t blockSize) {
    std::vector<FoundLine> hits;
    if (maxHits == 0 || matcher.impossible() || size == 0) return hits;
    chunkBytes = std::max<uint64_t>(chunkBytes, 1);
    threads = std::max(threads, 1u);
    const LineForm form = FormOf(matcher.encoding());
    auto lineStartAtOrAfter = [&](uint64_t b) {
        if (form == LineForm::Bytes) return LineStartAtOrAfter(src, size, b);
        return UnitLineStartAtOrAfter(src, size, std::max<uint64_t>(b, 2),
                                      form == LineForm::Utf16Be);
    };
    // Chunk i holds the lines that start in [starts[i], starts[i + 1]).
    // The first chunk is small and searched before any worker starts: a common key has all
    // its hits there, and a search that needs no thread starts none.
    std::vector<uint64_t> starts{0};
    for (uint64_t b = std::max<uint64_t>(chunkBytes / 8, 1); b < size; b += chunkBytes) {
        uint64_t s = b <= starts.back() ? starts.back() : lineStartAtOrAfter(b);
        if (s >= size) break;
        if (s > starts.back()) starts.push_back(s);
    }
    starts.push_back(size);
    const size_t chunks = starts.size() - 1;

    std::mutex mu;
    // The calling thread waits for the next chunk to merge, workers for room ahead of it: each
    // is woken only for what it waits for, as a wake-up of every worker costs a turn at the lock.
    std::condition_variable mergeCv, roomCv;
    std::vector<ChunkResult> results(chunks);
    std::atomic<bool> stop{false};
    size_t nextChunk = 0, merged = 0;
    // Chunks done or running beyond the merged ones: room for a worker that was held up, so
    // that the others go on meanwhile.
    const size_t ahead = 4 * size_t{threads};
    const MappedReads& reads = src.Mapping();
    const size_t window = size >= reads.from ? MappedWindowFor(threads, reads) : 0;

    auto searchChunk = [&](ByteSource& from, size_t i, ChunkResult& r) {
        try {
            RangeSource range(from, starts[i], starts[i + 1]);
            LineReader reader(range, blockSize, i + 1 == chunks, form);
            reader.MapWindows(window);
            CappedHits sink(maxHits, r.hits, matcher.encoding());
            Search(reader, matcher, sink);
            if (r.hits.size() < maxHits) r.lines = LinesIn(reader);
        } catch (...) {
            r.error = std::current_exception();
        }
    };
    {
        ChunkResult& first = results[0];
        searchChunk(src, 0, first);
        if (first.error) std::rethrow_exception(first.error);
        first.ready = true;
        if (chunks == 1 || first.hits.size() >= maxHits) return std::move(first.hits);
        nextChunk = 1;
    }
    auto work = [&] {
        StoppableSource stoppable(src, stop);
        for (;;) {
            size_t i;
            {
                std::unique_lock lock(mu);
                roomCv.wait(lock, [&] { return stop || nextChunk >= chunks ||
                                               nextChunk < merged + ahead; });
                if (stop || nextChunk >= chunks) return;
                i = nextChunk++;
            }
            ChunkResult r;
            searchChunk(stoppable, i, r);
            std::lock_guard lock(mu);
            r.ready = true;
            results[i] = std::move(r);
            if (i == merged) mergeCv.notify_one();
        }
    };
    std::vector<std::thread> pool;
    const unsigned workers = static_cast<unsigned>(std::min<size_t>(threads, chunks - 1));
    std::exception_ptr error;
    try {
        for (unsigned t = 0; t < workers; ++t) pool.emplace_back(work);
        int64_t before = 0;  // lines of the merged chunks
        size_t spent = 0;    // hit bytes kept: each chunk bounded its own, the merge bounds all
        std::unique_lock lock(mu);
        while (merged < chunks && hits.size() < maxHits) {
            mergeCv.wait(lock, [&] { return results[merged].ready; });
            ChunkResult r = std::move(results[merged]);
            if (r.error) {
                error = r.error;
                break;
            }
            for (auto& h : r.hits) {
                if (hits.size() == maxHits) break;
                h.cut |= CutOnCharStart(h.bytes, HitLineAllowance(spent), matcher.encoding());
                spent += h.bytes.size();
                hits.push_back({h.number + before, std::move(h.bytes), h.cut});
            }
            before += r.lines;
            ++merged;
            roomCv.notify_one();
        }
        stop = true;
        roomCv.notify_all();
    } catch (...) {
        error = std::current_exception();
        std::lock_guard lock(mu);
        stop = true;
        roomCv.notify_all();
    }
    for (auto& t : pool) t.join();
    if (error) std::rethrow_exception(error);
    return hits;
}

namespace {

// The one-file search over the text of a file of `size` bytes: split across the worker threads
// when it is large (`threads` 0: WorkerThreads()), through mapped windows when it is large
// enough for them to pay.
std::vector<FoundLine> FindLinesInText(ByteSource& text, uint64_t size, const Matcher& matcher,
                                       size_t maxHits, unsigned threads) {
    threads = kSearchSplit.ThreadsFor(size, ThreadsOrWorkers(threads));
    if (threads > 1)
        return FindLinesSplit(text, size, matcher, maxHits, kSearchSplit.chunk, threads);
    std::vector<FoundLine> hits;
    if (maxHits == 0) return hits;
    LineReader reader(text, kBlockSize, true, FormOf(matcher.encoding()));
    const MappedReads& reads = text.Mapping();
    if (size >= reads.from) reader.MapWindows(MappedWindowFor(1, reads));
    CappedHits sink(maxHits, hits, matcher.encoding());
    Search(reader, matcher, sink);
    return hits;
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
                     const MappedReads& reads) {
    threads = ThreadsOrWorkers(threads);
    TextFile file(path, threads, reads);
    if (!file.is_open()) return false;
    if (encoding) *encoding = file.encoding().encoding;
    hits = FindLinesInText(file.text(), file.textSize(), keys.For(file.encoding().encoding),
                           maxHits, threads);
    return true;
}

bool FindLinesInFile(const std::string& path, const Query& query, std::vector<FoundLine>& hits,
                     Encoding* encoding) {
    return FindLinesInFile(path, KeyMatchers::ForSearch(query.key1, query.key2, query.key3),
                           kMaxHits, hits, encoding, query.threads);
}

namespace {

class HitRecords : public LineSink {
public:
    HitRecords(std::string_view name, int64_t linesAfter, ByteWriter& out, Encoding encoding)
        : linesAfter_(linesAfter), out_(out), encoding_(encoding) {
        head_ = "\xCC\xA7\xB2\xD9\x96\xBC:";  // ﾌｧｲﾙ名:
        head_.append(name);
        head_.append(10, ' ');
        head_.append("\x8D\x73\x90\x94:");  // 行数:
    }
    bool Hit(const Line& line, LineReader& reader) override {
        char number[24];
        number[0] = ' ';
        char* end = std::to_chars(number + 1, number + sizeof number - 3, line.number).ptr;
        std::memcpy(end, " \r\n", 3);
        gathered_.append(head_);
        gathered_.append(number, end + 3);
        Copy(line, reader);
        ++records_;
        return true;
    }
    size_t records() const { return records_; }
    int64_t LinesToFollow() const override { return linesAfter_; }
    void Following(const Line& line, LineReader& reader) override { Copy(line, reader); }
    void EndOfRecord(bool textEnded) override {
        if (!textEnded) gathered_.append("\r\n\r\n");
    }
    // Passes on the records gathered so far.
    void Flush() {
        if (gathered_.empty()) return;
        out_.Write(gathered_);
        gathered_.clear();
    }

private:
    // Records are gathered and passed on together: a file full of hits makes millions.
    static constexpr size_t kPassOnAt = size_t{64} << 10;

    void Copy(const Line& line, LineReader& reader) {
        if (encoding_ == Encoding::Cp932) {
            std::string_view held;
            if (!reader.mapped() && reader.InWindow(line, held)) {
                gathered_.append(held);
            } else {
                reader.ReadLine(line, [this](std::string_view bytes) {
                    gathered_.append(bytes);
                    if (gathered_.size() >= kPassOnAt) Flush();
                });
            }
            gathered_.append("\r\n");
            if (gathered_.size() >= kPassOnAt) Flush();
            return;
        }
        // A long line comes in pieces; a character cut between two waits for the rest.
        pending_.clear();
        reader.ReadLine(line, [this](std::string_view bytes) {
            pending_.append(bytes);
            size_t cut = CompleteUpTo(pending_);
            gathered_.append(ToBatchBytes(std::string_view(pending_).substr(0, cut)));
            pending_.erase(0, cut);
            if (gathered_.size() >= kPassOnAt) Flush();
        });
        gathered_.append(ToBatchBytes(pending_));
        gathered_.append("\r\n");
        if (gathered_.size() >= kPassOnAt) Flush();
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
    std::string pending_;
    std::string gathered_;
    size_t records_ = 0;
};

}  // namespace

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

}  // namespace mirn

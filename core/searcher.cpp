// The searcher and its two sinks.
#include "core/searcher.h"

#include <algorithm>
#include <cstring>

#include "core/bytescan.h"
#include "core/cp932.h"
#include "core/textfile.h"

namespace mirn {
namespace {

// Hands a hit and the lines that follow it to the sink; false when the sink stopped.
bool Deliver(LineReader& reader, const Line& line, LineSink& sink) {
    if (!sink.Hit(line, reader)) return false;
    Line next;
    for (int64_t i = 0, n = sink.LinesToFollow(); i < n; ++i) {
        if (!reader.Next(next)) {
            sink.EndOfRecord(true);
            return true;
        }
        sink.Following(next, reader);
    }
    sink.EndOfRecord(false);
    return true;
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
bool LineHasKey(LineReader& reader, const Line& line, const std::string& key) {
    std::string_view bytes;
    if (reader.InWindow(line, bytes)) return ContainsOnBoundary(bytes, key);
    // A line longer than the window: search its bytes as a text of their own.
    RangeSource range(reader.source(), line.start, line.end);
    LineReader sub(range, reader.blockSize(), false);
    FirstHit first;
    Search(sub, Matcher({key}, false), first);
    return first.found;
}

// Lead bytes right before `hi`, back to `lo` at most, read again from the source: the window
// no longer holds the start of a line longer than a block.
size_t LeadRunInSource(ByteSource& src, uint64_t lo, uint64_t hi) {
    unsigned char piece[4096];
    size_t run = 0;
    while (hi > lo) {
        size_t want = std::min<uint64_t>(sizeof piece, hi - lo);
        if (src.ReadAt(hi - want, reinterpret_cast<char*>(piece), want) != want) break;
        size_t r = scan::LeadRunBefore(piece, want);
        run += r;
        if (r < want) break;
        hi -= want;
    }
    return run;
}

// Whether the candidate at `c` (in the window) starts a character. The line start is one, and
// the lead-byte run before c never crosses a line end, so counted lines need not be current.
bool AtCharStart(LineReader& reader, uint64_t c) {
    const uint64_t base = reader.base();
    const uint64_t bound = std::max(reader.lineStart(), base);
    if (!IsTrailByte(*reader.at(c))) return true;
    size_t run = scan::LeadRunBefore(reader.at(bound), c - bound);
    if (run == c - bound && bound > reader.lineStart())
        run += LeadRunInSource(reader.source(), reader.lineStart(), bound);
    return run % 2 == 0;
}

void SearchEveryLine(LineReader& reader, const Matcher& matcher, LineSink& sink) {
    Line line;
    while (reader.Next(line)) {
        if (matcher.nonEmptyLinesOnly() && line.empty()) continue;
        if (!Deliver(reader, line, sink)) return;
    }
}

}  // namespace

void Search(LineReader& reader, const Matcher& matcher, LineSink& sink) {
    if (matcher.impossible()) return;
    const auto& keys = matcher.keys();
    if (keys.empty()) return SearchEveryLine(reader, matcher, sink);

    const std::string& key = keys.front();
    const size_t k = key.size();
    const scan::KeyFinder finder(key);
    uint64_t from = reader.lineStart();  // candidates before this are ruled out
    for (;;) {
        bool moved = false;
        while (from + k <= reader.end()) {
            size_t n = reader.end() - from;
            size_t at = finder.Find(reader.at(from), n);
            if (at == n) break;
            uint64_t c = from + at;
            if (!AtCharStart(reader, c)) {
                from = c + 1;
                continue;
            }
            reader.AdvanceTo(c);
            Line line;
            reader.Next(line);
            bool match = true;
            for (size_t i = 1; i < keys.size() && match; ++i)
                match = LineHasKey(reader, line, keys[i]);
            if (match && !Deliver(reader, line, sink)) return;
            from = reader.lineStart();
            moved = true;
            break;
        }
        if (moved) continue;
        if (reader.done()) return;

        // Keep the current line when it fits in a block, else only what a candidate spanning
        // into the next block needs.
        const uint64_t end = reader.end();
        uint64_t next = std::max(from, end >= k - 1 ? end - (k - 1) : 0);
        reader.AdvanceTo(next);
        uint64_t keep = next;
        if (reader.lineStart() >= reader.base() && reader.lineStart() + reader.blockSize() >= end)
            keep = std::min(keep, reader.lineStart());
        from = next;
        reader.Fill(keep);
    }
}

namespace {

class CappedHits : public LineSink {
public:
    CappedHits(size_t maxHits, std::vector<FoundLine>& hits) : max_(maxHits), hits_(hits) {}
    bool Hit(const Line& line, LineReader& reader) override {
        FoundLine found{line.number, {}};
        reader.AppendLine(line, found.bytes);
        hits_.push_back(std::move(found));
        return hits_.size() < max_;
    }

private:
    size_t max_;
    std::vector<FoundLine>& hits_;
};

}  // namespace

std::vector<FoundLine> FindLines(ByteSource& src, const Matcher& matcher, size_t maxHits,
                                 size_t blockSize) {
    std::vector<FoundLine> hits;
    if (maxHits == 0) return hits;
    LineReader reader(src, blockSize);
    CappedHits sink(maxHits, hits);
    Search(reader, matcher, sink);
    return hits;
}

bool FindLinesInFile(const std::string& path, const Matcher& matcher, size_t maxHits,
                     std::vector<FoundLine>& hits) {
    FileHandle file(OpenRegularFile(path));
    if (file.get() < 0) return false;
    FileSource src(file.get());
    hits = FindLines(src, matcher, maxHits);
    return true;
}

namespace {

class HitRecords : public LineSink {
public:
    HitRecords(std::string_view name, int64_t linesAfter, ByteWriter& out)
        : linesAfter_(linesAfter), out_(out) {
        head_ = "\xCC\xA7\xB2\xD9\x96\xBC:";  // ﾌｧｲﾙ名:
        head_.append(name);
        head_.append(10, ' ');
        head_.append("\x8D\x73\x90\x94:");  // 行数:
    }
    bool Hit(const Line& line, LineReader& reader) override {
        out_.Write(head_ + " " + std::to_string(line.number) + " \r\n");
        Copy(line, reader);
        return true;
    }
    int64_t LinesToFollow() const override { return linesAfter_; }
    void Following(const Line& line, LineReader& reader) override { Copy(line, reader); }
    void EndOfRecord(bool textEnded) override {
        if (!textEnded) out_.Write("\r\n\r\n");
    }

private:
    void Copy(const Line& line, LineReader& reader) {
        reader.ReadLine(line, [this](std::string_view bytes) { out_.Write(bytes); });
        out_.Write("\r\n");
    }
    std::string head_;
    int64_t linesAfter_;
    ByteWriter& out_;
};

}  // namespace

void WriteHitRecords(ByteSource& src, const Matcher& matcher, int64_t linesAfter,
                     std::string_view nameCp932, ByteWriter& out, size_t blockSize) {
    LineReader reader(src, blockSize);
    HitRecords sink(nameCp932, linesAfter, out);
    Search(reader, matcher, sink);
}

}  // namespace mirn

// The searcher and its two sinks.
#include "core/searcher.h"

#include <algorithm>
#include <cstring>

#include "core/cp932.h"
#include "core/encoding.h"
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
bool LineHasKey(LineReader& reader, const Line& line, const std::string& key,
                bool boundaries) {
    std::string_view bytes;
    if (reader.InWindow(line, bytes)) return ContainsKey(bytes, key, boundaries);
    // A line longer than the window: search its bytes as a text of their own.
    RangeSource range(reader.source(), line.start, line.end);
    LineReader sub(range, reader.blockSize(), false);
    FirstHit first;
    Search(sub, Matcher({key}, false, boundaries), first);
    return first.found;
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
    const bool boundaries = matcher.checksBoundaries();
    uint64_t from = reader.lineStart();  // candidates before this are ruled out
    uint64_t sync = reader.lineStart();  // a known character start
    for (;;) {
        bool moved = false;
        while (from + k <= reader.end()) {
            const uint64_t base = reader.base();
            const unsigned char* window = reader.at(base);
            auto* hit = static_cast<const unsigned char*>(
                memmem(window + (from - base), reader.end() - from, key.data(), k));
            if (!hit) break;
            uint64_t c = base + static_cast<uint64_t>(hit - window);
            if (boundaries) {
                uint64_t walkFrom = std::max(reader.lineStart(), sync);
                if (walkFrom > c) {
                    from = c + 1;
                    continue;
                }
                sync = base + CharStartAtOrAfter(window, walkFrom - base, c - base);
                if (sync != c) {
                    from = c + 1;
                    continue;
                }
            }
            reader.AdvanceTo(c);
            Line line;
            reader.Next(line);
            bool match = true;
            for (size_t i = 1; i < keys.size() && match; ++i)
                match = LineHasKey(reader, line, keys[i], boundaries);
            if (match && !Deliver(reader, line, sink)) return;
            from = sync = reader.lineStart();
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
        if (boundaries && sync < keep) {
            uint64_t walkFrom = std::max(reader.lineStart(), sync);
            uint64_t base = reader.base();
            sync = base + CharStartAtOrAfter(reader.at(base), walkFrom - base, keep - base);
        }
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

bool FindLinesInFile(const std::string& path, const KeyMatchers& keys, size_t maxHits,
                     std::vector<FoundLine>& hits, Encoding* encoding) {
    TextFile file(path);
    if (!file.is_open()) return false;
    if (encoding) *encoding = file.encoding().encoding;
    hits = FindLines(file.text(), keys.For(file.encoding().encoding), maxHits);
    return true;
}

namespace {

class HitRecords : public LineSink {
public:
    HitRecords(std::string_view name, int64_t linesAfter, ByteWriter& out, Encoding encoding)
        : linesAfter_(linesAfter), out_(out), utf8_(encoding == Encoding::Utf8) {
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
        if (!utf8_) {
            reader.ReadLine(line, [this](std::string_view bytes) { out_.Write(bytes); });
            out_.Write("\r\n");
            return;
        }
        // A long line comes in pieces; a character cut between two waits for the rest.
        pending_.clear();
        reader.ReadLine(line, [this](std::string_view bytes) {
            pending_.append(bytes);
            size_t cut = Utf8CompleteUpTo(pending_);
            out_.Write(ToBatchBytes(std::string_view(pending_).substr(0, cut)));
            pending_.erase(0, cut);
        });
        out_.Write(ToBatchBytes(pending_));
        out_.Write("\r\n");
    }
    static std::string ToBatchBytes(std::string_view utf8) {
        // Through the escapes, so that a stray byte is copied, not replaced.
        return EncodeCp932(DecodeUtf8(utf8)).bytes;
    }
    std::string head_;
    int64_t linesAfter_;
    ByteWriter& out_;
    bool utf8_;
    std::string pending_;
};

}  // namespace

void WriteHitRecords(ByteSource& src, const Matcher& matcher, int64_t linesAfter,
                     std::string_view nameCp932, ByteWriter& out, size_t blockSize,
                     Encoding encoding) {
    LineReader reader(src, blockSize);
    HitRecords sink(nameCp932, linesAfter, out, encoding);
    Search(reader, matcher, sink);
}

}  // namespace mirn

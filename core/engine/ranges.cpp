// The ranges are scanned one by one, each through a reader of its own; a sink between the scan
// and the caller's sink numbers the lines as in the whole text and copies the lines after a hit
// itself, through a reader that goes on past the range, so that the scan of the range never
// needs more than the range.
#include "core/engine/ranges.h"

#include <algorithm>

namespace mirn {
namespace {

class RangeHits : public LineSink {
public:
    RangeHits(LineSink& sink, ByteSource& src, uint64_t size, LineForm form)
        : sink_(sink), src_(src), size_(size), form_(form), follow_(sink.LinesToFollow()) {}

    // The range about to be scanned starts at `start`, with line number `first`.
    void Range(uint64_t start, int64_t first) {
        start_ = start;
        before_ = first - 1;
    }
    bool Hit(const Line& line, LineReader& reader) override {
        const uint64_t at = start_ + line.start;
        if (at < resume_) return true;  // copied after the hit before it
        Line numbered = line;
        numbered.number += before_;
        if (!sink_.Hit(numbered, reader)) {
            going_ = false;
            return false;
        }
        if (follow_ <= 0) return true;
        RangeSource rest(src_, at, size_);
        LineReader after(rest, kBlockSize, true, form_);
        Line next;
        after.Next(next);  // the hit line itself
        int64_t copied = 0;
        bool ended = false;
        for (; copied < follow_; ++copied) {
            if (!after.Next(next)) {
                ended = true;
                break;
            }
            next.number += numbered.number - 1;
            sink_.Following(next, after);
        }
        sink_.EndOfRecord(ended);
        resume_ = ended ? size_ : at + after.lineStart();
        resumeLine_ = numbered.number + copied + 1;
        return true;
    }
    // With no lines to follow, the scan ends each record itself.
    void EndOfRecord(bool textEnded) override {
        if (follow_ <= 0) sink_.EndOfRecord(textEnded);
    }
    bool stopped() const { return !going_; }
    uint64_t resume() const { return resume_; }
    int64_t resumeLine() const { return resumeLine_; }

private:
    LineSink& sink_;
    ByteSource& src_;
    uint64_t size_;
    LineForm form_;
    int64_t follow_;
    uint64_t start_ = 0;
    int64_t before_ = 0;
    uint64_t resume_ = 0;  // lines starting before this were copied after a hit
    int64_t resumeLine_ = 1;
    bool going_ = true;
};

}  // namespace

void SearchRanges(ByteSource& src, uint64_t size, const std::vector<TextRange>& ranges,
                  LineForm form, const Matcher& matcher, LineSink& sink) {
    RangeHits hits(sink, src, size, form);
    for (const TextRange& r : ranges) {
        const uint64_t end = std::min(r.end(), size);
        uint64_t start = r.offset;
        int64_t first = r.firstLine;
        if (hits.resume() > start) {
            if (hits.resume() >= end) continue;
            start = hits.resume();
            first = hits.resumeLine();
        }
        if (start >= end) continue;
        RangeSource range(src, start, end);
        LineReader reader(range, kBlockSize, end == size, form);
        hits.Range(start, first);
        Search(reader, matcher, hits);
        if (hits.stopped()) return;
    }
}

}  // namespace mirn

// The scan: candidates of the rarest key found by a byte search, checked for a character start,
// their lines tested for the other keys and handed to a sink.
#include "core/engine/scan.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/text/bytescan.h"
#include "core/text/charstart.h"
#include "core/text/encoding.h"
#include "core/text/mapped.h"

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

// The folded test of a line; a line longer than the window is decoded piece by piece.
bool FoldedLinePasses(LineReader& reader, const Line& line, const Matcher& matcher) {
    const Encoding encoding = matcher.encoding();
    std::string_view bytes;
    if (reader.InWindow(line, bytes)) return matcher.folded()->Passes(bytes, encoding);
    FoldedKeys::LineTest test(*matcher.folded());
    std::string pending;
    reader.ReadLine(line, [&](std::string_view piece) {
        pending.append(piece);
        const size_t cut = CompleteUpTo(pending, encoding);
        test.Feed(DecodeForFolding(std::string_view(pending).substr(0, cut), encoding));
        pending.erase(0, cut);
    });
    test.Feed(DecodeForFolding(pending, encoding));
    return test.Passes();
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
    size_t found = 0;    // kCandidate, kLine: the key the scan found on the line
    bool again = false;  // read again after a fault: the found key is tested again too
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
        if (matcher.folded()) {
            match = match && FoldedLinePasses(reader, p.line, matcher);
        } else {
            for (size_t i = 0; i < keys.size() && match; ++i)
                if (p.again || i != p.found)
                    match = LineHasKey(reader, p.line, keys[i], matcher.encoding(), steps);
            for (size_t i = 0; i < matcher.notKeys().size() && match; ++i)
                match = !LineHasKey(reader, p.line, matcher.notKeys()[i], matcher.encoding(),
                                    steps);
        }
        p.stage = Pending::kNone;
        p.again = false;
        p.found = 0;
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

// The bytes of a text's first block in which the keys of an AND are counted.
constexpr size_t kSampleBytes = 128 * 1024;

// Which of the keys (longest first) to scan for: the one with the fewest occurrences in the
// first bytes of the window, the longest of those. Length alone misleads (a long common word
// against a short rare one), and so does a fixed table of how common characters are. A text
// the window holds whole is scanned for the longest: counting would cost more than it saves.
// The count stops once a key cannot do better, and it allocates nothing (it runs guarded).
size_t RarestKey(const LineReader& reader, const std::vector<std::string>& keys, bool cp932) {
    if (keys.size() < 2 || reader.done()) return 0;
    for (const auto& key : keys)
        if (key.size() >= scan::kTwoWayFrom) return 0;
    const uint64_t from = std::max(reader.base(), reader.lineStart());
    if (from >= reader.end()) return 0;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(reader.end() - from, kSampleBytes));
    const unsigned char* p = reader.at(from);
    size_t best = 0, fewest = SIZE_MAX;
    for (size_t i = 0; i < keys.size() && fewest > 0; ++i) {
        const scan::KeyFinder finder(keys[i], cp932);
        size_t count = 0;
        for (size_t at = 0; at < n && count < fewest; ++count) {
            const size_t found = finder.Find(p + at, n - at);
            if (found == n - at) break;
            at += found + 1;
        }
        if (count < fewest) fewest = count, best = i;
    }
    return best;
}

// How often a key's byte of this kind turns up in Japanese text, from 1 (seldom) to 9.
int AsciiRank(unsigned char b) {
    if (b == ' ' || b == '\r' || b == '\n') return 8;
    if (b >= 'a' && b <= 'z') return 5;
    return (b >= 0x40 && b <= 0x7E) || (b >= '0' && b <= '9') ? 4 : 1;
}

// The finder of a key by its two bytes of the lowest rank; among equals the pair farthest
// apart, as the CP932 choice does.
template <class Rank>
scan::KeyFinder FinderByRank(const std::string& key, Rank seen) {
    size_t o1 = 0;
    for (size_t i = 1; i < key.size(); ++i)
        if (seen(i) < seen(o1)) o1 = i;
    size_t o2 = o1;
    auto far = [&o1](size_t j) { return j > o1 ? j - o1 : o1 - j; };
    for (size_t i = 0; i < key.size(); ++i) {
        if (i == o1) continue;
        if (o2 == o1 || seen(i) < seen(o2) || (seen(i) == seen(o2) && far(i) > far(o2))) o2 = i;
    }
    return scan::KeyFinder(key, o1, o2);
}

// A UTF-8 key by the bytes that vary most in Japanese text: the last bytes of its characters
// (one of 64 each), not a lead (E3 starts every kana, a third of the bytes of kana text) nor
// the middle byte of a kana (81-83).
scan::KeyFinder Utf8KeyFinder(const std::string& key) {
    return FinderByRank(key, [&key](size_t i) {
        const auto b = static_cast<unsigned char>(key[i]);
        if (b >= 0xC0) return b == 0xE3 ? 9 : 6;
        if (b >= 0x80) {
            const bool last = i + 1 == key.size() || (key[i + 1] & 0xC0) != 0x80;
            return last ? 2 : b <= 0x83 ? 8 : 4;
        }
        return AsciiRank(b);
    });
}

// An EUC-JP key the same way: by the second bytes of its characters, not a lead (A4 and A5
// start every hiragana and katakana, A1 the punctuation), which the CP932 ranking takes for
// rare half-width katakana.
scan::KeyFinder EucJpKeyFinder(const std::string& key) {
    std::vector<int> rank(key.size());
    for (size_t i = 0; i < key.size();) {
        const auto b = static_cast<unsigned char>(key[i]);
        size_t len = 1;
        if (b < 0x80) {
            rank[i] = AsciiRank(b);
        } else if (b == 0x8E || b == 0x8F) {
            len = b == 0x8E ? 2 : 3;
            rank[i] = 9;
        } else {
            len = 2;
            rank[i] = b == 0xA1 || b == 0xA4 || b == 0xA5 ? 9 : b == 0xA3 ? 7 : 6;
        }
        for (size_t j = 1; j < len && i + j < key.size(); ++j) rank[i + j] = 2 + (len == 3);
        i += len;
    }
    return FinderByRank(key, [&rank](size_t i) { return rank[i]; });
}

template <class Steps>
void SearchKeys(LineReader& reader, const Matcher& matcher, LineSink& sink, Pending& p,
                Steps& steps) {
    const auto& keys = matcher.keys();
    const Encoding encoding = matcher.encoding();
    const bool boundaries = matcher.checksBoundaries();
    // The keys are counted in the text's first block: read it as the first NextBlock would.
    if (keys.size() > 1 && reader.end() <= reader.lineStart() && !reader.done())
        reader.Fill(reader.lineStart());
    const size_t scanKey = RarestKey(reader, keys, boundaries && encoding == Encoding::Cp932);
    const std::string& key = keys[scanKey];
    const size_t k = key.size();
    // In CP932 text the finder passes over most pairs inside a character itself (a key's bytes
    // across two characters can be common); AtCharStart decides the rest.
    const scan::KeyFinder finder = [&] {
        if (encoding == Encoding::Utf8 && !key.empty()) return Utf8KeyFinder(key);
        if (encoding == Encoding::EucJp && !key.empty()) return EucJpKeyFinder(key);
        return scan::KeyFinder(key, boundaries && encoding == Encoding::Cp932);
    }();
    uint64_t from = reader.lineStart();  // candidates before this are ruled out
    CharTrack track(from);
    for (;;) {
        bool moved = false;
        // A mapped window that no look takes in steps is read from memory by the scan.
        finder.FromMemory(reader.mapped() && reader.source().ViewStep() == 0);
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
            p.found = scanKey;
            if (!Finish(reader, matcher, sink, p, steps)) return;
            from = reader.lineStart();
            finder.Forget();  // the window may have moved
            moved = true;
            break;
        }
        if (moved) continue;
        if (reader.done()) return;
        NextBlock(reader, from, k, [&](uint64_t keep) {
            finder.Forget();
            // The track moves up to the bytes that stay in the window.
            const bool onLine = track.line() == reader.lineStart();
            if (boundaries && keep > reader.base() && keep > reader.lineStart() &&
                (!onLine || keep > track.next()))
                AtCharStart(reader, track, encoding, keep - 1, steps);
        });
    }
}

// The search of UTF-16 text: a candidate is a unit start, and the line ends before it are
// counted in units as it is looked for.
template <class Steps>
void SearchUnits(LineReader& reader, const Matcher& matcher, LineSink& sink, Pending& p,
                 Steps& steps) {
    const std::string& key = matcher.keys().front();
    const size_t k = key.size();
    const scan::UnitKeyFinder finder(key, reader.form() == LineForm::Utf16Be);
    uint64_t from = reader.lineStart();
    for (;;) {
        bool moved = false;
        while (from + k <= reader.end()) {
            from = std::max(from, std::max(reader.lineStart(), reader.counted()));
            from += from & 1;
            if (from + k > reader.end()) break;
            const size_t n = reader.end() - from;
            size_t ends = 0;
            bool found = false;
            const size_t at = finder.FindCounting(reader.at(from), n, reader.UnitAt(reader.end()),
                                                  ends, found, steps);
            reader.AdvanceCounted(from + at, static_cast<int64_t>(ends));
            if (!found) {
                from += at;
                break;
            }
            p.stage = Pending::kCandidate;
            p.found = 0;
            if (!Finish(reader, matcher, sink, p, steps)) return;
            from = reader.lineStart();
            finder.Forget();
            moved = true;
            break;
        }
        if (moved) continue;
        if (reader.done()) return;
        NextBlock(reader, from, k, [&](uint64_t) { finder.Forget(); });
    }
}

// The search that folds: a candidate is a character start where one of the anchors (the
// matcher's keys) begins, found by one pass for all of them; the nearest one's line is tested.
template <class Steps>
void SearchAnchors(LineReader& reader, const Matcher& matcher, LineSink& sink, Pending& p,
                   Steps& steps) {
    const Encoding encoding = matcher.encoding();
    const bool units = IsUtf16(encoding);
    const scan::KeysFinder& finder = *matcher.anchorFinder();
    const size_t k = finder.longest();
    uint64_t from = reader.lineStart();
    CharTrack track(from);
    for (;;) {
        bool moved = false;
        for (;;) {
            uint64_t c = 0;
            if (units) {
                // Line ends are counted in units: by the reader, once a candidate is one.
                from = std::max(from, reader.lineStart());
                if (from >= reader.end()) break;
                const size_t n = static_cast<size_t>(reader.end() - from);
                const size_t at = finder.Find(reader.at(from), n, steps);
                if (at == n) break;
                c = from + at;
                if (c % 2 != 0) {
                    from = c + 1;
                    continue;
                }
                reader.AdvanceTo(c);
            } else {
                // The line ends before a candidate are counted as it is looked for.
                from = std::max(from, std::max(reader.lineStart(), reader.counted()));
                if (from >= reader.end()) break;
                const size_t n = static_cast<size_t>(reader.end() - from);
                size_t ends = 0;
                bool found = false;
                const size_t at = finder.FindCounting(reader.at(from), n,
                                                      reader.ByteAt(reader.end()), ends, found,
                                                      steps);
                reader.AdvanceCounted(from + at, static_cast<int64_t>(ends));
                if (!found) break;
                c = from + at;
                if (matcher.checksBoundaries() && !AtCharStart(reader, track, encoding, c, steps)) {
                    reader.AdvanceCounted(c + 1, 0);  // an anchor holds no line end
                    from = c + 1;
                    continue;
                }
            }
            p.stage = Pending::kCandidate;
            if (!Finish(reader, matcher, sink, p, steps)) return;
            from = reader.lineStart();
            moved = true;
            break;
        }
        if (moved) continue;
        if (reader.done()) return;
        from = reader.end() >= k - 1 ? reader.end() - (k - 1) : 0;
        NextBlock(reader, from, k, [&](uint64_t keep) {
            if (!units && matcher.checksBoundaries() && keep > reader.base() &&
                keep > reader.lineStart() &&
                (track.line() != reader.lineStart() || keep > track.next()))
                AtCharStart(reader, track, encoding, keep - 1, steps);
        });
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
        else if (matcher.folded())
            SearchAnchors(reader, matcher, sink, pending, steps);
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

}  // namespace mirn

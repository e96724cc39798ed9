// The encoding decision taken in the search's own pass: a file is read once where what its first
// bytes suggest holds, and at most twice where the rest overturns it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <functional>
#include <stdexcept>

#include "core/engine/batch_records_p.h"
#include "core/engine/find_lines_p.h"
#include "core/engine/textfile.h"
#include "core/engine/textfile_p.h"
#include "core/text/cp932.h"
#include "core/text/encoding.h"
#include "core/text/eucjp.h"
#include "core/text/lossless.h"
#include "tests/core/TestFiles.h"
#include "tests/core/Matchers.h"

namespace mirn::test {
namespace {

// Counts every byte it hands out, read or mapped.
class CountingSource : public ByteSource {
public:
    explicit CountingSource(ByteSource& src) : src_(src) {}
    size_t ReadAt(uint64_t offset, char* dst, size_t n) override {
        const size_t got = src_.ReadAt(offset, dst, n);
        bytes += got;
        return got;
    }
    MappedView MapAt(uint64_t offset, size_t n) override {
        const MappedView view = src_.MapAt(offset, n);
        bytes += view.size;
        return view;
    }
    void Unmap(const MappedView& view) override { src_.Unmap(view); }
    bool Holds(const MappedView& view) override { return src_.Holds(view); }
    const MappedReads& Mapping() const override { return src_.Mapping(); }
    std::atomic<uint64_t> bytes{0};

private:
    ByteSource& src_;
};

std::string Repeat(const std::string& line, size_t times) {
    std::string out;
    out.reserve(line.size() * times);
    for (size_t i = 0; i < times; ++i) out += line;
    return out;
}

struct PassCase {
    const char* name;
    std::string text;
    Encoding decided;
    std::string key;       // UTF-8
    int64_t firstHit;      // its first line
    bool overturned;       // the first bytes suggest another encoding
};

std::vector<PassCase> Cases() {
    const std::string line = "山田さんは河童を見た、その日のこと\n";
    const std::string last = "最後の行に鍵がある\n";
    const size_t n = 40000;  // about 2 MiB: far beyond the first bytes the guess reads
    const std::string ascii = Repeat("plain ASCII words of a log line\n", 4000);
    return {
        {"CP932", ToCp932(Repeat(line, n) + last), Encoding::Cp932, "鍵", int64_t(n) + 1, false},
        {"UTF-8", Repeat(line, n) + last, Encoding::Utf8, "鍵", int64_t(n) + 1, false},
        {"EUC-JP", EncodeEucJp(Repeat(line, n) + last).bytes, Encoding::EucJp, "鍵",
         int64_t(n) + 1, false},
        {"UTF-8, a common key past the cap", Repeat(line, n), Encoding::Utf8, "河童", 1, false},
        {"EUC-JP, a common key past the cap", EncodeEucJp(Repeat(line, n)).bytes,
         Encoding::EucJp, "河童", 1, false},
        {"ASCII first, then UTF-8", ascii + Repeat(line, n) + last, Encoding::Utf8, "鍵",
         int64_t(4000 + n) + 1, true},
        {"ASCII first, then EUC-JP", ascii + EncodeEucJp(Repeat(line, n) + last).bytes,
         Encoding::EucJp, "鍵", int64_t(4000 + n) + 1, true},
        {"ASCII first, then UTF-8, a key Shift-JIS lacks", ascii + Repeat(line, n) + "鍵 😀\n",
         Encoding::Utf8, "😀", int64_t(4000 + n) + 1, true},
        {"UTF-8 first, CP932 at the end", Repeat(line, n) + ToCp932(last), Encoding::Cp932,
         "鍵", int64_t(n) + 1, true},
        {"EUC-JP first, CP932 at the end", EncodeEucJp(Repeat(line, n)).bytes + ToCp932(last),
         Encoding::Cp932, "鍵", int64_t(n) + 1, true},
    };
}

TEST(OnePass, AFileIsReadOnceWhereTheFirstDecisionHolds) {
    TempDir dir;
    MappedReads reads;
    reads.from = 0;
    reads.window = size_t{256} << 10;
    // Small chunks: the split search decides in pieces as well.
    const SplitPolicy split{0, uint64_t{256} << 10};
    for (const PassCase& c : Cases()) {
        const std::string path = dir.Write("f.txt", c.text);
        for (unsigned threads : {1u, 4u}) {
            SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
            FileHandle file(OpenRegularFile(path));
            FileSource src(file.get(), c.text.size(), reads);
            CountingSource counted(src);
            std::vector<FoundLine> hits;
            Encoding found = Encoding::Utf16Le;
            const auto keys = test::SearchKeyMatchers(c.key, "", "");
            ASSERT_TRUE(FindLinesInSource(counted, c.text.size(), keys, 1000, hits, &found,
                                          threads, split));
            EXPECT_EQ(found, c.decided);
            ASSERT_FALSE(hits.empty());
            EXPECT_EQ(hits.front().number, c.firstHit);
            if (c.firstHit == 1) {
                EXPECT_EQ(hits.size(), 1000u);
                EXPECT_EQ(hits.back().number, 1000);
            }
            // The first bytes the guess is made from, the overlap of windows that keep a line.
            const uint64_t size = c.text.size();
            const uint64_t slack = (uint64_t{64} << 10) + size / 8;
            if (c.overturned) {
                EXPECT_LE(counted.bytes, 2 * size + slack);
            } else {
                EXPECT_LE(counted.bytes, size + slack);
            }
        }
    }
}

// Where making a window present is slow (a page cache of small pages), a search beside a look
// reads the rest of the file instead: the same hits and decision, the file still read once.
TEST(OnePass, ASlowMappingIsReadInsteadWithTheSameHits) {
    // Makes every window present slowly, and counts the windows and the bytes read.
    class SlowMapping : public ByteSource {
    public:
        explicit SlowMapping(ByteSource& src) : src_(src) {}
        size_t ReadAt(uint64_t offset, char* dst, size_t n) override {
            const size_t got = src_.ReadAt(offset, dst, n);
            read += got;
            return got;
        }
        MappedView MapAt(uint64_t offset, size_t n) override {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const MappedView view = src_.MapAt(offset, n);
            if (view.data) ++maps;
            return view;
        }
        void Unmap(const MappedView& view) override { src_.Unmap(view); }
        bool Holds(const MappedView& view) override { return src_.Holds(view); }
        const MappedReads& Mapping() const override { return src_.Mapping(); }
        uint64_t read = 0;
        int maps = 0;

    private:
        ByteSource& src_;
    };
    TempDir dir;
    MappedReads reads;
    reads.from = 0;
    reads.window = size_t{256} << 10;
    for (const PassCase& c : Cases()) {
        if (c.overturned) continue;  // read twice whichever way
        SCOPED_TRACE(c.name);
        const std::string path = dir.Write("f.txt", c.text);
        const auto keys = test::SearchKeyMatchers(c.key, "", "");
        auto search = [&](bool slow, int& maps, uint64_t& read) {
            FileHandle file(OpenRegularFile(path));
            FileSource src(file.get(), c.text.size(), reads);
            SlowMapping slowly(src);
            CountingSource counted(src);
            ByteSource& from = slow ? static_cast<ByteSource&>(slowly) : counted;
            std::vector<FoundLine> hits;
            Encoding found = Encoding::Utf16Le;
            EXPECT_TRUE(FindLinesInSource(from, c.text.size(), keys, 1000, hits, &found, 1));
            EXPECT_EQ(found, c.decided);
            maps = slowly.maps;
            read = slowly.read;
            return hits;
        };
        int maps = 0;
        uint64_t read = 0;
        const std::vector<FoundLine> want = search(false, maps, read);
        const std::vector<FoundLine> got = search(true, maps, read);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].number, want[i].number);
            EXPECT_EQ(got[i].bytes, want[i].bytes);
        }
        // Nothing left open, or the rest looked at past the cap: mapped as before.
        if (c.decided == Encoding::Cp932 || c.firstHit == 1) continue;
        // One window tells; the rest (about 2 MiB) is read, once.
        EXPECT_LE(maps, 1);
        EXPECT_GT(read, c.text.size() / 2);
        EXPECT_LE(read, c.text.size() + (uint64_t{64} << 10) + c.text.size() / 8);
    }
}

// The batch's step over a file: the records are those of the decision, written once it is
// known; the file is read once where the guess holds and its records fit in what is held,
// at most twice otherwise. A file split across threads is looked at piece by piece as it is
// searched, alike.
TEST(OnePass, TheBatchStepReadsAFileOnceWhereTheGuessHolds) {
    TempDir dir;
    MappedReads reads;
    reads.from = 0;
    reads.window = size_t{256} << 10;
    for (const PassCase& c : Cases()) {
        const std::string path = dir.Write("f.txt", c.text);
        const KeyMatchers keys = test::BatchKeyMatchers(c.key, "", "");
        // What the records are: the file searched in the encoding decided from it alone.
        std::string want;
        {
            MemorySource whole(c.text);
            StringWriter out;
            WriteHitRecords(whole, keys.For(c.decided), 1, "f", out, kBlockSize, c.decided);
            want = out.text;
        }
        ASSERT_FALSE(want.empty()) << c.name;
        const struct {
            const char* name;
            size_t firstBlock, window, holdAtMost;
            unsigned split;
        } readings[] = {
            {"read in blocks", kBlockSize, 0, size_t{4} << 20, 1},
            {"mapped", size_t{64} << 10, reads.window, size_t{4} << 20, 1},
            {"little held", size_t{64} << 10, reads.window, 4096, 1},
            {"split in two", size_t{64} << 10, reads.window, size_t{4} << 20, 2},
            {"split in fifteen", size_t{64} << 10, reads.window, size_t{4} << 20, 15},
            {"split, little held", size_t{64} << 10, reads.window, 4096, 15},
        };
        const SplitPolicy kPieces{0, uint64_t{256} << 10};
        for (const auto& r : readings) {
            SCOPED_TRACE(std::string(c.name) + ", " + r.name);
            // The bytes read, the records and the encoding of one step over the file.
            auto step = [&](const std::optional<Encoding>& named, std::string& records,
                            Encoding& found) {
                FileHandle file(OpenRegularFile(path));
                FileSource src(file.get(), c.text.size(), reads);
                CountingSource counted(src);
                FileReading how;
                how.firstBlock = r.firstBlock;
                how.window = r.window;
                how.holdAtMost = r.holdAtMost;
                how.split = r.split;
                how.splitBy = kPieces;
                how.named = named;
                StringWriter out;
                WriteFileHitRecords(counted, c.text.size(), keys, 1, "f", out, how, &found);
                records = out.text;
                return uint64_t{counted.bytes};
            };
            std::string records;
            Encoding found = Encoding::Utf16Le;
            const uint64_t read = step(std::nullopt, records, found);
            EXPECT_EQ(found, c.decided);
            EXPECT_TRUE(records == want) << records.size() << " bytes, not " << want.size();
            const uint64_t size = c.text.size();
            const uint64_t slack = r.firstBlock + size / 8;
            const bool held = c.firstHit != 1 || r.holdAtMost > want.size();
            const bool twice = c.overturned || !held;
            if (r.split == 1) {
                EXPECT_LE(read, (twice ? 2 : 1) * size + slack);
                continue;
            }
            // Pieces the lines after a hit run into are read again by the split search itself:
            // the decision adds a read of the file to that at most, and none where it holds.
            // A key on every line ends the split early, after as many pieces as the workers
            // may begin ahead: those differ from run to run.
            Encoding named = Encoding::Utf16Le;
            const uint64_t alone = step(c.decided, records, named);
            EXPECT_TRUE(records == want);
            const uint64_t ahead = c.firstHit == 1 ? 4 * r.split * kPieces.chunk : 0;
            EXPECT_LE(read, alone + (twice ? size : 0) + slack + std::min(ahead, size))
                << alone << " alone";
        }
    }
}

// A read that fails part way through a split step ends it with the failure; what was written
// is the start of the records, none of them in an encoding the pass did not decide.
TEST(OnePass, ASplitStepThatFailsWritesTheStartOfItsRecords) {
    class FailingSource : public ByteSource {
    public:
        FailingSource(ByteSource& src, uint64_t at) : src_(src), at_(at) {}
        size_t ReadAt(uint64_t offset, char* dst, size_t n) override {
            if (offset + n > at_) throw std::runtime_error("read failed");
            return src_.ReadAt(offset, dst, n);
        }
        MappedView MapAt(uint64_t offset, size_t n) override {
            if (offset + n > at_) throw std::runtime_error("read failed");
            return src_.MapAt(offset, n);
        }
        void Unmap(const MappedView& view) override { src_.Unmap(view); }
        bool Holds(const MappedView& view) override { return src_.Holds(view); }
        const MappedReads& Mapping() const override { return src_.Mapping(); }

    private:
        ByteSource& src_;
        uint64_t at_;
    };
    TempDir dir;
    MappedReads reads;
    reads.from = 0;
    reads.window = size_t{256} << 10;
    for (const PassCase& c : Cases()) {
        const std::string path = dir.Write("f.txt", c.text);
        const KeyMatchers keys = test::BatchKeyMatchers(c.key, "", "");
        std::string want;
        {
            MemorySource whole(c.text);
            StringWriter out;
            WriteHitRecords(whole, keys.For(c.decided), 1, "f", out, kBlockSize, c.decided);
            want = out.text;
        }
        for (unsigned split : {2u, 15u}) {
            SCOPED_TRACE(std::string(c.name) + ", split in " + std::to_string(split));
            FileHandle file(OpenRegularFile(path));
            FileSource src(file.get(), c.text.size(), reads);
            FailingSource failing(src, c.text.size() * 3 / 4);
            FileReading how;
            how.firstBlock = size_t{64} << 10;
            how.window = reads.window;
            how.split = split;
            how.splitBy = SplitPolicy{0, uint64_t{256} << 10};
            StringWriter out;
            EXPECT_THROW(WriteFileHitRecords(failing, c.text.size(), keys, 1, "f", out, how),
                         std::runtime_error);
            EXPECT_EQ(want.substr(0, out.text.size()), out.text);
        }
    }
}

// The hits one by one (mirn-find -c, -m): handed on only once the decision is known, those of
// the decision alone, in order; `each` may stop them, and a file is read as above.
TEST(OnePass, HitsOneByOneAreHandedOnOnceTheDecisionIsKnown) {
    TempDir dir;
    MappedReads reads;
    reads.from = 0;
    reads.window = size_t{256} << 10;
    for (const PassCase& c : Cases()) {
        const std::string path = dir.Write("f.txt", c.text);
        const KeyMatchers keys = test::SearchKeyMatchers(c.key, "", "");
        std::vector<FoundLine> want;
        {
            MemorySource whole(c.text);
            want = FindLines(whole, keys.For(c.decided), SIZE_MAX);
        }
        ASSERT_FALSE(want.empty()) << c.name;
        for (size_t holdAtMost : {size_t{4} << 20, size_t{4096}}) {
            for (size_t most : {size_t{1}, size_t{3}, SIZE_MAX}) {
                SCOPED_TRACE(std::string(c.name) + ", held " + std::to_string(holdAtMost) +
                             ", at most " + std::to_string(most));
                FileHandle file(OpenRegularFile(path));
                FileSource src(file.get(), c.text.size(), reads);
                CountingSource counted(src);
                std::vector<FoundLine> got;
                Encoding told = Encoding::Utf16Le, found = Encoding::Utf16Le;
                ASSERT_TRUE(EachLineInSource(counted, c.text.size(), keys, true,
                                             [&](const FoundLine& hit) {
                    told = found;  // what the caller knows when the hit comes
                    got.push_back(hit);
                    return got.size() < most;
                }, &found, most, 2, holdAtMost));
                EXPECT_EQ(found, c.decided);
                EXPECT_EQ(told, c.decided);
                ASSERT_EQ(got.size(), std::min(most, want.size()));
                for (size_t i = 0; i < got.size(); ++i) {
                    EXPECT_EQ(got[i].number, want[i].number);
                    EXPECT_TRUE(got[i].bytes == want[i].bytes) << i;
                }
                const uint64_t size = c.text.size();
                const uint64_t slack = (uint64_t{64} << 10) + size / 8;
                const size_t wantBytes = want.size() * (sizeof(FoundLine) + 60);
                if (c.overturned || holdAtMost < wantBytes) {
                    EXPECT_LE(counted.bytes, 2 * size + slack);
                } else {
                    EXPECT_LE(counted.bytes, size + slack);
                }
            }
        }
    }
}

// The windows' reads of a file (the text shown, the lines around a hit, the editor's text)
// decide in their own pass too: the text is that of the decision, and the file is read once
// where the guess holds, at most twice where the end overturns it.
TEST(OnePass, TheWindowsReadAFileOnceWhereTheGuessHolds) {
    TempDir dir;
    for (const PassCase& c : Cases()) {
        const std::string path = dir.Write("f.txt", c.text);
        const uint64_t size = c.text.size();
        EditText edited;
        {
            EditTextReader reader(CodecFor(c.decided), edited);
            reader.Feed(c.text, true);
            reader.Finish();
        }
        const struct {
            const char* name;
            std::function<void(ByteSource&)> read;
        } reads[] = {
            {"the first lines shown", [&](ByteSource& src) {
                 TextFormat format;
                 const std::string text = ReadTextLinesOf(src, size, 10, format);
                 EXPECT_EQ(format.encoding, c.decided);
                 EXPECT_EQ(text, ReadLinesAround(path, 1, 0, 9, c.decided) + "\r\n");
             }},
            {"every line shown", [&](ByteSource& src) {
                 TextFormat format;
                 const std::string text = ReadTextLinesOf(src, size, 0, format);
                 EXPECT_EQ(format.encoding, c.decided);
                 const std::string first = ReadLinesAround(path, 1, 0, 2, c.decided) + "\r\n";
                 EXPECT_EQ(text.substr(0, first.size()), first);
                 size_t lines = 0;
                 for (size_t at = text.find("\r\n"); at != std::string::npos;
                      at = text.find("\r\n", at + 2))
                     ++lines;
                 EXPECT_EQ(lines, size_t(std::count(c.text.begin(), c.text.end(), '\n')));
             }},
            {"the lines around a hit", [&](ByteSource& src) {
                 EXPECT_EQ(LinesAroundIn(src, size, c.firstHit, 1, 2),
                           ReadLinesAround(path, c.firstHit, 1, 2, c.decided));
             }},
            {"the editor's text", [&](ByteSource& src) {
                 const EditFile file = ReadEditText(src, size);
                 EXPECT_EQ(file.encoding, c.decided);
                 EXPECT_FALSE(file.refused);
                 EXPECT_TRUE(file.text.text == edited.text);
             }},
        };
        for (const auto& r : reads) {
            SCOPED_TRACE(std::string(c.name) + ", " + r.name);
            FileHandle file(OpenRegularFile(path));
            FileSource src(file.get(), size);
            CountingSource counted(src);
            r.read(counted);
            const uint64_t slack = (uint64_t{64} << 10) + size / 8;
            EXPECT_LE(counted.bytes, (c.overturned ? 2 : 1) * size + slack);
        }
    }
}

// What the pass decides is what the decision from the file alone decides, wherever the text
// is cut into chunks.
TEST(OnePass, DecidesAsTheFileAloneWouldAtAnyChunk) {
    TempDir dir;
    for (const PassCase& c : Cases()) {
        const std::string path = dir.Write("f.txt", c.text);
        FileHandle file(OpenRegularFile(path));
        FileSource plain(file.get(), c.text.size());
        const Encoding alone = DecideFileEncoding({}, plain, c.text.size(), 1).encoding;
        EXPECT_EQ(alone, c.decided) << c.name;
        for (uint64_t chunk : {uint64_t{4096}, uint64_t{100000}, uint64_t{1} << 20}) {
            FileSource src(file.get(), c.text.size());
            std::vector<FoundLine> hits;
            Encoding found = Encoding::Utf16Le;
            ASSERT_TRUE(FindLinesInSource(src, c.text.size(),
                                          test::SearchKeyMatchers(c.key, "", ""), 10, hits,
                                          &found, 3, SplitPolicy{0, chunk}));
            EXPECT_EQ(found, alone) << c.name << ", chunk " << chunk;
        }
    }
}

// What a pass left unread, looked at in pieces by several threads (a search that stopped
// early): the decision is the file's own wherever the pass stopped, even inside a character.
TEST(OnePass, TheRestLookedAtInPiecesDecidesAsTheFileAlone) {
    for (const PassCase& c : Cases()) {
        const std::string head = c.text.substr(0, size_t{64} << 10);
        const EncodingGuess guess = GuessEncoding(head, c.text.size());
        if (guess.settled) continue;
        for (uint64_t stop : {uint64_t{0}, uint64_t{100001}, uint64_t{c.text.size() / 2}}) {
            for (uint64_t chunk : {uint64_t{4096}, uint64_t{100000}}) {
                SCOPED_TRACE(std::string(c.name) + ", stopped at " + std::to_string(stop) +
                             ", pieces of " + std::to_string(chunk));
                MemorySource src(c.text);
                LookShared shared;
                std::vector<EncodingLook> looks;
                looks.emplace_back(guess, shared, 0);
                looks[0].Feed(0, std::string_view(c.text).substr(0, stop));
                LookAtRest(looks, guess, shared, src, c.text.size(), chunk, 4);
                EXPECT_GT(looks.size(), 1u);
                const bool open = (guess.utf8 && !shared.utf8Out) ||
                                  (guess.eucJp && !shared.eucJpOut);
                Encoding decided = Encoding::Cp932;
                if (open) {
                    bool complete = false;
                    decided = DecideFromLooks(looks, src, head, &complete).encoding;
                    EXPECT_TRUE(complete);
                }
                EXPECT_EQ(decided, c.decided);
            }
        }
    }
}

// Found by fuzzing: a guess of fewer bytes than a byte-order mark took the mark's first bytes
// for Shift-JIS.
TEST(OnePass, AGuessOfAFewBytesSeesTheWholeMark) {
    const struct {
        std::string text;
        Encoding decided;
    } cases[] = {
        {"\xFE\xFF", Encoding::Utf16Be},
        {"\xFF\xFE" "a\0", Encoding::Utf16Le},
        {"\xEF\xBB\xBF" "\x90\xB6\x96\xE5\r\n", Encoding::Utf8},
    };
    for (const auto& c : cases) {
        for (size_t guess : {size_t{1}, size_t{2}, size_t{3}}) {
            MemorySource src(c.text);
            std::vector<FoundLine> hits;
            Encoding found = Encoding::Cp932;
            const KeyMatchers keys = test::SearchKeyMatchers("a", "", "");
            ASSERT_TRUE(FindLinesInSource(src, c.text.size(), keys, 10, hits, &found, 1,
                                          SplitPolicy{0, 2}, guess));
            EXPECT_EQ(found, c.decided) << guess;
        }
    }
}

}  // namespace
}  // namespace mirn::test

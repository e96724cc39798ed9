// The searches through mapped windows of a file: the same hits and records as the plain
// reference scan at every window size, also for a file that shrinks between two windows or
// during one; the bound on mapped bytes; a fault outside the scan still ends the process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "core/engine/batch.h"
#include "core/engine/batch_records_p.h"
#include "core/engine/find_lines_p.h"
#include "core/engine/matcher.h"
#include "core/engine/textfile.h"
#include "core/text/eucjp.h"
#include "core/text/mapped.h"
#include "core/text/mapped_p.h"
#include "tests/core/Reference.h"
#include "tests/core/TestFiles.h"

namespace mirn::test {
namespace {

const size_t kPage = static_cast<size_t>(::sysconf(_SC_PAGESIZE));

// How the searches below map their files: as the program does, or as a Tuned in scope says.
MappedReads reads = kMappedReads;

// Maps files from the first byte on, in windows of `window` bytes, for the scope of a test.
class Tuned {
public:
    Tuned(size_t window, size_t inFlight = size_t{64} << 20,
          void (*onWindow)(uint64_t, size_t) = nullptr) {
        reads = {0, window, inFlight, 0};
        WatchMappedWindows(onWindow);
        views = 0;
    }
    ~Tuned() {
        reads = kMappedReads;
        WatchMappedWindows(nullptr);
    }
    static inline int views = 0;
};

void CountView(uint64_t, size_t) { ++Tuned::views; }

// Random bytes from a small alphabet of lead and trail bytes, line ends, a final Ctrl-Z at
// times, and runs without a line end longer than a window.
std::string RandomText(std::mt19937& rng, size_t size) {
    const unsigned char alphabet[] = {0x83, 0x41, 0x40, 0x0D, 0x0A, 0x81, 0xFD, 0x20, 0x42,
                                      0xE0, 0x7F, 0x61};
    std::string text;
    while (text.size() < size) {
        unsigned char b = alphabet[rng() % sizeof alphabet];
        if (rng() % 40 == 0) {
            text.append(kPage + rng() % (3 * kPage), static_cast<char>(0x83));
            continue;
        }
        // Line ends one byte in eight: lines of a few bytes to a few hundred.
        if ((b == 0x0D || b == 0x0A) && rng() % 3 != 0) b = 0x41;
        text += static_cast<char>(b);
    }
    if (rng() % 4 == 0) text += '\x1A';
    return text;
}

std::vector<std::string> RandomKeys(std::mt19937& rng) {
    const char* pool[] = {"\x83\x41", "A", "\x41\x83", "\x81\xFD", "B\x83", "\x83\x83\x40", " "};
    std::vector<std::string> keys;
    for (size_t n = 1 + rng() % 3; n > 0; --n) keys.push_back(pool[rng() % 7]);
    return keys;
}

// Where two lists of hits part, readably: the whole lists are too long to read.
std::string Difference(const std::vector<FoundLine>& got, const std::vector<FoundLine>& want) {
    size_t i = 0;
    while (i < got.size() && i < want.size() && got[i].number == want[i].number &&
           got[i].bytes == want[i].bytes)
        ++i;
    if (i == got.size() && i == want.size()) return "";
    auto at = [i](const std::vector<FoundLine>& v) {
        if (i >= v.size()) return std::string("(none)");
        const FoundLine& h = v[i];
        return Show({{h.number, h.bytes.substr(0, 24)}}) + " (" + std::to_string(h.bytes.size()) +
               " bytes)";
    };
    return "hit " + std::to_string(i) + " of " + std::to_string(got.size()) + "/" +
           std::to_string(want.size()) + ": got " + at(got) + " want " + at(want);
}

std::vector<FoundLine> MappedSearch(const std::string& path, const Matcher& m) {
    std::vector<FoundLine> hits;
    EXPECT_TRUE(FindLinesInFile(path, m, size_t{1} << 20, hits, reads));
    return hits;
}

std::vector<FoundLine> MappedSplit(const std::string& path, const Matcher& m, uint64_t chunk,
                                   unsigned threads) {
    struct stat st;
    FileHandle file(OpenRegularFile(path, st));
    FileSource src(file.get(), static_cast<uint64_t>(st.st_size), reads);
    return FindLinesSplit(src, static_cast<uint64_t>(st.st_size), m, size_t{1} << 20, chunk,
                          threads);
}

// The batch step's records of a file read as the batch reads it, the windows mapped.
std::string MappedRecords(const std::string& path, const Matcher& m, int64_t after) {
    struct stat st;
    FileHandle file(OpenRegularFile(path, st));
    FileSource src(file.get(), static_cast<uint64_t>(st.st_size), reads);
    LineReader reader(src);
    reader.MapWindows(MappedWindowFor(1, reads));
    StringWriter out;
    WriteHitRecords(reader, m, after, "f", out, Encoding::Cp932);
    return out.text;
}

TEST(MappedWindows, AgreeWithAPlainScanAtEveryWindowSize) {
    std::mt19937 rng(20261220);
    TempDir dir;
    for (int round = 0; round < 24; ++round) {
        const std::string text = RandomText(rng, 1 + rng() % (12 * kPage));
        const std::string path = dir.Write("t.txt", text);
        const std::vector<std::string> keys = RandomKeys(rng);
        const Matcher m(keys, false);
        const std::vector<FoundLine> expected = ReferenceSearch(text, keys, false);
        const int64_t after = static_cast<int64_t>(rng() % 4);
        const std::string records = ReferenceRecords(text, keys, after);
        for (size_t window : {kPage, 2 * kPage, 3 * kPage, 16 * kPage}) {
            SCOPED_TRACE("round " + std::to_string(round) + ", window " +
                         std::to_string(window) + ", " + std::to_string(text.size()) +
                         " bytes");
            Tuned tuned(window, size_t{64} << 20, CountView);
            EXPECT_EQ(Difference(MappedSearch(path, m), expected), "") << "one thread";
            EXPECT_EQ(Difference(MappedSplit(path, m, 1 + rng() % (4 * kPage), 3), expected),
                      "")
                << "split";
            EXPECT_EQ(MappedRecords(path, m, after), records) << "batch";
            EXPECT_GT(Tuned::views, 0) << "nothing was mapped";
            EXPECT_EQ(MappedNow(), 0u);
        }
    }
}

// Takes the views of a reader in steps, as a look beside the search does, and keeps what each
// step showed.
class SteppingSource : public ByteSource {
public:
    SteppingSource(ByteSource& src, size_t step, uint64_t from = 0)
        : src_(src), step_(step), from_(from) {}
    size_t ReadAt(uint64_t offset, char* dst, size_t n) override {
        return src_.ReadAt(offset, dst, n);
    }
    MappedView MapAt(uint64_t offset, size_t n) override { return src_.MapAt(offset, n); }
    void Unmap(const MappedView& view) override { src_.Unmap(view); }
    bool Holds(const MappedView& view) override { return src_.Holds(view); }
    const MappedReads& Mapping() const override { return src_.Mapping(); }
    size_t ViewStep() const override { return step_; }
    void Showing(uint64_t offset, const char* data, size_t n) override {
        // A step begins where what was seen ends: nothing is skipped, nothing shown twice.
        EXPECT_EQ(offset, from_ + shown.size());
        EXPECT_LE(n, (step_ + 1) & ~size_t{1});
        shown.append(data, n);
    }
    std::string shown;

private:
    ByteSource& src_;
    size_t step_;
    uint64_t from_;
};

TEST(MappedWindows, AViewTakenInStepsGivesTheSameRecordsAndShowsEveryByteOnce) {
    std::mt19937 rng(20270102);
    TempDir dir;
    for (int round = 0; round < 8; ++round) {
        const std::string text = RandomText(rng, 1 + rng() % (12 * kPage));
        const std::string path = dir.Write("t.txt", text);
        const std::vector<std::string> keys = RandomKeys(rng);
        const Matcher m(keys, false);
        const int64_t after = static_cast<int64_t>(rng() % 4);
        const std::string records = ReferenceRecords(text, keys, after);
        // Steps of a byte (taken as two), odd, within a page, a window and more than one.
        for (size_t window : {kPage, 3 * kPage}) {
            for (size_t step : {size_t{1}, size_t{3}, kPage / 2 + 1, kPage, 8 * kPage}) {
                SCOPED_TRACE("round " + std::to_string(round) + ", window " +
                             std::to_string(window) + ", step " + std::to_string(step));
                // Read whole, and through a range from the second line on, as the text
                // after a byte-order mark or a piece of a split file is.
                const size_t second = text.find('\n') + 1;
                for (const size_t from : {size_t{0}, second == 0 ? text.size() : second}) {
                    SCOPED_TRACE("from " + std::to_string(from));
                    Tuned tuned(window, size_t{64} << 20, CountView);
                    FileHandle file(OpenRegularFile(path));
                    FileSource src(file.get(), text.size(), reads);
                    SteppingSource stepping(src, step, from);
                    RangeSource range(stepping, from, text.size());
                    StringWriter out;
                    {
                        LineReader reader(range);
                        reader.MapWindows(window);
                        WriteHitRecords(reader, m, after, "f", out, Encoding::Cp932);
                        LinesIn(reader);
                    }
                    const std::string seen = text.substr(from);
                    EXPECT_EQ(out.text, from == 0 ? records : ReferenceRecords(seen, keys, after));
                    EXPECT_TRUE(stepping.shown == seen) << "shown " << stepping.shown.size()
                                                        << " of " << seen.size() << " bytes";
                    if (!seen.empty()) {
                        EXPECT_GT(Tuned::views, 0) << "nothing was mapped";
                    }
                    EXPECT_EQ(MappedNow(), 0u);
                }
            }
        }
    }
}

TEST(MappedWindows, TheBatchMapsLargeFilesAndKeepsItsRecords) {
    TempDir dir;
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += (i % 7 == 0 ? "東京 " : "") + std::to_string(i) + "\r\n";
    const std::string path = dir.Write("big.txt", ToCp932(text));
    const std::string expected =
        ReferenceRecords(ToCp932(text), {ToCp932("東京")}, 2, ToCp932(path));
    Query query;
    query.key1 = "東京";
    query.linesAfter = 2;
    for (size_t window : {kPage, 5 * kPage}) {
        Tuned tuned(window, size_t{64} << 20, CountView);
        const std::string out = dir.Path("out.txt");
        BatchOutput batch;
        ASSERT_TRUE(batch.Create(out));
        SearchFilesToBatchOutput(query, {path, path}, batch, {}, nullptr, reads);
        ASSERT_TRUE(batch.Close());
        EXPECT_EQ(ReadAll(out), expected + expected) << "window " << window;
        EXPECT_GE(Tuned::views, 2);
    }
}

TEST(MappedWindows, AmongManyFilesTheBatchReadsThoseBelowItsBound) {
    TempDir dir;
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += (i % 5 == 0 ? "東京 " : "") + std::to_string(i) + "\r\n";
    const std::string cp932 = ToCp932(text);
    const std::string path = dir.Write("mid.txt", cp932);
    const std::string one = ReferenceRecords(cp932, {ToCp932("東京")}, 1, ToCp932(path));
    Query query;
    query.key1 = "東京";
    query.linesAfter = 1;
    query.threads = 3;
    // Mapped alone from the first byte on; among others mapped only past the bound.
    const struct {
        uint64_t fromAmongMany;
        std::vector<std::string> paths;
        bool mapped;
    } cases[] = {
        {uint64_t{1} << 30, {path, path, path}, false},
        {cp932.size(), {path, path, path}, true},
        {uint64_t{1} << 30, {path}, true},
    };
    for (const auto& c : cases) {
        Tuned tuned(kPage, size_t{64} << 20, CountView);
        reads.fromAmongMany = c.fromAmongMany;
        const std::string out = dir.Path("out.txt");
        BatchOutput batch;
        ASSERT_TRUE(batch.Create(out));
        SearchFilesToBatchOutput(query, c.paths, batch, {}, nullptr, reads);
        ASSERT_TRUE(batch.Close());
        std::string expected;
        for (size_t i = 0; i < c.paths.size(); ++i) expected += one;
        const std::string name = std::to_string(c.paths.size()) + " files, bound " +
                                 std::to_string(c.fromAmongMany);
        EXPECT_EQ(ReadAll(out), expected) << name;
        EXPECT_EQ(Tuned::views > 0, c.mapped) << name;
        EXPECT_EQ(MappedNow(), 0u);
    }
}

// A file cut while it is searched: at the mapping of window `at` (1 = the first), to a size
// told from that window.
struct Cut {
    const char* name;
    int at;
    enum { kMiddle, kStart, kNextPage, kEnd, kNothing, kLastPage } where;
};

struct Shrinking {
    std::string path;
    int at = 0;
    int seen = 0;
    decltype(Cut::kMiddle) where{};
    uint64_t size = 0;  // the file's length before the cut
    int64_t cut = -1;   // where it was cut; -1 while it is not
};
Shrinking shrinking;

void CutFile(uint64_t offset, size_t n) {
    // Threads of a split search map at the same time; one cut, or a second would grow the file.
    static std::mutex once;
    std::lock_guard lock(once);
    Shrinking& s = shrinking;
    if (s.cut >= 0 || (++s.seen < s.at && s.where != Cut::kLastPage)) return;
    if (s.where == Cut::kLastPage && offset + n < s.size) return;
    const uint64_t page = kPage;
    uint64_t cut = 0;
    switch (s.where) {
        case Cut::kMiddle: cut = offset + n / 2; break;
        case Cut::kStart: cut = offset + 1; break;
        case Cut::kNextPage: cut = (offset / page + 1) * page; break;
        case Cut::kEnd: cut = offset + n; break;
        case Cut::kNothing: cut = 0; break;
        case Cut::kLastPage: cut = s.size - 3; break;
    }
    ASSERT_EQ(::truncate(s.path.c_str(), static_cast<off_t>(cut)), 0);
    s.cut = static_cast<int64_t>(cut);
}

TEST(MappedWindows, AFileThatShrinksBetweenWindowsOrDuringOneGivesTheHitsOfWhatIsLeft) {
    // Lines of every length, a line longer than two windows, and a hit on most lines, so that
    // a cut falls inside a hit, between a hit and its following lines, or inside a long line.
    std::string text;
    for (int i = 0; i < 1500; ++i) {
        text += std::string(static_cast<size_t>(i % 37), 'x') + (i % 3 ? "key" : "") +
                std::to_string(i) + "\r\n";
        if (i == 700) text += "key" + std::string(5 * kPage, '\x83') + "\r\n";
    }
    const Cut cuts[] = {
        {"during the first window, in its middle", 1, Cut::kMiddle},
        {"during a later window, in its middle", 3, Cut::kMiddle},
        {"during a window, one byte after its start", 2, Cut::kStart},
        {"during a window, at a page boundary", 4, Cut::kNextPage},
        {"between two windows", 2, Cut::kEnd},
        {"to nothing, during the first window", 1, Cut::kNothing},
        {"in the last page of the file, which then reads as zeros", 0, Cut::kLastPage},
    };
    TempDir dir;
    const Matcher m({"key"}, false);
    for (const Cut& c : cuts) {
        for (size_t window : {kPage, 3 * kPage}) {
            SCOPED_TRACE(std::string(c.name) + ", window " + std::to_string(window));
            Tuned tuned(window, size_t{64} << 20, CutFile);
            auto run = [&](auto&& search) {
                shrinking = {dir.Write("s.txt", text), c.at, 0, c.where, text.size(), -1};
                auto got = search(shrinking.path);
                EXPECT_GE(shrinking.cut, 0) << "the file was not cut";
                const auto left = static_cast<size_t>(std::max<int64_t>(shrinking.cut, 0));
                return std::make_pair(got, text.substr(0, left));
            };
            auto [hits, left] = run([&](const std::string& p) { return MappedSearch(p, m); });
            EXPECT_EQ(Difference(hits, ReferenceSearch(left, {"key"}, false)), "")
                << "one thread";
            // One worker takes the chunks in order: none is read past the cut before it.
            auto [split, left2] =
                run([&](const std::string& p) { return MappedSplit(p, m, 5 * kPage, 1); });
            EXPECT_EQ(Difference(split, ReferenceSearch(left2, {"key"}, false)), "") << "split";
            // Three may read a chunk past the cut before it: each hit is a line of the file then,
            // or the start of one.
            auto [three, unused] =
                run([&](const std::string& p) { return MappedSplit(p, m, 5 * kPage, 3); });
            int64_t last = 0;
            for (const FoundLine& h : three) {
                EXPECT_GT(h.number, last);
                last = h.number;
                EXPECT_NE(text.find(h.bytes), std::string::npos) << h.number;
            }
            auto [records, left3] =
                run([&](const std::string& p) { return MappedRecords(p, m, 2); });
            const std::string want = ReferenceRecords(left3, {"key"}, 2);
            EXPECT_TRUE(records == want)
                << "batch: " << records.size() << " bytes, want " << want.size() << "; part at "
                << std::mismatch(records.begin(), records.end(), want.begin(), want.end())
                           .first - records.begin();
            EXPECT_EQ(MappedNow(), 0u);
        }
    }
}

// The encoding decision reads a large file through mapped windows too: a file cut during one
// is decided without a fault reaching the process, and its windows are all given back.
TEST(MappedWindows, AFileThatShrinksWhileItsEncodingIsDecidedIsDecidedWithoutAFault) {
    std::string utf8, euc;
    for (int i = 0; i < 20000; ++i) utf8 += "日本語のメモ " + std::to_string(i) + "\n";
    euc = EncodeEucJp(utf8).bytes;
    TempDir dir;
    for (const auto& [name, text] : {std::pair{"UTF-8", utf8}, std::pair{"EUC-JP", euc}}) {
        for (int at : {1, 2, 3}) {
            SCOPED_TRACE(std::string(name) + ", cut at window " + std::to_string(at));
            Tuned tuned(kPage, size_t{64} << 20, CutFile);
            shrinking = {dir.Write("d.txt", text), at, 0, Cut::kMiddle, text.size(), -1};
            TextFile file(shrinking.path, 1, reads);
            ASSERT_TRUE(file.is_open());
            EXPECT_GE(shrinking.cut, 0) << "the file was not cut";
            EXPECT_EQ(MappedNow(), 0u);
        }
    }
}

// A file another program rewrites while it is mapped: at the second window it holds other
// lines, of the same length or cut to half and written on.
struct Rewrite {
    std::string path, other;
    bool cutFirst = false;
    int seen = 0;
};
Rewrite rewrite;

void RewriteFile(uint64_t, size_t) {
    static std::mutex once;
    std::lock_guard lock(once);
    if (++rewrite.seen != 2) return;
    if (rewrite.cutFirst) {
        ASSERT_EQ(::truncate(rewrite.path.c_str(), static_cast<off_t>(rewrite.other.size() / 2)),
                  0);
    }
    std::FILE* f = std::fopen(rewrite.path.c_str(), "r+b");
    ASSERT_TRUE(f);
    std::fwrite(rewrite.other.data(), 1, rewrite.other.size(), f);
    std::fclose(f);
}

TEST(MappedWindows, AFileRewrittenWhileItIsMappedGivesLinesOfEitherVersion) {
    std::string before, after;
    for (int i = 0; i < 2000; ++i) {
        before += "key " + std::to_string(i) + std::string(static_cast<size_t>(i % 23), 'b') +
                  "\r\n";
        after += "key " + std::to_string(i * 7) + std::string(static_cast<size_t>(i % 19), 'a') +
                 "\r\n";
    }
    after.resize(before.size(), 'a');
    TempDir dir;
    const Matcher m({"key"}, false);
    for (bool cutFirst : {false, true}) {
        SCOPED_TRACE(cutFirst ? "cut to half, then written" : "written over in place");
        Tuned tuned(2 * kPage, size_t{64} << 20, RewriteFile);
        for (unsigned threads : {1u, 3u}) {
            rewrite = {dir.Write("r.txt", before), after, cutFirst, 0};
            const auto hits = MappedSplit(rewrite.path, m, 4 * kPage, threads);
            int64_t last = 0;
            for (const FoundLine& h : hits) {
                EXPECT_GT(h.number, last);
                last = h.number;
                EXPECT_TRUE(before.find(h.bytes) != std::string::npos ||
                            after.find(h.bytes) != std::string::npos)
                    << h.number;
            }
            EXPECT_LE(hits.size(), 4000u);
        }
        rewrite = {dir.Write("r.txt", before), after, cutFirst, 0};
        EXPECT_LE(MappedRecords(rewrite.path, m, 2).size(), 8 * (before.size() + after.size()));
        EXPECT_EQ(MappedNow(), 0u);
    }
}

TEST(MappedWindows, MappedBytesStayWithinTheirBoundWhateverTheThreads) {
    std::mt19937 rng(7);
    TempDir dir;
    const std::string text = RandomText(rng, 64 * kPage);
    const std::string path = dir.Write("t.txt", text);
    const std::vector<std::string> keys = {"\x83\x41"};
    const std::vector<FoundLine> expected = ReferenceSearch(text, keys, false);
    // Room for three windows among eight threads; a reader that finds no room reads.
    for (size_t inFlight : {3 * kPage, 12 * kPage}) {
        Tuned tuned(4 * kPage, inFlight);
        MappedPeak(true);
        EXPECT_EQ(Difference(MappedSplit(path, Matcher(keys, false), 6 * kPage, 8), expected), "");
        EXPECT_LE(MappedPeak(), inFlight);
        EXPECT_EQ(MappedNow(), 0u);
    }
}

// Maps a file and truncates it under the mapping: reading the page then faults.
struct Vanishing {
    TempDir dir;
    int fd = -1;
    const char* bytes = nullptr;
    Vanishing() {
        const std::string path = dir.Write("v.txt", std::string(4 * kPage, 'v'));
        fd = ::open(path.c_str(), O_RDONLY);
        bytes = static_cast<const char*>(
            ::mmap(nullptr, 4 * kPage, PROT_READ, MAP_PRIVATE, fd, 0));
        EXPECT_EQ(::truncate(path.c_str(), 0), 0);
    }
    ~Vanishing() {
        ::munmap(const_cast<char*>(bytes), 4 * kPage);
        ::close(fd);
    }
};

TEST(MappedWindows, AFaultUnderAGuardReturnsAndTheNextOneIsCaughtToo) {
    Vanishing v;
    char copy[16];
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(CopyMapped(copy, v.bytes + kPage, sizeof copy));
    volatile char seen = 0;
    EXPECT_FALSE(Guarded([&] { seen = v.bytes[2 * kPage]; }));
    EXPECT_TRUE(Guarded([&] { seen = 1; }));
}

TEST(MappedWindowsDeathTest, AFaultOutsideAnyGuardStillEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Guarded([] {});  // the handler is in place
    EXPECT_EXIT(
        {
            Vanishing v;
            volatile char c = v.bytes[kPage];
            (void)c;
        },
        testing::KilledBySignal(SIGBUS), "");
}

}  // namespace
}  // namespace mirn::test

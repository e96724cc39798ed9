// The batch step: hit records, the output file and the run over a list of files.
#include "core/engine/batch.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <future>
#include <thread>
#include <utility>

#include "core/engine/batch_files.h"
#include "core/engine/batch_records.h"
#include "core/engine/batch_records_p.h"
#include "core/engine/textfile.h"
#include "core/engine/walk.h"
#include "core/text/cp932.h"
#include "core/text/eucjp.h"
#include "core/text/utf16.h"
#include "tests/RunInChild.h"
#include "tests/core/Matchers.h"
#include "tests/core/TestFiles.h"
#include "tests/core/WalkedFiles.h"

namespace mirn::test {
namespace {

// Each run that calls WriteBatchHeader must start with exactly these bytes. The tests compare
// whole files, so a run that finds nothing is expected to leave this text and not one byte more.
const std::string kHeader = "MIRN\x88\xEA\x8A\x87\x8C\x9F\x8D\xF5\r\n\r\n";  // MIRN一括検索

// The name goes in as the bytes given, so a path outside ASCII must be converted by the caller
// first. The line is the number of the first line in the record, counted from 1.
std::string RecordHead(const std::string& name, int64_t line) {
    return "\xCC\xA7\xB2\xD9\x96\xBC:" + name + "          \x8D\x73\x90\x94: " +
           std::to_string(line) + " \r\n";
}

// "line1" .. "line<count>", with "HIT" appended to the lines in `hits`.
std::string Numbered(int count, std::initializer_list<int> hits) {
    std::string s;
    for (int i = 1; i <= count; ++i) {
        s += "line" + std::to_string(i);
        // A number listed twice adds the mark twice, so {9, 9} gives "line9 HIT HIT", which is
        // still a single line with a hit. Every line ends in CRLF, the last one too.
        for (int h : hits)
            if (h == i) s += " HIT";
        s += "\r\n";
    }
    return s;
}

// GoogleTest builds a new fixture for each test, so a changed query or a file left in the
// directory does not carry over to the next one. Within a test the query keeps its values between
// runs.
class BatchTest : public ::testing::Test {
protected:
    // The output of one run over `file`: header, then its records.
    std::string Run(const std::string& path) {
        BatchOutput out;
        // EXPECT is used here because the ASSERT macros return without a value, which a function
        // returning a string cannot do. The file is read back only after Close.
        EXPECT_TRUE(out.Create(outPath));
        WriteBatchHeader(out);
        SearchFilesToBatchOutput(query, {path}, out);
        EXPECT_TRUE(out.Close());
        return ReadAll(outPath);
    }
    // Must stay declared before outPath, whose initializer calls it: members are initialized in
    // the order of their declaration.
    TempDir dir;
    std::string outPath = dir.Path("MIRN.TMP");
    Query query;
};

TEST_F(BatchTest, RecordsFollowTheCopiedLinesRule) {
    std::string f = dir.Path("f.txt");
    // Gives the lines from..to, both included, with the numbers they have in the whole file, so an
    // expected record can begin in the middle. lines(12, 14, {12}) is "line12 HIT", "line13" and
    // "line14".
    auto lines = [](int from, int to, std::initializer_list<int> hits) {
        std::string s;
        for (int i = from; i <= to; ++i) {
            s += "line" + std::to_string(i);
            for (int h : hits)
                if (h == i) s += " HIT";
            s += "\r\n";
        }
        return s;
    };
    struct Case {
        const char* name;
        int after;
        std::initializer_list<int> hits;
        std::string records;
    } cases[] = {
        {"hits closer than the copied lines make one record", 2, {5, 6},
         RecordHead(f, 5) + lines(5, 7, {5, 6}) + "\r\n\r\n"},
        {"hits far apart make two records", 2, {5, 12},
         RecordHead(f, 5) + lines(5, 7, {5}) + "\r\n\r\n" + RecordHead(f, 12) +
             lines(12, 14, {12}) + "\r\n\r\n"},
        {"the file ends while copying: no empty lines", 10, {19},
         RecordHead(f, 19) + lines(19, 20, {19})},
        {"a hit on the last line", 3, {20}, RecordHead(f, 20) + lines(20, 20, {20})},
        {"the copying ends with the file: empty lines", 1, {19},
         RecordHead(f, 19) + lines(19, 20, {19}) + "\r\n\r\n"},
        {"no copied lines", 0, {3, 20},
         RecordHead(f, 3) + lines(3, 3, {3}) + "\r\n\r\n" + RecordHead(f, 20) +
             lines(20, 20, {20}) + "\r\n\r\n"},
        {"negative copies none", -4, {3}, RecordHead(f, 3) + lines(3, 3, {3}) + "\r\n\r\n"},
        {"no hits, not even the name", 5, {}, ""},
    };
    query.key1 = "HIT";
    for (const auto& c : cases) {
        // Each case overwrites the same file, so the path that the table has already put into its
        // record heads stays right.
        dir.Write("f.txt", Numbered(20, c.hits));
        query.linesAfter = static_cast<int16_t>(c.after);
        EXPECT_EQ(Run(f), kHeader + c.records) << c.name;
    }
}

TEST_F(BatchTest, EveryKeyOnlyWhenNotEmpty) {
    std::string f = dir.Write("f.txt", "ab\r\n\r\nb\r\nabc\r\n");
    struct Case {
        const char *k1, *k2, *k3;
        std::vector<int> lines;
        std::vector<std::string> texts;
    } cases[] = {
        {"", "", "", {1, 2, 3, 4}, {"ab", "", "b", "abc"}},
        {"", "b", "", {1, 3, 4}, {"ab", "b", "abc"}},
        {"a", "", "c", {4}, {"abc"}},
    };
    // linesAfter is left at its default, and the expected text relies on that copying no lines: in
    // the second case the neighbours 3 and 4 are both hits and still get a record each.
    for (const auto& c : cases) {
        query.key1 = c.k1, query.key2 = c.k2, query.key3 = c.k3;
        std::string expected = kHeader;
        // The first CRLF ends the hit line itself and the other two are the empty lines that close
        // the record.
        for (size_t i = 0; i < c.lines.size(); ++i)
            expected += RecordHead(f, c.lines[i]) + c.texts[i] + "\r\n\r\n\r\n";
        EXPECT_EQ(Run(f), expected) << c.k1 << "|" << c.k2 << "|" << c.k3;
    }
}

TEST_F(BatchTest, LinesAreCopiedVerbatimAndTheNameIsWrittenInCp932) {
    std::string raw = "\x83\x41\x80\xFF key\r\n\x1A\x81\r\n";
    std::string f = dir.Write("表.txt", raw);
    // The key is plain ASCII and stands right after the odd bytes, so the hit also shows that they
    // do not upset the matching on their line.
    query.key1 = "key";
    query.linesAfter = 1;
    EXPECT_EQ(Run(f), kHeader + RecordHead(ToCp932(f), 1) + "\x83\x41\x80\xFF key\r\n" +
                          "\x1A\x81\r\n\r\n\r\n");
}

TEST_F(BatchTest, TheNameInTheHeadIsCp932FromUtf8AndElseItsOwnBytes) {
    struct Case {
        const char* what;
        std::string name;  // as on the disk
        std::string head;  // as the record writes it
    };
    const Case cases[] = {
        {"Shift-JIS", "\x8A\xBF\x8E\x9A.txt", "\x8A\xBF\x8E\x9A.txt"},
        {"UTF-8", "漢字.txt", "\x8A\xBF\x8E\x9A.txt"},
        {"neither (Latin-1, a byte of no encoding)", "caf\xE9\xFF.txt", "caf\xE9\xFF.txt"},
        {"bytes that are no Shift-JIS character", "\x80\xA0\xFD\x81.txt",
         "\x80\xA0\xFD\x81.txt"},
        {"UTF-8 with characters Shift-JIS lacks", "한글🍣ア.txt",
         "\x81\xAC\x81\xAC\x81\xAC\x83\x41.txt"},
        {"ASCII", "a~\\b.txt", "a~\\b.txt"},
    };
    query.key1 = "key";
    for (const Case& c : cases) {
        const std::string f = dir.Write(c.name, "key\r\n");
        EXPECT_EQ(Run(f), kHeader + RecordHead(dir.path() + "/" + c.head, 1) + "key\r\n\r\n\r\n")
            << c.what;
        EXPECT_EQ(RecordName(f), dir.path() + "/" + c.head) << c.what;
    }
    // Each folder of the path on its own: a UTF-8 folder above a Shift-JIS name.
    EXPECT_EQ(RecordName("/home/メモ/\x8A\xBF\x8E\x9A/表.txt"),
              "/home/\x83\x81\x83\x82/\x8A\xBF\x8E\x9A/\x95\x5C.txt");
    EXPECT_EQ(RecordName("表//x/"), "\x95\x5C//x/");
}

TEST_F(BatchTest, AFileThatCannotBeReadAddsNothing) {
    query.key1 = "";
    std::string fifo = dir.Path("fifo");
    // No process has the FIFO open for writing, so an ordinary blocking open for reading would
    // wait there and the test would hang instead of failing.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {dir.Path("missing.txt"), dir.path(), fifo, std::string()})
        EXPECT_EQ(Run(path), kHeader) << path;
}

TEST_F(BatchTest, ARunOverAListKeepsItsOrderAndSkipsTheOutputItself) {
    std::string a = dir.Write("a.txt", "key a\r\n");
    std::string b = dir.Write("b.txt", "no\r\nkey b\r\n");
    dir.Write("MIRN.TMP", "key in the old output\r\n");
    query.key1 = "key";
    query.linesAfter = 0;
    BatchOutput out;
    ASSERT_TRUE(out.Create(outPath));
    auto isOutput = [&out](const std::string& path) {
        struct stat st;
        return ::stat(path.c_str(), &st) == 0 && out.SameFileAs(st);
    };
    EXPECT_TRUE(isOutput(outPath));
    EXPECT_TRUE(isOutput(dir.path() + "/./MIRN.TMP"));
    EXPECT_FALSE(isOutput(a));
    WriteBatchHeader(out);
    std::vector<size_t> progress;
    SearchFilesToBatchOutput(query, {b, outPath, dir.Path("none"), a, b}, out,
                             [&](size_t i) { progress.push_back(i); });
    ASSERT_TRUE(out.Close());
    EXPECT_EQ(progress, (std::vector<size_t>{0, 1, 2, 3, 4}));
    std::string recB = RecordHead(b, 2) + "key b\r\n\r\n\r\n";
    EXPECT_EQ(ReadAll(outPath), kHeader + recB + RecordHead(a, 1) + "key a\r\n\r\n\r\n" + recB);

    // A list of the output alone adds nothing either: it would read what it writes.
    ASSERT_TRUE(out.Create(outPath));
    WriteBatchHeader(out);
    SearchFilesToBatchOutput(query, {outPath}, out);
    ASSERT_TRUE(out.Close());
    EXPECT_EQ(ReadAll(outPath), kHeader);
}

TEST_F(BatchTest, TheOutputMustBeARegularFileThatCanBeCreated) {
    BatchOutput out;
    EXPECT_FALSE(out.Create(dir.Path("no/such/dir/MIRN.TMP")));
    // A failed Create leaves a message for the caller and, as checked after all three failures, no
    // open file. The object can still be used for a Create that succeeds.
    EXPECT_FALSE(out.error().empty());
    EXPECT_FALSE(out.Create(dir.path()));
    std::string fifo = dir.Path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(out.Create(fifo)) << "a FIFO without a reader must not block";
    EXPECT_FALSE(out.is_open());

    // Replacing an existing, longer file leaves nothing of it.
    dir.Write("MIRN.TMP", std::string(5000, 'x'));
    ASSERT_TRUE(out.Create(outPath));
    WriteBatchHeader(out);
    ASSERT_TRUE(out.Close());
    // The old file had 5000 bytes and the header is far shorter, so writing over the start without
    // cutting the rest would leave a tail of x here.
    EXPECT_EQ(ReadAll(outPath), kHeader);
}

// Exits 3 when Close reports the failure, 0 when it claims success.
[[noreturn]] void WriteBeyondAFileSizeLimit(const std::string& path) {
    // By default SIGXFSZ ends the process at the limit. With the signal ignored the write returns
    // an error instead, which is what Close has to report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    // The limit holds for the whole process, and an unprivileged one cannot raise its hard limit
    // again, so this function must only run in a child process.
    setrlimit(RLIMIT_FSIZE, &limit);
    BatchOutput out;
    if (!out.Create(path)) std::_Exit(4);
    // 4000 lines of 40 characters are at least 160000 bytes against a limit of 4096. The results
    // of the single writes are not looked at, so the failure has to be remembered until Close.
    for (int i = 0; i < 4000; ++i) out.WriteLine("0123456789012345678901234567890123456789");
    // _Exit ends the child at once, without the exit handlers and static destructors it shares
    // with the test program. Code 4 above keeps a failed Create apart from both results of Close.
    std::_Exit(out.Close() ? 0 : 3);
}

TEST_F(BatchTest, CloseReportsAWriteThatFailed) {
    // A file-size limit makes the writes fail part way, as a full disk would.
    EXPECT_EXIT(WriteBeyondAFileSizeLimit(outPath), ::testing::ExitedWithCode(3), "");
}

// Sets MIRN_THREADS for the scope of a test.
class ThreadCount {
public:
    // Must be built before the run it is meant for. The destructor removes the variable and does
    // not put an earlier value back, so two of these should not be nested.
    explicit ThreadCount(const char* n) { setenv("MIRN_THREADS", n, 1); }
    ~ThreadCount() { unsetenv("MIRN_THREADS"); }
};

TEST_F(BatchTest, TheSummaryCountsTheRecordsAndTellsTheFilesThatDidNotOpen) {
    std::string a = dir.Write("a.txt", "key\r\nkey\r\n");
    std::string b = dir.Write("b.txt", "none\r\n");
    std::string fifo = dir.Path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Every way a path can turn out: missing, searched with hits, the output itself, searched
    // without hits, a directory, a FIFO, and a file listed a second time.
    const std::vector<std::string> paths = {dir.Path("none"), a, outPath, b, dir.path(), fifo, a};
    query.key1 = "key";
    // An old output: the new one takes its name only at the end.
    dir.Write(outPath.substr(outPath.rfind('/') + 1), "key\r\n");
    // On the second pass the old output is the one the first pass wrote, so it holds records with
    // the key and would raise the count if it were searched.
    for (const char* threads : {"1", "4"}) {
        ThreadCount count(threads);
        BatchOutput out;
        ASSERT_TRUE(out.Create(outPath));
        // a.txt has two hit lines and is listed twice, which makes 4 records. The unopened paths
        // are expected in list order, also with four threads.
        const BatchSummary summary = SearchFilesToBatchOutput(query, paths, out);
        ASSERT_TRUE(out.Close());
        EXPECT_EQ(summary.records, 4u) << threads;
        // The output itself is skipped, not unopened.
        EXPECT_EQ(summary.unopened, (std::vector<std::string>{paths[0], paths[4], paths[5]}))
            << threads;
    }
}

TEST_F(BatchTest, OneReadForTheMarkTheEncodingAndTheSearchFindsWhatTheTextFileDoes) {
    // The records as a text file opened on its own gives them: marks, texts that are UTF-8 past
    // the first block or only up to it, a CP932 key straddling characters.
    const std::string jp = "日本語のメモ HIT\r\n";
    const std::string big = [&] {
        std::string s;
        while (s.size() < kBlockSize + 100) s += jp;
        return s;
    }();
    const std::vector<std::string> texts = {
        "\xEF\xBB\xBF" "HIT\r\nx\r\nHIT", "\xEF\xBB\xBF", "\xEF\xBB\xBF" "H",
        "\xEF\xBB", "", "HIT", jp + jp, big, big + ToCp932("表 HIT\r\n") + big,
        ToCp932("唐 HIT\r\n") + "\x93\x82HIT\r\n", "\xEF\xBB\xBF" + big,
        big.substr(0, kBlockSize - 1) + "\r\nHIT\r\n", "HIT\x1A", "\xEF\xBB\xBF\x1A"};
    const std::vector<std::string> keys = {"HIT", "", ToCp932("唐"), "日本", "\r"};
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string path = dir.Write("t" + std::to_string(i), texts[i]);
        for (const auto& key : keys) {
            for (int16_t after : {int16_t{0}, int16_t{2}}) {
                query.key1 = key;
                query.linesAfter = after;
                StringWriter want;
                TextFile file(path);
                ASSERT_TRUE(file.is_open());
                const Encoding e = file.encoding().encoding;
                WriteHitRecords(file.text(), test::BatchKeyMatchers(key, "", "").For(e), after,
                                ToCp932(path), want, kBlockSize, e);
                EXPECT_TRUE(Run(path) == kHeader + want.text) << "text " << i << ", key " << key;
            }
        }
    }
}

TEST_F(BatchTest, AnyNumberOfThreadsWritesWhatOneThreadWrites) {
    // Small files, missing ones, the output itself, and files whose records run to megabytes,
    // which are handed on in pieces while later files wait. Where every file's records run
    // that long, the pieces of the files ahead of the one being written fill the room for
    // them, and their workers wait for it (a run that once waited for ever there).
    std::vector<std::string> paths, full;
    // From 6000 lines in the first file to 10700 in the last, each holding "key". With no lines
    // after, every one of them is a record of its own.
    for (int i = 0; i < 48; ++i) {
        std::string text;
        for (int n = 0; n < 6000 + 100 * i; ++n) text += "key " + std::to_string(n) + "\r\n";
        full.push_back(dir.Write("full" + std::to_string(i) + ".txt", text));
    }
    for (int i = 0; i < 60; ++i) {
        std::string text;
        // Files 5, 18, 31, 44 and 57 are the big ones, each with 80000 lines that hold "key", and
        // small files stand between them. A worker done with a small file has to wait for its turn
        // behind a big one.
        if (i % 13 == 5) {
            for (int n = 0; n < 120000; ++n) text += n % 3 ? "key many\r\n" : "other\r\n";
        } else {
            text = Numbered(30 + i, {1 + i % 7, 9, 10 + i % 5, 29});
        }
        paths.push_back(dir.Write("f" + std::to_string(i) + ".txt", text));
        if (i % 17 == 3) paths.push_back(dir.Path("missing" + std::to_string(i)));
        if (i == 20) paths.push_back(outPath);
    }
    // Does one full run and returns its bytes. On the way it checks that progress is told once for
    // each path, in list order and on the thread that made the call, however many workers there
    // are.
    auto run = [&](const char* threads, const std::string& key, int16_t after,
                   const std::vector<std::string>& paths) {
        ThreadCount count(threads);
        query.key1 = key;
        query.linesAfter = after;
        BatchOutput out;
        EXPECT_TRUE(out.Create(outPath));
        WriteBatchHeader(out);
        std::vector<size_t> progress;
        const auto caller = std::this_thread::get_id();
        bool onCaller = true;
        SearchFilesToBatchOutput(query, paths, out, [&](size_t i) {
            progress.push_back(i);
            onCaller &= std::this_thread::get_id() == caller;
        });
        EXPECT_TRUE(out.Close());
        EXPECT_TRUE(onCaller) << threads << " threads";
        EXPECT_EQ(progress.size(), paths.size());
        for (size_t i = 0; i < progress.size(); ++i) EXPECT_EQ(progress[i], i);
        return ReadAll(outPath);
    };
    for (const auto& [key, after] : {std::pair<std::string, int16_t>{"HIT", 3}, {"key", 0},
                                     {"line2", 10}, {"", 0}}) {
        std::string one = run("1", key, after, paths);
        // Guards the comparisons below: if the run with one thread found nothing, equal outputs
        // would prove little.
        EXPECT_GT(one.size(), kHeader.size()) << key;
        for (const char* threads : {"2", "3", "8", "15"}) {
            EXPECT_TRUE(run(threads, key, after, paths) == one)
                << key << ", " << threads << " threads";
        }
    }
    for (int16_t after : {int16_t{0}, int16_t{2}}) {
        const std::string one = run("1", "key", after, full);
        // The wait for room depends on how the threads happen to run, so the highest count is
        // tried three times. Each run is made in a child, whose returned string is empty when the
        // bytes agree.
        for (const char* threads : {"2", "8", "15", "15", "15"}) {
            EXPECT_EQ(RunInChild([&] {
                             return std::string(run(threads, "key", after, full) == one ? ""
                                                                                         : "other");
                         }).why,
                         "")
                << "every file full of hits, " << threads << " threads";
        }
    }
}

// A text whose lines hold "key" (a 1 in `every` chance, in runs where `every` is 0), with
// line ends of every kind and empty lines among them.
std::string Keyed(int lines, int every, unsigned seed, const char* end = nullptr) {
    std::string text;
    unsigned r = seed;
    auto next = [&r] { return r = r * 1103515245u + 12345u, (r >> 16) & 0x7FFF; };
    bool run = false;
    for (int i = 0; i < lines; ++i) {
        if (every == 0 && next() % 5 == 0) run = !run;
        const bool hit = every == 0 ? run : every == 1 || next() % every == 0;
        if (next() % 9 != 0) text += "\x93\x8C\x8B\x9E" + std::to_string(i);  // 東京
        if (hit) text += " key";
        const unsigned e = next() % 4;
        text += end ? end : e == 0 ? "\n" : e == 1 ? "\r" : "\r\n";
    }
    return text;
}

TEST(SplitRecordsTest, APieceAtATimeWritesTheRecordsOfOnePass) {
    // Pieces start inside the lines copied after a hit, and hits among those lines are not
    // records, so the writer of the pieces has to take over from their workers there; with
    // hits on every line it ends the split and goes on alone.
    struct Case {
        std::string text;
        const char* what;
    };
    const std::vector<Case> cases = {
        {Keyed(400, 1, 1), "every line"},
        {Keyed(400, 3, 2), "one line in three"},
        {Keyed(600, 0, 3), "runs of hits"},
        {Keyed(300, 40, 4), "a few"},
        {Keyed(200, 7, 5, "\r\n") + "key at the end, no line end", "an unended last line"},
        {Keyed(200, 2, 6, "\n") + "key\x1A", "a final Ctrl-Z"},
        {"key\r\n\r\n\r\nkey\rkey\n\n", "short"},
        {"", "empty"},
    };
    const Matcher matcher({"key"}, false);
    for (const Case& c : cases) {
        for (int64_t after : {0, 1, 3, 9}) {
            MemorySource whole(c.text);
            StringWriter one;
            const size_t records = WriteHitRecords(whole, matcher, after, "n", one);
            for (uint64_t chunk : {1, 24, 100, 1000}) {
                for (unsigned threads : {1u, 2u, 5u}) {
                    for (size_t block : {size_t{16}, kBlockSize}) {
                        MemorySource src(c.text);
                        StringWriter split;
                        EXPECT_EQ(WriteHitRecordsSplit(src, c.text.size(), matcher, after, "n",
                                                       split, Encoding::Cp932, threads, chunk,
                                                       0, block),
                                  records);
                        EXPECT_TRUE(split.text == one.text)
                            << c.what << ", " << after << " after, pieces of " << chunk
                            << ", " << threads << " threads, blocks of " << block;
                    }
                }
            }
        }
    }
}

TEST(SplitRecordsTest, UnitsAndConvertedLinesSplitAsTheyAreWritten) {
    // UTF-16 pieces start at units; EUC-JP and UTF-16 lines are converted as they are copied.
    std::string utf8;
    for (int i = 0; i < 300; ++i)
        utf8 += (i % 4 == 1 ? "東京 " : "大阪 ") + std::to_string(i) + (i % 3 ? "\r\n" : "\n");
    for (Encoding e : {Encoding::Utf16Le, Encoding::Utf16Be, Encoding::EucJp}) {
        const std::string text = e == Encoding::EucJp
                                     ? EncodeEucJp(utf8).bytes
                                     : EncodeUtf16(utf8, e == Encoding::Utf16Be).bytes;
        const KeyMatchers keys = BatchKeyMatchers("東京", "", "");
        for (int64_t after : {0, 2}) {
            MemorySource whole(text);
            StringWriter one;
            LineReader reader(whole, kBlockSize, true, FormOf(e));
            WriteHitRecords(reader, keys.For(e), after, "n", one, e);
            EXPECT_GT(one.text.size(), 0u);
            for (uint64_t chunk : {3, 77, 1000}) {
                MemorySource src(text);
                StringWriter split;
                WriteHitRecordsSplit(src, text.size(), keys.For(e), after, "n", split, e, 4,
                                     chunk);
                EXPECT_TRUE(split.text == one.text)
                    << static_cast<int>(e) << ", " << after << " after, pieces of " << chunk;
            }
        }
    }
}

TEST_F(BatchTest, AStopEndsTheRunBetweenFilesWithWholeRecordsOfAPrefix) {
    // Some files' records run to megabytes and are handed on in pieces: the stop must still
    // wait for the end of the file being written.
    std::vector<std::string> paths;
    for (int i = 0; i < 40; ++i) {
        std::string text;
        if (i % 7 == 2) {
            for (int n = 0; n < 60000; ++n) text += n % 2 ? "key many\r\n" : "other\r\n";
        } else {
            text = Numbered(20 + i, {1 + i % 5, 9, 17});
        }
        paths.push_back(dir.Write("s" + std::to_string(i) + ".txt", text));
    }
    query.key1 = "key";
    query.linesAfter = 2;
    auto run = [&](const std::vector<std::string>& list, const char* threads, size_t stopAt,
                   size_t* written) {
        ThreadCount count(threads);
        BatchOutput out;
        EXPECT_TRUE(out.Create(outPath));
        WriteBatchHeader(out);
        std::atomic<bool> stop{false};
        *written = SearchFilesToBatchOutput(
            query, list, out, [&](size_t i) { if (i == stopAt) stop = true; }, &stop).files;
        EXPECT_TRUE(out.Close());
        return ReadAll(outPath);
    };
    // With 2 threads files 16 on go eight to a task: 20 and 33 stop inside a task's files.
    for (size_t stopAt : {size_t{0}, size_t{2}, size_t{9}, size_t{20}, size_t{33}, size_t{39}}) {
        const std::vector<std::string> prefix(paths.begin(), paths.begin() + stopAt + 1);
        size_t whole = 0;
        const std::string want = run(prefix, "1", size_t(-1), &whole);
        EXPECT_EQ(whole, prefix.size());
        for (const char* threads : {"1", "2", "8"}) {
            size_t written = 0;
            EXPECT_TRUE(run(paths, threads, stopAt, &written) == want)
                << "stop at " << stopAt << ", " << threads << " threads";
            EXPECT_EQ(written, stopAt + 1) << threads << " threads";
        }
    }
}

// A walk tells a folder's files a few hundred at a time, in the order it tells them one by one,
// and a visitor's false ends it there.
TEST_F(BatchTest, AWalkTellsFilesInGroupsInItsOneOrder) {
    std::filesystem::create_directories(dir.Path("a/sub"));
    for (int i = 0; i < 700; ++i) {
        // Names that differ in case and in length, so that the order is not that of the bytes.
        const std::string name =
            (i % 3 ? "f" : "F") + std::to_string(i % 350) + (i < 350 ? "" : "x") + ".txt";
        dir.Write("a/" + name, "t\r\n");
    }
    dir.Write("a/sub/z.txt", "t\r\n");
    dir.Write("b.txt", "t\r\n");
    const std::vector<std::string> one = WalkedFiles(dir.path());
    ASSERT_EQ(one.size(), 702u);
    for (size_t i = 2; i + 1 < one.size(); ++i) EXPECT_TRUE(NameLess(one[i - 1], one[i])) << i;

    struct Groups : WalkVisitor {
        bool File(const std::string& path) override {
            files.push_back(path);
            return true;
        }
        bool Files(std::vector<std::string>& paths) override {
            sizes.push_back(paths.size());
            files.insert(files.end(), paths.begin(), paths.end());
            return files.size() < stopAfter;
        }
        std::vector<std::string> files;
        std::vector<size_t> sizes;
        size_t stopAfter = size_t(-1);
    } groups;
    WalkFolder(dir.path(), "*", {}, groups);
    EXPECT_EQ(groups.files, one);
    EXPECT_LE(*std::max_element(groups.sizes.begin(), groups.sizes.end()), 256u);
    EXPECT_GT(groups.sizes.size(), 3u);

    Groups stopped;
    stopped.stopAfter = 300;
    EXPECT_FALSE(WalkFolder(dir.path(), "*", {}, stopped));
    EXPECT_EQ(stopped.files, std::vector<std::string>(one.begin(), one.begin() + 513));
}

// A run fed by a walk that goes on while it searches: the same bytes as the run over the list,
// with a queue of any room, files searched before the walk has found the rest, and a stop or a
// close while the run waits for the walk's next file.
TEST_F(BatchTest, ARunFedAsTheFilesAreFoundWritesWhatTheListWrites) {
    std::vector<std::string> paths;
    size_t missing = 0;
    for (int i = 0; i < 300; ++i) {
        std::string text;
        if (i % 61 == 7) {
            for (int n = 0; n < 50000; ++n) text += n % 3 ? "key many\r\n" : "other\r\n";
        } else {
            text = Numbered(10 + i % 40, {1 + i % 9, 9});
        }
        paths.push_back(dir.Write("q" + std::to_string(i) + ".txt", text));
        if (i % 97 == 5) {
            paths.push_back(dir.Path("missing" + std::to_string(i)));
            ++missing;
        }
        if (i == 150) paths.push_back(outPath);
    }
    query.key1 = "HIT";
    query.linesAfter = 2;
    auto listed = [&](const std::vector<std::string>& list) {
        ThreadCount count("1");
        BatchOutput out;
        EXPECT_TRUE(out.Create(outPath));
        WriteBatchHeader(out);
        const BatchSummary summary = SearchFilesToBatchOutput(query, list, out);
        EXPECT_TRUE(out.Close());
        EXPECT_FALSE(summary.stopped);
        return ReadAll(outPath);
    };
    const std::string want = listed(paths);
    // From 15 threads on the first 120 tasks are one file each; the rest go several to a task.
    // The names come one by one or several at a time (as a walk tells a folder's), more at
    // once than the room holds too.
    for (const char* threads : {"1", "2", "8", "15"}) {
        for (size_t room : {size_t{1}, size_t{3}, size_t{4096}}) {
            for (size_t atOnce : {size_t{1}, size_t{5}, size_t{64}}) {
                EXPECT_EQ(RunInChild([&] {
                              ThreadCount count(threads);
                              BatchOutput out;
                              if (!out.Create(outPath)) return std::string("no output");
                              WriteBatchHeader(out);
                              FileQueue queue(room);
                              // The rest is found only once the first file has been begun.
                              std::atomic<bool> begun{false};
                              queue.Start([&](FileQueue& q) {
                                  q.Push(paths[0]);
                                  while (!begun) std::this_thread::yield();
                                  std::vector<std::string> some;
                                  for (size_t i = 1; i < paths.size(); ++i) {
                                      if (atOnce == 1 && !q.Push(paths[i])) return;
                                      if (atOnce == 1) continue;
                                      some.push_back(paths[i]);
                                      if (some.size() < atOnce && i + 1 < paths.size()) continue;
                                      if (!q.Push(some) || !some.empty()) return;
                                  }
                              });
                              std::vector<std::string> told;
                              const BatchSummary summary = SearchFilesToBatchOutput(
                                  query, queue, out, [&](size_t i, const std::string& path) {
                                      if (i == 0) begun = true;
                                      told.push_back(path);
                                  });
                              if (!out.Close()) return std::string("not closed");
                              if (told != paths) return std::string("progress out of order");
                              if (summary.files != paths.size() || summary.stopped)
                                  return std::string("summary");
                              if (summary.unopened.size() != missing)
                                  return std::string("unopened");
                              return std::string(ReadAll(outPath) == want ? "" : "other bytes");
                          }).why,
                          "")
                    << threads << " threads, room " << room << ", " << atOnce << " at once";
            }
        }
    }

    // The walk has found three files and goes on no further: a stop with a close of the queue
    // ends the run at once after the third, with whole records of the three.
    const std::string three = listed({paths.begin(), paths.begin() + 3});
    for (const char* threads : {"1", "8"}) {
        EXPECT_EQ(RunInChild([&] {
                         ThreadCount count(threads);
                         BatchOutput out;
                         if (!out.Create(outPath)) return std::string("no output");
                         WriteBatchHeader(out);
                         std::atomic<bool> stop{false};
                         std::promise<void> closed;
                         std::thread closer;
                         BatchSummary summary;
                         {
                             FileQueue queue;
                             queue.Start([&](FileQueue& q) {
                                 for (size_t i = 0; i < 3; ++i) q.Push(paths[i]);
                                 closed.get_future().wait();
                                 q.Push(paths[3]);
                             });
                             summary = SearchFilesToBatchOutput(
                                 query, queue, out,
                                 [&](size_t i, const std::string&) {
                                     if (i != 2) return;
                                     closer = std::thread([&] {
                                         std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                         stop = true;
                                         queue.Close();
                                     });
                                 },
                                 &stop);
                             closer.join();
                             closed.set_value();
                         }
                         if (!out.Close()) return std::string("not closed");
                         if (summary.files != 3 || !summary.stopped) return std::string("summary");
                         return std::string(ReadAll(outPath) == three ? "" : "other bytes");
                     }).why,
                     "")
            << threads << " threads";
    }
}

}  // namespace
}  // namespace mirn::test

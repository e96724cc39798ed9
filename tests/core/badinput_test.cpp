// Bad input through the real code paths: special files, files that change while they are read,
// hostile contents and names, a settings file that is not one, and batch outputs that cannot
// take the records. Each case has its quiet outcome; none may crash, hang or change a byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/engine/batch.h"
#include "core/engine/batch_records_p.h"
#include "core/engine/find_lines_p.h"
#include "core/engine/matcher.h"
#include "core/engine/scan.h"
#include "core/engine/textfile.h"
#include "core/engine/threads.h"
#include "core/state/search.h"
#include "core/state/settings.h"
#include "core/text/cp932.h"
#include "core/text/encoding.h"
#include "core/text/lines.h"
#include "tests/RunInChild.h"
#include "tests/RunMirnFind.h"
#include "tests/core/FakeWindows.h"
#include "tests/core/TestFiles.h"

namespace mirn {
namespace {

namespace fs = std::filesystem;
using test::FindOptions;
using test::FindRun;
using test::RunInChild;
using test::RunMirnFind;
using Hits = std::vector<std::pair<int64_t, std::string>>;  // line number, CP932 bytes

// Binary mode keeps CR, LF, Ctrl-Z and NUL as given, and the length comes from the view, so a NUL
// inside does not end the content. An existing file is cut to nothing and rewritten in place,
// which means that a hard link to it shows the new bytes too.
void WriteFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives an empty string, the same as an empty file. Callers therefore
// compare with an expected content that is not empty, such as the frame.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A path that is not UTF-8 is written as its bytes (the folders of these paths are ASCII).
std::string Header(const std::string& path, int64_t line) {
    return ToCp932("ﾌｧｲﾙ名:") + (IsValidUtf8(path) ? ToCp932(path) : path) +
           ToCp932(std::string(10, ' ') + "行数: " + std::to_string(line) + " ") + "\r\n";
}

// The title line and the empty line that stand before the records. A batch in which no file gave a
// hit leaves exactly these bytes, so tests compare with kFrame alone for "nothing found".
const std::string kFrame = ToCp932("MIRN一括検索\r\n\r\n");

// Records with LinesAfter 0: header, hit line, two empty lines.
std::string Records(const std::string& path, const Hits& hits) {
    // The hit {1, "a key"} gives the header, "a key" with its line end, and two more line ends. An
    // empty list gives an empty string, so kFrame + Records(...) also holds for a file without
    // hits. Hits must be in file order, as the batch writes them.
    std::string out;
    for (const auto& [line, bytes] : hits) out += Header(path, line) + bytes + "\r\n\r\n\r\n";
    return out;
}

class BadInput : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the six X characters, so it needs this writable
        // string and not a temporary. dir_ is set after the check and takes the finished name.
        std::string tmpl = (fs::temp_directory_path() / "mirn-bad-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        // The overload with an error code does not throw, so a folder that cannot be removed
        // completely does not end the test program here. Links in the folder are removed
        // themselves; their targets are not followed.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    // The one-file search in list mode; the hits as bytes.
    struct SearchOutcome {
        // What a test can tell about a search afterwards: whether the hit list was shown, how far
        // the cascade count moved, whether the hourglass was left on (0 means it was taken back),
        // and the hits encoded back to CP932.
        bool shown = false;
        int cascade = 0;
        int hourglass = 0;
        Hits hits;
    };
    static SearchOutcome Search(const std::string& path, const std::string& key) {
        Record rec;
        rec.TargetFile = path;
        rec.KEY1 = key;
        rec.DisplayMode = "LIST";
        rec.HitText[0] = "earlier hit";
        rec.HitLine[0] = 7;
        test::FakeWindows ws;
        SearchTargetFile(rec, ws);
        SearchOutcome out;
        out.shown = ws.hitListShown > 0;
        out.cascade = rec.CascadeCount;
        out.hourglass = ws.hourglass;
        // Line numbers count from 1, so a 0 marks the first unused slot. The bound comes first in
        // the condition, which keeps a completely filled record from being read past its last
        // slot.
        for (int i = 0; i < kHitSlots && rec.HitLine[i] != 0; ++i)
            out.hits.emplace_back(rec.HitLine[i], EncodeCp932(rec.HitText[i]).bytes);
        return out;
    }
    // The batch step over `paths` with LinesAfter 0; the output file's bytes.
    std::string Batch(const std::vector<std::string>& paths, const std::string& key,
                      int16_t linesAfter = 0) {
        // The output goes to MIRN.TMP in the test's folder, so a later call replaces the result of
        // an earlier one. The bytes are read back after Close has reported success, not before.
        // With linesAfter 0 the result has the form that Records builds.
        Query query;
        query.key1 = key;
        query.linesAfter = linesAfter;
        BatchOutput out;
        const std::string outPath = Path("MIRN.TMP");
        EXPECT_TRUE(out.Create(outPath)) << out.error();
        WriteBatchHeader(out);
        // The step is called once per path with the same output, so the records must append across
        // calls. Tests that need several files in a single step call SearchFilesToBatchOutput
        // themselves.
        for (const auto& p : paths) SearchFilesToBatchOutput(query, {p}, out);
        EXPECT_TRUE(out.Close()) << out.error();
        return ReadFile(outPath);
    }

    fs::path dir_;
};

// ---------------------------------------------------------------------------------------------
// Targets and marked files that are not regular files, or stop being there.

int MakeSocket(const std::string& path) {
    // Binding creates the socket file, which stays in the folder after the descriptor is gone. The
    // address is zeroed first and strncpy fills at most all but its last byte, so the path ends in
    // a NUL. The caller gets the listening descriptor, or -1 when the name could not be bound.
    int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
    ::listen(s, 1);
    return s;
}

TEST_F(BadInput, SpecialFilesReadAsFilesThatCannotBeOpened) {
    const std::string good = Path("good.txt");
    WriteFile(good, "a key\r\n");
    // The cases fail in different ways if they are opened like a regular file. A FIFO without a
    // writer makes a blocking open for reading wait; one held open by a writer opens at once, but
    // a read waits for bytes that do not come; /dev/zero gives bytes without end. A directory can
    // be opened, but reading it fails.
    const struct {
        const char* name;
        std::function<void(const std::string&)> make;
    } cases[] = {
        {"directory", [](const std::string& p) { fs::create_directory(p); }},
        {"FIFO without a writer", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); }},
        {"FIFO held open by a writer that never writes",
         [](const std::string& p) {
             ::mkfifo(p.c_str(), 0600);
             ::open(p.c_str(), O_RDWR);  // kept open for the rest of the process
         }},
        {"socket", [](const std::string& p) { MakeSocket(p); }},
        {"dangling link", [](const std::string& p) { fs::create_symlink(p + ".gone", p); }},
        {"link to a FIFO",
         [](const std::string& p) {
             ::mkfifo((p + ".fifo").c_str(), 0600);
             fs::create_symlink(p + ".fifo", p);
         }},
        {"link loop",
         [](const std::string& p) {
             // The two links name each other, so following either one ends in an error and not at
             // a file.
             fs::create_symlink(p + ".b", p);
             fs::create_symlink(p, p + ".b");
         }},
        {"character device", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }},
        {"empty name", [](const std::string&) {}},
    };
    // Counts the named cases and gives each its own path, s0 for the directory up to s7 for the
    // device. The case without a name passes an empty path and makes no file.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool unnamed = std::string(c.name) == "empty name";
        const std::string path = unnamed ? "" : Path("s" + std::to_string(n++));
        // The body returns an empty string when it passes and otherwise the reason, which comes
        // back as why. It also makes the file, which stays on disk for the mirn-find runs further
        // down.
        const std::string why = RunInChild([&] {
            c.make(path);
            SearchOutcome s = Search(path, "key");
            if (s.shown || s.cascade != 0) return std::string("the search showed a result");
            if (s.hits != Hits{{7, "earlier hit"}}) return std::string("earlier hits were lost");
            if (s.hourglass != 0) return std::string("the hourglass stayed on");
            bool opened = true;
            // The flag starts as true, so the check passes only if ReadTextLines sets it to false.
            // An empty text alone would not tell an unreadable file from an empty one.
            if (!ReadTextLines(path, 0, &opened).empty() || opened)
                return std::string("ReadTextLines read it");
            // Three lines after the hit were asked for, and three bare line ends come back. A
            // readable file that ends early gets no such filling: in the file name test below, one
            // line after is asked for and the text still stops at "the key".
            if (ReadLinesAround(path, 1, 0, 3) != "\r\n\r\n\r\n")
                return std::string("ReadLinesAround read it");
            // The good file comes second in the same step, so its record shows that the file
            // before it was skipped and did not end the batch.
            const std::string out = Batch({path, good}, "key");
            if (out != kFrame + Records(good, {{1, "a key"}}))
                return "the batch output is " + out;
            return std::string();
        }).why;
        EXPECT_EQ(why, "");

        // mirn-find names the file with the reason, and its batch skips it.
        FindRun r = RunMirnFind({"search", "-k", "key", "--", path});
        EXPECT_EQ(r.code, 2);
        // rfind with position 0 looks at the start alone, so this asks whether the message begins
        // with the program name and the path. The reason after it differs from case to case and is
        // left open.
        EXPECT_EQ(r.err.rfind("mirn-find: " + path + ": ", 0), 0u) << r.err;
        r = RunMirnFind({"batch", "-k", "key", "-A", "0", "-o", Path("find.TMP"), "--", path,
                         good});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(ReadFile(Path("find.TMP")), kFrame + Records(good, {{1, "a key"}}));
    }
}

TEST_F(BadInput, MarkedFileThatVanishesAfterListingIsSkipped) {
    std::vector<std::string> paths;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        paths.push_back(Path(name));
        WriteFile(paths.back(), std::string(name) + " key\r\n");
    }
    // The file goes after the list was made and before the step starts, so the step meets a name
    // that no longer exists. The records of the first and third file must still follow each other
    // without a gap.
    fs::remove(paths[1]);
    Query query;
    query.key1 = "key";
    BatchOutput out;
    ASSERT_TRUE(out.Create(Path("MIRN.TMP")));
    WriteBatchHeader(out);
    // The list was made before; the second file goes while the first is being searched.
    SearchFilesToBatchOutput(query, paths, out);
    ASSERT_TRUE(out.Close());
    EXPECT_EQ(ReadFile(Path("MIRN.TMP")), kFrame + Records(paths[0], {{1, "a.txt key"}}) +
                                              Records(paths[2], {{1, "c.txt key"}}));
}

// A source whose bytes change after a number of reads, as a file that another program
// truncates or appends to while it is searched.
class ChangingSource : public ByteSource {
public:
    ChangingSource(std::string before, std::string after, int readsBefore)
        : now_(std::move(before)), after_(std::move(after)), left_(readsBefore) {}
    size_t ReadAt(uint64_t offset, char* dst, size_t n) override {
        // With readsBefore 2, the first and second read see the old text while left_ goes from 2
        // to 0; the third finds 0 and switches. After that left_ is negative, so the text changes
        // once. The read that switches already gets the new bytes.
        if (left_-- == 0) now_ = after_;
        MemorySource src(now_);
        return src.ReadAt(offset, dst, n);
    }

private:
    std::string now_, after_;
    int left_;
};

// KeyLines(1, 2) gives "key 1" and "key 2", each with CR LF. The width pads with x and does not
// count the line end, so width 40 gives 42 bytes a line and 200000 such lines come to 8,400,000
// bytes.
std::string KeyLines(int from, int count, size_t width = 0) {
    std::string s;
    for (int i = from; i < from + count; ++i) {
        std::string line = "key " + std::to_string(i);
        if (line.size() < width) line += std::string(width - line.size(), 'x');
        s += line + "\r\n";
    }
    return s;
}

TEST_F(BadInput, FileThatShrinksOrGrowsWhileItIsRead) {
    const std::string text = KeyLines(1, 40);
    const std::string longLine = "key " + std::string(300, 'y') + "\r\nkey end\r\n";
    const struct {
        const char* name;
        std::string before, after;
        int readsBefore;
        bool prefix;  // one version starts the other, so every hit is a line or its start
    } cases[] = {
        {"shrinks to nothing after the first block", text, "", 1, true},
        {"shrinks to half", text, text.substr(0, text.size() / 2), 2, true},
        {"shrinks inside a line longer than a block", longLine, longLine.substr(0, 40), 3, true},
        {"grows by lines", text, text + KeyLines(41, 200), 3, true},
        {"grows without a line end", text, text + "key tail", 2, true},
        // Lines can mix both versions; the search still ends and counts forward.
        {"is rewritten in place with other lines", text, KeyLines(100, 60), 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Matcher matcher({"key"}, false);
        // A block of 16 bytes holds about two of the short lines, while the long line of 304 bytes
        // runs over 19 of them. With both sizes the change falls at different places in the text.
        for (size_t block : {size_t(16), size_t(64)}) {
            ChangingSource src(c.before, c.after, c.readsBefore);
            const auto hits = FindLines(src, matcher, 100000, block);
            // Whatever it saw: lines in order, each a line (or the start of one) of a version.
            int64_t last = 0;
            // Numbers must rise strictly, so a line reported twice fails. The text is compared
            // only where one version starts the other; a file rewritten with other lines can give
            // a line that stands in neither version.
            for (const auto& h : hits) {
                EXPECT_GT(h.number, last);
                last = h.number;
                if (c.prefix) {
                    EXPECT_TRUE(c.before.find(h.bytes) != std::string::npos ||
                                c.after.find(h.bytes) != std::string::npos)
                        << h.bytes;
                }
            }
            // The longest version has 240 lines, the 40 old ones and the 200 added. A search that
            // started over or kept reading the same bytes would go past 300.
            EXPECT_LE(hits.size(), 300u);

            // The first source has already changed, so the record writer gets a new one that goes
            // through the same switch. The bytes may mix both versions, which is why only the size
            // is checked: for the file that shrinks to nothing, at most 40 * 311 = 12440 bytes.
            ChangingSource again(c.before, c.after, c.readsBefore);
            StringWriter out;
            WriteHitRecords(again, matcher, 2, "f", out, block);
            EXPECT_LE(out.text.size(), 40 * (c.before.size() + c.after.size()));
        }
    }
}

TEST_F(BadInput, RealFileTruncatedAndAppendedWhileTheBatchReadsIt) {
    const std::string path = Path("moving.txt");
    WriteFile(path, KeyLines(1, 200000, 40));  // about 8 MiB, several blocks
    const std::string why = RunInChild([&] {
        std::atomic<bool> stop{false};
        // Even rounds cut the file to 1 MiB, odd rounds add 20000 lines of 42 bytes, so after the
        // first cut it moves between 1,048,576 and 1,888,576 bytes. The cut leaves four bytes of a
        // line, "key ", and the appended text continues that line.
        std::thread mover([&] {
            for (int round = 0; !stop; ++round) {
                if (round % 2 == 0) {
                    ::truncate(path.c_str(), 1 << 20);
                } else {
                    std::ofstream(path, std::ios::binary | std::ios::app)
                        << KeyLines(1, 20000, 40);
                }
            }
        });
        std::string out;
        // Five batches and then a search run while the file moves, to meet it in different states.
        // The hits depend on timing, so the checks ask only for the frame, a shown result and a
        // hit count within the limit.
        for (int i = 0; i < 5; ++i) out = Batch({path}, "key");
        SearchOutcome s = Search(path, "key");
        // The thread is stopped and joined before the checks, because they can return early and
        // destroying a thread that is still joinable ends the process. It also uses path and stop
        // by reference, which have to outlive it.
        stop = true;
        mover.join();
        if (out.compare(0, kFrame.size(), kFrame) != 0) return std::string("no frame");
        if (!s.shown || s.hits.size() > size_t(kMaxHits)) return std::string("search result");
        return std::string();
    }).why;
    EXPECT_EQ(why, "");
}

// ---------------------------------------------------------------------------------------------
// Contents: every row through the file search, the batch step, the line reading of the
// windows, and the in-memory search with a block small enough to split the lines.

TEST_F(BadInput, HostileContents) {
    // Strings with a NUL are built with their length, 15 bytes in the first row; from the literal
    // alone they would end at the NUL. The keys are CP932 bytes, and lines counts what the windows
    // show, including a last line without a line end.
    const struct {
        const char* name;
        std::string bytes;
        std::string key;
        Hits hits;
        int64_t lines;  // as the windows read the file
    } cases[] = {
        {"NUL bytes are text", std::string("a\0key\0b\r\n\0\r\nkey", 15), "key",
         {{1, std::string("a\0key\0b", 7)}, {3, "key"}}, 3},
        {"invalid CP932 bytes are kept", "\x80\xA0\xFD key \xFF\xFE\r\n\x85\x40key\r\n", "key",
         {{1, "\x80\xA0\xFD key \xFF\xFE"}, {2, "\x85\x40key"}}, 2},
        {"a lead byte at the end of a line does not take the CR",
         "key\x81\r\nkey2\x81\nlast", "key", {{1, "key\x81"}, {2, "key2\x81"}}, 3},
        {"a lead byte at the end of a line is itself a character", "ab\x81\r\n\x81\x81\r\n",
         "\x81", {{1, "ab\x81"}, {2, "\x81\x81"}}, 2},
        {"a lead byte at the end of the file", "x\r\nkey\x81", "key", {{2, "key\x81"}}, 2},
        {"a lead byte before a final Ctrl-Z", "key\x81\x1A", "key", {{1, "key\x81"}}, 1},
        {"a key on a trail byte is not a hit", "\x83" "A\x83" "A\r\nxA\r\n", "A", {{2, "xA"}}, 2},
        {"no line end at all", "one line with the key", "key", {{1, "one line with the key"}},
         1},
        {"an empty file", "", "key", {}, 0},
        {"only line ends", "\r\n\n\r\r\n", "key", {}, 4},
        {"mixed CR LF, LF and lone CR", "a\r\nb\nc\rkey1\r\n\rkey6\n\rkey8", "key",
         {{4, "key1"}, {6, "key6"}, {8, "key8"}}, 8},
        {"CR CR LF is a lone CR and a CR LF", "key\r\r\nkey", "key", {{1, "key"}, {3, "key"}}, 3},
        {"a final Ctrl-Z is not text", "key\r\nkey\x1A", "key", {{1, "key"}, {2, "key"}}, 2},
        {"a Ctrl-Z after the last line end is no line", "key\r\n\x1A", "key", {{1, "key"}}, 1},
        {"a Ctrl-Z inside is text", "k\x1A" "ey key\r\n\x1A\x1A", "\x1A",
         {{1, "k\x1A" "ey key"}, {2, "\x1A"}}, 2},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Path("c" + std::to_string(n++) + ".txt");
        WriteFile(path, c.bytes);
        // Keys of the record are UTF-8; a lone lead byte has to go in as its escape.
        const std::string key = DecodeCp932(c.key);

        SearchOutcome s = Search(path, key);
        EXPECT_TRUE(s.shown);
        EXPECT_EQ(s.hits, c.hits);
        EXPECT_EQ(Batch({path}, key), kFrame + Records(path, c.hits));

        // ReadTextLines ends each line with CR LF whatever the file used, so counting these pairs
        // counts lines. In the mixed row the lines are a, b, c, key1, an empty one, key6, an empty
        // one and key8, which makes 8 although the file itself holds two CR LF pairs.
        std::string lines = ReadTextLines(path);
        int64_t count = 0;
        for (size_t at = 0; (at = lines.find("\r\n", at)) != std::string::npos; at += 2) ++count;
        EXPECT_EQ(count, c.lines);
        // A row without hits has no line number to ask for. For the others the first hit goes
        // through the window's line reading and through decoding and encoding, and both must
        // return the bytes of the file, odd ones included.
        if (!c.hits.empty()) {
            const auto& [line, bytes] = c.hits.front();
            EXPECT_EQ(EncodeCp932(ReadLinesAround(path, line, 0, 0)).bytes, bytes);
            EXPECT_EQ(EncodeCp932(DecodeCp932(bytes)).bytes, bytes) << "decoding lost a byte";
        }

        // Small blocks put the borders between a lead byte and its trail byte, between CR and LF,
        // and inside the key. With block 1 this happens at each such pair. The matcher here takes
        // the key as CP932 bytes, without the way through UTF-8.
        for (size_t block : {size_t(1), size_t(2), size_t(3), size_t(7)}) {
            MemorySource src(c.bytes);
            Hits got;
            for (auto& h : FindLines(src, Matcher({c.key}, false), 1000, block))
                got.emplace_back(h.number, h.bytes);
            EXPECT_EQ(got, c.hits) << "block " << block;
        }
    }
}

TEST_F(BadInput, QuarterGibibyteLineWithTheKeyAtItsEnd) {
    const std::string path = Path("long.txt");
    // 256 chunks of 1 MiB make 268,435,456 lead bytes. The inner block ends the stream's life, so
    // all of it is written out before the search opens the file.
    const size_t size = size_t(256) << 20;
    {
        std::ofstream out(path, std::ios::binary);
        out << "first\r\n";
        const std::string chunk(1 << 20, '\x82');  // lead bytes: the key must not start on a trail
        for (size_t done = 0; done < size; done += chunk.size()) out << chunk;
        out << "key\r\nlast key\r\n";
    }
    // 0x82 0x82 ... is one run of characters; an even count ends on a character boundary.
    SearchOutcome s = Search(path, "key");
    ASSERT_EQ(s.hits.size(), 2u);
    EXPECT_EQ(s.hits[0].first, 2);
    // The hit text holds the key and 1 KiB before it, after the lead mark; the batch output the
    // whole line.
    EXPECT_EQ(s.hits[0].second,
              ToCp932(std::string(kLeadMark)) + std::string(kKeyLead, '\x82') + "key");
    EXPECT_EQ(s.hits[1], (std::pair<int64_t, std::string>{3, "last key"}));
    s = SearchOutcome{};  // frees the quarter gibibyte

    const std::string out = Batch({path}, "key");
    EXPECT_EQ(out.size(), kFrame.size() + Header(path, 2).size() + size + 3 + 6 +
                              Records(path, {{3, "last key"}}).size());
    EXPECT_EQ(out.substr(out.size() - Records(path, {{3, "last key"}}).size()),
              Records(path, {{3, "last key"}}));
    fs::remove(path);
    fs::remove(Path("MIRN.TMP"));
}

TEST_F(BadInput, FourGibibyteSparseLineInBoundedMemory) {
    const std::string path = Path("sparse.txt");
    // 4 << 30 is 4,294,967,296, one more than the largest unsigned 32-bit number. An offset or
    // length kept in 32 bits would come out as 0 at the place where the key stands.
    const off_t size = off_t{4} << 30;
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        const std::string tail = "key\r\nlast key\r\n";
        const bool written = ::pwrite(fd, tail.data(), tail.size(), size) == ssize_t(tail.size());
        struct stat st {};
        ::fstat(fd, &st);
        ::close(fd);
        if (!written) GTEST_SKIP() << "no room for the file";
        // st_blocks counts units of 512 bytes. A file system that really stored the hole would
        // show about 4 GiB here; above 64 MiB the test is skipped.
        if (st.st_blocks * 512 > (off_t{64} << 20)) GTEST_SKIP() << "no sparse files here";
    }
    // ru_maxrss is the highest memory use so far and not the present one, and on Linux it is in
    // KiB. With 8 worker threads the bound below adds 262,144 + 8 * 16,384 = 393,216 KiB to it,
    // far below the 4 GiB of the line.
    struct rusage self {};
    ::getrusage(RUSAGE_SELF, &self);
    // In KiB: 256 MiB beyond this process, and 16 MiB for each worker thread (the pieces the
    // encoding look and the split search read at once); nothing grows with the line.
    const long bound = self.ru_maxrss + (256 << 10) + long{WorkerThreads()} * (16 << 10);
    // Each row reads the whole 4 GiB: about a minute under the sanitizers.
    constexpr int kPeakSeconds = 600;
    // The expected text of the first hit: the mark for a cut start, kKeyLead NUL bytes and the
    // key. The second hit is short and comes without a mark.
    const std::string head = std::string(kLeadMark) + std::string(kKeyLead, '\0') + "key";
    // The lines a click opens hold no key of their own: their first 64 KiB.
    const std::string opened = std::string(kHitLineBytes, '\0') + std::string(kCutMark);
    // The inner function runs after the outer call has returned, so it copies mode, a parameter of
    // that call. The other names belong to the test itself and can be held by reference.
    auto search = [&](const char* mode) {
        return [&, mode]() -> std::string {
            Record rec;
            rec.TargetFile = path;
            rec.KEY1 = "key";
            rec.DisplayMode = mode;
            test::FakeWindows ws;
            SearchTargetFile(rec, ws);
            // List mode raises hitListShown and text mode adds a window to hitTextWindows. The sum
            // must be 1 in both, so one body serves the two modes and also notices a result shown
            // twice.
            if (ws.hitListShown + int(ws.hitTextWindows.size()) != 1) return "no result shown";
            if (rec.HitLine[0] != 1 || rec.HitLine[1] != 2) return "line numbers";
            if (rec.HitText[0] != head || rec.HitText[1] != "last key") return "hit text";
            return "";
        };
    };
    const struct {
        const char* name;
        std::function<std::string()> body;
    } cases[] = {
        {"the search in list mode", search("LIST")},
        {"the search in text mode", search("TEXT")},
        {"the hit list opens the line",
         [&]() -> std::string {
             return ReadLinesAround(path, 1, 0, 1) == opened + "\r\nlast key" ? "" : "the text";
         }},
        {"the editor refuses to read it",
         [&]() -> std::string {
             // The file was opened, and refused is set while the text stays empty. A caller can
             // thus tell a file that is too much for the editor from one that cannot be opened.
             const EditFile file = ReadEditFile(path);
             return file.opened && file.refused && file.text.text.empty() ? "" : "read";
         }},
    };
    // Each case runs in a child of its own, so its peak memory is measured apart from the others
    // and a reader that held the whole line would show in its own row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::ChildRun p = RunInChild(c.body, kPeakSeconds);
        EXPECT_EQ(p.why, "");
        EXPECT_LT(p.peakKiB, bound) << "KiB at most; this process held " << self.ru_maxrss;
    }
    // mirn-find search prints the line cut as the window shows it (-a: its NUL bytes make it a
    // binary file).
    const test::ChildRun p = RunInChild([&]() -> std::string {
        FindRun r = RunMirnFind({"search", "-a", "-k", "key", path}, FindOptions().Within(120));
        if (r.code != 0) return "exit " + std::to_string(r.code) + ": " + r.err;
        return r.out == "1\t" + head + "\n2\tlast key\n" ? "" : "printed otherwise";
    }, kPeakSeconds);
    EXPECT_EQ(p.why, "");
    EXPECT_LT(p.peakKiB, bound);
    fs::remove(path);
}

TEST_F(BadInput, TenMillionEmptyLines) {
    const std::string path = Path("empty-lines.txt");
    {
        std::ofstream out(path, std::ios::binary);
        const std::string million(1000000, '\n');
        for (int i = 0; i < 10; ++i) out << million;
        out << "key\r\n";
    }
    SearchOutcome s = Search(path, "key");
    EXPECT_EQ(s.hits, (Hits{{10000001, "key"}}));
    EXPECT_EQ(Batch({path}, "key"), kFrame + Records(path, {{10000001, "key"}}));
    // One line before and one after are asked for. The line before is empty and gives just its
    // line end; there is no line after the last, so the text stops at "key".
    EXPECT_EQ(ReadLinesAround(path, 10000001, 1, 1), "\r\nkey");
    std::string tenThousand;
    // The limit of 10000 lines stops the reading early. Each LF of the file comes back as CR LF,
    // which makes 20000 bytes.
    for (int i = 0; i < 10000; ++i) tenThousand += "\r\n";
    EXPECT_EQ(ReadTextLines(path, 10000), tenThousand);
    // The empty key of the one-file search takes no empty line.
    EXPECT_EQ(Search(path, "").hits, (Hits{{10000001, "key"}}));
    fs::remove(path);
}

// ---------------------------------------------------------------------------------------------
// File names.

TEST_F(BadInput, FileNamesThatAShellOrAnEncodingWouldTrip) {
    // Quotes, blanks, a line feed or $(...) would split or change the name if it went through a
    // shell on its way. Two names would then create a file "pwned", which the end of the test
    // looks for. One name is not UTF-8 and must reach the header as its own bytes.
    const char* names[] = {
        "not utf-8 \xFF\xFE\x81.txt", "with  spaces .txt", "quo\"te's.txt", "semi;colon.txt",
        "-n.txt", "--help", "$(touch pwned).txt", "`touch pwned`.txt", "new\nline.txt",
        "日本語の名前.txt", " leading blank",
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const std::string path = Path(name);
        WriteFile(path, "x\r\nthe key\r\n");
        SearchOutcome s = Search(path, "key");
        EXPECT_EQ(s.hits, (Hits{{2, "the key"}}));
        const std::string out = Batch({path}, "key");
        EXPECT_EQ(out, kFrame + Header(path, 2) + "the key\r\n\r\n\r\n");
        EXPECT_EQ(ReadLinesAround(path, 2, 1, 1), "x\r\nthe key");

        FindRun r = RunMirnFind({"search", "-k", "key", "--", path});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, "2\tthe key\n");
        r = RunMirnFind({"batch", "-k", "key", "-A", "0", "-o", Path("find.TMP"), "--", path});
        EXPECT_EQ(r.code, 0) << r.err;
        // The program's output file must equal, byte for byte, what the engine gave inside this
        // process, so both ways through the batch write the same header for the same name.
        EXPECT_EQ(ReadFile(Path("find.TMP")), out);
    }
    // A bare name with a leading dash is refused as options (-n is none), with the reason;
    // "--" or "./" takes it as a name.
    WriteFile(Path("-n.txt"), "the key\r\n");
    // The names have to be bare here, without a folder in front, so the test moves into the
    // folder. The working folder belongs to the whole process; it is set back before the last
    // check, which looks for "pwned" in the original one.
    const fs::path cwd = fs::current_path();
    fs::current_path(dir_);
    FindRun r = RunMirnFind({"search", "-k", "key", "-n.txt"});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("unknown option -n\n"), std::string::npos) << r.err;
    EXPECT_EQ(RunMirnFind({"search", "-k", "key", "./-n.txt"}).out, "1\tthe key\n");
    EXPECT_EQ(RunMirnFind({"search", "-k", "key", "--", "-n.txt"}).out, "1\tthe key\n");
    fs::current_path(cwd);
    EXPECT_FALSE(fs::exists(Path("pwned")));
    EXPECT_FALSE(fs::exists("pwned"));
}

// Makes dir/aaa.../aaa.../file with a total path length above PATH_MAX, through *at calls.
std::string MakeLongPath(const std::string& dir, size_t atLeast) {
    // The whole path cannot be handed to one call, so the loop works from an open directory and
    // names a single part of 200 characters each time. A turn adds 201 bytes: from 20 bytes it
    // takes 21 turns to reach 4241, and the file name makes 4247. The parent is closed after its
    // child is open.
    std::string path = dir;
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    const std::string part(200, 'd');
    while (path.size() < atLeast) {
        ::mkdirat(fd, part.c_str(), 0700);
        int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
        path += "/" + part;
    }
    int file = ::openat(fd, "f.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The array ends in a NUL that is not part of the text, so one byte less than its size is
    // written, 5 bytes in all.
    const char text[] = "key\r\n";
    EXPECT_EQ(::write(file, text, sizeof text - 1), ssize_t(sizeof text - 1));
    ::close(file);
    ::close(fd);
    return path + "/f.txt";
}

TEST_F(BadInput, PathLongerThanTheSystemTakesIsAFileThatCannotBeOpened) {
    const std::string path = MakeLongPath(dir_.string(), 4200);
    ASSERT_GT(path.size(), 4096u);
    // A path the system refuses has the same outcome as the special files above: nothing shown,
    // the earlier hit kept, and a batch that holds the frame alone.
    SearchOutcome s = Search(path, "key");
    EXPECT_FALSE(s.shown);
    EXPECT_EQ(s.hits, (Hits{{7, "earlier hit"}}));
    EXPECT_EQ(Batch({path}, "key"), kFrame);
    bool opened = true;
    EXPECT_EQ(ReadTextLines(path, 0, &opened), "");
    EXPECT_FALSE(opened);
    FindRun r = RunMirnFind({"search", "-k", "key", path});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "mirn-find: " + path + ": " + std::strerror(ENAMETOOLONG) + "\n");
    // Here both names are too long. The message names the output and its reason, and the input is
    // not mentioned.
    r = RunMirnFind({"batch", "-k", "key", "-o", path + ".out", path});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "mirn-find: " + path + ".out: " + std::strerror(ENAMETOOLONG) + "\n");
    // remove_all cannot name it either; take it down from the top.
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

// ---------------------------------------------------------------------------------------------
// The batch output.

TEST_F(BadInput, OutputThatIsAlsoAnInputIsSkippedInTheStepAndRefusedByName) {
    const std::string outPath = Path("MIRN.TMP");
    const std::string other = Path("other.txt");
    WriteFile(other, "key\r\n");
    fs::create_symlink(outPath, Path("link.TMP"));
    // A new output takes the name: a hard link to the old one is made again for each case.
    auto oldOutput = [&] {
        // The old link is removed first because creating a hard link fails when the name exists.
        // The old content holds the key, so a search that wrongly read it would leave a record
        // that the comparisons below show.
        WriteFile(outPath, "an old output with the key\r\n");
        fs::remove(Path("hard.TMP"));
        fs::create_hard_link(outPath, Path("hard.TMP"));
    };
    const struct {
        const char* name;
        std::string path;
    } cases[] = {
        {"the same name", outPath},
        {"a symbolic link to it", Path("link.TMP")},
        {"a hard link to it", Path("hard.TMP")},
        {"the name with a dot directory", (dir_ / "." / "MIRN.TMP").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        oldOutput();
        // An output that was read as its own input would find the key in its own records and could
        // grow without end, so the child gets 30 seconds. The path is tried alone and then before
        // a good file, and the one record in the result must come from that file.
        const std::string why = RunInChild([&] {
            Query query;
            query.key1 = "key";
            query.linesAfter = 10;
            BatchOutput out;
            if (!out.Create(outPath)) return "cannot create: " + out.error();
            WriteBatchHeader(out);
            SearchFilesToBatchOutput(query, {c.path}, out);
            SearchFilesToBatchOutput(query, {c.path, other}, out);
            if (!out.Close()) return "close: " + out.error();
            const std::string want = kFrame + Header(other, 1) + "key\r\n";
            const std::string got = ReadFile(outPath);
            return got == want ? std::string() : "the output is " + got;
        }, 30).why;
        EXPECT_EQ(why, "");

        // Named for the search, it is refused before anything is written.
        oldOutput();
        // The good file is named first, yet the old output must stay as it was, so the check
        // covers all inputs before the output is touched. The run after it swaps the roles: the
        // output goes by its other name and the input by the plain one.
        FindRun r = RunMirnFind({"batch", "-k", "key", "-o", outPath, other, c.path},
                                FindOptions().Within(30));
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_NE(r.err.find("is the input " + c.path), std::string::npos) << r.err;
        EXPECT_EQ(ReadFile(outPath), "an old output with the key\r\n");
        r = RunMirnFind({"batch", "-k", "key", "-o", c.path, other, outPath},
                        FindOptions().Within(30));
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_EQ(ReadFile(outPath), "an old output with the key\r\n");
        // Standard output that is the input, whatever name the input has here.
        r = RunMirnFind({"batch", "-k", "key", "-o", "-", other, c.path},
                        FindOptions().Within(30).StdoutAppendsTo(outPath));
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_NE(r.err.find("is the input " + c.path), std::string::npos) << r.err;
        EXPECT_EQ(ReadFile(outPath), "an old output with the key\r\n");
    }
    // Standard output to another file is no input.
    const std::string elsewhere = Path("elsewhere.txt");
    // The file is made empty beforehand, so what it holds after the run is exactly what the
    // program appended.
    WriteFile(elsewhere, "");
    FindRun r = RunMirnFind({"batch", "-k", "key", "-o", "-", other},
                            FindOptions().Within(30).StdoutAppendsTo(elsewhere));
    EXPECT_EQ(r.code, 0) << r.err;
    // No -A 0 is given here, and the expected record ends after the line itself, without the two
    // empty lines that Records would add.
    EXPECT_EQ(ReadFile(elsewhere), kFrame + Header(other, 1) + "key\r\n");
}

TEST_F(BadInput, OutputThatCannotBeCreatedSaysWhyAndTakesNoWrites) {
    fs::create_directory(Path("a directory"));
    ::mkfifo(Path("fifo").c_str(), 0600);
    // Opening a FIFO for writing can wait for a reader, so the runs below have a time limit.
    // /dev/full can be opened and fails when it is written to, yet Create has to refuse it
    // already.
    const struct {
        const char* name;
        std::string path;
    } cases[] = {
        {"in a directory that does not exist", Path("missing/MIRN.TMP")},
        {"a directory", Path("a directory")},
        {"a FIFO", Path("fifo")},
        {"an empty name", ""},
        {"a device", "/dev/full"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string why = RunInChild([&] {
            BatchOutput out;
            if (out.Create(c.path)) return std::string("created");
            if (out.error().empty()) return std::string("no reason given");
            // After a failed Create the object can still be used: the header, a write and Close
            // must do no harm, so a caller need not check before each of them. The reason was read
            // before these calls.
            WriteBatchHeader(out);
            out.Write("more");
            out.Close();
            return std::string();
        }, 30).why;
        EXPECT_EQ(why, "");
        if (c.path.empty()) continue;  // mirn-find refuses an empty -o before it tries
        FindRun r = RunMirnFind({"batch", "-k", "key", "-o", c.path, "/dev/null"},
                                FindOptions().Within(30));
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.err.rfind("mirn-find: " + c.path + ": ", 0), 0u) << r.err;
    }
}

// A small file system of its own, mounted for the test; skipped when that is not possible.
class SmallMount {
public:
    // A failure does not throw; it is kept as text, so a test must ask ok() first and skip with
    // why(). The folder is made before anything else because a mount needs an existing place.
    SmallMount(const fs::path& where, const char* options) : where_(where) {
        fs::create_directories(where);
        if (::geteuid() != 0) {
            why_ = "needs root to mount a tmpfs";
        } else if (::mount("tmpfs", where.c_str(), "tmpfs", 0, options) != 0) {
            why_ = std::string("mount failed: ") + std::strerror(errno);
        } else {
            mounted_ = true;
        }
    }
    ~SmallMount() {
        // The detaching form takes the mount out of the tree even if a file on it is still open.
        // The object is local to its test, so this happens before TearDown removes the folder.
        if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
    }
    bool ok() const { return mounted_; }
    const std::string& why() const { return why_; }
    // Changes the options of the mount that is already there. The test for the read-only case uses
    // it to start with a writable file system and then close it to writes.
    void Remount(unsigned long flags, const char* options) {
        ::mount("tmpfs", where_.c_str(), "tmpfs", MS_REMOUNT | flags, options);
    }

private:
    fs::path where_;
    bool mounted_ = false;
    std::string why_;
};

TEST_F(BadInput, FullFileSystemKeepsTheOldOutputAndLeavesNoCutFile) {
    SmallMount mnt(dir_ / "small", "size=64k");
    if (!mnt.ok()) GTEST_SKIP() << mnt.why();
    const std::string input = Path("input.txt");
    // These lines alone are 208,894 bytes, over three times the 65,536 of the file system, and the
    // headers of the records come on top. The space must run out while records are written.
    WriteFile(input, KeyLines(1, 20000));  // far more records than 64 KiB
    const std::string outPath = (dir_ / "small" / "MIRN.TMP").string();
    const std::string old = "the old output\r\n";
    // Looks at the whole folder and not just at the output's name, so a partly written file left
    // under another name fails the check as well.
    auto onlyTheOldOutput = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_ / "small"))
            names.push_back(e.path().filename().string());
        return names == std::vector<std::string>{"MIRN.TMP"} && ReadFile(outPath) == old;
    };
    WriteFile(outPath, old);
    Query query;
    query.key1 = "key";
    BatchOutput out;
    ASSERT_TRUE(out.Create(outPath)) << out.error();
    WriteBatchHeader(out);
    // The step itself reports nothing here; the failed write shows when Close returns false, and
    // error() then holds the system's reason. A caller that ignored Close would take the old
    // output for the new one.
    SearchFilesToBatchOutput(query, {input, input}, out);
    EXPECT_FALSE(out.Close());
    EXPECT_NE(out.error().find(std::strerror(ENOSPC)), std::string::npos) << out.error();
    EXPECT_TRUE(onlyTheOldOutput());

    FindRun r = RunMirnFind({"batch", "-k", "key", "-o", outPath, input});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find(std::strerror(ENOSPC)), std::string::npos) << r.err;
    // Named once, as the other complaints name their file.
    EXPECT_EQ(r.err.find(outPath), r.err.rfind(outPath)) << r.err;
    EXPECT_TRUE(onlyTheOldOutput());
}

TEST_F(BadInput, ReadOnlyFileSystemRefusesTheOutputWithItsReason) {
    SmallMount mnt(dir_ / "ro", "size=64k");
    if (!mnt.ok()) GTEST_SKIP() << mnt.why();
    mnt.Remount(MS_RDONLY, "size=64k");
    const std::string outPath = (dir_ / "ro" / "MIRN.TMP").string();
    BatchOutput out;
    EXPECT_FALSE(out.Create(outPath));
    EXPECT_NE(out.error().find(outPath), std::string::npos) << out.error();
}

// ---------------------------------------------------------------------------------------------
// Sekova.TBL cases the settings tests do not hold.

TEST_F(BadInput, SettingsFileThatIsNoFileOrHoldsOddBytes) {
    // The cases share this one path. Those that should read as missing are recognised by the
    // values a record has without a file, such as no excluded extension or 10 lines after.
    const std::string path = Path("Sekova.TBL");
    const struct {
        const char* name;
        std::function<void()> make;
        std::function<std::string(const Record&)> check;
    } cases[] = {
        {"a socket reads as missing", [&] { MakeSocket(path); },
         [](const Record& r) {
             return r.ExcludedExtensions[0].empty() ? "" : "read the socket";
         }},
        {"a dangling link reads as missing", [&] { fs::create_symlink(path + ".gone", path); },
         [](const Record& r) { return r.ExcludedExtensions[0].empty() ? "" : "read the link"; }},
        {"a link to a FIFO reads as missing",
         [&] {
             ::mkfifo((path + ".fifo").c_str(), 0600);
             fs::create_symlink(path + ".fifo", path);
         },
         [](const Record& r) { return r.LinesAfter == 10 ? "" : "LinesAfter"; }},
        {"NUL bytes stay in a value",
         [&] { WriteFile(path, std::string("Fname$=a\0b\r\n", 12)); },
         [](const Record& r) {
             return r.TargetFile == std::string("a\0b", 3) ? "" : "TargetFile";
         }},
        {"blanks inside the digits of a geometry value",
         [&] { WriteFile(path, ToCp932("高さ1= 4 0 0 0 \r\n位置X=- 1 2 0\r\n")); },
         [](const Record& r) {
             return r.WindowHeight == 4000.0 && r.WindowLeft == -120.0 ? "" : "geometry";
         }},
        {"a value that ends in a lone lead byte",
         [&] { WriteFile(path, "Fname$=a\x81\r\n\x92\xC7\x8F\x5D\x3DYES"); },
         [](const Record& r) {
             // FollowMode stands on the second line. If the lead byte took the CR with it, the two
             // lines would not be split properly, so checking both values shows that the line end
             // survived.
             return EncodeCp932(r.TargetFile).bytes == "a\x81" && r.FollowMode == "YES"
                        ? ""
                        : "TargetFile or FollowMode";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        // Clears what the case before left, because making a socket, a FIFO or a link fails when
        // the name is taken. The error code absorbs names that do not exist, and removing a link
        // leaves its target alone.
        for (const char* suffix : {"", ".gone", ".fifo"}) fs::remove(path + suffix, ec);
        c.make();
        // The file is made outside the child and only the loading runs inside it, so a read that
        // waited on the socket or the FIFO would end after 30 seconds as a failed case.
        const std::string why = RunInChild([&] {
            Record rec;
            LoadSettings(rec, path);
            return c.check(rec);
        }, 30).why;
        EXPECT_EQ(why, "");
    }
}

// ---------------------------------------------------------------------------------------------
// Faults the fuzzers found, each kept as the case that showed it.

// A lone lead byte before a character with two codes: encoding the character back in its
// other code made the lone byte pair with it, so the text changed when read again.
TEST(FuzzFindings, LoneLeadByteBeforeACharacterWithTwoCodesKeepsItsBytes) {
    // In the first row the character FA 4A is normally written as 87 54. After the lone 81 that
    // would give 81 87 54, where 81 87 reads as one character and 54 as the letter T.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"81 then IBM roman numeral one", "\x81\xFA\x4A"},
        {"EE then NEC-selected IBM code", "\xEE\xEE\x80"},
        {"the fuzzer's input", "\x87\x90\xFA\x5C\xEE\xF9\x90\xFA\x5C\xEE\xF9\xFA\x81\xEE\xF9"
                               "\xFA\x54\xCA\x81\xFA\x4A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The texts are compared and not the bytes, since a character with two codes may come back
        // in its other code. What must hold is that reading the written bytes gives the same text
        // again.
        const std::string text = DecodeCp932(c.bytes);
        const std::string back = EncodeCp932(text).bytes;
        EXPECT_EQ(DecodeCp932(back), text);
    }
    // Away from a lone lead byte the character is written in the code encoders use.
    EXPECT_EQ(EncodeCp932(DecodeCp932("a\xFA\x4A")).bytes, "a\x87\x54");
}

}  // namespace
}  // namespace mirn

// mirn-find from the outside: exit codes, messages and the bytes it writes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "core/engine/batch.h"
#include "core/text/cp932.h"
#include "core/text/eucjp.h"
#include "tests/RunMirnFind.h"
#include "tests/core/TestFiles.h"

namespace mirn::test {
namespace {

// The other user when the tests run as root, so that a file without read permission cannot be
// read; as root alone it could.
std::optional<uid_t> OtherUser(bool asked) {
    if (asked && geteuid() == 0) return 65534;
    return std::nullopt;
}

class MirnFind : public ::testing::Test {
protected:
    TempDir dir;
};

// The head of the batch output and one hit record of it, as the batch window writes them:
// a record whose following lines were all there ends with two empty lines.
const std::string kBatchHead = ToCp932("MIRN一括検索") + "\r\n\r\n";
std::string BatchRecord(const std::string& name, int line, const std::string& lines) {
    return "\xCC\xA7\xB2\xD9\x96\xBC:" + name + "          \x8D\x73\x90\x94: " +
           std::to_string(line) + " \r\n" + lines + "\r\n\r\n";
}

TEST_F(MirnFind, CommandLines) {
    // The files the runs see in their working directory.
    dir.Write("t.txt", ToCp932("猫\r\n") + "abc\r\n" + std::string("a\0b abc\r\n", 9));
    dir.Write("u.txt", "abc\r\nnext\r\n");
    dir.Write("-dash.txt", "abc\r\n");
    dir.Write("list.txt", "t.txt\n\nnone.txt\nu.txt\n");
    ASSERT_EQ(mkdir(dir.Path("sub").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo(dir.Path("fifo").c_str(), 0600), 0);
    ASSERT_EQ(chmod(dir.Write("locked.txt", "abc\r\n").c_str(), 0), 0);
    ASSERT_EQ(mkdir(dir.Path("closed").c_str(), 0), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0711), 0);  // searchable by the other user

    const std::string tHits = "2\tabc\n" + std::string("3\ta\0b abc\n", 10);
    const std::string tRecords =
        BatchRecord("t.txt", 2, "abc\r\n") + BatchRecord("t.txt", 3, std::string("a\0b abc\r\n", 9));
    const std::string uRecords = BatchRecord("u.txt", 1, "abc\r\n");
    const std::string none = "mirn-find: none.txt: No such file or directory\n";

    struct Case {
        const char* name;
        std::vector<std::string> args;
        int code;
        std::string out;
        std::string err;             // the first line only when `usage` follows it
        bool usage = false;          // a bad command line: the usage follows on stderr
        std::string in = "";         // standard input
        bool outIsPrefix = false;    // `out` is how standard output begins
        bool asOtherUser = false;
    };
    const Case cases[] = {
        // The forms of an option, and where it stands.
        {"search -k KEY", {"search", "-k", "abc", "t.txt"}, 0, tHits, ""},
        {"search -kKEY", {"search", "-kabc", "t.txt"}, 0, tHits, ""},
        {"search --key=KEY", {"search", "--key=abc", "t.txt"}, 0, tHits, ""},
        {"search --key KEY", {"search", "--key", "abc", "t.txt"}, 0, tHits, ""},
        {"search --ke=KEY, a unique beginning", {"search", "--ke=abc", "t.txt"}, 0, tHits, ""},
        {"search FILE -k KEY, the option last", {"search", "t.txt", "-k", "abc"}, 0, tHits, ""},
        {"search, three keys", {"search", "-k", "a", "-k", "b a", "-kabc", "t.txt"}, 0,
         std::string("3\ta\0b abc\n", 10), ""},
        {"search, a key of Japanese", {"search", "-k", "猫", "t.txt"}, 0, "1\t猫\n", ""},
        {"search, no line holds the key", {"search", "-k", "zzz", "t.txt"}, 1, "", ""},
        {"search -- -dash.txt", {"search", "-k", "abc", "--", "-dash.txt"}, 0, "1\tabc\n", ""},
        {"search -k -, a key that is a dash", {"search", "-k", "-", "t.txt"}, 1, "", ""},
        // Standard input, spooled and searched as a file.
        {"search -", {"search", "-k", "abc", "-"}, 0, "2\tabc\n", "", false, "x\nabc\n"},
        {"search -, UTF-8 decided from the whole input", {"search", "-k", "猫", "-"}, 0,
         "2\tabc 猫\n", "", false, "abc\nabc 猫\n"},
        {"search -, empty input", {"search", "-k", "abc", "-"}, 1, "", ""},
        // Files that cannot be searched.
        {"search, a missing file", {"search", "-k", "abc", "none.txt"}, 2, "", none},
        {"search, a folder", {"search", "-k", "abc", "sub"}, 2, "", "mirn-find: sub: Is a directory\n"},
        {"search, a FIFO", {"search", "-k", "abc", "fifo"}, 2, "",
         "mirn-find: fifo: not a regular file\n"},
        {"search, a file without read permission", {"search", "-k", "abc", "locked.txt"}, 2, "",
         "mirn-find: locked.txt: Permission denied\n", false, "", false, true},
        // Help and version on standard output.
        {"--help", {"--help"}, 0, "usage: mirn-find search", "", false, "", true},
        {"-h", {"-h"}, 0, "usage: mirn-find search", "", false, "", true},
        {"search --help", {"search", "--help"}, 0, "usage: mirn-find search", "", false, "", true},
        {"batch -h, nothing else checked", {"batch", "-h"}, 0, "usage: mirn-find search", "",
         false, "", true},
        {"--version", {"--version"}, 0, "mirn-find 0.", "", false, "", true},
        {"-V", {"-V"}, 0, "mirn-find 0.", "", false, "", true},
        // Bad command lines.
        {"no arguments", {}, 2, "", "mirn-find: no command", true},
        {"an unknown command", {"grep", "t.txt"}, 2, "", "mirn-find: unknown command grep", true},
        {"an option before the command", {"-k", "abc", "search", "t.txt"}, 2, "",
         "mirn-find: no command", true},
        {"search without a file", {"search", "-k", "abc"}, 2, "", "mirn-find: one file to search",
         true},
        {"search of two files", {"search", "t.txt", "u.txt"}, 2, "",
         "mirn-find: one file to search", true},
        {"four keys", {"search", "-ka", "-kb", "-kc", "-kd", "t.txt"}, 2, "",
         "mirn-find: at most three keys", true},
        {"-k without its value", {"search", "t.txt", "-k"}, 2, "", "mirn-find: -k needs a value",
         true},
        {"--key without its value", {"search", "t.txt", "--key"}, 2, "",
         "mirn-find: --key needs a value", true},
        {"an unknown short option", {"search", "-Y", "t.txt"}, 2, "",
         "mirn-find: unknown option -Y", true},
        {"an unknown long option", {"search", "--colour=always", "t.txt"}, 2, "",
         "mirn-find: unknown option --colour", true},
        {"a value for an option without one", {"search", "--help=x"}, 2, "",
         "mirn-find: --help takes no value", true},
        {"search -o", {"search", "-o", "out", "t.txt"}, 2, "", "mirn-find: search takes no -o",
         true},
        {"search -A", {"search", "-A", "1", "t.txt"}, 2, "", "mirn-find: search takes no -A", true},
        {"search --files-from", {"search", "--files-from=list.txt"}, 2, "",
         "mirn-find: search takes no --files-from", true},
        {"batch without -o", {"batch", "-k", "abc", "t.txt"}, 2, "",
         "mirn-find: no output file (-o OUT)", true},
        {"batch without a file", {"batch", "-o", "out"}, 2, "", "mirn-find: no file to search",
         true},
        {"batch of standard input", {"batch", "-o", "out", "-"}, 2, "",
         "mirn-find: batch reads no file from standard input; --files-from=- reads names", true},
        {"-A that is no number", {"batch", "-A", "many", "-o", "-", "t.txt"}, 2, "",
         "mirn-find: -A needs a number", true},
        {"-A out of range", {"batch", "-A", "40000", "-o", "-", "t.txt"}, 2, "",
         "mirn-find: -A needs a number", true},
        {"an encoding of no name", {"search", "--encoding=latin1", "t.txt"}, 2, "",
         "mirn-find: --encoding takes sjis, utf-8, euc-jp, utf-16le, utf-16be or auto", true},
        {"an encoding's name in capitals", {"search", "--encoding=SJIS", "t.txt"}, 2, "",
         "mirn-find: --encoding takes sjis, utf-8, euc-jp, utf-16le, utf-16be or auto", true},
        {"--encoding without its value", {"search", "t.txt", "--encoding"}, 2, "",
         "mirn-find: --encoding needs a value", true},
        // The batch search to standard output.
        {"batch -o -", {"batch", "-k", "abc", "-A", "0", "-o", "-", "t.txt", "u.txt"}, 0,
         kBatchHead + tRecords + uRecords, ""},
        {"batch --output=- --after=1", {"batch", "--key=abc", "--after=1", "--output=-", "u.txt"},
         0, kBatchHead + BatchRecord("u.txt", 1, "abc\r\nnext\r\n"), ""},
        {"batch -o-", {"batch", "-kabc", "-A0", "-o-", "u.txt"}, 0, kBatchHead + uRecords, ""},
        {"batch, nothing found", {"batch", "-k", "zzz", "-o", "-", "t.txt", "u.txt"}, 1,
         kBatchHead, ""},
        {"batch, a missing file is skipped and named",
         {"batch", "-k", "abc", "-A", "0", "-o", "-", "none.txt", "u.txt"}, 0,
         kBatchHead + uRecords, none},
        {"batch, no file could be read", {"batch", "-k", "abc", "-o", "-", "none.txt", "sub", "fifo"},
         2, kBatchHead, none + "mirn-find: sub: Is a directory\nmirn-find: fifo: not a regular file\n"},
        {"batch, a file without read permission",
         {"batch", "-k", "abc", "-A", "0", "-o", "-", "locked.txt", "u.txt"}, 0,
         kBatchHead + uRecords, "mirn-find: locked.txt: Permission denied\n", false, "", false, true},
        // Names from a list.
        {"batch --files-from=LIST", {"batch", "-k", "abc", "-A", "0", "-o", "-", "--files-from=list.txt"},
         0, kBatchHead + tRecords + uRecords, none},
        {"batch FILE --files-from=LIST: the operands first",
         {"batch", "-k", "abc", "-A", "0", "-o", "-", "--files-from", "list.txt", "u.txt"}, 0,
         kBatchHead + uRecords + tRecords + uRecords, none},
        {"batch --files-from=- -0", {"batch", "-k", "abc", "-A", "0", "-o", "-", "--files-from=-", "-0"},
         0, kBatchHead + uRecords + tRecords, "", false, std::string("u.txt\0t.txt\0\0", 14)},
        {"batch --files-from=-, a name a line",
         {"batch", "-k", "abc", "-A", "0", "-o", "-", "--files-from=-"}, 0,
         kBatchHead + tRecords + uRecords, "", false, "t.txt\nu.txt"},
        {"batch --files-from=-, an empty list", {"batch", "-k", "abc", "-o", "-", "--files-from=-"},
         1, kBatchHead, ""},
        {"batch --files-from, a missing list", {"batch", "-k", "abc", "-o", "-", "--files-from=nolist"},
         2, "", "mirn-find: nolist: No such file or directory\n"},
        // Folders walked, extensions left out.
        {"batch -r FILE: a file is searched as named",
         {"batch", "-r", "-k", "abc", "-A", "0", "-o", "-", "u.txt"}, 0, kBatchHead + uRecords, ""},
        {"batch -r of a folder that cannot be read", {"batch", "-r", "-k", "abc", "-o", "-", "closed"},
         2, kBatchHead, "mirn-find: closed: Permission denied\n", false, "", false, true},
        {"batch --exclude-ext skips a named file",
         {"batch", "-k", "abc", "-A", "0", "-o", "-", "--exclude-ext=txt", "t.txt", "u.txt"}, 1,
         kBatchHead, ""},
        {"batch --name without -r", {"batch", "--name=*.txt", "-o", "-", "t.txt"}, 2, "",
         "mirn-find: --name needs -r", true},
        {"batch --exclude-ext without an extension", {"batch", "--exclude-ext=", "-o", "-", "t.txt"},
         2, "", "mirn-find: --exclude-ext needs an extension", true},
        {"search -r", {"search", "-r", "t.txt"}, 2, "", "mirn-find: search takes no -r", true},
        // Outputs that cannot be written.
        {"batch -o into a missing folder", {"batch", "-k", "abc", "-o", "no/out", "t.txt"}, 2, "",
         "mirn-find: no/out: No such file or directory\n"},
        {"batch -o a folder", {"batch", "-k", "abc", "-o", "sub", "t.txt"}, 2, "",
         "mirn-find: sub: Is a directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FindRun r = RunMirnFind(
            c.args, FindOptions().Cwd(dir.path()).In(c.in).As(OtherUser(c.asOtherUser)));
        EXPECT_EQ(r.code, c.code);
        if (c.outIsPrefix) {
            EXPECT_EQ(r.out.substr(0, c.out.size()), c.out);
            EXPECT_EQ(r.out.back(), '\n');
        } else {
            EXPECT_EQ(r.out, c.out);
        }
        if (c.usage) {
            EXPECT_EQ(r.err.substr(0, c.err.size() + 1), c.err + "\n");
            EXPECT_EQ(r.err.substr(c.err.size() + 1, 23), "usage: mirn-find search");
        } else {
            EXPECT_EQ(r.err, c.err);
        }
    }
    chmod(dir.Path("closed").c_str(), 0700);  // so that it can be removed
}

// -r walks each folder as the batch window's subfolder search does: each folder's files in
// name order (ASCII letters without case, then bytes) before its subfolders; hidden folders,
// links to folders, unreadable folders, excluded extensions and the output are left out.
TEST_F(MirnFind, BatchRecursiveWalksTheTreeInOneOrder) {
    for (const char* folder : {"sub", "sub/deep", "Sub2", ".hidden", "locked"})
        ASSERT_EQ(mkdir(dir.Path(folder).c_str(), 0755), 0);
    const std::vector<std::string> searched{"a.txt",       "Z.txt",      "sub/b.txt",
                                            "sub/B2.TXT",  "sub/bad\xff.txt", "sub/link.txt",
                                            "sub/deep/d.txt", "Sub2/f.txt"};
    for (const std::string& name : searched)
        if (name != "sub/link.txt") dir.Write(name, "k\r\n");
    for (const char* left : {"top.exe", "n.log", "sub/c.exe", "sub/deep/e.log", ".hidden/h.txt",
                             "locked/l.txt", ".top.txt"})
        dir.Write(left, "k\r\n");
    dir.Write("sub/out.txt", "k\r\n");  // the output of a run before, replaced by this one
    ASSERT_EQ(symlink("../a.txt", dir.Path("sub/link.txt").c_str()), 0);  // a link to a file
    ASSERT_EQ(symlink("..", dir.Path("sub/loop").c_str()), 0);
    // The tree is the other user's, so that the folder of mode 000 is unreadable to it.
    if (geteuid() == 0) {
        ASSERT_EQ(lchown(dir.path().c_str(), 65534, 65534), 0);
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
            ASSERT_EQ(lchown(e.path().c_str(), 65534, 65534), 0) << e.path();
    }
    ASSERT_EQ(chmod(dir.Path("locked").c_str(), 0), 0);

    FindRun r = RunMirnFind({"batch", "-r", "--name=*.txt;*.exe", "--exclude-ext=exe", "-k", "k",
                             "-A", "0", "-o", "sub/out.txt", "."},
                            FindOptions().Cwd(dir.path()).As(OtherUser(true)));
    chmod(dir.Path("locked").c_str(), 0755);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "mirn-find: ./locked: Permission denied\n");
    std::string want = kBatchHead;
    // The names are ASCII but one, which is not UTF-8 and so is written as its bytes.
    for (const std::string& name : searched) want += BatchRecord("./" + name, 1, "k\r\n");
    EXPECT_EQ(ReadAll(dir.Path("sub/out.txt")), want);

    // Several folders in the order given, with named files among them; --name takes only the
    // walk's files.
    r = RunMirnFind({"batch", "-r", "--name=d*", "-k", "k", "-A", "0", "-o", "-", "sub/deep",
                     "n.log", "Sub2"},
                    FindOptions().Cwd(dir.path()));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, kBatchHead + BatchRecord("sub/deep/d.txt", 1, "k\r\n") +
                         BatchRecord("n.log", 1, "k\r\n"));
}

TEST_F(MirnFind, BatchTakesAListOfNamesLongerThanTheArgumentLimit) {
    // Long names make the list pass the limit with few files: "./" again and again.
    dir.Write("u.txt", "abc\r\n");
    std::string name;
    while (name.size() < 4000) name += "./";
    name += "u.txt";
    const size_t count = static_cast<size_t>(sysconf(_SC_ARG_MAX)) / name.size() + 10;
    std::string list;
    for (size_t i = 0; i < count; ++i) list += name + '\n';
    ASSERT_GT(list.size(), static_cast<size_t>(sysconf(_SC_ARG_MAX)));
    dir.Write("list.txt", list);
    FindRun r = RunMirnFind({"batch", "-k", "abc", "-o", "out", "--files-from=list.txt"},
                            FindOptions().Cwd(dir.path()));
    EXPECT_EQ(r.code, 0) << r.err;
    const std::string out = ReadAll(dir.Path("out"));
    size_t records = 0;
    for (size_t at = out.find(name); at != std::string::npos; at = out.find(name, at + 1))
        ++records;
    EXPECT_EQ(records, count);
}

TEST_F(MirnFind, SearchPrintsLineNumberTabTextInUtf8) {
    std::string text = ToCp932("猫\r\nいぬ\r\n\r\n猫と犬\r\n") + "\x83\x41\x80" + ToCp932(" 猫\r\n");
    std::string f = dir.Write("f.txt", text);
    FindRun r = RunMirnFind({"search", "-k", "猫", f});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "1\t猫\n4\t猫と犬\n5\tア\xEF\xBF\xBD 猫\n");
    EXPECT_EQ(r.err, "");

    r = RunMirnFind({"search", "-k", "猫", "-k", "犬", f});
    EXPECT_EQ(r.out, "4\t猫と犬\n");
    // An empty first key takes every non-empty line.
    r = RunMirnFind({"search", "-k", "", "-k", "", "-k", "ぬ", f});
    EXPECT_EQ(r.out, "2\tいぬ\n");
    r = RunMirnFind({"search", f});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4);
    // A key may begin with a dash after "--".
    r = RunMirnFind({"search", "-k", "-", "--", f});
    EXPECT_EQ(r.code, 1);
}

// --encoding on a note in each encoding: the named encoding reads the file, whatever the
// decision would say, and a key it cannot write finds nothing without an error.
TEST_F(MirnFind, EncodingReadsEveryFileInTheNamedEncoding) {
    const std::string note = "メモ abc é\n";
    auto utf16 = [&](bool be) {
        std::string out;
        for (char16_t u : std::u16string(u"メモ abc é\n")) {
            const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
            out += be ? hi : lo;
            out += be ? lo : hi;
        }
        return out;
    };
    struct File {
        const char* value;   // the --encoding value that reads it
        const char* name;
        std::string bytes;
        bool lacksE;         // the encoding cannot write é
    };
    const File files[] = {
        {"sjis", "sjis.txt", ToCp932("メモ abc\n"), true},
        {"utf-8", "utf8.txt", note, false},
        {"utf-8", "utf8-mark.txt", "\xEF\xBB\xBF" + note, false},
        {"euc-jp", "euc.txt", EncodeEucJp("メモ abc\n").bytes, true},
        {"utf-16le", "le.txt", "\xFF\xFE" + utf16(false), false},
        {"utf-16be", "be.txt", "\xFE\xFF" + utf16(true), false},
        // Without its mark UTF-16 is no decision's; named, it is read.
        {"utf-16le", "le-bare.txt", utf16(false), false},
    };
    const char* const values[] = {"sjis", "utf-8", "euc-jp", "utf-16le", "utf-16be"};
    for (const File& f : files) {
        const std::string path = dir.Write(f.name, f.bytes);
        for (const char* value : values) {
            SCOPED_TRACE(std::string(f.name) + " read as " + value);
            const bool right = std::string(value) == f.value;
            FindRun r = RunMirnFind({"search", std::string("--encoding=") + value, "-k", "メモ",
                                     path});
            EXPECT_EQ(r.code, right ? 0 : 1);
            EXPECT_EQ(r.out, right ? (f.lacksE ? "1\tメモ abc\n" : "1\tメモ abc é\n") : "");
            EXPECT_EQ(r.err, "");
            r = RunMirnFind({"batch", std::string("--encoding=") + value, "-k", "メモ", "-A", "0",
                             "-o", "-", path});
            EXPECT_EQ(r.code, right ? 0 : 1);
            if (right)
                EXPECT_EQ(r.out, kBatchHead + BatchRecord(path, 1, ToCp932("メモ abc") +
                                                                       (f.lacksE ? "" : " \x81\xAC") +
                                                                       "\r\n"));
            EXPECT_EQ(r.err, "");
            if (right && f.lacksE) {
                r = RunMirnFind({"search", std::string("--encoding=") + value, "-k", "é", path});
                EXPECT_EQ(r.code, 1);
                EXPECT_EQ(r.out, "");
                EXPECT_EQ(r.err, "");
            }
        }
        // auto decides as without the option, and a later auto undoes an earlier value.
        const FindRun decided = RunMirnFind({"search", "-k", "メモ", path});
        EXPECT_EQ(RunMirnFind({"search", "--encoding=auto", "-k", "メモ", path}).out, decided.out);
        EXPECT_EQ(RunMirnFind({"search", "--encoding=sjis", "--encoding=auto", "-k", "メモ", path})
                      .out,
                  decided.out);
    }
    // The decision reads an EUC-JP line without a kana as Shift-JIS; named, it is found.
    const std::string kanji = dir.Write("kanji.txt", EncodeEucJp("㈱山田\n").bytes);
    EXPECT_EQ(RunMirnFind({"search", "-k", "山田", kanji}).code, 1);
    EXPECT_EQ(RunMirnFind({"search", "--encoding=euc-jp", "-k", "山田", kanji}).out, "1\t㈱山田\n");
}

TEST_F(MirnFind, SearchStopsAtAThousandHits) {
    std::string text;
    for (int i = 0; i < 1500; ++i) text += "hit\r\n";
    FindRun r = RunMirnFind({"search", "-k", "hit", dir.Write("f.txt", text)});
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1000);
    EXPECT_EQ(r.out.substr(r.out.size() - 9), "1000\thit\n");
}

TEST_F(MirnFind, BatchWritesWhatTheBatchWindowWrites) {
    std::string a = dir.Write("a.txt", "1\r\nkey\r\n3\r\n4\r\n");
    std::string b = dir.Write("b.txt", "key\r\nkey\r\n");
    std::string c = dir.Write("c.txt", "key\r\n" + std::string(12, 'z') + "\r\n");
    std::string out = dir.Path("out.tmp");
    std::string outWindow = dir.Path("window.tmp");

    struct Case {
        std::vector<std::string> options;
        int16_t after;
        std::string k1, k2;
    } cases[] = {
        {{"-k", "key"}, 10, "key", ""},
        {{"-k", "key", "-A", "0"}, 0, "key", ""},
        {{"-A", "1", "-k", "", "-k", "3"}, 1, "", "3"},
    };
    for (const auto& cs : cases) {
        std::vector<std::string> args = {"batch"};
        args.insert(args.end(), cs.options.begin(), cs.options.end());
        args.insert(args.end(), {"-o", out, a, dir.Path("missing"), b, dir.path(), c});
        FindRun r = RunMirnFind(args);
        EXPECT_EQ(r.code, 0) << r.err;

        Query query;
        query.key1 = cs.k1;
        query.key2 = cs.k2;
        query.linesAfter = cs.after;
        BatchOutput window;
        ASSERT_TRUE(window.Create(outWindow));
        WriteBatchHeader(window);
        SearchFilesToBatchOutput(query, {a, dir.Path("missing"), b, dir.path(), c}, window);
        ASSERT_TRUE(window.Close());
        EXPECT_EQ(ReadAll(out), ReadAll(outWindow));
    }
    // The first case in full: the default of ten following lines.
    RunMirnFind({"batch", "-k", "key", "-o", out, a, b});
    const std::string head = "\xCC\xA7\xB2\xD9\x96\xBC:";
    const std::string gap = "          \x8D\x73\x90\x94: ";
    EXPECT_EQ(ReadAll(out), ToCp932("MIRN一括検索") + "\r\n\r\n" +
                                head + a + gap + "2 \r\nkey\r\n3\r\n4\r\n" +
                                head + b + gap + "1 \r\nkey\r\nkey\r\n");
}

}  // namespace
}  // namespace mirn::test

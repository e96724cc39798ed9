// mirn-find from the outside: exit codes, messages and the bytes it writes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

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
    // Only root can run the program as another user. For anyone else nullopt leaves the user as it
    // is, and the permission bits bind that user already.
    if (asked && geteuid() == 0) return 65534;
    return std::nullopt;
}

// Derived fixtures add files to the same folder in their SetUp.
class MirnFind : public ::testing::Test {
protected:
    // Made anew for each test. Many runs take it as their working directory, so the names in
    // output and messages stay short and can be written out in the tables.
    TempDir dir;
};

// The head of the batch output and one hit record of it, as the batch window writes them:
// a record whose following lines were all there ends with two empty lines.
const std::string kBatchHead = ToCp932("MIRN一括検索") + "\r\n\r\n";
// The name, ten blanks, the line number, then the lines. The caller's lines bring their own CR LF,
// the hit first and its following lines after it, so the two CR LF added here are the two empty
// lines.
std::string BatchRecord(const std::string& name, int line, const std::string& lines) {
    // The labels are escapes because this source is UTF-8 and the output Shift-JIS. The name goes
    // in byte for byte, so it has to be given as the bytes expected in the output.
    return "\xCC\xA7\xB2\xD9\x96\xBC:" + name + "          \x8D\x73\x90\x94: " +
           std::to_string(line) + " \r\n" + lines + "\r\n\r\n";
}

// Each row is one run in the same folder, compared by status, standard output and standard error.
TEST_F(MirnFind, CommandLines) {
    // The files the runs see in their working directory.
    dir.Write("t.txt", ToCp932("猫\r\n") + "abc\r\n" + std::string("a\0b abc\r\n", 9));
    dir.Write("u.txt", "abc\r\nnext\r\n");
    // A file whose name looks like an option; it can be named only behind "--".
    dir.Write("-dash.txt", "abc\r\n");
    // The empty line in the list must be passed over in silence: the rows that read the list
    // expect a message for none.txt and nothing else.
    dir.Write("list.txt", "t.txt\n\nnone.txt\nu.txt\n");
    ASSERT_EQ(mkdir(dir.Path("sub").c_str(), 0700), 0);
    // Opening a FIFO for reading waits for a writer, so a run that simply opened it would hang
    // instead of failing.
    ASSERT_EQ(mkfifo(dir.Path("fifo").c_str(), 0600), 0);
    ASSERT_EQ(chmod(dir.Write("locked.txt", "abc\r\n").c_str(), 0), 0);
    // A folder without permissions, for the walk that cannot even begin.
    ASSERT_EQ(mkdir(dir.Path("closed").c_str(), 0), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0711), 0);  // searchable by the other user

    // t.txt holds a NUL byte: a binary file, whose hits search tells as one line unless -a.
    const std::string tHits = "t.txt: binary file matches\n";
    // The lengths 10 and, further on, 9 are spelled out because a string made from the bare
    // literal would end at the NUL.
    const std::string tLines = "2\tabc\n" + std::string("3\ta\0b abc\n", 10);
    // The batch search has no binary rule in these rows: both hit lines of t.txt get a record, NUL
    // and all.
    const std::string tRecords =
        BatchRecord("t.txt", 2, "abc\r\n") + BatchRecord("t.txt", 3, std::string("a\0b abc\r\n", 9));
    const std::string uRecords = BatchRecord("u.txt", 1, "abc\r\n");
    const std::string none = "mirn-find: none.txt: No such file or directory\n";

    // The members with defaults come last, so a plain row gives five values; a row that needs a
    // later one has to write out those before it.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        // 0 for a hit, 1 for none, 2 for a bad command line or when nothing could be read. One
        // unreadable file among readable ones does not make it 2.
        int code;
        std::string out;
        std::string err;             // the first line only when `usage` follows it
        bool usage = false;          // a bad command line: one line, then where help is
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
        {"search -a, a binary file's lines", {"search", "-a", "-k", "abc", "t.txt"}, 0, tLines, ""},
        {"search, three keys", {"search", "-a", "-k", "a", "-k", "b a", "-kabc", "t.txt"}, 0,
         std::string("3\ta\0b abc\n", 10), ""},
        {"search, a key of Japanese", {"search", "-a", "-k", "猫", "t.txt"}, 0, "1\t猫\n", ""},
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
        {"search without a file", {"search", "-k", "abc"}, 2, "", "mirn-find: no file to search",
         true},
        {"search KEY FILE, no -k: the first operand is the key", {"search", "t.txt", "u.txt"}, 1,
         "", ""},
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
        {"search -A, a batch option", {"search", "--after=2", "t.txt"}, 2, "",
         "mirn-find: search takes no -A", true},
        // Outputs that cannot be written.
        {"batch -o into a missing folder", {"batch", "-k", "abc", "-o", "no/out", "t.txt"}, 2, "",
         "mirn-find: no/out: No such file or directory\n"},
        {"batch -o a folder", {"batch", "-k", "abc", "-o", "sub", "t.txt"}, 2, "",
         "mirn-find: sub: Is a directory\n"},
    };
    for (const Case& c : cases) {
        // Puts the name of the row into each failure message, as the checks are the same lines for
        // all rows.
        SCOPED_TRACE(c.name);
        FindRun r = RunMirnFind(
            c.args, FindOptions().Cwd(dir.path()).In(c.in).As(OtherUser(c.asOtherUser)));
        EXPECT_EQ(r.code, c.code);
        if (c.outIsPrefix) {
            // substr takes no more than there is, so an output shorter than the prefix fails the
            // comparison and does not throw.
            EXPECT_EQ(r.out.substr(0, c.out.size()), c.out);
            EXPECT_EQ(r.out.back(), '\n');
        } else {
            EXPECT_EQ(r.out, c.out);
        }
        if (c.usage) {
            // Rows with usage give the message without its line end; the line end and the pointer
            // to the help are added here.
            EXPECT_EQ(r.err, c.err + "\nTry 'mirn-find --help' for more information.\n");
        } else {
            // An empty err is compared as well, so an unexpected warning fails a row that
            // otherwise gives the right output.
            EXPECT_EQ(r.err, c.err);
        }
    }
    chmod(dir.Path("closed").c_str(), 0700);  // so that it can be removed
}

// -r walks each folder as the batch window's subfolder search does: each folder's files in
// name order (ASCII letters without case, then bytes) before its subfolders; hidden folders,
// links to folders, unreadable folders, excluded extensions and the output are left out.
TEST_F(MirnFind, BatchRecursiveWalksTheTreeInOneOrder) {
    // mkdir makes one level at a time, so sub has to come before sub/deep.
    for (const char* folder : {"sub", "sub/deep", "Sub2", ".hidden", "locked"})
        ASSERT_EQ(mkdir(dir.Path(folder).c_str(), 0755), 0);
    // Listed in the order the run must write them, since the expected output is built from this
    // list. In sub the names b.txt, B2.TXT and bad part at their second letter, 2E before 32
    // before 61. Sub2 comes last because the whole of sub, with its subfolder, is finished before
    // the next folder begins.
    const std::vector<std::string> searched{"a.txt",       "Z.txt",      "sub/b.txt",
                                            "sub/B2.TXT",  "sub/bad\xff.txt", "sub/link.txt",
                                            "sub/deep/d.txt", "Sub2/f.txt"};
    // The link is made further down; a plain file of that name would make symlink fail.
    for (const std::string& name : searched)
        if (name != "sub/link.txt") dir.Write(name, "k\r\n");
    // These hold the same line as the others, so one walked by mistake would show up as a record.
    // The .exe files pass --name and are stopped by --exclude-ext; the .log files pass no pattern;
    // .top.txt ends in .txt and is left out for its leading dot.
    for (const char* left : {"top.exe", "n.log", "sub/c.exe", "sub/deep/e.log", ".hidden/h.txt",
                             "locked/l.txt", ".top.txt"})
        dir.Write(left, "k\r\n");
    dir.Write("sub/out.txt", "k\r\n");  // the output of a run before, replaced by this one
    ASSERT_EQ(symlink("../a.txt", dir.Path("sub/link.txt").c_str()), 0);  // a link to a file
    // Leads back to the folder above. A walk that went through links to folders would meet the
    // same files again under sub/loop.
    ASSERT_EQ(symlink("..", dir.Path("sub/loop").c_str()), 0);
    // The tree is the other user's, so that the folder of mode 000 is unreadable to it.
    if (geteuid() == 0) {
        ASSERT_EQ(lchown(dir.path().c_str(), 65534, 65534), 0);
        // lchown changes a link itself and not what it points to. The iterator does not go through
        // links to folders by default, so sub/loop does not send it round.
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
            ASSERT_EQ(lchown(e.path().c_str(), 65534, 65534), 0) << e.path();
    }
    // Closed only now, because locked/l.txt had to be written first, which a user other than root
    // could not do in a folder of mode 000.
    ASSERT_EQ(chmod(dir.Path("locked").c_str(), 0), 0);

    // The output lies inside the walked tree, matches *.txt and holds a line with the key from
    // before, so it would be found if the walk did not leave it out.
    FindRun r = RunMirnFind({"batch", "-r", "--name=*.txt;*.exe", "--exclude-ext=exe", "-k", "k",
                             "-A", "0", "-o", "sub/out.txt", "."},
                            FindOptions().Cwd(dir.path()).As(OtherUser(true)));
    // Opened again straight after the run, so that the temporary folder can be cleared away.
    chmod(dir.Path("locked").c_str(), 0755);
    EXPECT_EQ(r.code, 0);
    // The unreadable folder is the one thing told; hidden names, links to folders and excluded
    // files are passed over without a word, and the status stays 0.
    EXPECT_EQ(r.err, "mirn-find: ./locked: Permission denied\n");
    std::string want = kBatchHead;
    // The names are ASCII but one, which is not UTF-8 and so is written as its bytes.
    for (const std::string& name : searched) want += BatchRecord("./" + name, 1, "k\r\n");
    // The file is compared whole, so the old line in it must be gone.
    EXPECT_EQ(ReadAll(dir.Path("sub/out.txt")), want);

    // Several folders in the order given, with named files among them; --name takes only the
    // walk's files.
    r = RunMirnFind({"batch", "-r", "--name=d*", "-k", "k", "-A", "0", "-o", "-", "sub/deep",
                     "n.log", "Sub2"},
                    FindOptions().Cwd(dir.path()));
    EXPECT_EQ(r.code, 0) << r.err;
    // n.log has no d at its start but was named on the command line, so the pattern does not apply
    // to it; Sub2/f.txt comes from the walk and is dropped.
    EXPECT_EQ(r.out, kBatchHead + BatchRecord("sub/deep/d.txt", 1, "k\r\n") +
                         BatchRecord("n.log", 1, "k\r\n"));
}

TEST_F(MirnFind, BatchTakesAListOfNamesLongerThanTheArgumentLimit) {
    // Long names make the list pass the limit with few files: "./" again and again.
    dir.Write("u.txt", "abc\r\n");
    // Grows by two bytes up to 4000, and u.txt makes it 4005, still below the 4096 that Linux
    // allows for a path. Each "./" stays in the same folder, so the one file answers to the long
    // name.
    std::string name;
    while (name.size() < 4000) name += "./";
    name += "u.txt";
    // The 10 makes up for the division rounding down. With a limit of 2 MiB this is 2097152 / 4005
    // + 10 = 533 names.
    const size_t count = static_cast<size_t>(sysconf(_SC_ARG_MAX)) / name.size() + 10;
    std::string list;
    for (size_t i = 0; i < count; ++i) list += name + '\n';
    // Checks the premise: a list that fitted on a command line would prove nothing here.
    ASSERT_GT(list.size(), static_cast<size_t>(sysconf(_SC_ARG_MAX)));
    dir.Write("list.txt", list);
    FindRun r = RunMirnFind({"batch", "-k", "abc", "-o", "out", "--files-from=list.txt"},
                            FindOptions().Cwd(dir.path()));
    EXPECT_EQ(r.code, 0) << r.err;
    const std::string out = ReadAll(dir.Path("out"));
    size_t records = 0;
    // Starting one byte further on cannot count a record twice: the name ends in u.txt, so a match
    // that begins later inside it would not fit.
    for (size_t at = out.find(name); at != std::string::npos; at = out.find(name, at + 1))
        ++records;
    // The same file named again and again is searched each time and not taken once for all.
    EXPECT_EQ(records, count);
}

TEST_F(MirnFind, SearchPrintsLineNumberTabTextInUtf8) {
    // The fifth line is a whole character, 83 41, then the byte 80, then a blank and the key. The
    // 80 is shown as U+FFFD, and the key behind it must still be found.
    std::string text = ToCp932("猫\r\nいぬ\r\n\r\n猫と犬\r\n") + "\x83\x41\x80" + ToCp932(" 猫\r\n");
    std::string f = dir.Write("f.txt", text);
    FindRun r = RunMirnFind({"search", "-k", "猫", f});
    EXPECT_EQ(r.code, 0);
    // Shift-JIS with CR LF goes in, UTF-8 with a bare LF comes out. The empty third line still
    // counts, so the later hits are 4 and 5.
    EXPECT_EQ(r.out, "1\t猫\n4\t猫と犬\n5\tア\xEF\xBF\xBD 猫\n");
    EXPECT_EQ(r.err, "");

    r = RunMirnFind({"search", "-k", "猫", "-k", "犬", f});
    EXPECT_EQ(r.out, "4\t猫と犬\n");
    // An empty first key takes every non-empty line.
    r = RunMirnFind({"search", "-k", "", "-k", "", "-k", "ぬ", f});
    EXPECT_EQ(r.out, "2\tいぬ\n");
    r = RunMirnFind({"search", f});
    EXPECT_EQ(r.code, 0);
    // The text has five lines and the third is empty. With no key given the empty one is no hit,
    // which leaves four.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4);
    // A key may begin with a dash after "--".
    r = RunMirnFind({"search", "-k", "-", "--", f});
    // Status 1 and not 2: the dash was taken as a key, and no line of the file holds one.
    EXPECT_EQ(r.code, 1);
}

// --encoding on a note in each encoding: the named encoding reads the file, whatever the
// decision would say, and a key it cannot write finds nothing without an error.
TEST_F(MirnFind, EncodingReadsEveryFileInTheNamedEncoding) {
    const std::string note = "メモ abc é\n";
    // Writes each code unit as two bytes, the high one first for big-endian: メ is U+30E1, so 30 E1
    // or E1 30. The note has no character beyond one code unit, and the byte order mark is left to
    // the caller, so that one file can go without it.
    auto utf16 = [&](bool be) {
        std::string out;
        for (char16_t u : std::u16string(u"メモ abc é\n")) {
            const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
            out += be ? hi : lo;
            out += be ? lo : hi;
        }
        return out;
    };
    // One file and the single --encoding value that reads it rightly.
    struct File {
        const char* value;   // the --encoding value that reads it
        const char* name;
        std::string bytes;
        bool lacksE;         // the encoding cannot write é
    };
    // The Shift-JIS and EUC-JP files are written without the é, since neither encoding has a code
    // for it; lacksE then picks the expected text.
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
    // Seven files read with five values make 35 pairs, of which seven are right. The others show
    // that a wrong name is obeyed and not put right by a decision.
    const char* const values[] = {"sjis", "utf-8", "euc-jp", "utf-16le", "utf-16be"};
    for (const File& f : files) {
        const std::string path = dir.Write(f.name, f.bytes);
        for (const char* value : values) {
            SCOPED_TRACE(std::string(f.name) + " read as " + value);
            // The std::string makes this a comparison of text; == on two const char pointers would
            // compare addresses.
            const bool right = std::string(value) == f.value;
            FindRun r = RunMirnFind({"search", std::string("--encoding=") + value, "-k", "メモ",
                                     path});
            // Reading in the wrong encoding is no error: the bytes become other characters, the
            // key is not among them, and the run ends as any search without a hit.
            EXPECT_EQ(r.code, right ? 0 : 1);
            // The files that begin with a byte order mark expect the same text as the one without:
            // the mark is not part of the first line.
            EXPECT_EQ(r.out, right ? (f.lacksE ? "1\tメモ abc\n" : "1\tメモ abc é\n") : "");
            EXPECT_EQ(r.err, "");
            r = RunMirnFind({"batch", std::string("--encoding=") + value, "-k", "メモ", "-A", "0",
                             "-o", "-", path});
            EXPECT_EQ(r.code, right ? 0 : 1);
            if (right) {
                // The batch output is Shift-JIS, which has no é, so the geta mark 81 AC stands in
                // its place, while search above shows the é itself.
                EXPECT_EQ(r.out, kBatchHead + BatchRecord(path, 1, ToCp932("メモ abc") +
                                                                       (f.lacksE ? "" : " \x81\xAC") +
                                                                       "\r\n"));
            }
            EXPECT_EQ(r.err, "");
            // Tried only where the file was written without the é; in the other files the key
            // would be found.
            if (right && f.lacksE) {
                r = RunMirnFind({"search", std::string("--encoding=") + value, "-k", "é", path});
                EXPECT_EQ(r.code, 1);
                EXPECT_EQ(r.out, "");
                EXPECT_EQ(r.err, "");
            }
        }
        // auto decides as without the option, and a later auto undoes an earlier value.
        const FindRun decided = RunMirnFind({"search", "-k", "メモ", path});
        // Compared with the run without the option and not with a fixed text, so the check also
        // holds for le-bare.txt, where this test does not say what is decided.
        EXPECT_EQ(RunMirnFind({"search", "--encoding=auto", "-k", "メモ", path}).out, decided.out);
        EXPECT_EQ(RunMirnFind({"search", "--encoding=sjis", "--encoding=auto", "-k", "メモ", path})
                      .out,
                  decided.out);
    }
    // The decision reads an EUC-JP line without a kana as Shift-JIS; named, it is found.
    const std::string kanji = dir.Write("kanji.txt", EncodeEucJp("㈱山田\n").bytes);
    // Shows that the plain search misses the line, without which the run with the option would
    // prove little.
    EXPECT_EQ(RunMirnFind({"search", "-k", "山田", kanji}).code, 1);
    EXPECT_EQ(RunMirnFind({"search", "--encoding=euc-jp", "-k", "山田", kanji}).out, "1\t㈱山田\n");
}

TEST_F(MirnFind, SearchShowsALongLineAroundItsKeyAsTheWindowsDo) {
    // 200 KiB of x, the key, 100 KiB of y: from 1 KiB before the key, 64 KiB, both marks.
    const std::string line = std::string(200 << 10, 'x') + "key" + std::string(100 << 10, 'y');
    const std::string f = dir.Write("long.txt", "a\r\n" + line + "\r\n");
    FindRun r = RunMirnFind({"search", "-k", "key", f});
    EXPECT_EQ(r.code, 0);
    // 204800 - 1024 = 203776. The 65536 bytes from there are 1024 of x, the 3 of the key and 64509
    // of y, so text is left out at both ends and both marks are due.
    const size_t from = (200 << 10) - 1024;
    // EXPECT_TRUE with the size as its message, because EXPECT_EQ would print both texts of 64 KiB
    // on a failure.
    EXPECT_TRUE(r.out == "2\t…" + line.substr(from, 64 << 10) + "…(長い行のため以下省略)\n")
        << r.out.size() << " bytes";
    // Streamed, without the bound on the hits, the same.
    EXPECT_EQ(RunMirnFind({"search", "-m", "0", "-k", "key", f}).out, r.out);
}

TEST_F(MirnFind, SearchStopsAtAThousandHits) {
    std::string text;
    for (int i = 0; i < 1500; ++i) text += "hit\r\n";
    FindRun r = RunMirnFind({"search", "-k", "hit", dir.Write("f.txt", text)});
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1000);
    // "1000", a tab, "hit" and the line end make nine bytes. That the last line is number 1000
    // shows that the first thousand hits were kept, not just some thousand.
    EXPECT_EQ(r.out.substr(r.out.size() - 9), "1000\thit\n");
}

// The habits taken from grep, over a small tree: a key as the first operand, several files
// and -r, counts and names, the cap and -m, binary files, colours, the output's encoding.
class MirnFindHabits : public MirnFind {
protected:
    // Runs before each test that uses this fixture, so a file that one test adds or changes is not
    // seen by the next.
    void SetUp() override {
        // Shift-JIS with CR LF here and UTF-8 with LF in b.txt: a run over both has to decide the
        // encoding for each file.
        dir.Write("a.txt", ToCp932("東京都\r\n大阪\r\n東京タワー\r\n"));
        dir.Write("b.txt", "京都\n東京駅\n");
        dir.Write("c.txt", "なし\n");
        // The same kana in half-width form and in hiragana, then a circled digit; with -i the keys
        // ガギ and 1 must find them.
        dir.Write("fold.txt", "ｶﾞｷﾞ がぎ ①\n");
        // Eleven bytes: x, NUL, y, a blank, six for the two characters and the line end. The count
        // keeps the NUL from ending the string.
        dir.Write("bin.txt", std::string("x\0y 東京\n", 11));
        // UTF-16 holds NUL bytes in every ASCII character and is text all the same.
        dir.Write("u16.txt", std::string("\xFF\xFE\x71\x67\xAC\x4E\x78\x00\x0A\x00", 10));  // 東京x
        // 500 more hit lines than the usual cap of 1000, so that a cut and a full output can be
        // told apart.
        std::string many;
        for (int i = 1; i <= 1500; ++i) many += "k" + std::to_string(i) + "\n";
        dir.Write("many.txt", many);
        ASSERT_EQ(mkdir(dir.Path("tree").c_str(), 0700), 0);
        ASSERT_EQ(mkdir(dir.Path("tree/sub").c_str(), 0700), 0);
        dir.Write("tree/b.txt", "東京\n");
        // The key stands twice on the second line, which is still one hit line: -c gives 1 for
        // this file.
        dir.Write("tree/A.txt", "x\n東京 東京\n");
        dir.Write("tree/n.log", "東京\n");
        dir.Write("tree/sub/c.txt", "東京湾\n");
    }
    // The output expected for many.txt, where line i holds k and i: Lines(1, 2) is 1, a tab, k1,
    // then 2, a tab, k2.
    static std::string Lines(int from, int to) {
        std::string out;
        for (int i = from; i <= to; ++i)
            out += std::to_string(i) + "\tk" + std::to_string(i) + "\n";
        return out;
    }
};

// One run a row in the tree of SetUp, with standard output and standard error compared in full.
TEST_F(MirnFindHabits, Table) {
    const std::string aHits = "1\t東京都\n3\t東京タワー\n";
    // The name ends in an underscore because try is a keyword.
    const std::string try_ = "Try 'mirn-find --help' for more information.\n";
    // The sequences grep uses by default: red for the match, green for the line number, magenta
    // for the file name, cyan for the separators. Each start and end is followed by the code that
    // clears the rest of the line.
    const std::string red = "\33[01;31m\33[K", green = "\33[32m\33[K", magenta = "\33[35m\33[K",
                      cyan = "\33[36m\33[K", end = "\33[m\33[K";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int code;
        std::string out, err;
    };
    // JSON offsets count bytes of the UTF-8 text as it stands, not of its folded form. ｶﾞｷﾞ is
    // four characters of three bytes, [0,12]; after a blank がぎ takes [13,19]; after another ①
    // takes [20,23]. Keys that overlap are coloured as one run: 京都 and 都 in 東京都 give a single red
    // 京都. -L ends with 0 even when it lists nothing, and -q stops at its first hit, so the missing
    // file named after it gets no message.
    const Case cases[] = {
        // Keys.
        {"the key as the first operand", {"search", "東京", "a.txt"}, 0, aHits, ""},
        {"-e, the same as -k", {"search", "-e", "東京", "a.txt"}, 0, aHits, ""},
        {"-k given: every operand a file", {"search", "-k", "東京", "a.txt", "b.txt"}, 0,
         "a.txt\t1\t東京都\na.txt\t3\t東京タワー\nb.txt\t2\t東京駅\n", ""},
        {"one operand is a file, no key: every line", {"search", "a.txt"}, 0,
         "1\t東京都\n2\t大阪\n3\t東京タワー\n", ""},
        // Several files, names.
        {"several files are named", {"search", "東京", "a.txt", "b.txt", "c.txt"}, 0,
         "a.txt\t1\t東京都\na.txt\t3\t東京タワー\nb.txt\t2\t東京駅\n", ""},
        {"--no-filename", {"search", "--no-filename", "東京", "a.txt", "b.txt"}, 0,
         aHits + "2\t東京駅\n", ""},
        {"-H for one file", {"search", "-H", "東京", "b.txt"}, 0, "b.txt\t2\t東京駅\n", ""},
        {"a missing file among others", {"search", "東京", "none.txt", "b.txt"}, 0,
         "b.txt\t2\t東京駅\n", "mirn-find: none.txt: No such file or directory\n"},
        {"no file could be read", {"search", "東京", "none.txt", "no.txt"}, 2, "",
         "mirn-find: none.txt: No such file or directory\n"
         "mirn-find: no.txt: No such file or directory\n"},
        // Trees.
        {"-r: each folder's files in name order, then its subfolders",
         {"search", "-r", "東京", "tree"}, 0, "tree/A.txt\t2\t東京 東京\ntree/b.txt\t1\t東京\ntree/n.log\t1\t東京\n"
            "tree/sub/c.txt\t1\t東京湾\n", ""},
        {"-r --name", {"search", "-r", "--name=*.txt", "-c", "東京", "tree"}, 0,
         "tree/A.txt\t1\ntree/b.txt\t1\ntree/sub/c.txt\t1\n", ""},
        {"-r --exclude-ext", {"search", "-r", "--exclude-ext=txt", "東京", "tree"}, 0,
         "tree/n.log\t1\t東京\n", ""},
        {"--name without -r", {"search", "--name=*.txt", "東京", "a.txt"}, 2, "",
         "mirn-find: --name needs -r\n" + try_},
        // Counts and names.
        {"-c", {"search", "-c", "東京", "a.txt", "b.txt", "c.txt"}, 0,
         "a.txt\t2\nb.txt\t1\nc.txt\t0\n", ""},
        {"-c counts every hit, no cap", {"search", "-c", "k", "many.txt"}, 0, "1500\n", ""},
        {"-c -m N counts to N", {"search", "-c", "-m", "10", "k", "many.txt"}, 0, "10\n", ""},
        {"-c, nothing found", {"search", "-c", "zz", "a.txt"}, 1, "0\n", ""},
        {"-l", {"search", "-l", "東京", "a.txt", "c.txt", "b.txt"}, 0, "a.txt\nb.txt\n", ""},
        {"-L", {"search", "-L", "東京", "a.txt", "c.txt", "b.txt"}, 0, "c.txt\n", ""},
        {"-L, every file has a hit", {"search", "-L", "東京", "a.txt", "b.txt"}, 0, "", ""},
        {"-q, found", {"search", "-q", "東京", "a.txt"}, 0, "", ""},
        {"-q, nothing found", {"search", "-q", "zz", "a.txt"}, 1, "", ""},
        {"-q stops at the first hit", {"search", "-q", "東京", "a.txt", "none.txt"}, 0, "", ""},
        // The cap.
        {"1000 hit lines, then standard error says so", {"search", "k", "many.txt"}, 0,
         Lines(1, 1000), "mirn-find: many.txt: stopped at 1000 hit lines\n"},
        {"-m N", {"search", "-m", "3", "k", "many.txt"}, 0, Lines(1, 3), ""},
        {"--max-count=0: no cap", {"search", "--max-count=0", "k", "many.txt"}, 0,
         Lines(1, 1500), ""},
        {"--max-count=1500: the cap not reached", {"search", "--max-count=2000", "k", "many.txt"},
         0, Lines(1, 1500), ""},
        {"-m that is no number", {"search", "-m", "x", "k", "many.txt"}, 2, "",
         "mirn-find: -m needs a number\n" + try_},
        // Binary files.
        {"a NUL byte: binary", {"search", "東京", "bin.txt"}, 0, "bin.txt: binary file matches\n",
         ""},
        {"a binary file without a hit", {"search", "zz", "bin.txt"}, 1, "", ""},
        {"-a", {"search", "-a", "東京", "bin.txt"}, 0, std::string("1\tx\0y 東京\n", 13), ""},
        {"-c counts a binary file's hits", {"search", "-c", "東京", "bin.txt"}, 0, "1\n", ""},
        {"UTF-16 is not binary", {"search", "東京", "u16.txt"}, 0, "1\t東京x\n", ""},
        // Colours.
        {"--color=always", {"search", "--color=always", "-H", "京", "b.txt"}, 0,
         magenta + "b.txt" + end + cyan + "\t" + end + green + "1" + end + cyan + "\t" + end +
             red + "京" + end + "都\n" + magenta + "b.txt" + end + cyan + "\t" + end + green +
             "2" + end + cyan + "\t" + end + "東" + red + "京" + end + "駅\n",
         ""},
        {"--color=always, two keys overlapping", {"search", "--color=always", "-k", "京都",
                                                  "-k", "都", "a.txt"}, 0,
         green + "1" + end + cyan + "\t" + end + "東" + red + "京都" + end + "\n", ""},
        {"--color=always -i: where the folded keys stand", {"search", "--color=always", "-i",
                                                            "-k", "ガギ", "-k", "1", "fold.txt"},
         0, green + "1" + end + cyan + "\t" + end + red + "ｶﾞｷﾞ" + end + " " + red + "がぎ" +
                end + " " + red + "①" + end + "\n", ""},
        {"--json -i: where the folded keys stand", {"search", "--json", "-i", "-k", "ガギ", "-k",
                                                    "1", "fold.txt"}, 0,
         "{\"file\":\"fold.txt\",\"line\":1,\"encoding\":\"UTF-8\",\"text\":\"ｶﾞｷﾞ がぎ ①\","
         "\"cut\":false,\"keys\":[{\"key\":\"ガギ\",\"offsets\":[[0,12],[13,19]]},"
         "{\"key\":\"1\",\"offsets\":[[20,23]]}]}\n", ""},
        {"--color=auto, not a terminal", {"search", "--color=auto", "東京", "b.txt"}, 0,
         "2\t東京駅\n", ""},
        {"--color=sometimes", {"search", "--color=sometimes", "東京", "b.txt"}, 2, "",
         "mirn-find: --color takes never, always or auto\n" + try_},
        // The output's encoding.
        {"--output-encoding=sjis", {"search", "--output-encoding=sjis", "東京", "a.txt", "b.txt"},
         0, ToCp932("a.txt\t1\t東京都\na.txt\t3\t東京タワー\nb.txt\t2\t東京駅\n"), ""},
        {"--output-encoding=utf-8", {"search", "--output-encoding=utf-8", "東京", "a.txt"}, 0,
         aHits, ""},
        {"batch -o - stays Shift-JIS", {"batch", "大阪", "-A", "0", "-o", "-", "a.txt"}, 0,
         kBatchHead + BatchRecord("a.txt", 2, ToCp932("大阪") + "\r\n"), ""},
        {"batch -o - --output-encoding=utf-8",
         {"batch", "--output-encoding=utf-8", "大阪", "-A", "0", "-o", "-", "a.txt"}, 0,
         "MIRN一括検索\r\n\r\nﾌｧｲﾙ名:a.txt          行数: 2 \r\n大阪\r\n\r\n\r\n", ""},
        {"batch -o FILE --output-encoding=utf-8",
         {"batch", "--output-encoding=utf-8", "大阪", "-o", "out.txt", "a.txt"}, 2, "",
         "mirn-find: --output-encoding=utf-8 needs -o -: the output file is Shift-JIS\n" + try_},
        {"--output-encoding=latin1", {"search", "--output-encoding=latin1", "東京", "a.txt"}, 2,
         "", "mirn-find: --output-encoding takes utf-8 or sjis\n" + try_},
        // Bad command lines: one line, and where help is.
        {"an unknown option", {"search", "-y", "東京", "a.txt"}, 2, "",
         "mirn-find: unknown option -y\n" + try_},
        {"--json with -c", {"search", "--json", "-c", "東京", "a.txt"}, 2, "",
         "mirn-find: --json lists hits: not with -c, -l, -L or -q\n" + try_},
        {"batch -c", {"batch", "-c", "東京", "-o", "-", "a.txt"}, 2, "",
         "mirn-find: batch takes no -c\n" + try_},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FindRun r = RunMirnFind(c.args, FindOptions().Cwd(dir.path()));
        EXPECT_EQ(r.code, c.code);
        // The strings carry their lengths, so NUL bytes and colour sequences are compared like the
        // rest.
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

// A file that is standard output is not searched while its own hits are written into it.
TEST_F(MirnFindHabits, TheOutputIsNotSearched) {
    // Holds the key before the run begins, so it would give a hit of its own if it were searched.
    const std::string out = dir.Write("tree/out.txt", "東京 before\n");
    FindRun r = RunMirnFind({"search", "-r", "東京", "tree"},
                            FindOptions().Cwd(dir.path()).StdoutAppendsTo(out));
    EXPECT_EQ(r.code, 0);
    // Leaving the output out is told on standard error but does not change the status, as the
    // other files had hits.
    EXPECT_EQ(r.err, "mirn-find: tree/out.txt: is standard output; left out\n");
    std::ifstream in(out, std::ios::binary);
    // The extra parentheses keep this from being read as the declaration of a function.
    const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The old line is still there, since the output is appended, and the hits follow it in the
    // order of the walk, without tree/out.txt.
    EXPECT_EQ(got, "東京 before\ntree/A.txt\t2\t東京 東京\ntree/b.txt\t1\t東京\n"
                   "tree/n.log\t1\t東京\ntree/sub/c.txt\t1\t東京湾\n");
    r = RunMirnFind({"search", "東京", "tree/out.txt"},
                    FindOptions().Cwd(dir.path()).StdoutAppendsTo(out));
    // Named alone, the output leaves no file to search, so the status is 2 and not the 1 of a
    // search that found nothing.
    EXPECT_EQ(r.code, 2);
}

// --json read back by a JSON parser: one object a hit, the same hits, numbers and text as the
// plain output, and each key's offsets where the key stands in the text.
TEST_F(MirnFindHabits, JsonReadsBackAsThePlainOutput) {
    // The check needs a JSON parser that is not the program's own; without one the test is
    // skipped.
    if (std::system("python3 -c '' 2>/dev/null") != 0) GTEST_SKIP() << "no python3";
    // The first line is longer than the 64 KiB that are shown, so its object is marked as cut. The
    // second holds quotes, a backslash, a tab and a control character, which JSON has to escape.
    dir.Write("long.txt", "東京" + std::string(70000, 'x') + "\nx \"東京\" \\ 東京\t\x01\n");
    const std::vector<std::string> files{"a.txt", "b.txt", "bin.txt", "u16.txt", "long.txt"};
    // A line needs both keys. a.txt and b.txt have no x and give nothing, while bin.txt, u16.txt
    // and long.txt bring a binary, a UTF-16 and a cut hit.
    std::vector<std::string> args{"search", "-k", "東京", "-k", "x"};
    args.insert(args.end(), files.begin(), files.end());
    FindRun plain = RunMirnFind(args, FindOptions().Cwd(dir.path()));
    // Put right behind the command, so that the two runs differ in this option and nothing else.
    args.insert(args.begin() + 1, "--json");
    FindRun json = RunMirnFind(args, FindOptions().Cwd(dir.path()));
    ASSERT_EQ(json.code, 0);
    ASSERT_EQ(plain.code, 0);
    dir.Write("hits.json", json.out);
    // Each object as the plain output's line, or the binary line; the offsets checked.
    const std::string script = R"(
import json, sys
out = open(sys.argv[2], 'w', encoding='utf-8', newline='')
for line in open(sys.argv[1], encoding='utf-8'):
    o = json.loads(line)
    if o.get('binary'):
        out.write(o['file'] + ': binary file matches\n')
        continue
    text = o['text'].encode('utf-8')
    for k in o['keys']:
        key = k['key'].encode('utf-8')
        want = [[i, i + len(key)] for i in range(len(text)) if text.startswith(key, i)]
        assert k['offsets'] == want, (k, want)
        assert want, o
    assert o['encoding'] in ('Shift_JIS', 'UTF-8', 'EUC-JP', 'UTF-16LE', 'UTF-16BE')
    mark = '…(長い行のため以下省略)' if o['cut'] else ''
    out.write('%s\t%d\t%s%s\n' % (o['file'], o['line'], o['text'], mark))
)";
    dir.Write("check.py", script);
    // The command runs in a shell of its own, so the cd does not move this process. The quotes
    // hold a path with blanks together.
    const std::string command = "cd '" + dir.path() + "' && python3 check.py hits.json back.txt";
    // A failed assert in the script gives a status other than 0, so a wrong offset stops the test
    // here, before the texts are compared.
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream back(dir.Path("back.txt"), std::ios::binary);
    const std::string got((std::istreambuf_iterator<char>(back)),
                          std::istreambuf_iterator<char>());
    EXPECT_EQ(got, plain.out);
    // These two make sure that the UTF-16 file and the cut line were really among the hits;
    // without them the comparison could pass on easier input.
    EXPECT_NE(json.out.find("\"encoding\":\"UTF-16LE\""), std::string::npos);
    EXPECT_NE(json.out.find("\"cut\":true"), std::string::npos);
}

TEST_F(MirnFind, BatchWritesWhatTheBatchWindowWrites) {
    // One hit with only two lines behind it, fewer than the ten that follow a hit by default.
    std::string a = dir.Write("a.txt", "1\r\nkey\r\n3\r\n4\r\n");
    // Two hits in a row: the second is also a following line of the first.
    std::string b = dir.Write("b.txt", "key\r\nkey\r\n");
    std::string c = dir.Write("c.txt", "key\r\n" + std::string(12, 'z') + "\r\n");
    std::string out = dir.Path("out.tmp");
    std::string outWindow = dir.Path("window.tmp");

    // The options for the program, and the same query as values for the engine. They are kept by
    // hand and must say the same; the first row leaves out -A and so relies on its default being
    // 10.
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
        // A missing file and a folder stand between the readable ones, so both ways must pass over
        // them and go on with the next.
        args.insert(args.end(), {"-o", out, a, dir.Path("missing"), b, dir.path(), c});
        FindRun r = RunMirnFind(args);
        EXPECT_EQ(r.code, 0) << r.err;

        Query query;
        query.key1 = cs.k1;
        query.key2 = cs.k2;
        query.linesAfter = cs.after;
        BatchOutput window;
        ASSERT_TRUE(window.Create(outWindow));
        // SearchFilesToBatchOutput is given an output whose head is already written; the head has
        // to come before the first record.
        WriteBatchHeader(window);
        SearchFilesToBatchOutput(query, {a, dir.Path("missing"), b, dir.path(), c}, window);
        // Closed before the file is read back, so that what is compared is the finished output.
        ASSERT_TRUE(window.Close());
        EXPECT_EQ(ReadAll(out), ReadAll(outWindow));
    }
    // The first case in full: the default of ten following lines.
    RunMirnFind({"batch", "-k", "key", "-o", out, a, b});
    // Written out here and not taken from BatchRecord, which adds the two empty lines of a
    // complete record.
    const std::string head = "\xCC\xA7\xB2\xD9\x96\xBC:";
    const std::string gap = "          \x8D\x73\x90\x94: ";
    // Both files end before ten lines have followed the hit, so neither record has the two empty
    // lines at its end. In b.txt the second key line is spent as a following line of the first and
    // gets no record of its own.
    EXPECT_EQ(ReadAll(out), ToCp932("MIRN一括検索") + "\r\n\r\n" +
                                head + a + gap + "2 \r\nkey\r\n3\r\n4\r\n" +
                                head + b + gap + "1 \r\nkey\r\nkey\r\n");
}

// A run that names inputs and can read none leaves the old output as it was; one that read
// some writes it; one that names none writes the head as before.
TEST_F(MirnFind, BatchThatCouldReadNoInputKeepsTheOldOutput) {
    dir.Write("u.txt", "abc\r\n");
    // A list with no names in it, which is not the same as naming files that cannot be read.
    dir.Write("empty.lst", "");
    ASSERT_EQ(mkdir(dir.Path("sub").c_str(), 0700), 0);
    // The inputs may also carry options; replaced says whether the old text is gone, even if only
    // the head took its place.
    struct Case {
        const char* name;
        std::vector<std::string> inputs;
        int code;
        bool replaced;
    } cases[] = {
        {"none could be read", {"none.txt", "sub"}, 2, false},
        {"a folder walk that cannot be read", {"-r", "nowhere"}, 2, false},
        {"one of them could be read", {"none.txt", "u.txt"}, 0, true},
        {"read, nothing found", {"-k", "zzz", "u.txt"}, 1, true},
        {"no input named", {"--files-from=empty.lst"}, 1, true},
        {"an empty folder walked", {"-r", "sub"}, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each row, as the row before may have replaced it.
        dir.Write("out.txt", "old output\r\n");
        std::vector<std::string> args{"batch", "-k", "abc", "-o", "out.txt"};
        // Added behind the common options, so the -k zzz of one row becomes a second key beside
        // abc. A line must hold both, and u.txt then gives no hit.
        args.insert(args.end(), c.inputs.begin(), c.inputs.end());
        const FindRun r = RunMirnFind(args, FindOptions().Cwd(dir.path()));
        EXPECT_EQ(r.code, c.code) << r.err;
        // Two truth values are compared: the old text must be there exactly when the row says it
        // was not replaced.
        EXPECT_EQ(ReadAll(dir.Path("out.txt")) == "old output\r\n", !c.replaced);
        // Holds for both outcomes: a run that gives up must clear away its temporary file just as
        // one that finishes.
        EXPECT_EQ(TemporariesIn(dir.path()), std::vector<std::string>{});
    }
}

// Under a bound on the address space threads and memory run short: the run makes do with
// fewer threads, or ends naming the file (or what could not start) and the reason, with status
// 2, the old output kept and no temporary file; it never aborts.
TEST_F(MirnFind, BatchUnderAMemoryLimitEndsAsItShouldNeverAborting) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's shadow memory takes the address space";
#endif
    std::vector<std::string> args{"batch", "-k", "key", "-A", "1", "-o", "out.txt"};
    // Forty files that grow by 997 bytes each, from none to 38883 bytes of b, so the pieces of
    // work differ in size; the number in the hit line tells the records apart.
    for (int i = 0; i < 40; ++i) {
        const std::string name = "f" + std::to_string(i) + ".txt";
        dir.Write(name, "a\r\nkey " + std::to_string(i) + "\r\n" + std::string(i * 997, 'b') +
                            "\r\n");
        args.push_back(name);
    }
    ::setenv("MIRN_THREADS", "15", 1);
    // First a run without a bound but with the same thread setting; its output is the measure for
    // the runs below.
    ASSERT_EQ(RunMirnFind(args, FindOptions().Cwd(dir.path())).code, 0);
    const std::string whole = ReadAll(dir.Path("out.txt"));
    // Sizes in MiB, turned into bytes by the shift: 24 << 20 is 25165824. Which of them suffice
    // depends on the machine, so the test does not say where the runs begin to succeed.
    for (rlim_t mib : {24, 32, 48, 64, 100, 200}) {
        SCOPED_TRACE(std::to_string(mib) + " MiB");
        dir.Write("out.txt", "old output\r\n");
        const FindRun r =
            RunMirnFind(args, FindOptions().Cwd(dir.path()).Limit(RLIMIT_AS, mib << 20));
        // Either ending is accepted, but nothing in between: a full output without a message, or
        // status 2 with the old output untouched.
        if (r.code == 0) {
            EXPECT_EQ(r.err, "");
            // Fewer threads may make the run slower but must not change a byte or the order of the
            // records.
            EXPECT_EQ(ReadAll(dir.Path("out.txt")), whole);
        } else {
            EXPECT_EQ(r.code, 2);
            // Named with its reason: the file whose search ran short, or what could not start.
            EXPECT_EQ(r.err.rfind("mirn-find: ", 0), 0u) << r.err;
            EXPECT_EQ(ReadAll(dir.Path("out.txt")), "old output\r\n");
        }
        EXPECT_EQ(TemporariesIn(dir.path()), std::vector<std::string>{});
    }
    ::unsetenv("MIRN_THREADS");
}

}  // namespace
}  // namespace mirn::test

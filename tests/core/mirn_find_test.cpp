// mirn-find from the outside: exit codes, messages and the bytes it writes.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "core/engine/batch.h"
#include "core/text/cp932.h"
#include "tests/core/TestFiles.h"

extern char** environ;

namespace mirn::test {
namespace {

struct Result {
    int code = -1;
    std::string out, err;
};

Result MirnFindRun(const TempDir& dir, std::vector<std::string> args) {
    args.insert(args.begin(), MIRN_FIND);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string outPath = dir.Path("stdout"), errPath = dir.Path("stderr");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid;
    Result r;
    if (posix_spawn(&pid, MIRN_FIND, &fa, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&fa);
    r.out = ReadAll(outPath);
    r.err = ReadAll(errPath);
    return r;
}

class MirnFind : public ::testing::Test {
protected:
    TempDir dir;
    TempDir io;  // stdout and stderr of the runs
};

TEST_F(MirnFind, BadCommandLinesExitWith2AndSayWhy) {
    std::string f = dir.Write("f.txt", "x\r\n");
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"grep", f},
        {"search"},
        {"search", f, f},
        {"search", "-k", "a", "-k", "b", "-k", "c", "-k", "d", f},
        {"search", "-k"},
        {"search", "-x", f},
        {"search", "-o", "out", f},
        {"batch", "-k", "x", f},
        {"batch", "-o", dir.Path("out")},
        {"batch", "-A", "many", "-o", dir.Path("out"), f},
        {"batch", "-A", "40000", "-o", dir.Path("out"), f},
    };
    for (const auto& args : bad) {
        Result r = MirnFindRun(io, args);
        std::string line;
        for (const auto& a : args) line += a + " ";
        EXPECT_EQ(r.code, 2) << line;
        EXPECT_NE(r.err.find("usage: mirn-find"), std::string::npos) << line;
        EXPECT_EQ(r.out, "") << line;
    }
}

TEST_F(MirnFind, SearchPrintsLineNumberTabTextInUtf8) {
    std::string text = ToCp932("猫\r\nいぬ\r\n\r\n猫と犬\r\n") + "\x83\x41\x80" + ToCp932(" 猫\r\n");
    std::string f = dir.Write("f.txt", text);
    Result r = MirnFindRun(io, {"search", "-k", "猫", f});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "1\t猫\n4\t猫と犬\n5\tア\xEF\xBF\xBD 猫\n");
    EXPECT_EQ(r.err, "");

    r = MirnFindRun(io, {"search", "-k", "猫", "-k", "犬", f});
    EXPECT_EQ(r.out, "4\t猫と犬\n");
    // An empty first key takes every non-empty line.
    r = MirnFindRun(io, {"search", "-k", "", "-k", "", "-k", "ぬ", f});
    EXPECT_EQ(r.out, "2\tいぬ\n");
    r = MirnFindRun(io, {"search", f});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4);
    // A key may begin with a dash after "--".
    r = MirnFindRun(io, {"search", "-k", "-", "--", f});
    EXPECT_EQ(r.code, 1);
}

TEST_F(MirnFind, SearchExitCodes) {
    std::string f = dir.Write("f.txt", "abc\r\n");
    std::string fifo = dir.Path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(MirnFindRun(io, {"search", "-k", "abc", f}).code, 0);
    EXPECT_EQ(MirnFindRun(io, {"search", "-k", "ABC", f}).code, 1);
    for (const std::string& unreadable : {dir.Path("none"), dir.path(), fifo}) {
        Result r = MirnFindRun(io, {"search", "-k", "abc", unreadable});
        EXPECT_EQ(r.code, 2) << unreadable;
        EXPECT_NE(r.err.find("cannot open"), std::string::npos) << r.err;
    }
}

TEST_F(MirnFind, SearchStopsAtAThousandHits) {
    std::string text;
    for (int i = 0; i < 1500; ++i) text += "hit\r\n";
    Result r = MirnFindRun(io, {"search", "-k", "hit", dir.Write("f.txt", text)});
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
        Result r = MirnFindRun(io, args);
        EXPECT_EQ(r.code, 0) << r.err;

        Record rec;
        rec.KEY1 = cs.k1;
        rec.KEY2 = cs.k2;
        rec.LinesAfter = cs.after;
        BatchOutput window;
        ASSERT_TRUE(window.Create(outWindow));
        WriteBatchHeader(window);
        SearchFilesToBatchOutput(rec, {a, dir.Path("missing"), b, dir.path(), c}, window);
        ASSERT_TRUE(window.Close());
        EXPECT_EQ(ReadAll(out), ReadAll(outWindow));
    }
    // The first case in full: the default of ten following lines.
    MirnFindRun(io, {"batch", "-k", "key", "-o", out, a, b});
    const std::string head = "\xCC\xA7\xB2\xD9\x96\xBC:";
    const std::string gap = "          \x8D\x73\x90\x94: ";
    EXPECT_EQ(ReadAll(out), ToCp932("MIRN一括検索") + "\r\n\r\n" +
                                head + a + gap + "2 \r\nkey\r\n3\r\n4\r\n" +
                                head + b + gap + "1 \r\nkey\r\nkey\r\n");
}

TEST_F(MirnFind, BatchExitsWith2WhenTheOutputCannotBeCreated) {
    std::string f = dir.Write("f.txt", "x\r\n");
    for (const std::string& out : {dir.Path("no/dir/out"), dir.path()}) {
        Result r = MirnFindRun(io, {"batch", "-k", "x", "-o", out, f});
        EXPECT_EQ(r.code, 2) << out;
        EXPECT_NE(r.err.find("cannot create"), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace mirn::test

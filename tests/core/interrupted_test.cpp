// Runs cut short and run in a poor environment: stopping signals during a write, standard
// descriptors closed at the start, too few descriptors. The old output stays as it was, no
// temporary file is left, and what went wrong is said.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/engine/replacing_file.h"
#include "core/engine/replacing_file_p.h"
#include "core/text/cp932.h"
#include "tests/RunInChild.h"
#include "tests/RunMirnFind.h"
#include "tests/core/TestFiles.h"

namespace mirn::test {
namespace {

namespace fs = std::filesystem;
const std::string kOld = "the old output\r\n";

// Names in `dir` other than the ones the test made.
std::vector<std::string> Strays(const std::string& dir, const std::vector<std::string>& made) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string n = e.path().filename();
        if (std::find(made.begin(), made.end(), n) == made.end()) out.push_back(n);
    }
    return out;
}

// Whether `pid` holds a descriptor open to a file in `dir` other than `except`.
bool WritesIn(pid_t pid, const std::string& dir, const std::string& except) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fds, ec)) {
        const std::string to = fs::read_symlink(e.path(), ec).string();
        if (to.rfind(dir + "/", 0) == 0 && to != except) return true;
    }
    return false;
}

TEST(Interrupted, StoppingSignalsDuringABatchLeaveTheOldOutputAndNoTemporaryFile) {
    TempDir dir;
    // Enough hits that writing them takes a while, even on a fast machine where the test is
    // not let run for some milliseconds.
    std::string big;
    const std::string line = ToCp932("東京の行です。") + std::string(200, 'x') + "\r\n";
    while (big.size() < (size_t{64} << 20)) big += line;
    dir.Write("big.txt", big);
    big.clear();
    const std::string out = dir.Path("keep.tmp");
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        dir.Write("keep.tmp", kOld);
        std::string find = MIRN_FIND;
        std::vector<std::string> words = {find, "batch", "-k", "東京", "-o", out,
                                          dir.Path("big.txt")};
        std::vector<char*> argv;
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // As from a shell: the signal neither ignored nor blocked.
            ::signal(sig, SIG_DFL);
            sigset_t none;
            ::sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::execv(argv[0], argv.data());
            _exit(127);
        }
        // The signal comes while the new output is being written.
        bool writing = false;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!writing && std::chrono::steady_clock::now() < until) {
            writing = WritesIn(pid, dir.path(), dir.Path("big.txt"));
            if (!writing) std::this_thread::yield();
        }
        ::kill(pid, sig);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(writing);
        // Ended by the signal, as a program without a handler is.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_TRUE(ReadAll(out) == kOld) << ReadAll(out).size() << " bytes";
        EXPECT_EQ(Strays(dir.path(), {"big.txt", "keep.tmp"}), std::vector<std::string>{});
    }
}

TEST(Interrupted, KillNineLeavesNoHalfFileUnderTheOutputsName) {
    TempDir dir;
    dir.Write("keep.tmp", kOld);
    const ChildRun r = RunInChild([&]() -> std::string {
        ReplacingFile f;
        if (!f.Open(dir.Path("keep.tmp"))) return f.error();
        f.Write("half of a new output");
        ::raise(SIGKILL);
        return "not killed";
    });
    EXPECT_TRUE(WIFSIGNALED(r.status) && WTERMSIG(r.status) == SIGKILL);
    EXPECT_EQ(ReadAll(dir.Path("keep.tmp")), kOld);
    EXPECT_EQ(Strays(dir.path(), {"keep.tmp"}), std::vector<std::string>{});
}

// Where the file system makes no file without a name, the named one is removed by the signal.
TEST(Interrupted, StoppingSignalsRemoveANamedTemporaryFile) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        TempDir dir;
        dir.Write("keep.tmp", kOld);
        const ChildRun r = RunInChild([&]() -> std::string {
            // Not ignored, as from a shell; a handler an earlier test of this process left
            // installed stays, as it would in a program that wrote a file before.
            struct sigaction now {};
            ::sigaction(sig, nullptr, &now);
            if (now.sa_handler == SIG_IGN) ::signal(sig, SIG_DFL);
            FailingReplacingFile f({}, true);
            if (!f.Open(dir.Path("keep.tmp"))) return f.error();
            f.Write("half of a new output");
            if (Strays(dir.path(), {"keep.tmp"}).size() != 1) return "no named temporary file";
            ::raise(sig);
            return "not ended by the signal";
        });
        EXPECT_TRUE(WIFSIGNALED(r.status) && WTERMSIG(r.status) == sig) << r.why;
        EXPECT_EQ(ReadAll(dir.Path("keep.tmp")), kOld);
        EXPECT_EQ(Strays(dir.path(), {"keep.tmp"}), std::vector<std::string>{});
    }
}

// A program's own handler is left alone.
TEST(Interrupted, AHandlerOfTheProgramsOwnStays) {
    const ChildRun r = RunInChild([]() -> std::string {
        static volatile sig_atomic_t seen = 0;
        ::signal(SIGHUP, [](int) { seen = 1; });
        TempDir dir;
        FailingReplacingFile f({}, true);
        if (!f.Open(dir.Path("out"))) return f.error();
        ::raise(SIGHUP);
        if (!seen) return "the program's handler was replaced";
        if (!f.Write("all") || !f.Commit()) return f.error();
        return ReadAll(dir.Path("out")) == "all" ? "" : "not written";
    });
    EXPECT_EQ(r.why, "");
}

TEST(StandardDescriptors, ClosedOnesAreDevNullAndWhatNeedsThemIsRefused) {
    TempDir dir;
    dir.Write("in.txt", "key\r\n");
    const std::string out = dir.Path("out.tmp");
    struct Case {
        const char* name;
        int closed;
        std::vector<std::string> args;
        int code;
        std::string err;  // "" when standard error was closed: nothing can be seen
    };
    const std::string missing = "mirn-find: " + dir.Path("missing.txt") +
                                ": No such file or directory\n";
    const Case cases[] = {
        {"search - with standard input closed", 1, {"search", "-k", "key", "-"}, 2,
         "mirn-find: (standard input): Bad file descriptor\n"},
        {"--files-from - with standard input closed", 1,
         {"batch", "-k", "key", "-o", out, "--files-from", "-"}, 2,
         "mirn-find: (standard input): Bad file descriptor\n"},
        {"search with standard output closed", 2, {"search", "-k", "key", dir.Path("in.txt")},
         2, "mirn-find: (standard output): Bad file descriptor\n"},
        {"batch -o - with standard output closed", 2,
         {"batch", "-k", "key", "-o", "-", dir.Path("in.txt")}, 2,
         "mirn-find: (standard output): Bad file descriptor\n"},
        {"batch with standard error closed: the output takes no message", 4,
         {"batch", "-k", "key", "-o", out, dir.Path("missing.txt"), dir.Path("in.txt")}, 0, ""},
        {"all three closed", 7,
         {"batch", "-k", "key", "-o", out, dir.Path("missing.txt"), dir.Path("in.txt")}, 0, ""},
        {"standard input closed does not matter to a batch of files", 1,
         {"batch", "-k", "key", "-o", out, dir.Path("missing.txt"), dir.Path("in.txt")}, 0,
         missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.Write("out.tmp", kOld);
        const FindRun r = RunMirnFind(c.args, FindOptions().Closed(c.closed));
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.err, c.err);
        const std::string written = ReadAll(out);
        if (c.code == 2) {
            EXPECT_EQ(written, kOld);
        } else {
            EXPECT_EQ(written.rfind(ToCp932("MIRN一括検索") + "\r\n\r\n", 0), 0u) << written;
            EXPECT_EQ(written.find("mirn-find"), std::string::npos) << written;
        }
        EXPECT_EQ(Strays(dir.path(), {"in.txt", "out.tmp"}), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace mirn::test

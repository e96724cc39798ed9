// mirn-find index --watch: after a write, a rename into the tree, a deleted folder and an event
// queue that overflowed, each waited for by the watcher's own "up to date" (no time bound), the
// index holds every file of the tree as it is, and a search through it answers as a scan does.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/engine/batch.h"
#include "core/engine/walk.h"
#include "core/index/folder_index.h"
#include "core/index/narrowing.h"
#include "tests/core/TestFiles.h"
#include "tests/core/WalkedFiles.h"

namespace mirn {
namespace {

using test::TempDir;
using test::WalkedFiles;

// The watcher as a child process, its standard output read line by line.
class Watcher {
public:
    Watcher(const std::string& dir, const std::string& errFile) {
        int out[2];
        if (::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(err, 2);
            ::close(out[0]);
            ::execl(MIRN_FIND, MIRN_FIND, "index", "--watch", dir.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        in_ = out[0];
    }
    ~Watcher() {
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (in_ >= 0) ::close(in_);
    }
    // Waits for the next "up to date"; false when the watcher ended first.
    bool UpToDate() {
        for (;;) {
            const size_t nl = pending_.find('\n');
            if (nl != std::string::npos) {
                const std::string line = pending_.substr(0, nl);
                pending_.erase(0, nl + 1);
                if (line == "up to date") return true;
                continue;
            }
            char buf[256];
            const ssize_t n = ::read(in_, buf, sizeof buf);
            if (n <= 0) return false;
            pending_.append(buf, static_cast<size_t>(n));
        }
    }
    void Signal(int sig) { ::kill(pid_, sig); }
    int Stop() {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        ended_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    bool ended_ = false;
    std::string pending_;
};

class IndexWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
        std::filesystem::create_directories(tree.path() + "/sub/deep");
        tree.Write("a.txt", "first line\nsecond line\n");
        tree.Write("sub/b.txt", "in the sub folder\n");
        tree.Write("sub/deep/c.txt", "deeper still\n");
    }
    std::vector<std::string> Files() { return WalkedFiles(tree.path()); }
    // Whether the index holds every file of the tree as it is now, and nothing else.
    bool HoldsTheTree() {
        auto index = FolderIndex::Open(tree.path(), nullptr);
        if (!index) return false;
        IndexAnswer answer = index->Query({});
        const auto files = Files();
        if (answer.files() != files.size()) return false;
        for (const std::string& path : files) {
            std::string relative;
            struct stat st;
            if (!IndexAnswer::Relative(tree.path(), path, relative) ||
                ::stat(path.c_str(), &st) != 0 ||
                answer.Look(relative, FileStamp::Of(st), nullptr) != IndexAnswer::Kind::Fresh)
                return false;
        }
        return true;
    }
    // Waits for "up to date" until the index holds the tree: a change seen in two pieces may
    // make the watcher say it once between them.
    void WaitUntilHeld(Watcher& w, const char* after) {
        do {
            ASSERT_TRUE(w.UpToDate()) << "the watcher ended, after " << after;
        } while (!HoldsTheTree());
    }
    std::string Batch(const std::string& key, bool indexed) {
        Query query;
        query.key1 = key;
        query.linesAfter = 1;
        auto narrowing = indexed ? NarrowingFor({tree.path()}, {key}, 1.0) : nullptr;
        query.narrowing = narrowing.get();
        BatchOutput out;
        EXPECT_TRUE(out.Create(output.Path("out")));
        SearchFilesToBatchOutput(query, Files(), out);
        EXPECT_TRUE(out.Close());
        return test::ReadAll(output.Path("out"));
    }
    void AnswersAsScanned(const std::string& key, bool found) {
        const std::string scanned = Batch(key, false);
        EXPECT_EQ(Batch(key, true), scanned) << key;
        EXPECT_EQ(scanned.find(key) != std::string::npos, found) << key;
    }

    TempDir cache, tree, output, outside;
};

TEST_F(IndexWatchTest, KeepsTheIndexAsTheTreeChanges) {
    Watcher w(tree.path(), output.Path("err"));
    WaitUntilHeld(w, "the start");

    tree.Write("a.txt", "first line\nnow with watched text\n");
    WaitUntilHeld(w, "a write");
    AnswersAsScanned("watched", true);

    outside.Write("moved.txt", "moved in from outside\n");
    std::filesystem::rename(outside.Path("moved.txt"), tree.Path("sub/deep/moved.txt"));
    WaitUntilHeld(w, "a rename into the tree");
    AnswersAsScanned("moved in", true);

    std::filesystem::create_directories(tree.Path("new/folder"));
    tree.Write("new/folder/n.txt", "made in a new folder\n");
    WaitUntilHeld(w, "a new folder");
    AnswersAsScanned("new folder", true);

    std::filesystem::remove_all(tree.Path("sub"));
    WaitUntilHeld(w, "a deleted folder");
    AnswersAsScanned("deeper", false);

    // Stopped, the watcher reads no event while more than the kernel queues are made.
    int queued = 16384;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queued;
    if (queued <= 200000) {
        w.Signal(SIGSTOP);
        for (int i = 0; i < queued / 2 + 100; ++i)
            tree.Write("f" + std::to_string(i) + ".txt", "file " + std::to_string(i) + "\n");
        w.Signal(SIGCONT);
        WaitUntilHeld(w, "an overflow");
        EXPECT_NE(test::ReadAll(output.Path("err")).find("too many changes"), std::string::npos);
        AnswersAsScanned("file 77", true);
    } else {
        ADD_FAILURE() << "max_queued_events " << queued << ": no overflow made";
    }
    EXPECT_EQ(w.Stop(), 0);
}

// The watched folder itself deleted or moved away: the watcher says so and ends, with an error
// status, rather than watching a path that holds nothing.
TEST_F(IndexWatchTest, EndsWhenItsFolderGoes) {
    const struct {
        const char* name;
        void (*go)(const std::string& dir, const std::string& elsewhere);
        const char* says;
    } cases[] = {
        {"deleted", [](const std::string& dir, const std::string&) {
             std::filesystem::remove_all(dir);
         },
         "the folder was deleted"},
        {"moved", [](const std::string& dir, const std::string& elsewhere) {
             std::filesystem::rename(dir, elsewhere);
         },
         "the folder was moved away"},
    };
    for (const auto& c : cases) {
        const std::string dir = outside.Path(std::string("root-") + c.name);
        std::filesystem::create_directories(dir + "/sub");
        outside.Write(std::string("root-") + c.name + "/sub/a.txt", "text\n");
        const std::string err = output.Path(std::string("err-") + c.name);
        Watcher w(dir, err);
        ASSERT_TRUE(w.UpToDate()) << c.name;
        c.go(dir, outside.Path(std::string("elsewhere-") + c.name));
        EXPECT_FALSE(w.UpToDate()) << c.name << ": it went on";
        EXPECT_NE(w.Stop(), 0) << c.name;
        EXPECT_NE(test::ReadAll(err).find(c.says), std::string::npos)
            << c.name << ": " << test::ReadAll(err);
    }
}

}  // namespace
}  // namespace mirn

// The walk and the batch at the system's limits: a folder tree deeper than PATH_MAX and than a
// small thread stack would allow recursion, and runs with few descriptors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/engine/walk.h"
#include "core/text/cp932.h"
#include "tests/RunMirnFind.h"
#include "tests/core/TestFiles.h"

namespace mirn::test {
namespace {

struct Seen : WalkVisitor {
    size_t files = 0;
    size_t deepest = 0;
    std::vector<std::string> unreadable;
    bool File(const std::string& path) override {
        ++files;
        deepest = std::max(deepest, path.size());
        return true;
    }
    void Unreadable(const std::string& dir, int error) override {
        unreadable.push_back(dir.substr(0, 80) + ": " + std::strerror(error));
    }
};

// `depth` nested folders "d" under `root`, a file f.txt in each; made from descriptors, the
// names being longer than a path may be.
bool MakeDeepTree(const std::string& root, int depth) {
    int at = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < depth && at >= 0; ++i) {
        if (::mkdirat(at, "d", 0755) != 0) return false;
        const int next = ::openat(at, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(at);
        at = next;
        if (at < 0) return false;
        const int f = ::openat(at, "f.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (f < 0) return false;
        ::close(f);
    }
    if (at >= 0) ::close(at);
    return at >= 0;
}

// Takes the tree down from the top, moving each folder's subfolder up in its place: no path and
// no stack grows with the depth.
void RemoveDeepTree(const std::string& root) {
    const int top = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (;;) {
        const int d = ::openat(top, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (d < 0) break;
        ::unlinkat(d, "f.txt", 0);
        const bool deeper = ::renameat(d, "d", top, "up") == 0;
        ::close(d);
        ::unlinkat(top, "d", AT_REMOVEDIR);
        if (!deeper || ::renameat(top, "up", top, "d") != 0) break;
    }
    ::close(top);
}

TEST(DeepTree, FiveThousandLevelsAreWalkedWholeWithA64KiBStack) {
    TempDir dir;
    constexpr int kDepth = 5000;
    ASSERT_TRUE(MakeDeepTree(dir.path(), kDepth));
    struct Job {
        std::string root;
        Seen seen;
        bool whole = false;
    } job{dir.path(), {}, false};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 64 * 1024), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void* p) -> void* {
                      auto* j = static_cast<Job*>(p);
                      j->whole = WalkFolder(j->root, "*.txt", {}, j->seen);
                      return nullptr;
                  },
                  &job),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_TRUE(job.whole);
    EXPECT_EQ(job.seen.files, size_t(kDepth));
    EXPECT_EQ(job.seen.unreadable, std::vector<std::string>{});
    EXPECT_GT(job.seen.deepest, size_t(2 * kDepth));
    RemoveDeepTree(dir.path());
}

// The walk keeps only some of the folders above it open: with few descriptors left it still
// goes back up through every one.
TEST(DeepTree, AWalkWithFewDescriptorsGoesBackUpThroughEveryFolder) {
    TempDir dir;
    ASSERT_TRUE(MakeDeepTree(dir.path(), 200));
    // A second branch at every tenth level, found only on the way back up.
    std::string p = dir.path();
    for (int i = 1; i <= 200; ++i) {
        p += "/d";
        if (i % 10 == 0) {
            ASSERT_EQ(::mkdir((p + "/e").c_str(), 0755), 0);
            dir.Write(p.substr(dir.path().size() + 1) + "/e/g.txt", "");
        }
    }
    const ChildRun r = RunInChild([&]() -> std::string {
        const struct rlimit l = {40, 40};
        if (::setrlimit(RLIMIT_NOFILE, &l) != 0) return "setrlimit";
        Seen seen;
        WalkFolder(dir.path(), "*.txt", {}, seen);
        if (!seen.unreadable.empty()) return seen.unreadable[0];
        return seen.files == 220 ? "" : "files: " + std::to_string(seen.files);
    });
    EXPECT_EQ(r.why, "");
}

// Under a low limit of open files the batch waits for a descriptor to come free: no file is
// dropped, and none is said to be unreadable.
TEST(FewDescriptors, ABatchOverManyFoldersDropsNoFile) {
#if defined(__SANITIZE_ADDRESS__)
    // To check an object's type the sanitizer tries a pipe, and takes the object for invalid
    // when no descriptor is left for one.
    GTEST_SKIP() << "the sanitizer needs descriptors of its own to check types";
#endif
    TempDir dir;
    const std::string line = ToCp932("東京") + "\r\n";
    constexpr int kFolders = 40, kFiles = 25;
    for (int f = 0; f < kFolders; ++f) {
        const std::string sub = "f" + std::to_string(f);
        ASSERT_EQ(::mkdir(dir.Path(sub).c_str(), 0755), 0);
        for (int i = 0; i < kFiles; ++i) dir.Write(sub + "/" + std::to_string(i) + ".txt", line);
    }
    const std::string out = dir.Path("out.tmp");
    const FindRun r = RunMirnFind({"batch", "-r", "-k", "東京", "-A", "0", "-o", out, dir.path()},
                                  FindOptions().Limit(RLIMIT_NOFILE, 20).Within(120));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string written = ReadAll(out);
    size_t records = 0;
    for (size_t at = 0; (at = written.find(line, at)) != std::string::npos; at += line.size())
        ++records;
    EXPECT_EQ(records, size_t(kFolders * kFiles));
}

// With (nearly) no descriptor to be had at all, the run says so, for the output or for each
// file, and ends with status 2: no abort, no temporary file. Which one runs out first depends on
// the descriptors the run was started with.
TEST(FewDescriptors, NoDescriptorLeftIsNamedAsSuch) {
#if defined(__SANITIZE_ADDRESS__)
    // To check an object's type the sanitizer tries a pipe, and takes the object for invalid
    // when no descriptor is left for one.
    GTEST_SKIP() << "the sanitizer needs descriptors of its own to check types";
#endif
    TempDir dir;
    dir.Write("a.txt", "key\r\n");
    dir.Write("b.txt", "key\r\n");
    dir.Write("out.tmp", "old\r\n");
    const std::string out = dir.Path("out.tmp");
    const FindRun r = RunMirnFind({"batch", "-k", "key", "-o", out, dir.Path("a.txt"),
                                   dir.Path("b.txt")},
                                  FindOptions().Limit(RLIMIT_NOFILE, 5).Within(120));
    EXPECT_EQ(r.code, 2) << r.err;
    const std::string tooMany = std::string(": ") + std::strerror(EMFILE) + "\n";
    const std::string forOutput = "mirn-find: " + out + tooMany;
    const std::string forFiles = "mirn-find: " + dir.Path("a.txt") + tooMany + "mirn-find: " +
                                 dir.Path("b.txt") + tooMany;
    EXPECT_TRUE(r.err == forOutput || r.err == forFiles) << r.err;
    if (r.err == forOutput) {
        EXPECT_EQ(ReadAll(out), "old\r\n");
    }
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt", "out.tmp"}));
}

// A converter that cannot be loaded, for want of a descriptor, is named with the reason: an
// error the caller reports, not an abort.
TEST(FewDescriptors, AConverterThatCannotBeLoadedIsNamed) {
    const ChildRun r = RunInChild([]() -> std::string {
        const struct rlimit l = {64, 64};
        if (::setrlimit(RLIMIT_NOFILE, &l) != 0) return "setrlimit";
        std::vector<int> filler;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) filler.push_back(fd);
        try {
            iconv_t cd = OpenConverter("UTF-8", "ISO-8859-7");
            iconv_close(cd);
            return "opened";
        } catch (const std::runtime_error& e) {
            // The sanitizers need a descriptor of their own to look at the exception.
            for (int fd : filler) ::close(fd);
            const std::string want = std::string("iconv cannot convert ISO-8859-7 to UTF-8: ") +
                                     std::strerror(EMFILE);
            return e.what() == want ? "" : e.what();
        }
    });
    EXPECT_EQ(r.why, "");
}

}  // namespace
}  // namespace mirn::test

// mirn-find index: built, used by search and batch -r with the same answer as without it,
// bypassed by --no-index, dropped.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "core/index/folder_index.h"
#include "core/text/cp932.h"
#include "tests/RunMirnFind.h"
#include "tests/core/TestFiles.h"

namespace mirn::test {
namespace {

// Builds an index over a small tree by running the program, then asks the same questions with the
// index and with --no-index and expects equal output and status. It ends by dropping the index,
// dropping it again and giving bad command lines. The steps depend on their order: the index must
// exist before the comparisons mean anything, and FolderIndex::Open shows from inside this process
// whether it does.
TEST(MirnFindIndex, BuiltUsedBypassedDropped) {
    TempDir cache, dir;
    // Points the cache at a folder of the test's own, before the first run, so that the runs and
    // the call to Open look in the same place and the user's cache is left alone.
    setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
    std::filesystem::create_directories(dir.Path("tree/sub"));
    std::string big;
    for (int i = 1; i <= 40000; ++i)
        big += i % 9999 == 0 ? "まれな港区の行\r\n" : "ありふれた行です\r\n";
    dir.Write("tree/big.txt", ToCp932(big));
    dir.Write("tree/sub/u8.txt", "一行目\n港区の二行目\n");

    // Files changed a moment before they are read are held as stale: past that moment.
    usleep(200'000);
    FindRun r = RunMirnFind({"index", "tree"}, FindOptions().Cwd(dir.path()));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    ASSERT_TRUE(FolderIndex::Open(dir.Path("tree"), nullptr));
    // One key on a few lines, one on every line and one on none, so the status is compared for
    // hits and for no hit.
    for (const char* key : {"港区", "行", "ない"}) {
        const FindRun with = RunMirnFind({"batch", "-r", "-k", key, "-A", "1", "-o", "-", "tree"},
                                         FindOptions().Cwd(dir.path()));
        const FindRun without = RunMirnFind(
            {"batch", "-r", "--no-index", "-k", key, "-A", "1", "-o", "-", "tree"},
            FindOptions().Cwd(dir.path()));
        EXPECT_EQ(with.code, without.code) << key;
        EXPECT_EQ(with.out, without.out) << key;
        const FindRun one = RunMirnFind({"search", "-k", key, "tree/big.txt"},
                                        FindOptions().Cwd(dir.path()));
        const FindRun whole = RunMirnFind({"search", "--no-index", "-k", key, "tree/big.txt"},
                                          FindOptions().Cwd(dir.path()));
        EXPECT_EQ(one.out, whole.out) << key;
        EXPECT_EQ(one.code, whole.code) << key;
    }
    r = RunMirnFind({"index", "--drop", "tree"}, FindOptions().Cwd(dir.path()));
    EXPECT_EQ(r.code, 0) << r.err;
    // The message of the run is not taken for proof: the index must be gone for Open too.
    EXPECT_FALSE(FolderIndex::Open(dir.Path("tree"), nullptr));
    r = RunMirnFind({"index", "--drop", "tree"}, FindOptions().Cwd(dir.path()));
    // Dropping what is not there is told on standard error but is no failure.
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "mirn-find: tree: has no index\n");
    r = RunMirnFind({"index", "nowhere"}, FindOptions().Cwd(dir.path()));
    EXPECT_EQ(r.code, 2);
    r = RunMirnFind({"index", "--drop", "--watch", "tree"}, FindOptions().Cwd(dir.path()));
    EXPECT_EQ(r.code, 2);
}

}  // namespace
}  // namespace mirn::test

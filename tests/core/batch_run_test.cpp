// The batch job both front ends drive: what it refuses before writing, what it keeps, how a
// stop ends it, and that a list and a walk of the same files write the same bytes.
#include "core/state/batch_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text/cp932.h"
#include "tests/core/TestFiles.h"

namespace mirn {
namespace {

using test::ReadAll;
using test::TempDir;

Query KeyQuery(const std::string& key) {
    Query q;
    q.key1 = key;
    // One line is copied after each hit, so a file holding "a", "key 7", "b" gives a single record
    // of "key 7" and "b".
    q.linesAfter = 1;
    return q;
}

TEST(BatchRun, AListAndAWalkOfTheSameFilesWriteTheSameBytes) {
    TempDir dir;
    std::vector<std::string> files;
    for (int i = 0; i < 60; ++i)
        files.push_back(dir.Write("f" + std::to_string(i), "a\r\nkey " + std::to_string(i) +
                                                               "\r\nb\r\n"));
    // The bytes must not depend on the thread count, so the list and the walk are compared with
    // one worker and with several.
    for (unsigned threads : {1u, 4u}) {
        Query q = KeyQuery("key");
        q.threads = threads;
        BatchRun listed(q, {});
        listed.SearchList(files);
        ASSERT_TRUE(listed.Open(dir.Path("list.out")));
        const BatchRunEnd& a = listed.Run();
        EXPECT_EQ(a.files, files.size());
        EXPECT_EQ(a.records, files.size());
        EXPECT_EQ(a.outputError, "");

        BatchRun walked(q, {});
        size_t seen = 0;
        // Progress has to come in the order of the files even with four threads: the callback
        // counts its own calls in `seen` and checks each index and path against the list.
        walked.OnProgress([&](size_t i, const std::string& path) {
            EXPECT_EQ(i, seen++);
            EXPECT_EQ(path, files[i]);
        });
        walked.SearchWalk(files, [&](FileQueue& queue) {
            // A false from Push means the queue takes no more names, so the producer returns
            // instead of going on.
            for (const std::string& f : files)
                if (!queue.Push(f)) return;
        });
        ASSERT_TRUE(walked.Open(dir.Path("walk.out")));
        EXPECT_EQ(walked.Run().found, files.size());
        EXPECT_EQ(ReadAll(dir.Path("list.out")), ReadAll(dir.Path("walk.out")));
        // rfind with position 0 can match only at the start, so a result of 0 means the output
        // begins with the head.
        EXPECT_EQ(ReadAll(dir.Path("list.out")).rfind(ToCp932("MIRN一括検索") + "\r\n\r\n", 0),
                  0u);
    }
}

TEST(BatchRun, AnOutputThatIsANamedInputIsRefusedBeforeAnythingIsWritten) {
    TempDir dir;
    const std::string a = dir.Write("a.txt", "key\r\n"), b = dir.Write("b.txt", "key\r\n");
    BatchRun run(KeyQuery("key"), {});
    run.SearchList({a, b});
    // The "./" spells the path differently from the input `b`, so comparing the two names as
    // strings would miss that they are one file.
    EXPECT_FALSE(run.Open(dir.Path("./b.txt")));
    EXPECT_EQ(run.end().outputIsInput, 1u);
    EXPECT_FALSE(run.end().outputMade);
    EXPECT_EQ(ReadAll(b), "key\r\n");
    EXPECT_EQ(test::TemporariesIn(dir.path()), std::vector<std::string>{});
}

TEST(BatchRun, NoneReadKeepsTheOldOutputOnlyWhereAsked) {
    TempDir dir;
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        // Written anew on each pass, since the pass with `keep` false replaces it.
        const std::string out = dir.Write("out", "old\r\n");
        BatchRun::Options options;
        options.keepOldWhenNoneOpened = keep;
        BatchRun run(KeyQuery("key"), options);
        run.SearchList({dir.Path("missing1"), dir.Path("missing2")});
        // Opening succeeds although neither input exists; the missing files come to light only in
        // Run.
        ASSERT_TRUE(run.Open(out));
        const BatchRunEnd& end = run.Run();
        EXPECT_EQ(end.unopened.size(), 2u);
        // Both files fail to open on both passes, yet noneOpened is set only where the option asks
        // to keep the old output.
        EXPECT_EQ(end.noneOpened, keep);
        EXPECT_EQ(ReadAll(out) == "old\r\n", keep);
        EXPECT_EQ(test::TemporariesIn(dir.path()), std::vector<std::string>{});
    }
}

TEST(BatchRun, AStopBeforeTheRunWritesTheHeadAloneAndSaysSo) {
    TempDir dir;
    const std::string a = dir.Write("a.txt", "key\r\n");
    BatchRun run(KeyQuery("key"), {});
    run.SearchWalk({}, [&](FileQueue& queue) {
        for (int i = 0; i < 1000; ++i)
            if (!queue.Push(a)) return;
    });
    ASSERT_TRUE(run.Open(dir.Path("out")));
    // The stop comes after Open, so Run must still finish the output: the head is written, but
    // none of the names the walk may already have queued is searched.
    run.Stop();
    const BatchRunEnd& end = run.Run();
    EXPECT_TRUE(end.stopped);
    EXPECT_EQ(end.files, 0u);
    EXPECT_EQ(ReadAll(dir.Path("out")), ToCp932("MIRN一括検索") + "\r\n\r\n");
}

}  // namespace
}  // namespace mirn

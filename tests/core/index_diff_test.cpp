// The index narrows, the scanner decides: random trees in every encoding, random keys, and the
// searches through the index against the same searches without it, byte for byte, before and
// after the tree changes, with and without an update of the index.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/engine/batch.h"
#include "core/engine/find_lines.h"
#include "core/engine/walk.h"
#include "core/index/folder_index.h"
#include "core/index/narrowing.h"
#include "core/text/encoding.h"
#include "tests/core/TestFiles.h"
#include "tests/core/WalkedFiles.h"

namespace mirn {
namespace {

using test::TempDir;
using test::WalkedFiles;

// Counts the files a narrowing answered for, so the test knows the index was used.
class Counted : public Narrowing {
public:
    explicit Counted(const Narrowing& inner) : inner_(inner) {}
    bool RangesFor(const std::string& path, const struct stat& st, FileEncoding& encoding,
                   std::vector<TextRange>& ranges) const override {
        const bool known = inner_.RangesFor(path, st, encoding, ranges);
        if (known) ++narrowed;
        return known;
    }
    mutable std::atomic<int> narrowed{0};

private:
    const Narrowing& inner_;
};

// Pieces of text the lines are made of: kana that fold into one another, half-width katakana
// with voiced marks, kanji, ASCII runs of both cases, full-width letters, digits, spaces.
const char* const kPieces[] = {"港", "区", "の", "が", "ガ", "ｶﾞ", "ｶ", "ﾞ", "あ", "ア",
                               "ABCD", "abcd", "xyz", "Ａ", "ｂ", "12", "①", " ", "話",
                               "東京都", "データ", "e\xCC\x81", "é", "ー", "・"};

const Encoding kEncodings[] = {Encoding::Cp932, Encoding::Utf8, Encoding::EucJp,
                               Encoding::Utf16Le, Encoding::Utf16Be};

class Tree {
public:
    explicit Tree(unsigned seed) : rng_(seed) {}

    std::string Line() {
        std::string line;
        const int pieces = Pick(12) == 0 ? 200 : 1 + Pick(10);  // now and then a long one
        for (int i = 0; i < pieces; ++i) line += kPieces[Pick(std::size(kPieces))];
        return line;
    }
    // A file of `lines` lines in `encoding`, with a mark where it needs or may have one.
    std::string File(Encoding encoding, int lines) {
        const char* ends[] = {"\r\n", "\n", "\r"};
        const char* end = ends[Pick(3)];
        std::string text;
        for (int i = 0; i < lines; ++i) {
            text += Line();
            if (i + 1 < lines || Pick(2)) text += Pick(8) == 0 ? ends[Pick(3)] : end;
        }
        std::string bytes = EncodeText(text, encoding).bytes;
        if (encoding == Encoding::Utf16Le) bytes = "\xFF\xFE" + bytes;
        if (encoding == Encoding::Utf16Be) bytes = "\xFE\xFF" + bytes;
        if (encoding == Encoding::Utf8 && Pick(3) == 0) bytes = std::string(kUtf8Bom) + bytes;
        if (Pick(10) == 0) bytes += '\x1A';
        return bytes;
    }
    std::vector<std::string> Keys() {
        std::vector<std::string> keys;
        const int n = 1 + Pick(3);
        for (int i = 0; i < n; ++i) {
            switch (Pick(4)) {
            case 0: keys.push_back(kPieces[Pick(std::size(kPieces))]); break;
            case 1: keys.push_back("bc"); break;  // ASCII inside a longer run
            case 2: keys.push_back("BC"); break;
            default: {
                // Two or three characters of a line, which may hold them rarely.
                std::string a = kPieces[Pick(std::size(kPieces))];
                keys.push_back(a + kPieces[Pick(std::size(kPieces))]);
            }
            }
        }
        return keys;
    }
    size_t Pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

private:
    std::mt19937 rng_;
};

class IndexDiffTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("XDG_CACHE_HOME", cache.path().c_str(), 1); }

    std::vector<std::string> Files() { return WalkedFiles(tree.path()); }
    std::string Batch(const Query& query) {
        BatchOutput out;
        EXPECT_TRUE(out.Create(output.Path("out")));
        WriteBatchHeader(out);
        SearchFilesToBatchOutput(query, Files(), out);
        EXPECT_TRUE(out.Close());
        return test::ReadAll(output.Path("out"));
    }
    std::string Found(const Query& query) {
        std::string all;
        for (const std::string& path : Files()) {
            std::vector<FoundLine> hits;
            all += path + (FindLinesInFile(path, query, hits) ? ":\n" : ": none\n");
            for (const auto& h : hits)
                all += std::to_string(h.number) + (h.cut ? "~" : "\t") + h.bytes + "\n";
        }
        return all;
    }
    // Every round's keys through the index and without it; returns how many files it
    // narrowed.
    int Compare(Tree& gen, int rounds, const std::string& when) {
        int narrowed = 0;
        for (int r = 0; r < rounds; ++r) {
            const std::vector<std::string> keys = gen.Keys();
            Query query;
            query.key1 = keys[0];
            query.key2 = keys.size() > 1 ? keys[1] : "";
            query.key3 = keys.size() > 2 ? keys[2] : "";
            query.linesAfter = static_cast<int64_t>(gen.Pick(4));
            query.threads = 1 + static_cast<unsigned>(gen.Pick(3));
            // A key the line must not hold narrows nothing: the scan applies it.
            if (gen.Pick(3) == 0) query.notKeys = {kPieces[gen.Pick(std::size(kPieces))]};
            const std::string plainBatch = Batch(query), plainFound = Found(query);
            // Every other round as the command line asks: an index whose blocks mostly hold
            // the keys is left out, after it was opened on a thread of its own.
            const bool asked = r % 2 == 1;
            auto narrowing = NarrowingFor({tree.path()}, keys, asked ? 0.5 : 1.0);
            EXPECT_TRUE(narrowing || asked) << when;
            if (!narrowing) continue;
            Counted counted(*narrowing);
            query.narrowing = &counted;
            std::string shown;
            for (const auto& k : keys) shown += "[" + k + "]";
            for (const auto& k : query.notKeys) shown += " not [" + k + "]";
            EXPECT_EQ(Batch(query), plainBatch) << when << " batch " << shown;
            EXPECT_EQ(Found(query), plainFound) << when << " search " << shown;
            narrowed += counted.narrowed;
        }
        return narrowed;
    }
    void Update() {
        std::string error;
        auto index = FolderIndex::OpenOrCreate(tree.path(), error);
        ASSERT_TRUE(index) << error;
        index->SetRacyWindow(0);
        index->SetBlockBytes(2048);
        // Several shards, a file held staying in its own and new ones going to the emptiest.
        index->SetShardBytes(8192);
        // And a new shard's lexicon in parts, each built by a writer of its own.
        index->SetPartBytes(4096);
        ASSERT_TRUE(index->Update(3, {}, error)) << error;
        shards = std::max(shards, index->shards());
    }
    size_t shards = 0;

    TempDir cache, tree, output;
};

TEST_F(IndexDiffTest, IndexedAnswersAsScanned) {
    for (unsigned seed : {1u, 2u, 3u}) {
        std::filesystem::remove_all(tree.path());
        std::filesystem::create_directories(tree.path() + "/sub/deeper");
        Tree gen(seed);
        const char* names[] = {"a.txt", "b.txt", "sub/c.txt", "sub/d.log", "sub/deeper/e.txt",
                               "f.txt", "sub/g.txt", "h.txt"};
        for (size_t i = 0; i < std::size(names); ++i)
            tree.Write(names[i], gen.File(kEncodings[(i + seed) % 5], 20 + gen.Pick(400)));
        tree.Write("empty.txt", "");
        // Texts shorter than a string keeps in itself.
        tree.Write("tiny.txt", gen.Line().substr(0, 6));
        tree.Write("sub/tiny2.txt", "ab 港\n");
        Update();
        const std::string round = "seed " + std::to_string(seed);
        EXPECT_GT(Compare(gen, 12, round + ", fresh"), 0) << "the index narrowed nothing";

        // Changes the index has not seen: edits, a cut, a rename, a delete, a new file.
        tree.Write("a.txt", gen.File(Encoding::Cp932, 300));
        std::filesystem::resize_file(tree.Path("b.txt"),
                                     std::filesystem::file_size(tree.Path("b.txt")) / 2);
        std::filesystem::rename(tree.Path("sub/c.txt"), tree.Path("sub/c2.txt"));
        std::filesystem::remove(tree.Path("sub/d.log"));
        tree.Write("new.txt", gen.File(kEncodings[seed % 5], 200));
        {
            std::string e = test::ReadAll(tree.Path("sub/deeper/e.txt"));
            std::string cut = e.substr(0, e.size() / 3);
            tree.Write("sub/deeper/e.txt", cut + e.substr(cut.size() - cut.size() % 2));
        }
        Compare(gen, 8, round + ", changed, not updated");
        Update();
        EXPECT_GT(Compare(gen, 8, round + ", updated"), 0);
    }
    EXPECT_GT(shards, 1u) << "the files spread over shards";
}

TEST_F(IndexDiffTest, StaleFileFoundByItsNewTextAddedFileFound) {
    std::filesystem::create_directories(tree.path());
    tree.Write("old.txt", "first\nthe old text 港区\nlast\n");
    Update();
    tree.Write("old.txt", "first\nthe new text 品川\nlast\n");
    tree.Write("added.txt", "品川 again\n");
    for (const char* key : {"品川", "港区"}) {
        auto narrowing = NarrowingFor({tree.path()}, {key}, 1.0);
        ASSERT_TRUE(narrowing);
        Query query;
        query.key1 = key;
        query.narrowing = narrowing.get();
        std::vector<FoundLine> hits;
        ASSERT_TRUE(FindLinesInFile(tree.Path("old.txt"), query, hits));
        EXPECT_EQ(hits.size(), std::string(key) == "品川" ? 1u : 0u) << key;
        ASSERT_TRUE(FindLinesInFile(tree.Path("added.txt"), query, hits));
        EXPECT_EQ(hits.size(), std::string(key) == "品川" ? 1u : 0u) << key;
    }
}

}  // namespace
}  // namespace mirn

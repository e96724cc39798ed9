// The folder index: folding, blocks, building and updating, and what a query narrows to.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/index/fold.h"
#include "core/index/groonga.h"
#include "core/index/folder_index.h"
#include "core/text/cp932.h"
#include "core/text/utf8.h"
#include "tests/core/TestFiles.h"

namespace mirn {

// Two paths of one hash are rare past arranging: the test hands the answer its hashes itself.
struct IndexAnswerProbe {
    static uint64_t HashOf(std::string_view path) { return IndexAnswer::HashOf(path); }
    static void Add(IndexAnswer& answer, uint64_t hash, uint64_t size) {
        IndexAnswer::File file;
        file.stamp.size = size;
        answer.Add(hash, std::move(file));
    }
    static void Merge(IndexAnswer& into, IndexAnswer&& from) { into.Merge(std::move(from)); }
};

namespace {

using test::TempDir;

TEST(IndexAnswer, TwoPathsOfOneHashAreNeitherTakenForTheOther) {
    using P = IndexAnswerProbe;
    using Kind = IndexAnswer::Kind;
    FileStamp one, two;
    one.size = 1;
    two.size = 2;
    const uint64_t a = P::HashOf("a.txt");
    IndexAnswer clash;
    for (int i = 0; i < 200; ++i) P::Add(clash, P::HashOf("f" + std::to_string(i)), 9);
    P::Add(clash, a, 1);
    EXPECT_EQ(clash.Look("a.txt", one, nullptr), Kind::Fresh);
    P::Add(clash, a, 2);  // another path, of a's hash
    EXPECT_EQ(clash.Look("a.txt", one, nullptr), Kind::NotHeld);
    EXPECT_EQ(clash.Look("a.txt", two, nullptr), Kind::NotHeld);
    EXPECT_EQ(clash.Look("f7", FileStamp{9}, nullptr), Kind::Fresh) << "grown past its slots";
    EXPECT_EQ(clash.Look("b.txt", one, nullptr), Kind::NotHeld);

    // Across shards: a clash in one stays one when merged, and one between two is one too.
    struct Case {
        const char* name;
        std::vector<uint64_t> first, second;  // sizes of a's hash in each part
    } cases[] = {
        {"clash inside the first", {1, 2}, {}},
        {"clash inside the second", {}, {1, 2}},
        {"clash between the two", {1}, {2}},
        {"clash inside one, a third in the other", {1, 2}, {3}},
    };
    for (const Case& c : cases) {
        IndexAnswer first, second;
        P::Add(first, P::HashOf("other"), 5);
        for (uint64_t size : c.first) P::Add(first, a, size);
        for (uint64_t size : c.second) P::Add(second, a, size);
        P::Merge(first, std::move(second));
        for (uint64_t size : {1, 2, 3})
            EXPECT_EQ(first.Look("a.txt", FileStamp{size}, nullptr), Kind::NotHeld) << c.name;
        EXPECT_EQ(first.Look("other", FileStamp{5}, nullptr), Kind::Fresh) << c.name;
    }
}

// A cache folder of the test's own, so that no test writes the user's.
class IndexTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("XDG_CACHE_HOME", cache.path().c_str(), 1); }
    std::unique_ptr<FolderIndex> Build(const std::string& dir) {
        std::string error;
        auto index = FolderIndex::OpenOrCreate(dir, error);
        EXPECT_TRUE(index) << error;
        if (!index) return nullptr;
        // The files were written a moment ago: held as fresh all the same.
        index->SetRacyWindow(0);
        EXPECT_TRUE(index->Update(2, {}, error)) << error;
        return index;
    }
    // The first lines of the blocks a query gives for a file, or {-1} when it is not fresh.
    static std::vector<int64_t> Lines(FolderIndex& index, const std::string& dir,
                                      const std::string& name,
                                      const std::vector<std::string>& keys) {
        IndexAnswer answer = index.Query(keys);
        struct stat st;
        if (::stat((dir + "/" + name).c_str(), &st) != 0) return {-2};
        const IndexAnswer::File* file = nullptr;
        if (answer.Look(name, FileStamp::Of(st), &file) != IndexAnswer::Kind::Fresh) return {-1};
        std::vector<int64_t> lines;
        for (const TextRange& b : file->blocks) lines.push_back(b.firstLine);
        return lines;
    }
    TempDir cache;
    TempDir tree;
};

TEST(IndexFold, EachCharacterOnItsOwn) {
    struct Case {
        const char* name;
        std::string key, text;
    } cases[] = {
        {"half-width katakana before a voiced mark", "ｶ", "ｶﾞ"},
        {"voiced katakana as half-width pair", "ガ", "ｶﾞ"},
        {"hiragana for katakana", "が", "ガ"},
        {"letter before a combining accent", "e", "e\xCC\x81"},
        {"full-width and case", "ABC", "xａｂｃx"},
        {"compatibility form", "1", "①"},
        {"the lone voiced mark", "ﾞ", "ｶﾞ"},
    };
    for (const Case& c : cases) {
        const std::string key = FoldForIndex(c.key), text = FoldForIndex(c.text);
        EXPECT_NE(text.find(key), std::string::npos) << c.name;
    }
    EXPECT_EQ(FoldForIndex("\xED\xB2\x83"), "\xEF\xBF\xBD") << "an escape";
    EXPECT_EQ(FoldForIndex("\xFF"), "\xEF\xBF\xBD") << "a byte of no sequence";
}

// The tokens the index cuts itself are those Groonga's tokenizers cut from the same text, but
// for those that hold a space or a line feed (the tokens are handed over parted by spaces, and
// no key holds a line feed).
TEST(IndexTokens, AsGroongasTokenizersCutThem) {
    GroongaContext context;
    grn_ctx* ctx = context.get();
    grn_obj* db = grn_db_create(ctx, nullptr, nullptr);
    ASSERT_TRUE(db);
    auto tokens = [&](const char* tokenizer, std::string_view text) {
        grn_obj* lexicon = grn_table_create(ctx, nullptr, 0, nullptr, GRN_OBJ_TABLE_PAT_KEY,
                                            grn_ctx_at(ctx, GRN_DB_SHORT_TEXT), nullptr);
        grn_obj_set_info(ctx, lexicon, GRN_INFO_DEFAULT_TOKENIZER,
                         grn_ctx_get(ctx, tokenizer, -1));
        std::set<std::string> out;
        const bool parted = std::string_view(tokenizer) == "TokenDelimit";
        grn_token_cursor* c = grn_token_cursor_open(ctx, lexicon, text.data(), text.size(),
                                                    GRN_TOKENIZE_ADD, 0);
        while (c && grn_token_cursor_get_status(ctx, c) == GRN_TOKEN_CURSOR_DOING) {
            const grn_id id = grn_token_cursor_next(ctx, c);
            char key[GRN_TABLE_MAX_KEY_SIZE];
            const int len = grn_table_get_key(ctx, lexicon, id, key, sizeof key);
            const std::string token(key, id != GRN_ID_NIL ? static_cast<size_t>(len) : 0);
            if (!token.empty() && (parted || token.find_first_of(" \n") == std::string::npos))
                out.insert(token);
        }
        if (c) grn_token_cursor_close(ctx, c);
        grn_obj_close(ctx, lexicon);
        return out;
    };
    for (const char* text : {"ABCD efg 港区の話", "a b  c\td", "ｶﾞｷﾞ①㈱ hello, world!", "x",
                             "12.5% の 東京都-港区", "\xF0\x9F\x8D\xA3寿司\xF0\x9F\x8D\xA3",
                             "一行\n二行\r\n三", "\n", " "}) {
        const std::string folded = FoldForIndex(text);
        std::vector<std::string_view> pairs, singles;
        IndexTokens(folded, pairs, singles);
        std::set<std::string> mine(pairs.begin(), pairs.end());
        if (!folded.empty() && folded.back() != ' ' && folded.back() != '\n') {
            // The bigram tokenizer ends with the last code point alone.
            size_t at = folded.size() - 1;
            while (at > 0 && (static_cast<unsigned char>(folded[at]) & 0xC0) == 0x80) --at;
            mine.insert(folded.substr(at));
        }
        EXPECT_EQ(tokens("TokenBigramSplitSymbolAlphaDigit", folded), mine) << text;
        EXPECT_EQ(tokens("TokenUnigram", folded),
                  std::set<std::string>(singles.begin(), singles.end()))
            << text;
    }
    // The tokens as the writer hands them over, each followed by a space: the lexicons'
    // tokenizer gives them back whole, whatever character they hold.
    std::string every;
    std::set<std::string> held;
    for (char32_t c = 1; c < 0x30000; c += c < 0x3000 ? 1 : 7) {
        if (c >= 0xD800 && c < 0xE000) continue;
        std::string one;
        AppendUtf8(one, c);
        const std::string folded = FoldForIndex(one) + "x";
        std::vector<std::string_view> pairs, singles;
        IndexTokens(folded, pairs, singles);
        for (auto* v : {&pairs, &singles})
            for (std::string_view t : *v) {
                every.append(t);
                every += ' ';
                held.insert(std::string(t));
            }
    }
    EXPECT_EQ(tokens("TokenDelimit", every), held);
    grn_obj_close(ctx, db);
}

TEST(IndexBlocks, WholeLinesWithTheirNumbers) {
    std::string text;
    for (int i = 1; i <= 100; ++i) text += "line " + std::to_string(i) + (i % 3 ? "\r\n" : "\n");
    MemorySource src(text);
    const auto blocks = SplitIntoBlocks(src, text.size(), 0, Encoding::Cp932, 50);
    ASSERT_GT(blocks.size(), 5u);
    uint64_t at = 0;
    int64_t line = 1;
    for (const TextRange& b : blocks) {
        EXPECT_EQ(b.offset, at);
        EXPECT_EQ(b.firstLine, line);
        const std::string piece = text.substr(b.offset, b.length);
        EXPECT_EQ(piece.substr(0, 5), "line ");
        EXPECT_EQ(piece.substr(5, piece.find_first_of("\r\n") - 5), std::to_string(line));
        EXPECT_EQ(piece.back(), '\n');
        line += std::count(piece.begin(), piece.end(), '\n');
        at += b.length;
    }
    EXPECT_EQ(at, text.size());

    // UTF-16 after its mark, and a line longer than a block.
    std::string u16 = "\xFF\xFE";
    for (char c : std::string("a\nbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\nc\rd")) {
        u16 += c;
        u16 += '\0';
    }
    MemorySource src16(u16);
    const auto b16 = SplitIntoBlocks(src16, u16.size(), 2, Encoding::Utf16Le, 4);
    ASSERT_EQ(b16.size(), 4u);
    EXPECT_EQ(b16[0].offset, 2u);
    EXPECT_EQ(b16[1].firstLine, 2);
    EXPECT_EQ(b16[1].offset, 6u);
    EXPECT_EQ(b16[2].firstLine, 3) << "a lone CR ends a line";
    EXPECT_EQ(b16[2].length, 4u);
    EXPECT_EQ(b16[3].firstLine, 4);
    EXPECT_EQ(b16[3].end(), u16.size());
}

TEST_F(IndexTest, NarrowsToTheBlocksThatHoldEveryKey) {
    std::string big;
    for (int i = 1; i <= 20000; ++i)
        big += i == 5 ? "港区の話\r\n" : i == 15000 ? "ABCD 港\r\n" : "ありふれた行です\r\n";
    tree.Write("big.txt", ToCp932(big));
    tree.Write("small.txt", "nothing here\n");
    auto index = Build(tree.path());
    ASSERT_TRUE(index);
    EXPECT_EQ(Lines(*index, tree.path(), "big.txt", {"港区"}), std::vector<int64_t>{1});
    EXPECT_EQ(Lines(*index, tree.path(), "big.txt", {"港"}).size(), 2u);
    EXPECT_EQ(Lines(*index, tree.path(), "big.txt", {"bc"}).size(), 1u) << "folded, inside a run";
    EXPECT_EQ(Lines(*index, tree.path(), "big.txt", {"港", "D"}).size(), 1u);
    EXPECT_TRUE(Lines(*index, tree.path(), "big.txt", {"港区", "D"}).empty());
    EXPECT_TRUE(Lines(*index, tree.path(), "small.txt", {"港"}).empty());
    EXPECT_EQ(Lines(*index, tree.path(), "small.txt", {"g"}), std::vector<int64_t>{1});
    // No key: every block (all but small.txt's one).
    EXPECT_GT(index->blocks(), 2u);
    EXPECT_EQ(Lines(*index, tree.path(), "big.txt", {}).size(), index->blocks() - 1);
    // One file's row and blocks alone give that file what the whole query gives it.
    for (const std::vector<std::string>& keys :
         {std::vector<std::string>{"港"}, {"港区"}, {"g"}, {}, {"ない"}, {"港", "D"}}) {
        const IndexAnswer all = index->Query(keys);
        for (const std::string name : {"big.txt", "small.txt", "absent.txt"}) {
            const IndexAnswer one = index->QueryFile(name, keys);
            struct stat st{};
            ::stat(tree.Path(name).c_str(), &st);
            const IndexAnswer::File *a = nullptr, *b = nullptr;
            EXPECT_EQ(all.Look(name, FileStamp::Of(st), &a), one.Look(name, FileStamp::Of(st), &b))
                << name;
            if (!a || !b) continue;
            ASSERT_EQ(a->blocks.size(), b->blocks.size()) << name;
            for (size_t i = 0; i < a->blocks.size(); ++i)
                EXPECT_EQ(a->blocks[i].offset, b->blocks[i].offset) << name;
            EXPECT_EQ(one.files(), 1u);
        }
    }
    // Whether to use the index at all, from the counts of postings: 3 blocks in all.
    const struct {
        std::vector<std::string> keys;
        bool narrows;
    } worth[] = {
        {{"港区"}, true},           {{"ない鍵"}, true},         {{"ありふれ"}, false},
        {{"ありふれ", "港区"}, true}, {{}, false},                {{" "}, false},
    };
    for (const auto& w : worth) {
        EXPECT_EQ(index->Narrows(w.keys, 0.5), w.narrows) << (w.keys.empty() ? "" : w.keys[0]);
        // The same told by the tokens the last full update found common, the index unopened.
        EXPECT_EQ(KeysAllCommon(FolderPath(tree.path()), w.keys), !w.narrows)
            << (w.keys.empty() ? "" : w.keys[0]);
    }
    EXPECT_FALSE(KeysAllCommon(FolderPath(tree.path()) + "x", {"ありふれ"})) << "no index";

    // Changed after the update: stale, then fresh again with its new text.
    tree.Write("small.txt", "now 港区 here\n");
    EXPECT_EQ(Lines(*index, tree.path(), "small.txt", {"港区"}), std::vector<int64_t>{-1});
    std::string error;
    ASSERT_TRUE(index->Update(2, {}, error)) << error;
    EXPECT_EQ(Lines(*index, tree.path(), "small.txt", {"港区"}), std::vector<int64_t>{1});
    EXPECT_TRUE(Lines(*index, tree.path(), "small.txt", {"nothing"}).empty());
    EXPECT_GT(index->deadBlocks(), 0u);

    // Gone, then dropped.
    std::filesystem::remove(tree.Path("big.txt"));
    ASSERT_TRUE(index->Update(2, {}, error)) << error;
    EXPECT_EQ(index->Query({"港"}).files(), 1u);
    bool existed = false;
    index.reset();
    ASSERT_TRUE(FolderIndex::Drop(tree.path(), existed, error)) << error;
    EXPECT_TRUE(existed);
    EXPECT_FALSE(FolderIndex::Open(tree.path(), nullptr));
}

// Once the dead blocks of files read again outnumber the live ones, the shard that holds them
// is built anew, and answers as before.
TEST_F(IndexTest, BuildsAShardAnewWhenMostOfItIsDead) {
    auto text = [](int round) {
        std::string t;
        for (int i = 1; i <= 6000; ++i)
            t += (i == 2000 ? "港区 " + std::to_string(round) : "line " + std::to_string(i)) +
                 "\n";
        return t;
    };
    tree.Write("many.txt", text(0));
    tree.Write("other.txt", "東京\n");
    std::string error;
    auto index = FolderIndex::OpenOrCreate(tree.path(), error);
    ASSERT_TRUE(index) << error;
    index->SetRacyWindow(0);
    index->SetBlockBytes(16);
    for (int round = 0; round < 5; ++round) {
        if (round) tree.Write("many.txt", text(round));
        ASSERT_TRUE(index->Update(2, {}, error)) << error;
        EXPECT_EQ(Lines(*index, tree.path(), "many.txt", {"港区 " + std::to_string(round)}),
                  std::vector<int64_t>{2000})
            << round;
        EXPECT_EQ(Lines(*index, tree.path(), "other.txt", {"東京"}), std::vector<int64_t>{1});
    }
    EXPECT_LT(index->deadBlocks(), index->blocks() / 2) << "built anew on the way";
    index.reset();
    index = FolderIndex::Open(tree.path(), &error);
    ASSERT_TRUE(index) << error;
    EXPECT_EQ(Lines(*index, tree.path(), "many.txt", {"港区 4"}), std::vector<int64_t>{2000});
}

// An index whose recorded layout is not this one (an older program's, with other tables) is not
// read; the next update makes it anew.
TEST_F(IndexTest, AnIndexOfAnotherLayoutIsMadeAnew) {
    tree.Write("a.txt", "港区\n");
    std::string path;
    {
        auto index = Build(tree.path());
        ASSERT_TRUE(index);
        path = index->path();
    }
    {
        GroongaContext context;
        grn_ctx* ctx = context.get();
        grn_obj* db = grn_db_open(ctx, (path + "/db").c_str());
        ASSERT_TRUE(db) << context.error();
        grn_obj* meta = grn_ctx_get(ctx, "Meta", -1);
        grn_obj* value = meta ? grn_obj_column(ctx, meta, "value", 5) : nullptr;
        ASSERT_TRUE(value);
        const grn_id id = grn_table_get(ctx, meta, "version", 7);
        GroongaText old(ctx, GRN_DB_SHORT_TEXT);
        GRN_TEXT_SETS(ctx, old.get(), "3; an older folding");
        EXPECT_EQ(grn_obj_set_value(ctx, value, id, old.get(), GRN_OBJ_SET), GRN_SUCCESS);
        grn_obj_close(ctx, db);
    }
    std::string error;
    EXPECT_FALSE(FolderIndex::Open(tree.path(), &error)) << "not read";
    EXPECT_NE(error.find("another version"), std::string::npos) << error;
    tree.Write("b.txt", "x\n東京\n");
    auto index = Build(tree.path());
    ASSERT_TRUE(index);
    EXPECT_EQ(Lines(*index, tree.path(), "a.txt", {"港区"}), std::vector<int64_t>{1});
    EXPECT_EQ(Lines(*index, tree.path(), "b.txt", {"東"}), std::vector<int64_t>{1});
    index.reset();
    EXPECT_TRUE(FolderIndex::Open(tree.path(), &error)) << error;
}

// A reader that opened the index before its first build sees the lexicon's parts the build cut
// it into: a key in any of them is found.
TEST_F(IndexTest, AReaderOpenedBeforeTheBuildSeesItsParts) {
    const std::vector<std::string> keys = {"港区", "東京", "大阪", "京都", "名古屋", "abc", "xyz"};
    std::string text;
    for (const std::string& k : keys) text += k + "\n";
    tree.Write("a.txt", text);
    std::string error;
    auto writer = FolderIndex::OpenOrCreate(tree.path(), error);
    ASSERT_TRUE(writer) << error;
    auto reader = FolderIndex::Open(tree.path(), &error);
    ASSERT_TRUE(reader) << error;
    writer->SetRacyWindow(0);
    writer->SetPartBytes(1);
    ASSERT_TRUE(writer->Update(4, {}, error)) << error;
    for (const std::string& k : keys)
        EXPECT_EQ(Lines(*reader, tree.path(), "a.txt", {k}), std::vector<int64_t>{1}) << k;
}

TEST_F(IndexTest, LivesInTheCacheNamedByTheFolder) {
    const std::string folder = FolderPath(tree.path());
    const std::string path = IndexPathFor(folder);
    EXPECT_EQ(path.rfind(cache.path() + "/mirn/", 0), 0u) << path;
    EXPECT_NE(path, IndexPathFor(folder + "x"));
    EXPECT_FALSE(FolderIndex::Open(tree.path(), nullptr)) << "none before it is built";
    auto index = Build(tree.path() + "/.");
    ASSERT_TRUE(index);
    EXPECT_EQ(index->folder(), folder);
    for (const auto& e : std::filesystem::recursive_directory_iterator(tree.path()))
        ADD_FAILURE() << "written into the folder: " << e.path();
}

}  // namespace
}  // namespace mirn

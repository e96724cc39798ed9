// The index of a folder tree, kept in Groonga: for each file under the folder its path, size,
// times, inode and encoding, and its text cut into blocks of whole lines (offset, length,
// first line number). Each block's text is folded (fold.h) and handed to the index as bigrams
// and single characters, without positions; the text itself is not stored. The index narrows,
// the scanner decides: a query gives the blocks that may hold every key, and the searches run
// their own scan over them, so the index can leave hits out only by being wrong about a file
// that changed, and a file whose size, times or inode differ from what it holds is scanned
// whole.
//
// The index of a folder lives under $XDG_CACHE_HOME/mirn/ (~/.cache/mirn/), in a folder named
// after the folder's absolute path, never inside the folder itself. One writer at a time (a
// lock file beside the database); readers open it while it is written and see each file either
// as it was, as stale, or as it is.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/engine/text_range.h"
#include "core/text/encoding.h"

namespace mirn {

// Blocks close at the first line start at or after this many bytes from their start. Smaller
// blocks narrow a key of common pairs further (each of a key's pairs then turns up by chance in
// fewer of them) at a few more postings: on generated text 64 KiB blocks hold about 8 % more
// postings than 256 KiB ones, and leave 1 % of the text to read for a key of five random
// letters where those leave 27 %.
inline constexpr uint64_t kIndexBlockBytes = uint64_t{64} << 10;

// The blocks of whole lines of a text: the text of `src` (`size` bytes, a mark of `textStart`
// bytes before it) read in `encoding`. Each block ends at the first line start at least
// `blockBytes` after its start, or at the end.
std::vector<TextRange> SplitIntoBlocks(ByteSource& src, uint64_t size, uint64_t textStart,
                                       Encoding encoding, uint64_t blockBytes = kIndexBlockBytes);

// The tokens of folded text, each once, sorted: every pair of neighbouring code points into
// `pairs`, every code point into `singles` (views into `text`), as TokenBigramSplitSymbolAlphaDigit
// and TokenUnigram cut it without a normalizer (the bigrams end with the last code point alone).
void IndexTokens(std::string_view text, std::vector<std::string_view>& pairs,
                 std::vector<std::string_view>& singles);

// The tokens the index holds of a key (UTF-8): its pairs of code points folded, or its one code
// point; none that holds a space or a line feed.
std::vector<std::string> KeyTokens(std::string_view key);
// Whether every token of `keys` was, at the last full update of the index of `folder` (an
// absolute path), in more than half of its blocks: then the index narrows nothing worth its
// opening. False when that is not known.
bool KeysAllCommon(const std::string& folder, const std::vector<std::string>& keys);

// Where the index of `folder` (an absolute path) lives.
std::string IndexPathFor(const std::string& folder);
// The folder the indexes live in: $XDG_CACHE_HOME/mirn, or ~/.cache/mirn.
std::string IndexRoot();
// The absolute path of a folder, links resolved; empty when it is none.
std::string FolderPath(const std::string& dir);

// How a file stood when it was read, as the index compares it.
struct FileStamp {
    uint64_t size = 0;
    int64_t mtime = 0;  // ns
    int64_t ctime = 0;  // ns: changes with every write, whatever the modification time is set to
    uint64_t inode = 0;
    uint64_t device = 0;
    static FileStamp Of(const struct stat& st);
    bool operator==(const FileStamp&) const = default;
};

// What a query found for the files held.
class IndexAnswer {
public:
    enum class Kind { NotHeld, Stale, Fresh };
    struct File {
        FileStamp stamp;
        FileEncoding encoding;
        std::vector<TextRange> blocks;  // the blocks that may hold every key, in file order
        uint64_t textBytes = 0;         // of the whole file
    };
    // The file at `relative` (its path under the folder) as it stands now (`now`): Fresh, with
    // the blocks to scan, only when the index holds it as it is.
    Kind Look(std::string_view relative, const FileStamp& now, const File** file) const;
    // A path as given to the walk of the folder (`dir` as given to the walk, then "/" and the
    // rest): its part under the folder, or false when it is not under `dir`.
    static bool Relative(std::string_view dir, std::string_view path, std::string_view& relative);
    static bool Relative(const std::string& dir, const std::string& path, std::string& relative);
    size_t files() const { return files_.size(); }

private:
    friend class FolderIndex;
    friend struct IndexAnswerProbe;  // the test of two paths of one hash
    // The files are found by a hash of their paths, so that a search of many small files looks
    // each up without copying its path. Two paths of one hash are both taken for not held (and
    // scanned whole), never one for the other.
    static uint64_t HashOf(std::string_view relative);
    void Add(uint64_t hash, File file);
    // Moves in the files of `other`.
    void Merge(IndexAnswer&& other);
    std::vector<File> files_;
    std::vector<uint64_t> hashes_;  // of files_, in step
    std::vector<bool> ambiguous_;   // the hash of another path too: held as not held
    std::vector<uint32_t> slots_;   // open addressing: 0 empty, else an index into files_ + 1
};

class FolderIndex {
public:
    ~FolderIndex();
    FolderIndex(const FolderIndex&) = delete;
    FolderIndex& operator=(const FolderIndex&) = delete;

    // The index of `folder` (any path to it), or null when there is none (or it cannot be
    // opened: then `error` says why).
    static std::unique_ptr<FolderIndex> Open(const std::string& folder, std::string* error);
    // The same, made when there is none.
    static std::unique_ptr<FolderIndex> OpenOrCreate(const std::string& folder,
                                                     std::string& error);
    // Removes the index of `folder`; false with `error` when there was one and it could not be
    // removed. `existed` tells whether there was one.
    static bool Drop(const std::string& folder, bool& existed, std::string& error);

    struct Progress {
        uint64_t filesSeen = 0;     // walked so far
        uint64_t filesToRead = 0;   // new or changed, known so far
        uint64_t filesRead = 0;
        uint64_t bytesRead = 0;
        uint64_t filesRemoved = 0;
        bool walked = false;        // the walk has ended: filesToRead is final
    };
    using ProgressFn = std::function<void(const Progress&)>;
    // Brings the index up to the folder as it is: reads the files that are new or changed
    // (size, times or inode), drops those that are gone. `threads` read and fold (0: the
    // worker threads); `progress` is called now and then on the calling thread. False with
    // `error` when the index could not be written; files that cannot be read are left out.
    bool Update(unsigned threads, const ProgressFn& progress, std::string& error,
                const std::atomic<bool>* stop = nullptr);
    // The same for some paths only (under the folder, relative): each is read again, or dropped
    // when it is no file now; a folder among them is walked.
    bool UpdatePaths(const std::vector<std::string>& relative, unsigned threads,
                     std::string& error);
    // Whether a file was held as stale on purpose at the last update (written while or just
    // before it was read): an update a moment later makes it fresh.
    bool HasRacyFiles() const { return racy_ > 0; }
    // A file whose last change is less than this before it is read is racy: the file system's
    // clock is coarse, and a write in the same tick would leave its times as they were.
    void SetRacyWindow(int64_t ns) { racyNs_ = ns; }
    // The size blocks are cut at, for the files read from now on.
    void SetBlockBytes(uint64_t bytes) { blockBytes_ = bytes; }
    // The bytes to read that make an update add a shard (see kShardBytes).
    void SetShardBytes(uint64_t bytes) { shardBytes_ = bytes ? bytes : 1; }
    // The bytes to read for each part of a new shard's lexicon (see kPartBytes).
    void SetPartBytes(uint64_t bytes) { partBytes_ = bytes ? bytes : 1; }

    // The blocks that may hold every key of `keys` (UTF-8; empty ones add nothing), for every
    // file held.
    IndexAnswer Query(const std::vector<std::string>& keys);
    // The same for the one file at `relative` (under the folder): its row and its blocks only.
    IndexAnswer QueryFile(const std::string& relative, const std::vector<std::string>& keys);
    // Whether the keys narrow the search at all: false when no key has a token held, or when
    // the postings of the rarest token (counted before any block is read) cover more than
    // `share` of the blocks.
    bool Narrows(const std::vector<std::string>& keys, double share);
    // The share of blocks that makes a token common (see KeysAllCommon).
    static constexpr double kCommonShare = 0.5;

    // A file to read: its path under the folder, and as it is opened.
    struct Job {
        std::string relative;
        std::string path;
        uint64_t bytes = 0;  // as the walk found it
    };

    const std::string& folder() const { return folder_; }
    size_t shards() const { return shardCount_; }
    const std::string& path() const { return path_; }
    // Live and dead blocks (dead: of files read again or gone; their postings stay).
    uint64_t blocks() const;
    uint64_t deadBlocks() const;

private:
    struct Db;
    // What the writers of the shards count together.
    struct Counts {
        std::atomic<uint64_t> filesRead{0};
        std::atomic<uint64_t> bytesRead{0};
        std::atomic<bool> failed{false};
    };
    // The shards are tables of one database (which takes about 10 ms to open), each with a
    // writer of its own.
    static constexpr size_t kMaxShards = 16;
    // The most an update makes.
    static constexpr size_t kBuildShards = 4;
    // An update adds shards (never more than its threads) while each would have this much to
    // read. Few: every shard has files of its own to open on each search, and its builders
    // count every token of its own text, so that shards multiply the memory of a build where
    // the parts of a lexicon share it.
    static constexpr uint64_t kShardBytes = uint64_t{64} << 30;
    uint64_t shardBytes_ = kShardBytes;
    // Groonga's buffered builders an update holds at once, over all the shards' parts: each
    // holds a block of 64 MiB and a table of counters of about 96 MiB (sizes fixed inside
    // Groonga), and some 70 MiB more while it writes a block out. Eight built 1.45 GiB of
    // generated text in 124 s with 2.3 GiB of memory, four in 199 s with 1.3 GiB.
    static constexpr size_t kBuilders = 4;
    // A shard built from nothing has a part of its lexicon, and a writer, for this much to read.
    static constexpr uint64_t kPartBytes = uint64_t{64} << 20;
    uint64_t partBytes_ = kPartBytes;
    FolderIndex(std::string folder, std::string path);
    bool OpenDb(bool create, std::string& error);
    std::string DbFile() const;
    bool OpenShard(size_t i, bool create, std::string& error);
    // The shard that holds the file at `relative` (its record into `id`), or null.
    Db* Holder(const std::string& relative, uint32_t* id) const;
    void CloseShards();
    // Writes the tokens in more than `share` of all blocks beside the index.
    void WriteCommonTokens(double share);
    // Adds shards up to `count`.
    bool Widen(size_t count, std::string& error);
    static std::string Version();
    // Reads `jobs` into shard `d`, its lexicon in `parts` when it holds no block yet.
    bool ReadShard(Db& d, const std::vector<Job>& jobs, unsigned threads, size_t parts,
                   Counts& counts, std::string& error, const std::atomic<bool>* stop);
    // The answer for the files of shard `d`, or for the one file `only` when it is given.
    void QueryShard(Db& d, const std::vector<std::string>& keys, IndexAnswer& answer,
                    const std::string* only = nullptr);
    // Whether the file at `relative` is held as it stands (`st`).
    bool Unchanged(const std::string& relative, const struct stat& st);
    // Walks `dir` (the folder or one under it): the files to read into `jobs`, the paths of all
    // files into `seen`.
    void Walk(const std::string& dir, std::vector<Job>& jobs,
              std::unordered_set<std::string>& seen, Progress& progress);
    // Drops the files held under `prefix` ("" for all) that are not in `seen`.
    void DropUnseen(const std::string& prefix, const std::unordered_set<std::string>& seen,
                    Progress& progress);
    bool Read(const std::vector<Job>& jobs, unsigned threads, const ProgressFn& progress,
              Progress& counts, std::string& error, const std::atomic<bool>* stop);
    std::string folder_;
    std::string path_;
    // Several shards, each with a writer of its own: a file is in one of them.
    std::vector<std::unique_ptr<Db>> shards_;
    size_t shardCount_ = 1;
    std::atomic<uint64_t> racy_{0};
    int64_t racyNs_ = 100'000'000;
    uint64_t blockBytes_ = kIndexBlockBytes;
};

}  // namespace mirn

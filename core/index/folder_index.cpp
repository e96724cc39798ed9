// The index of a folder tree in Groonga: one database, its tables in shards (names ending in
// the shard's number, none for the first), each written by a thread of its own. A shard:
//   Meta    hash of ShortText -> value ShortText: "folder", "version", "dead" (dead blocks),
//           "parts" (of the lexicon)
//   Files   patricia trie of ShortText (the path under the folder) -> size, mtime, ctime,
//           inode, device, encoding, bom, blocks (a vector of Blocks)
//   Blocks  records without key -> file (Files; none once dead), offset, length, line
//   Tokens  patricia trie of pairs of code points and of single code points -> postings
//           (Blocks), in parts (Tokens<shard>, Tokens<shard>p1, ...), a token in the part its
//           hash names, each part built by a thread and a builder of its own
// No normalizer on the lexicon: the text comes folded (fold.h), cut into every pair and every
// single code point, as a key is looked up. A pair is never a single code point, so the two
// kinds share one lexicon. Not a hash, though its adds are cheaper: Groonga's buffered builder
// over a hash lexicon lost most postings once it had written blocks out (a tree of 436 MB).
// The tokens are cut here, on the readers' threads, each once for its block, as
// TokenBigramSplitSymbolAlphaDigit and TokenUnigram cut folded text without a normalizer (the
// index test holds the two ways side by side), and handed to the writer parted by spaces, which
// the lexicon's TokenDelimit parts them at; a token with a space or a line feed is left out. A
// shard built from nothing gets its postings from Groonga's buffered builder, sorted in memory
// and written once; later blocks go through grn_column_index_update. No positions. A block of
// a file read again is not deleted but marked dead: its postings stay, pointing at a record
// that answers no query, and since no record is deleted no id is used twice. When the dead
// outnumber the live, a full update builds the shard anew.
//
// How a file goes in, so that a reader never takes it for fresh before its blocks are: its
// record is made stale (mtime -1) first, its old blocks are marked dead, the new blocks and their
// postings are added (committed, when built from nothing), and only then is its stamp set.
#include "core/index/folder_index.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "core/engine/textfile.h"
#include "core/engine/threads.h"
#include "core/engine/walk.h"
#include "core/index/fold.h"
#include "core/index/groonga.h"
#include "core/text/lines.h"
#include "core/text/utf8.h"

namespace mirn {
namespace {

constexpr std::string_view kSchemaVersion = "5";
// The lexicons' tokenizer: the tokens come cut, each followed by a space, which the tokenizer
// parts them at. A token that holds a space is not kept (a key of one narrows by its other
// pairs), nor one that holds a line feed, which no key holds.
constexpr char kDelimiter = ' ';
constexpr const char* kTokenizer = "TokenDelimit";
// A file with a line longer than this is not held (its block could not be folded in memory).
constexpr uint64_t kMaxBlockBytes = uint64_t{8} << 20;
// Tokens waiting for the writers, of all readers together.
// Half on their way to the shards' writers, half to the parts' builders: enough to keep them
// busy, as every byte of it is memory of the build.
constexpr size_t kQueueBytes = size_t{32} << 20;
constexpr int64_t kStaleMtime = -1;

int64_t Ns(const struct timespec& t) { return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

int64_t NowNs() {
    struct timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return Ns(t);
}

uint64_t Fnv1a(std::string_view s) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    return h;
}

// Removes a folder tree; false with errno's text in `error`.
bool RemoveTree(const std::string& path, std::string& error) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    if (ec) error = path + ": " + ec.message();
    return !ec;
}

bool MakeFolders(const std::string& path, std::string& error) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) {
        error = path + ": " + ec.message();
        return false;
    }
    ::chmod(path.c_str(), 0700);
    return true;
}

// An exclusive lock on a file, held while the object lives.
class WriteLock {
public:
    explicit WriteLock(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~WriteLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace

FileStamp FileStamp::Of(const struct stat& st) {
    FileStamp s;
    s.size = static_cast<uint64_t>(st.st_size);
    s.mtime = Ns(st.st_mtim);
    s.ctime = Ns(st.st_ctim);
    s.inode = st.st_ino;
    s.device = st.st_dev;
    return s;
}

std::vector<TextRange> SplitIntoBlocks(ByteSource& src, uint64_t size, uint64_t textStart,
                                       Encoding encoding, uint64_t blockBytes) {
    std::vector<TextRange> blocks;
    if (size <= textStart) return blocks;
    RangeSource text(src, textStart, size);
    LineReader reader(text, kBlockSize, true, FormOf(encoding));
    const uint64_t textEnd = size - textStart;
    uint64_t start = 0;
    int64_t line = 1;
    for (;;) {
        const uint64_t target = start + blockBytes;
        while (reader.end() < target && !reader.done()) {
            reader.AdvanceTo(reader.end());
            reader.Fill(reader.end());
        }
        uint64_t next = textEnd;
        if (reader.end() >= target && target < textEnd) {
            reader.AdvanceTo(target);
            if (reader.lineStart() < target) {
                Line skipped;
                if (reader.Next(skipped)) next = std::min(reader.lineStart(), textEnd);
            } else {
                next = reader.lineStart();
            }
        }
        if (next <= start) next = textEnd;
        blocks.push_back({textStart + start, next - start, line});
        if (next >= textEnd) break;
        line = reader.lineNumber();
        start = next;
    }
    return blocks;
}

std::string IndexRoot() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/mirn";
    const char* home = std::getenv("HOME");
    return std::string(home && home[0] ? home : "/tmp") + "/.cache/mirn";
}

std::string FolderPath(const std::string& dir) {
    char* real = ::realpath(dir.c_str(), nullptr);
    if (!real) return {};
    std::string path(real);
    std::free(real);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    return path;
}

std::string IndexPathFor(const std::string& folder) {
    std::string base = folder.substr(folder.find_last_of('/') + 1);
    if (base.empty()) base = "root";
    std::string shown;
    for (char c : base.substr(0, 40))
        shown += std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ? c : '_';
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx",
                  static_cast<unsigned long long>(Fnv1a(folder)));
    return IndexRoot() + "/" + shown + "-" + hash;
}

bool IndexAnswer::Relative(std::string_view d, std::string_view path,
                           std::string_view& relative) {
    while (d.size() > 1 && d.back() == '/') d.remove_suffix(1);
    if (path.size() <= d.size() || path.compare(0, d.size(), d) != 0) return false;
    size_t at = d.size();
    if (d != "/") {
        if (path[at] != '/') return false;
        ++at;
    }
    relative = path.substr(at);
    return !relative.empty();
}

bool IndexAnswer::Relative(const std::string& dir, const std::string& path,
                           std::string& relative) {
    std::string_view view;
    if (!Relative(std::string_view(dir), std::string_view(path), view)) return false;
    relative.assign(view);
    return true;
}

uint64_t IndexAnswer::HashOf(std::string_view relative) {
    return std::hash<std::string_view>{}(relative);
}

void IndexAnswer::Add(uint64_t hash, File file) {
    if ((files_.size() + 1) * 2 > slots_.size()) {
        slots_.assign(std::max<size_t>(64, slots_.size() * 2), 0);
        const size_t mask = slots_.size() - 1;
        for (size_t i = 0; i < hashes_.size(); ++i) {
            size_t at = hashes_[i] & mask;
            while (slots_[at] != 0) at = (at + 1) & mask;
            slots_[at] = static_cast<uint32_t>(i + 1);
        }
    }
    const size_t mask = slots_.size() - 1;
    size_t at = hash & mask;
    for (; slots_[at] != 0; at = (at + 1) & mask) {
        if (hashes_[slots_[at] - 1] == hash) {
            ambiguous_[slots_[at] - 1] = true;
            return;
        }
    }
    files_.push_back(std::move(file));
    hashes_.push_back(hash);
    ambiguous_.push_back(false);
    slots_[at] = static_cast<uint32_t>(files_.size());
}

void IndexAnswer::Merge(IndexAnswer&& other) {
    if (files_.empty()) {
        *this = std::move(other);
        return;
    }
    for (size_t i = 0; i < other.files_.size(); ++i) {
        const uint64_t hash = other.hashes_[i];
        Add(hash, std::move(other.files_[i]));
        // Ambiguous there, so here too.
        if (other.ambiguous_[i]) Add(hash, {});
    }
}

IndexAnswer::Kind IndexAnswer::Look(std::string_view relative, const FileStamp& now,
                                    const File** file) const {
    if (slots_.empty()) return Kind::NotHeld;
    const uint64_t hash = HashOf(relative);
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask; slots_[at] != 0; at = (at + 1) & mask) {
        const size_t i = slots_[at] - 1;
        if (hashes_[i] != hash) continue;
        if (ambiguous_[i]) return Kind::NotHeld;
        if (!(files_[i].stamp == now)) return Kind::Stale;
        if (file) *file = &files_[i];
        return Kind::Fresh;
    }
    return Kind::NotHeld;
}

// The open database and its objects, used by one thread at a time.
struct FolderIndex::Db {
    GroongaContext context;
    grn_obj* db = nullptr;
    bool ownsDb = false;  // shard 0 opened the database; the others use it
    std::string suffix;   // of the shard's table names: "" for shard 0, then "1", "2" ...
    grn_obj *meta = nullptr, *metaValue = nullptr;
    grn_obj *files = nullptr, *fSize = nullptr, *fMtime = nullptr, *fCtime = nullptr,
            *fInode = nullptr, *fDevice = nullptr, *fEncoding = nullptr, *fBom = nullptr,
            *fBlocks = nullptr;
    grn_obj *blocks = nullptr, *bFile = nullptr, *bOffset = nullptr, *bLength = nullptr,
            *bLine = nullptr;
    // The lexicon and its postings, in parts by the tokens' hash.
    struct Part {
        grn_obj* lexicon = nullptr;
        grn_obj* postings = nullptr;
    };
    std::vector<Part> parts;
    const Part& PartOf(std::string_view token) const {
        return parts[parts.size() == 1 ? 0 : Fnv1a(token) % parts.size()];
    }

    grn_ctx* ctx() { return context.get(); }
    ~Db() {
        if (db && ownsDb) grn_obj_close(ctx(), db);
    }

    grn_obj* Table(const char* base, grn_table_flags flags, grn_obj* key, bool create) {
        const std::string name = base + suffix;
        grn_obj* t = grn_ctx_get(ctx(), name.data(), static_cast<int>(name.size()));
        if (t || !create) return t;
        return grn_table_create(ctx(), name.data(), static_cast<unsigned>(name.size()), nullptr,
                                flags | GRN_OBJ_PERSISTENT, key, nullptr);
    }
    // Removes the shard's tables and columns, to be made anew.
    bool RemoveTables() {
        bool ok = RemoveParts();
        for (grn_obj** o : {&bFile, &fBlocks, &files, &blocks, &meta})
            if (*o) {
                ok &= grn_obj_remove(ctx(), *o) == GRN_SUCCESS;
                *o = nullptr;
            }
        return ok;
    }
    bool RemoveParts() {
        bool ok = true;
        for (Part& part : parts)
            if (part.lexicon) ok &= grn_obj_remove(ctx(), part.lexicon) == GRN_SUCCESS;
        parts.clear();
        return ok;
    }
    std::string PartName(size_t i) const {
        return "Tokens" + suffix + (i ? "p" + std::to_string(i) : "");
    }
    // The lexicon's parts, `count` of them when they are made; none when one is missing.
    bool OpenParts(size_t count, bool create) {
        if (!OpenPartsOrNot(count, create)) {
            parts.clear();
            return false;
        }
        return true;
    }
    bool OpenPartsOrNot(size_t count, bool create) {
        parts.assign(count, {});
        for (size_t i = 0; i < count; ++i) {
            Part& part = parts[i];
            const std::string name = PartName(i);
            part.lexicon = grn_ctx_get(ctx(), name.data(), static_cast<int>(name.size()));
            if (!part.lexicon && create) {
                part.lexicon = grn_table_create(
                    ctx(), name.data(), static_cast<unsigned>(name.size()), nullptr,
                    GRN_OBJ_TABLE_PAT_KEY | GRN_OBJ_PERSISTENT, Type(GRN_DB_SHORT_TEXT), nullptr);
                if (!part.lexicon || !SetTokenizer(part.lexicon)) return false;
            }
            if (!part.lexicon) return false;
            part.postings = Column(part.lexicon, "postings", GRN_OBJ_COLUMN_INDEX, blocks, create);
            if (!part.postings) return false;
        }
        return true;
    }
    // Cuts the lexicon of a shard that holds no block into `count` parts. The first is kept:
    // a reader that opened the shard before sees it whole, and empty.
    bool SetParts(size_t count) {
        if (parts.size() == count) return true;
        bool ok = true;
        for (size_t i = count; i < parts.size(); ++i)
            ok &= grn_obj_remove(ctx(), parts[i].lexicon) == GRN_SUCCESS;
        if (!ok || !OpenParts(count, true)) return false;
        MetaSet("parts", std::to_string(count));
        return true;
    }
    // The parts as they are now: a shard built from nothing after it was opened has more.
    // False when they cannot be had; then the shard is used for nothing.
    bool SyncParts() {
        const size_t count = std::max<uint64_t>(1, MetaNumber("parts"));
        return count == parts.size() || OpenParts(count, false);
    }
    grn_obj* Column(grn_obj* table, const char* name, grn_column_flags flags, grn_obj* type,
                    bool create) {
        const auto len = static_cast<unsigned>(std::strlen(name));
        grn_obj* c = grn_obj_column(ctx(), table, name, len);
        if (c || !create) return c;
        return grn_column_create(ctx(), table, name, len, nullptr, flags | GRN_OBJ_PERSISTENT,
                                 type);
    }
    grn_obj* Type(grn_builtin_type t) { return grn_ctx_at(ctx(), t); }

    bool Schema(bool create) {
        const grn_column_flags scalar = GRN_OBJ_COLUMN_SCALAR;
        meta = Table("Meta", GRN_OBJ_TABLE_HASH_KEY, Type(GRN_DB_SHORT_TEXT), create);
        if (!meta) return false;
        metaValue = Column(meta, "value", scalar, Type(GRN_DB_SHORT_TEXT), create);
        files = Table("Files", GRN_OBJ_TABLE_PAT_KEY, Type(GRN_DB_SHORT_TEXT), create);
        blocks = Table("Blocks", GRN_OBJ_TABLE_NO_KEY, nullptr, create);
        if (!files || !blocks || !metaValue) return false;
        fSize = Column(files, "size", scalar, Type(GRN_DB_UINT64), create);
        fMtime = Column(files, "mtime", scalar, Type(GRN_DB_INT64), create);
        fCtime = Column(files, "ctime", scalar, Type(GRN_DB_INT64), create);
        fInode = Column(files, "inode", scalar, Type(GRN_DB_UINT64), create);
        fDevice = Column(files, "device", scalar, Type(GRN_DB_UINT64), create);
        fEncoding = Column(files, "encoding", scalar, Type(GRN_DB_UINT8), create);
        fBom = Column(files, "bom", scalar, Type(GRN_DB_BOOL), create);
        fBlocks = Column(files, "blocks", GRN_OBJ_COLUMN_VECTOR, blocks, create);
        bFile = Column(blocks, "file", scalar, files, create);
        bOffset = Column(blocks, "offset", scalar, Type(GRN_DB_UINT64), create);
        bLength = Column(blocks, "length", scalar, Type(GRN_DB_UINT64), create);
        bLine = Column(blocks, "line", scalar, Type(GRN_DB_INT64), create);
        if (!OpenParts(create ? 1 : std::max<uint64_t>(1, MetaNumber("parts")), create))
            return false;
        return fSize && fMtime && fCtime && fInode && fDevice && fEncoding && fBom &&
               fBlocks && bFile && bOffset && bLength && bLine;
    }
    bool SetTokenizer(grn_obj* table) {
        grn_obj* tokenizer = grn_ctx_get(ctx(), kTokenizer, -1);
        return tokenizer &&
               grn_obj_set_info(ctx(), table, GRN_INFO_DEFAULT_TOKENIZER, tokenizer) ==
                   GRN_SUCCESS;
    }

    std::string MetaGet(std::string_view key) {
        const grn_id id = grn_table_get(ctx(), meta, key.data(),
                                        static_cast<unsigned>(key.size()));
        if (id == GRN_ID_NIL) return {};
        GroongaText v(ctx(), GRN_DB_SHORT_TEXT);
        grn_obj_get_value(ctx(), metaValue, id, v.get());
        return std::string(GRN_TEXT_VALUE(v.get()), GRN_TEXT_LEN(v.get()));
    }
    void MetaSet(std::string_view key, std::string_view value) {
        const grn_id id = grn_table_add(ctx(), meta, key.data(),
                                        static_cast<unsigned>(key.size()), nullptr);
        GroongaText v(ctx(), GRN_DB_SHORT_TEXT);
        GRN_TEXT_SET(ctx(), v.get(), value.data(), value.size());
        grn_obj_set_value(ctx(), metaValue, id, v.get(), GRN_OBJ_SET);
    }
    uint64_t MetaNumber(std::string_view key) {
        return std::strtoull(MetaGet(key).c_str(), nullptr, 10);
    }

    template <class T>
    T Get(grn_obj* column, grn_id id) {
        grn_obj v;
        GRN_VALUE_FIX_SIZE_INIT(&v, 0, grn_obj_get_range(ctx(), column));
        grn_obj_get_value(ctx(), column, id, &v);
        T out{};
        if (GRN_BULK_VSIZE(&v) >= sizeof(T)) std::memcpy(&out, GRN_BULK_HEAD(&v), sizeof(T));
        GRN_OBJ_FIN(ctx(), &v);
        return out;
    }
    template <class T>
    void Set(grn_obj* column, grn_id id, T value) {
        grn_obj v;
        GRN_VALUE_FIX_SIZE_INIT(&v, 0, grn_obj_get_range(ctx(), column));
        grn_bulk_write(ctx(), &v, reinterpret_cast<const char*>(&value), sizeof value);
        grn_obj_set_value(ctx(), column, id, &v, GRN_OBJ_SET);
        GRN_OBJ_FIN(ctx(), &v);
    }

    // Values of a fixed size read in place, for the many reads of a query.
    class Cache {
    public:
        Cache(grn_ctx* ctx, grn_obj* column) : ctx_(ctx), c_(grn_column_cache_open(ctx, column)) {}
        ~Cache() {
            if (c_) grn_column_cache_close(ctx_, c_);
        }
        Cache(const Cache&) = delete;
        Cache& operator=(const Cache&) = delete;
        template <class T>
        T Get(grn_id id) {
            size_t size = 0;
            const void* v = c_ ? grn_column_cache_ref(ctx_, c_, id, &size) : nullptr;
            T out{};
            if (v && size >= sizeof(T)) std::memcpy(&out, v, sizeof(T));
            return out;
        }

    private:
        grn_ctx* ctx_;
        grn_column_cache* c_;
    };

    FileStamp StampOf(grn_id f) {
        FileStamp s;
        s.size = Get<uint64_t>(fSize, f);
        s.mtime = Get<int64_t>(fMtime, f);
        s.ctime = Get<int64_t>(fCtime, f);
        s.inode = Get<uint64_t>(fInode, f);
        s.device = Get<uint64_t>(fDevice, f);
        return s;
    }
    std::vector<grn_id> BlocksOf(grn_id f) {
        grn_obj v;
        GRN_RECORD_INIT(&v, GRN_OBJ_VECTOR, grn_obj_id(ctx(), blocks));
        grn_obj_get_value(ctx(), fBlocks, f, &v);
        std::vector<grn_id> ids(GRN_BULK_VECTOR_SIZE(&v, grn_id));
        for (size_t i = 0; i < ids.size(); ++i) ids[i] = GRN_RECORD_VALUE_AT(&v, i);
        GRN_OBJ_FIN(ctx(), &v);
        return ids;
    }
    void SetBlocks(grn_id f, const std::vector<grn_id>& ids) {
        grn_obj v;
        GRN_RECORD_INIT(&v, GRN_OBJ_VECTOR, grn_obj_id(ctx(), blocks));
        for (grn_id id : ids) GRN_RECORD_PUT(ctx(), &v, id);
        grn_obj_set_value(ctx(), fBlocks, f, &v, GRN_OBJ_SET);
        GRN_OBJ_FIN(ctx(), &v);
    }
    // The file's old blocks answer no query from now on; returns how many there were.
    uint64_t KillBlocks(grn_id f) {
        const std::vector<grn_id> old = BlocksOf(f);
        for (grn_id b : old) Set<grn_id>(bFile, b, GRN_ID_NIL);
        if (!old.empty()) SetBlocks(f, {});
        return old.size();
    }
    // Every record id a token's postings name, in order.
    void Postings(grn_obj* index, grn_id token, std::vector<grn_id>& ids, grn_id min = GRN_ID_NIL,
                  grn_id max = GRN_ID_MAX) {
        ids.clear();
        grn_ii_cursor* c = grn_ii_cursor_open(ctx(), reinterpret_cast<grn_ii*>(index), token,
                                              min, max, 1, 0);
        if (!c) return;
        while (grn_posting* p = grn_ii_cursor_next(ctx(), c)) {
            if (ids.empty() || ids.back() != p->rid) ids.push_back(p->rid);
        }
        grn_ii_cursor_close(ctx(), c);
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    }
};

FolderIndex::FolderIndex(std::string folder, std::string path)
    : folder_(std::move(folder)), path_(std::move(path)) {}

FolderIndex::~FolderIndex() { CloseShards(); }

std::string FolderIndex::DbFile() const { return path_ + "/db"; }

std::string FolderIndex::Version() {
    return std::string(kSchemaVersion) + "; " + std::string(kIndexFoldName);
}

bool FolderIndex::OpenShard(size_t i, bool create, std::string& error) {
    const std::string file = DbFile();
    bool exists = true;
    if (i == 0) {
        struct stat st;
        exists = ::stat(file.c_str(), &st) == 0;
        // Before the library starts: a search of a folder with no index pays nothing for it.
        if (!exists && !create) return false;
        if (!GroongaLoads(error)) return false;
    }
    auto db = std::make_unique<Db>();
    grn_ctx* ctx = db->ctx();
    if (i == 0) {
        db->db = exists ? grn_db_open(ctx, file.c_str())
                        : grn_db_create(ctx, file.c_str(), nullptr);
        db->ownsDb = true;
        if (!db->db) {
            error = file + ": " + db->context.error();
            return false;
        }
    } else {
        db->suffix = std::to_string(i);
        db->db = shards_[0]->db;
        grn_ctx_use(ctx, db->db);
        exists = db->Table("Meta", GRN_OBJ_TABLE_HASH_KEY, nullptr, false) != nullptr;
        if (!exists && !create) {
            error = file + ": shard " + db->suffix + " missing";
            return false;
        }
    }
    if (!db->Schema(!exists)) {
        error = file + ": not an index of this version (" + db->context.error() + ")";
        return false;
    }
    const std::string version = Version();
    if (!exists) {
        db->MetaSet("folder", folder_);
        db->MetaSet("version", version);
        db->MetaSet("dead", "0");
        db->MetaSet("shards", std::to_string(shardCount_));
    } else if (db->MetaGet("folder") != folder_) {
        error = file + ": the index of another folder (" + db->MetaGet("folder") + ")";
        return false;
    } else if (db->MetaGet("version") != version) {
        error = file + ": made by another version";
        return false;
    }
    if (i == 0) {
        shardCount_ = std::clamp<size_t>(db->MetaNumber("shards"), 1, kMaxShards);
    }
    shards_[i] = std::move(db);
    return true;
}

bool FolderIndex::Widen(size_t count, std::string& error) {
    shards_.resize(count);
    for (size_t i = shardCount_; i < count; ++i) {
        if (!OpenShard(i, true, error)) {
            shards_.resize(i);
            return false;
        }
    }
    // Last: a reader that opens the index from here on sees them.
    shardCount_ = count;
    shards_[0]->MetaSet("shards", std::to_string(count));
    return true;
}

void FolderIndex::CloseShards() {
    // The database last, with the shard that opened it.
    while (!shards_.empty()) shards_.pop_back();
}

bool FolderIndex::OpenDb(bool create, std::string& error) {
    CloseShards();
    shards_.resize(kMaxShards);
    // A new index has one shard, until an update finds enough to read for more.
    shardCount_ = 1;
    if (!OpenShard(0, create, error)) {
        CloseShards();
        return false;
    }
    // The others are tables of the same database, each with a context of its own.
    for (size_t i = 1; i < shardCount_; ++i) {
        if (!OpenShard(i, create, error)) {
            CloseShards();
            return false;
        }
    }
    shards_.resize(shardCount_);
    return true;
}

FolderIndex::Db* FolderIndex::Holder(const std::string& relative, uint32_t* id) const {
    for (const auto& d : shards_) {
        const grn_id f = grn_table_get(d->ctx(), d->files, relative.data(),
                                       static_cast<unsigned>(relative.size()));
        if (f != GRN_ID_NIL) {
            if (id) *id = f;
            return d.get();
        }
    }
    return nullptr;
}

std::unique_ptr<FolderIndex> FolderIndex::Open(const std::string& folder, std::string* error) {
    const std::string abs = FolderPath(folder);
    if (abs.empty()) return nullptr;
    std::unique_ptr<FolderIndex> index(new FolderIndex(abs, IndexPathFor(abs)));
    std::string why;
    if (!index->OpenDb(false, why)) {
        if (error) *error = why;
        return nullptr;
    }
    return index;
}

std::unique_ptr<FolderIndex> FolderIndex::OpenOrCreate(const std::string& folder,
                                                       std::string& error) {
    const std::string abs = FolderPath(folder);
    if (abs.empty()) {
        error = folder + ": " + std::strerror(ENOTDIR);
        return nullptr;
    }
    const std::string path = IndexPathFor(abs);
    if (!MakeFolders(path, error)) return nullptr;
    std::unique_ptr<FolderIndex> index(new FolderIndex(abs, path));
    if (index->OpenDb(true, error)) return index;
    // An index of another version, or one left broken: made anew, under the writers' lock.
    WriteLock lock(path + "/lock");
    std::string again;
    if (index->OpenDb(true, again)) return index;
    for (const auto& entry : std::filesystem::directory_iterator(path, std::filesystem::directory_options::skip_permission_denied)) {
        if (entry.path().filename().string().rfind("db", 0) == 0) {
            std::error_code ec;
            std::filesystem::remove(entry.path(), ec);
        }
    }
    error.clear();
    if (index->OpenDb(true, error)) return index;
    return nullptr;
}

bool FolderIndex::Drop(const std::string& folder, bool& existed, std::string& error) {
    existed = false;
    const std::string abs = FolderPath(folder);
    if (abs.empty()) {
        error = folder + ": " + std::strerror(ENOTDIR);
        return false;
    }
    const std::string path = IndexPathFor(abs);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return true;
    existed = true;
    WriteLock lock(path + "/lock");
    return RemoveTree(path, error);
}

uint64_t FolderIndex::blocks() const {
    uint64_t n = 0;
    for (const auto& d : shards_) n += grn_table_size(d->ctx(), d->blocks);
    return n;
}

uint64_t FolderIndex::deadBlocks() const {
    uint64_t n = 0;
    for (const auto& d : shards_) n += d->MetaNumber("dead");
    return n;
}

namespace {

// A piece of work a reader hands the writer: the start of a file, one block of it with its
// folded text, or its end.
struct Item {
    enum Kind { kStart, kBlock, kEnd, kFailed } kind = kStart;
    size_t file = 0;  // index in the jobs
    TextRange block;
    // Each pair of code points of the folded text once, and each code point once, each
    // followed by kDelimiter, in the lexicon's part its hash names.
    std::vector<std::string> tokens;
    size_t bytes() const {
        size_t n = 0;
        for (const std::string& t : tokens) n += t.size();
        return n;
    }
    FileStamp stamp;       // kEnd
    FileEncoding encoding;  // kEnd
    bool racy = false;     // kEnd: changed while or just before it was read
    static Item Of(Kind kind, size_t file) {
        Item item;
        item.kind = kind;
        item.file = file;
        return item;
    }
};

// Readers push, the writer pops, within a share of kQueueBytes of tokens.
template <class T>
class BoundedQueue {
public:
    explicit BoundedQueue(size_t room) : room_(room) {}
    void Push(T item) {
        std::unique_lock lock(mu_);
        roomCv_.wait(lock, [&] { return bytes_ < room_ || closed_; });
        bytes_ += item.bytes();
        items_.push_back(std::move(item));
        itemCv_.notify_one();
    }
    bool Pop(T& item, size_t producers) {
        std::unique_lock lock(mu_);
        itemCv_.wait(lock, [&] { return !items_.empty() || ended_ == producers; });
        if (items_.empty()) return false;
        item = std::move(items_.front());
        items_.pop_front();
        bytes_ -= item.bytes();
        roomCv_.notify_all();
        return true;
    }
    void ProducerEnded() {
        std::lock_guard lock(mu_);
        ++ended_;
        itemCv_.notify_one();
    }
    void Close() {
        std::lock_guard lock(mu_);
        closed_ = true;
        roomCv_.notify_all();
    }
    bool closed() {
        std::lock_guard lock(mu_);
        return closed_;
    }

private:
    std::mutex mu_;
    std::condition_variable roomCv_, itemCv_;
    std::deque<T> items_;
    size_t bytes_ = 0;
    const size_t room_;
    size_t ended_ = 0;
    bool closed_ = false;
};

using ItemQueue = BoundedQueue<Item>;
using Job = FolderIndex::Job;

// A block's tokens of one part of the lexicon, on their way to the part's builder.
struct PartWork {
    grn_id block = GRN_ID_NIL;
    std::string tokens;
    size_t bytes() const { return tokens.size(); }
};

// The `update_buffer_size` of Groonga's buffered builder, a ratio (10: the postings' whole
// size), not bytes. It sets how often the commit writes chunks out, not the builder's memory,
// which Groonga's own buffers fix.
constexpr uint64_t kUpdateBufferRatio = 10;

// Adds the postings of blocks to index columns: through Groonga's buffered builder when the
// columns are empty (`offline`), else one block at a time. The tokens of a block come as one
// text, each followed by kDelimiter, as the lexicon's tokenizer parts them.
class PostingsBuilder {
public:
    PostingsBuilder(grn_ctx* ctx, bool offline, std::vector<grn_obj*> columns, uint64_t ratio)
        : ctx_(ctx), columns_(std::move(columns)) {
        if (!offline) return;
        for (grn_obj* c : columns_) {
            grn_ii_buffer* b = grn_ii_buffer_open(ctx_, reinterpret_cast<grn_ii*>(c), ratio);
            if (!b) {
                Close();
                return;
            }
            buffers_.push_back(b);
        }
    }
    ~PostingsBuilder() { Close(); }
    bool building() const { return !buffers_.empty(); }
    void Add(grn_id block, const std::vector<const std::string*>& tokens) {
        for (size_t i = 0; i < columns_.size(); ++i) {
            grn_obj text;
            GRN_TEXT_INIT(&text, GRN_OBJ_DO_SHALLOW_COPY);
            GRN_TEXT_SET(ctx_, &text, tokens[i]->data(), tokens[i]->size());
            if (building())
                grn_ii_buffer_append(ctx_, buffers_[i], block, 1, &text);
            else
                grn_column_index_update(ctx_, columns_[i], block, 1, nullptr, &text);
            GRN_OBJ_FIN(ctx_, &text);
        }
    }
    bool Commit() {
        bool ok = true;
        for (grn_ii_buffer* b : buffers_) ok &= grn_ii_buffer_commit(ctx_, b) == GRN_SUCCESS;
        Close();
        return ok && ctx_->rc == GRN_SUCCESS;
    }

private:
    void Close() {
        for (grn_ii_buffer* b : buffers_) grn_ii_buffer_close(ctx_, b);
        buffers_.clear();
    }
    grn_ctx* ctx_;
    std::vector<grn_obj*> columns_;
    std::vector<grn_ii_buffer*> buffers_;
};

}  // namespace

void IndexTokens(std::string_view text, std::vector<std::string_view>& pairs,
                 std::vector<std::string_view>& singles) {
    const auto* b = reinterpret_cast<const unsigned char*>(text.data());
    size_t prev = std::string_view::npos;
    for (size_t i = 0; i < text.size();) {
        size_t len = Utf8SequenceAt(b + i, text.size() - i, true);
        if (len == 0) len = 1;
        singles.push_back(text.substr(i, len));
        if (len == 1 && (b[i] == '\n' || b[i] == kDelimiter)) {
            singles.pop_back();
            prev = std::string_view::npos;
            ++i;
            continue;
        }
        if (prev != std::string_view::npos) pairs.push_back(text.substr(prev, i + len - prev));
        prev = i;
        i += len;
    }
    for (auto* v : {&pairs, &singles}) {
        std::sort(v->begin(), v->end());
        v->erase(std::unique(v->begin(), v->end()), v->end());
    }
}

namespace {

// A file being read: its blocks are shared by the readers that have no file of their own left,
// so that a big file is not read by one thread alone. They are handed to the writer in order.
struct OpenFile {
    size_t index = 0;
    size_t parts = 1;
    std::unique_ptr<FileSource> src;
    FileEncoding encoding;
    std::vector<TextRange> blocks;
    std::atomic<size_t> next{0};  // the first block no reader has taken
    std::mutex mu;
    std::condition_variable turn;
    size_t handed = 0;  // blocks handed on, or passed over
    std::atomic<bool> failed{false};
};

// The files being read whose blocks are not all taken.
class OpenFiles {
public:
    void Add(const std::shared_ptr<OpenFile>& f) {
        std::lock_guard lock(mu_);
        files_.push_back(f);
    }
    void Remove(const OpenFile* f) {
        std::lock_guard lock(mu_);
        std::erase_if(files_, [&](const auto& o) { return o.get() == f; });
    }
    std::shared_ptr<OpenFile> Pick() {
        std::lock_guard lock(mu_);
        for (const auto& f : files_)
            if (f->next < f->blocks.size()) return f;
        return nullptr;
    }

private:
    std::mutex mu_;
    std::vector<std::shared_ptr<OpenFile>> files_;
};

// Takes blocks of `f` until none is left, each decoded, folded and cut into tokens, and hands
// each on in its turn. A block taken is always passed on, so that no later one waits forever.
void ReadBlocks(OpenFile& f, ItemQueue& queue) {
    std::string bytes, folded;
    std::vector<std::string_view> pairs, singles;
    for (size_t k; (k = f.next.fetch_add(1)) < f.blocks.size();) {
        const TextRange& b = f.blocks[k];
        Item item = Item::Of(Item::kBlock, f.index);
        bool made = false;
        if (!f.failed && !queue.closed()) {
            try {
                bytes.resize(b.length);
                bytes.resize(f.src->ReadAt(b.offset, bytes.data(), b.length));
                item.block = b;
                folded.clear();
                FoldForIndex(DecodeText(bytes, f.encoding.encoding), folded);
                pairs.clear();
                singles.clear();
                IndexTokens(folded, pairs, singles);
                const size_t parts = f.parts;
                size_t n = 0;
                for (const auto* views : {&pairs, &singles})
                    for (std::string_view t : *views) n += t.size() + 1;
                item.tokens.resize(parts);
                for (std::string& part : item.tokens) part.reserve(n / parts + n / parts / 8 + 64);
                for (const auto* views : {&pairs, &singles})
                    for (std::string_view t : *views) {
                        std::string& part = item.tokens[parts == 1 ? 0 : Fnv1a(t) % parts];
                        part.append(t);
                        part.push_back(kDelimiter);
                    }
                made = true;
            } catch (const std::exception&) {
                f.failed = true;
            }
        }
        std::unique_lock lock(f.mu);
        f.turn.wait(lock, [&] { return f.handed == k; });
        if (made && !f.failed) queue.Push(std::move(item));
        ++f.handed;
        f.turn.notify_all();
    }
}

// Reads one file into items: its encoding, its blocks, each block decoded and folded.
void ReadFile(const Job& job, size_t index, ItemQueue& queue, OpenFiles& open, int64_t started,
              int64_t racyNs, uint64_t blockBytes, size_t parts) {
    struct stat st;
    FileHandle file(OpenRegularFile(job.path, st));
    if (file.get() < 0) {
        queue.Push(Item::Of(Item::kFailed, index));
        return;
    }
    const FileStamp before = FileStamp::Of(st);
    auto f = std::make_shared<OpenFile>();
    f->index = index;
    f->parts = parts;
    f->src = std::make_unique<FileSource>(file.get(), before.size);
    FileSource& src = *f->src;
    std::string head(std::min<uint64_t>(before.size, 4096), '\0');
    head.resize(src.ReadAt(0, head.data(), head.size()));
    f->encoding = DecideFileEncoding(head, src, before.size, 1);
    const FileEncoding encoding = f->encoding;
    f->blocks =
        SplitIntoBlocks(src, before.size, encoding.textStart(), encoding.encoding, blockBytes);
    for (const TextRange& b : f->blocks) {
        if (b.length > kMaxBlockBytes) {
            queue.Push(Item::Of(Item::kFailed, index));
            return;
        }
    }
    queue.Push(Item::Of(Item::kStart, index));
    if (f->blocks.size() > 1) open.Add(f);
    ReadBlocks(*f, queue);
    open.Remove(f.get());
    {
        // The blocks others took are handed on before the file ends.
        std::unique_lock lock(f->mu);
        f->turn.wait(lock, [&] { return f->handed == f->blocks.size(); });
    }
    if (queue.closed()) return;
    if (f->failed) {
        queue.Push(Item::Of(Item::kFailed, index));
        return;
    }
    struct stat after;
    const bool changed = ::fstat(file.get(), &after) != 0 || !(FileStamp::Of(after) == before);
    const bool racy = changed || std::max(before.mtime, before.ctime) + racyNs > started;
    Item end = Item::Of(Item::kEnd, index);
    end.stamp = before;
    end.encoding = encoding;
    end.racy = racy;
    queue.Push(std::move(end));
}

}  // namespace

bool FolderIndex::Unchanged(const std::string& relative, const struct stat& st) {
    grn_id f = GRN_ID_NIL;
    Db* d = Holder(relative, &f);
    return d && d->StampOf(f) == FileStamp::Of(st);
}

namespace {

// The files a walk finds; links to files are followed, as the searches follow them.
class Collect : public WalkVisitor {
public:
    explicit Collect(std::function<void(const std::string&)> file) : file_(std::move(file)) {}
    bool File(const std::string& path) override {
        file_(path);
        return true;
    }

private:
    std::function<void(const std::string&)> file_;
};

// Whether `path` lies in `root` or below it.
bool Under(const std::string& path, const std::string& root) {
    return path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
           path[root.size()] == '/';
}

}  // namespace

void FolderIndex::Walk(const std::string& dir, std::vector<Job>& jobs,
                       std::unordered_set<std::string>& seen, Progress& progress) {
    const std::string indexes = IndexRoot();
    Collect collect([&](const std::string& path) {
        std::string relative;
        if (Under(path, indexes) || !IndexAnswer::Relative(folder_, path, relative)) return;
        // Longer names are no key of the file table: such a file is scanned whole.
        if (relative.size() >= GRN_TABLE_MAX_KEY_SIZE) return;
        struct stat st;
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
        ++progress.filesSeen;
        seen.insert(relative);
        if (!Unchanged(relative, st)) {
            jobs.push_back({relative, path, static_cast<uint64_t>(st.st_size)});
            ++progress.filesToRead;
        }
    });
    WalkFolder(dir, "*", {}, collect);
}

void FolderIndex::DropUnseen(const std::string& prefix,
                             const std::unordered_set<std::string>& seen, Progress& progress) {
  for (auto& shard : shards_) {
    Db& d = *shard;
    grn_ctx* ctx = d.ctx();
    std::vector<std::string> gone;
    grn_table_cursor* c = grn_table_cursor_open(
        ctx, d.files, prefix.data(), static_cast<unsigned>(prefix.size()), nullptr, 0, 0, -1,
        prefix.empty() ? 0 : GRN_CURSOR_PREFIX);
    if (!c) continue;
    while (grn_table_cursor_next(ctx, c) != GRN_ID_NIL) {
        void* key;
        const int len = grn_table_cursor_get_key(ctx, c, &key);
        std::string relative(static_cast<const char*>(key), static_cast<size_t>(len));
        if (!seen.count(relative)) gone.push_back(std::move(relative));
    }
    grn_table_cursor_close(ctx, c);
    uint64_t dead = 0;
    for (const std::string& relative : gone) {
        const grn_id f = grn_table_get(ctx, d.files, relative.data(),
                                       static_cast<unsigned>(relative.size()));
        if (f == GRN_ID_NIL) continue;
        dead += d.KillBlocks(f);
        grn_table_delete(ctx, d.files, relative.data(), static_cast<unsigned>(relative.size()));
        ++progress.filesRemoved;
    }
    if (dead) d.MetaSet("dead", std::to_string(d.MetaNumber("dead") + dead));
  }
}

bool FolderIndex::ReadShard(Db& d, const std::vector<Job>& jobs, unsigned threads,
                            size_t parts, Counts& counts, std::string& error,
                            const std::atomic<bool>* stop) {
    grn_ctx* ctx = d.ctx();
    const int64_t started = NowNs();
    // A shard built from nothing has its postings sorted in memory and written once at the
    // end, many times faster than added block by block; its files are held as fresh only then.
    const bool fromNothing = grn_table_size(ctx, d.blocks) == 0;
    if (fromNothing && !d.SetParts(parts)) {
        error = path_ + ": " + d.context.error();
        counts.failed = true;
        return false;
    }
    parts = d.parts.size();
    // The writers together hold kQueueBytes of tokens at most.
    ItemQueue queue(std::max<size_t>(kQueueBytes / 2 / shards_.size(), size_t{4} << 20));
    std::atomic<size_t> next{0};
    OpenFiles open;
    const size_t readers = std::max<size_t>(1, std::min<size_t>(ThreadsOrWorkers(threads),
                                                                jobs.size()));
    std::vector<std::thread> pool;
    for (size_t t = 0; t < readers && !jobs.empty(); ++t) {
        pool.emplace_back([&] {
            for (;;) {
                if (queue.closed()) break;
                const size_t i = next.fetch_add(1);
                if (i >= jobs.size()) {
                    // No file of its own left: a share of another's blocks.
                    const std::shared_ptr<OpenFile> f = open.Pick();
                    if (!f) break;
                    ReadBlocks(*f, queue);
                    continue;
                }
                try {
                    ReadFile(jobs[i], i, queue, open, started, racyNs_, blockBytes_, parts);
                } catch (const std::exception&) {
                    queue.Push(Item::Of(Item::kFailed, i));
                }
            }
            queue.ProducerEnded();
        });
    }
    std::vector<grn_id> fileIds(jobs.size(), GRN_ID_NIL);
    std::vector<std::vector<grn_id>> made(jobs.size());
    uint64_t dead = d.MetaNumber("dead");
    bool ok = true;
    // Each part of the lexicon has a writer, a context and a builder of its own: the lexicon's
    // adds are most of the work, and a part's counters cover its own tokens only.
    std::vector<std::unique_ptr<BoundedQueue<PartWork>>> partQueues;
    std::vector<std::thread> partWriters;
    std::vector<std::string> partErrors(parts);
    std::atomic<bool> partFailed{false}, commit{false};
    const size_t partRoom =
        std::max<size_t>(kQueueBytes / 2 / shards_.size() / parts, size_t{1} << 20);
    for (size_t p = 0; p < parts; ++p)
        partQueues.push_back(std::make_unique<BoundedQueue<PartWork>>(partRoom));
    for (size_t p = 0; p < parts; ++p) {
        partWriters.emplace_back([&, p] {
            GroongaContext context;
            grn_ctx* pctx = context.get();
            grn_ctx_use(pctx, d.db);
            auto fail = [&] {
                partErrors[p] = path_ + ": " + context.error();
                partFailed = true;
            };
            PostingsBuilder builder(pctx, fromNothing, {d.parts[p].postings},
                                    kUpdateBufferRatio);
            PartWork work;
            while (partQueues[p]->Pop(work, 1)) {
                if (partFailed) continue;
                builder.Add(work.block, {&work.tokens});
                if (pctx->rc != GRN_SUCCESS) fail();
            }
            if (builder.building() && commit && !partFailed && !builder.Commit()) fail();
        });
    }
    auto endParts = [&] {
        for (auto& q : partQueues) q->ProducerEnded();
        for (auto& t : partWriters) t.join();
        partWriters.clear();
    };
    std::vector<std::pair<grn_id, int64_t>> freshAtEnd;
    Item item;
    while (ok && queue.Pop(item, pool.size())) {
        const Job& job = jobs[item.file];
        const auto keyLen = static_cast<unsigned>(job.relative.size());
        switch (item.kind) {
        case Item::kStart: {
            const grn_id f = grn_table_add(ctx, d.files, job.relative.data(), keyLen, nullptr);
            if (f == GRN_ID_NIL) break;
            d.Set<int64_t>(d.fMtime, f, kStaleMtime);
            dead += d.KillBlocks(f);
            fileIds[item.file] = f;
            break;
        }
        case Item::kBlock: {
            const grn_id f = fileIds[item.file];
            if (f == GRN_ID_NIL) break;
            const grn_id b = grn_table_add(ctx, d.blocks, nullptr, 0, nullptr);
            if (b == GRN_ID_NIL) break;
            d.Set<grn_id>(d.bFile, b, f);
            d.Set<uint64_t>(d.bOffset, b, item.block.offset);
            d.Set<uint64_t>(d.bLength, b, item.block.length);
            d.Set<int64_t>(d.bLine, b, item.block.firstLine);
            for (size_t p = 0; p < parts; ++p)
                if (!item.tokens[p].empty())
                    partQueues[p]->Push({b, std::move(item.tokens[p])});
            made[item.file].push_back(b);
            counts.bytesRead += item.block.length;
            break;
        }
        case Item::kEnd: {
            const grn_id f = fileIds[item.file];
            if (f == GRN_ID_NIL) break;
            d.SetBlocks(f, made[item.file]);
            made[item.file] = {};
            d.Set<uint64_t>(d.fSize, f, item.stamp.size);
            d.Set<int64_t>(d.fCtime, f, item.stamp.ctime);
            d.Set<uint64_t>(d.fInode, f, item.stamp.inode);
            d.Set<uint64_t>(d.fDevice, f, item.stamp.device);
            d.Set<uint8_t>(d.fEncoding, f, static_cast<uint8_t>(item.encoding.encoding));
            d.Set<bool>(d.fBom, f, item.encoding.bom);
            // Last: from here on the file counts as fresh (unless it is racy).
            if (fromNothing)
                freshAtEnd.emplace_back(f, item.racy ? kStaleMtime : item.stamp.mtime);
            else
                d.Set<int64_t>(d.fMtime, f, item.racy ? kStaleMtime : item.stamp.mtime);
            if (item.racy) ++racy_;
            ++counts.filesRead;
            break;
        }
        case Item::kFailed: {
            const grn_id f = grn_table_get(ctx, d.files, job.relative.data(), keyLen);
            if (f != GRN_ID_NIL) {
                dead += d.KillBlocks(f);
                grn_table_delete(ctx, d.files, job.relative.data(), keyLen);
            }
            ++counts.filesRead;
            break;
        }
        }
        if (ctx->rc != GRN_SUCCESS) {
            error = path_ + ": " + d.context.error();
            ok = false;
        }
        if ((stop && stop->load()) || counts.failed || partFailed) ok = false;
    }
    queue.Close();
    for (auto& t : pool) t.join();
    commit = ok;
    endParts();
    for (const std::string& e : partErrors)
        if (ok && !e.empty()) {
            error = e;
            ok = false;
        }
    if (ok && fromNothing)
        for (auto [f, mtime] : freshAtEnd) d.Set<int64_t>(d.fMtime, f, mtime);
    d.MetaSet("dead", std::to_string(dead));
    if (!ok) counts.failed = true;
    return ok;
}

bool FolderIndex::Read(const std::vector<Job>& jobs, unsigned threads,
                       const ProgressFn& progress, Progress& progressed, std::string& error,
                       const std::atomic<bool>* stop) {
    // Each shard has a writer of its own, and readers of its own for its files.
    // A file held stays in its shard; the new ones go, the largest first, to the shard with the
    // fewest bytes to read, so that the writers end together.
    std::vector<std::vector<Job>> parts(shards_.size());
    std::vector<uint64_t> load(shards_.size(), 0);
    std::vector<const Job*> fresh;
    for (const Job& job : jobs) {
        if (Db* d = Holder(job.relative, nullptr)) {
            const size_t i = static_cast<size_t>(std::stoul("0" + d->suffix));
            parts[i].push_back(job);
            load[i] += job.bytes;
        } else {
            fresh.push_back(&job);
        }
    }
    std::stable_sort(fresh.begin(), fresh.end(),
                     [](const Job* a, const Job* b) { return a->bytes > b->bytes; });
    for (const Job* job : fresh) {
        const size_t i = static_cast<size_t>(std::min_element(load.begin(), load.end()) -
                                             load.begin());
        parts[i].push_back(*job);
        load[i] += job->bytes + 1;
    }
    const unsigned all = ThreadsOrWorkers(threads);
    const auto each = static_cast<unsigned>(std::max<size_t>(1, all / shards_.size()));
    // A shard built from nothing cuts its lexicon into parts, one for each partBytes_ to read,
    // within the builders an update may hold at once and its threads.
    const size_t building = static_cast<size_t>(
        std::count_if(parts.begin(), parts.end(), [](const auto& p) { return !p.empty(); }));
    const size_t mostParts =
        std::max<size_t>(1, std::min<size_t>(kBuilders / std::max<size_t>(1, building), all));
    Counts counts;
    std::vector<std::string> errors(shards_.size());
    std::vector<std::thread> writers;
    std::atomic<size_t> running{0};
    for (size_t i = 0; i < shards_.size(); ++i) {
        if (parts[i].empty()) continue;
        ++running;
        writers.emplace_back([&, i] {
            ReadShard(*shards_[i], parts[i], each,
                      std::clamp<size_t>(load[i] / partBytes_, 1, mostParts), counts,
                      errors[i], stop);
            --running;
        });
    }
    auto tell = [&] {
        progressed.filesRead = counts.filesRead;
        progressed.bytesRead = counts.bytesRead;
        if (progress) progress(progressed);
    };
    while (running > 0) {
        tell();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (auto& w : writers) w.join();
    tell();
    for (const std::string& e : errors)
        if (!e.empty()) {
            error = e;
            return false;
        }
    return !counts.failed && !(stop && stop->load());
}



bool FolderIndex::Update(unsigned threads, const ProgressFn& progress, std::string& error,
                         const std::atomic<bool>* stop) {
    WriteLock lock(path_ + "/lock");
    if (!lock.held()) {
        error = path_ + "/lock: " + std::strerror(errno);
        return false;
    }
    racy_ = 0;
    for (size_t i = 0; i < shards_.size(); ++i) {
        Db& d = *shards_[i];
        grn_obj_clear_lock(d.ctx(), d.db);  // left by a writer that died
        const uint64_t all = grn_table_size(d.ctx(), d.blocks), dead = d.MetaNumber("dead");
        if (dead > all - dead + 4096) {
            // More dead postings than live ones: the shard is built anew.
            if (!d.RemoveTables() || !d.Schema(true)) {
                error = path_ + ": " + d.context.error();
                return false;
            }
            d.MetaSet("folder", folder_);
            d.MetaSet("version", Version());
            d.MetaSet("dead", "0");
            d.MetaSet("shards", std::to_string(shardCount_));
        }
    }
    Progress counts;
    std::vector<Job> jobs;
    std::unordered_set<std::string> seen;
    Walk(folder_, jobs, seen, counts);
    DropUnseen("", seen, counts);
    counts.walked = true;
    uint64_t bytes = 0;
    for (const Job& job : jobs) bytes += job.bytes;
    const size_t most = std::min<size_t>(ThreadsOrWorkers(threads), kBuildShards);
    const size_t wanted = std::clamp<size_t>(bytes / shardBytes_, 1, most);
    if (wanted > shardCount_ && !Widen(wanted, error)) return false;
    const bool ok = Read(jobs, threads, progress, counts, error, stop);
    // On disk before the command ends; the watcher's small updates leave it to the kernel,
    // as a flush of every mapped page takes longer than the update.
    if (!shards_.empty()) grn_obj_flush_recursive(shards_[0]->ctx(), shards_[0]->db);
    if (ok) WriteCommonTokens(kCommonShare);
    return ok;
}

bool FolderIndex::UpdatePaths(const std::vector<std::string>& relative, unsigned threads,
                              std::string& error) {
    WriteLock lock(path_ + "/lock");
    if (!lock.held()) {
        error = path_ + "/lock: " + std::strerror(errno);
        return false;
    }
    racy_ = 0;
    Progress counts;
    std::vector<Job> jobs;
    std::unordered_set<std::string> queued;
    for (const std::string& rel : relative) {
        if (rel.empty()) continue;
        const std::string path = JoinName(folder_, rel);
        std::unordered_set<std::string> seen;
        struct stat lst, st;
        const bool isDir = ::lstat(path.c_str(), &lst) == 0 && S_ISDIR(lst.st_mode);
        // A hidden folder on the way, as the walk leaves them out.
        bool hidden = false;
        for (size_t at = 0, slash; (slash = rel.find('/', at)) != std::string::npos;
             at = slash + 1)
            hidden |= rel[at] == '.';
        if (isDir && !hidden && rel[rel.find_last_of('/') + 1] != '.') {
            std::vector<Job> found;
            Walk(path, found, seen, counts);
            for (Job& j : found)
                if (queued.insert(j.relative).second) jobs.push_back(std::move(j));
        } else if (!hidden && !isDir && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            seen.insert(rel);
            if (!Unchanged(rel, st) && queued.insert(rel).second)
                jobs.push_back({rel, path, static_cast<uint64_t>(st.st_size)});
        }
        // Whatever was held there and is not there now.
        DropUnseen(rel + "/", seen, counts);
        if (!seen.count(rel)) {
            std::unordered_set<std::string> none;
            grn_id f = GRN_ID_NIL;
            if (Db* d = Holder(rel, &f)) {
                const uint64_t dead = d->KillBlocks(f);
                grn_table_delete(d->ctx(), d->files, rel.data(),
                                 static_cast<unsigned>(rel.size()));
                d->MetaSet("dead", std::to_string(d->MetaNumber("dead") + dead));
            }
        }
    }
    counts.walked = true;
    return Read(jobs, threads, {}, counts, error, nullptr);
}

namespace {

// The code points of UTF-8 text, each as its bytes.
std::vector<std::string_view> CodePoints(std::string_view s) {
    std::vector<std::string_view> out;
    for (size_t i = 0; i < s.size();) {
        size_t len = Utf8SequenceAt(s.substr(i), true);
        if (len == 0) len = 1;
        out.push_back(s.substr(i, len));
        i += len;
    }
    return out;
}

void Intersect(std::vector<grn_id>& into, const std::vector<grn_id>& with) {
    std::vector<grn_id> both;
    std::set_intersection(into.begin(), into.end(), with.begin(), with.end(),
                          std::back_inserter(both));
    into.swap(both);
}

}  // namespace

std::vector<std::string> KeyTokens(std::string_view key) {
    const std::string folded = FoldForIndex(key);
    const std::vector<std::string_view> cps = CodePoints(folded);
    std::vector<std::string> tokens;
    auto add = [&](std::string_view t) {
        if (t.find_first_of("\n ") == std::string_view::npos) tokens.emplace_back(t);
    };
    if (cps.size() == 1) add(cps[0]);
    for (size_t i = 0; i + 1 < cps.size(); ++i)
        add(std::string_view(cps[i].data(), cps[i].size() + cps[i + 1].size()));
    return tokens;
}

std::string CommonTokensFile(const std::string& folder) {
    return IndexPathFor(folder) + "/common";
}

bool KeysAllCommon(const std::string& folder, const std::vector<std::string>& keys) {
    std::ifstream in(CommonTokensFile(folder), std::ios::binary);
    if (!in) return false;
    std::unordered_set<std::string> common;
    for (std::string line; std::getline(in, line);) common.insert(line);
    for (const std::string& key : keys)
        for (const std::string& t : KeyTokens(key))
            if (!common.count(t)) return false;
    return true;
}

void FolderIndex::WriteCommonTokens(double share) {
    uint64_t all = 0;
    for (const auto& d : shards_) all += grn_table_size(d->ctx(), d->blocks);
    // A token in more than `share` of all blocks is in more than `share` of some shard's.
    std::unordered_set<std::string> candidates;
    for (const auto& shard : shards_) {
        Db& d = *shard;
        grn_ctx* ctx = d.ctx();
        const double most = share * static_cast<double>(grn_table_size(ctx, d.blocks));
        for (const Db::Part& part : d.parts) {
            grn_obj *lexicon = part.lexicon, *index = part.postings;
            grn_table_cursor* c =
                grn_table_cursor_open(ctx, lexicon, nullptr, 0, nullptr, 0, 0, -1, 0);
            if (!c) continue;
            for (grn_id t; (t = grn_table_cursor_next(ctx, c)) != GRN_ID_NIL;) {
                if (grn_ii_estimate_size(ctx, reinterpret_cast<grn_ii*>(index), t) <= most)
                    continue;
                void* key;
                const int len = grn_table_cursor_get_key(ctx, c, &key);
                candidates.emplace(static_cast<const char*>(key), static_cast<size_t>(len));
            }
            grn_table_cursor_close(ctx, c);
        }
    }
    std::string out;
    for (const std::string& token : candidates) {
        uint64_t n = 0;
        for (const auto& shard : shards_) {
            Db& d = *shard;
            const Db::Part& part = d.PartOf(token);
            const grn_id t = grn_table_get(d.ctx(), part.lexicon, token.data(),
                                           static_cast<unsigned>(token.size()));
            if (t != GRN_ID_NIL)
                n += grn_ii_estimate_size(d.ctx(), reinterpret_cast<grn_ii*>(part.postings), t);
        }
        if (static_cast<double>(n) > share * static_cast<double>(all)) out += token + "\n";
    }
    // Whole or not at all: a search reads it without the writers' lock.
    const std::string file = CommonTokensFile(folder_), temporary = file + ".new";
    {
        std::ofstream f(temporary, std::ios::binary | std::ios::trunc);
        f << out;
        if (!f.flush()) return;
    }
    std::rename(temporary.c_str(), file.c_str());
}

bool FolderIndex::Narrows(const std::vector<std::string>& keys, double share) {
    uint64_t candidates = 0, all = 0;
    for (const auto& shard : shards_) {
        Db& d = *shard;
        grn_ctx* ctx = d.ctx();
        if (!d.SyncParts()) return false;
        // The blocks that hold every key are at most those of its rarest token.
        uint64_t least = UINT64_MAX;
        for (const std::string& key : keys) {
            const std::string folded = FoldForIndex(key);
            const std::vector<std::string_view> cps = CodePoints(folded);
            auto count = [&](std::string_view token) {
                if (token.find_first_of("\n ") != std::string_view::npos) return;
                const auto [lexicon, index] = d.PartOf(token);
                const grn_id t = grn_table_get(ctx, lexicon, token.data(),
                                               static_cast<unsigned>(token.size()));
                least = std::min<uint64_t>(
                    least, t == GRN_ID_NIL
                               ? 0
                               : grn_ii_estimate_size(ctx, reinterpret_cast<grn_ii*>(index), t));
            };
            if (cps.size() == 1) count(cps[0]);
            for (size_t i = 0; i + 1 < cps.size(); ++i)
                count(std::string_view(cps[i].data(), cps[i].size() + cps[i + 1].size()));
        }
        if (least == UINT64_MAX) return false;  // no key narrows
        const uint64_t blocks = grn_table_size(ctx, d.blocks);
        candidates += std::min(least, blocks);
        all += blocks;
    }
    return static_cast<double>(candidates) <= share * static_cast<double>(all);
}

IndexAnswer FolderIndex::Query(const std::vector<std::string>& keys) {
    std::vector<IndexAnswer> parts(shards_.size());
    {
        std::vector<std::thread> askers;
        for (size_t i = 1; i < shards_.size(); ++i)
            askers.emplace_back([&, i] { QueryShard(*shards_[i], keys, parts[i]); });
        QueryShard(*shards_[0], keys, parts[0]);
        for (auto& t : askers) t.join();
    }
    IndexAnswer answer = std::move(parts[0]);
    for (size_t i = 1; i < parts.size(); ++i) answer.Merge(std::move(parts[i]));
    return answer;
}

IndexAnswer FolderIndex::QueryFile(const std::string& relative,
                                   const std::vector<std::string>& keys) {
    IndexAnswer answer;
    if (Db* d = Holder(relative, nullptr)) QueryShard(*d, keys, answer, &relative);
    return answer;
}

void FolderIndex::QueryShard(Db& d, const std::vector<std::string>& keys, IndexAnswer& answer,
                             const std::string* only) {
    grn_ctx* ctx = d.ctx();
    if (!d.SyncParts()) return;  // its files held by none: scanned whole
    // One file's blocks were added one after another: its postings lie between its first and
    // last block.
    grn_id onlyId = GRN_ID_NIL, min = GRN_ID_NIL, max = GRN_ID_MAX;
    if (only) {
        onlyId = grn_table_get(ctx, d.files, only->data(), static_cast<unsigned>(only->size()));
        if (onlyId == GRN_ID_NIL) return;
        const std::vector<grn_id> own = d.BlocksOf(onlyId);
        if (own.empty()) {
            max = GRN_ID_NIL;
        } else {
            min = *std::min_element(own.begin(), own.end());
            max = *std::max_element(own.begin(), own.end());
        }
    }
    // The blocks that hold every key, or all of them when no key narrows. The rarest tokens
    // first: each later list is read only between the first and last block left.
    struct Token {
        grn_obj* index;
        grn_id id;
        uint64_t postings;
    };
    std::vector<Token> tokens;
    bool absent = false;
    auto add = [&](std::string_view token) {
        if (token.find_first_of("\n ") != std::string_view::npos) return;
        const auto [lexicon, index] = d.PartOf(token);
        const grn_id t = grn_table_get(ctx, lexicon, token.data(),
                                       static_cast<unsigned>(token.size()));
        if (t == GRN_ID_NIL) {
            absent = true;
            return;
        }
        tokens.push_back(
            {index, t, static_cast<uint64_t>(
                           grn_ii_estimate_size(ctx, reinterpret_cast<grn_ii*>(index), t))});
    };
    for (const std::string& key : keys) {
        const std::string folded = FoldForIndex(key);
        const std::vector<std::string_view> cps = CodePoints(folded);
        if (cps.size() == 1) add(cps[0]);
        for (size_t i = 0; i + 1 < cps.size(); ++i)
            add(std::string_view(cps[i].data(), cps[i].size() + cps[i + 1].size()));
    }
    std::stable_sort(tokens.begin(), tokens.end(),
                     [](const Token& a, const Token& b) { return a.postings < b.postings; });
    const bool narrowed = absent || !tokens.empty();
    std::vector<grn_id> found, ids;
    const uint64_t allBlocks = std::max<uint64_t>(1, grn_table_size(ctx, d.blocks));
    for (size_t i = 0; !absent && i < tokens.size(); ++i) {
        if (i > 0) {
            if (found.empty()) break;
            // A list longer than what it could spare the scan is not worth its reading: the
            // blocks left are a superset all the same. A block costs the scan about as much
            // as this many postings cost the reading.
            constexpr double kPostingsPerBlock = 1000;
            const double spared =
                static_cast<double>(found.size()) *
                (1 - std::min(1.0, static_cast<double>(tokens[i].postings) / allBlocks));
            if (static_cast<double>(tokens[i].postings) > spared * kPostingsPerBlock) break;
        }
        const grn_id lo = i == 0 ? min : std::max(min, found.front());
        const grn_id hi = i == 0 ? max : std::min(max, found.back());
        d.Postings(tokens[i].index, tokens[i].id, ids, lo, hi);
        if (i == 0)
            found.swap(ids);
        else
            Intersect(found, ids);
    }
    // Every file held, with its blocks when the keys narrowed nothing.
    std::vector<uint32_t> byId;  // file record id -> index in `files` + 1
    std::vector<IndexAnswer::File> files;
    std::vector<uint64_t> hashes;
    Db::Cache size(ctx, d.fSize), mtime(ctx, d.fMtime), ctime(ctx, d.fCtime),
        inode(ctx, d.fInode), device(ctx, d.fDevice), encoding(ctx, d.fEncoding),
        bom(ctx, d.fBom);
    auto hold = [&](grn_id f, std::string_view name) {
        IndexAnswer::File file;
        file.stamp.mtime = mtime.Get<int64_t>(f);
        if (file.stamp.mtime == kStaleMtime) return;
        file.stamp.size = size.Get<uint64_t>(f);
        file.stamp.ctime = ctime.Get<int64_t>(f);
        file.stamp.inode = inode.Get<uint64_t>(f);
        file.stamp.device = device.Get<uint64_t>(f);
        file.encoding.encoding = static_cast<Encoding>(encoding.Get<uint8_t>(f));
        file.encoding.bom = bom.Get<bool>(f);
        file.textBytes = file.stamp.size;
        files.push_back(std::move(file));
        hashes.push_back(IndexAnswer::HashOf(name));
        if (f >= byId.size()) byId.resize(std::max<size_t>(f + 1, byId.size() * 2), 0);
        byId[f] = static_cast<uint32_t>(files.size());
        if (!narrowed)
            for (grn_id b : d.BlocksOf(f)) found.push_back(b);
    };
    if (only) {
        hold(onlyId, *only);
    } else if (grn_table_cursor* c =
                   grn_table_cursor_open(ctx, d.files, nullptr, 0, nullptr, 0, 0, -1, 0)) {
        for (grn_id f; (f = grn_table_cursor_next(ctx, c)) != GRN_ID_NIL;) {
            void* key;
            const int len = grn_table_cursor_get_key(ctx, c, &key);
            hold(f, std::string_view(static_cast<const char*>(key), static_cast<size_t>(len)));
        }
        grn_table_cursor_close(ctx, c);
    }
    Db::Cache bFile(ctx, d.bFile), bOffset(ctx, d.bOffset), bLength(ctx, d.bLength),
        bLine(ctx, d.bLine);
    for (grn_id b : found) {
        const grn_id f = bFile.Get<grn_id>(b);
        if (f == GRN_ID_NIL || f >= byId.size() || byId[f] == 0) continue;
        files[byId[f] - 1].blocks.push_back(
            {bOffset.Get<uint64_t>(b), bLength.Get<uint64_t>(b), bLine.Get<int64_t>(b)});
    }
    for (size_t i = 0; i < files.size(); ++i) {
        auto& blocks = files[i].blocks;
        std::sort(blocks.begin(), blocks.end(),
                  [](const TextRange& a, const TextRange& b) { return a.offset < b.offset; });
        answer.Add(hashes[i], std::move(files[i]));
    }
}


}  // namespace mirn

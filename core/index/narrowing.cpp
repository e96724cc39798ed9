#include "core/index/narrowing.h"

#include <sys/stat.h>

#include <future>
#include <system_error>

#include "core/index/folder_index.h"

namespace mirn {
namespace {

class IndexNarrowing : public Narrowing {
public:
    void Add(std::string dir, IndexAnswer answer) {
        held_.push_back({std::move(dir), std::move(answer)});
    }
    bool empty() const { return held_.empty(); }

    bool RangesFor(const std::string& path, const struct stat& st, FileEncoding& encoding,
                   std::vector<TextRange>& ranges) const override {
        std::string_view relative;
        for (const auto& [dir, answer] : held_) {
            if (!IndexAnswer::Relative(std::string_view(dir), std::string_view(path), relative))
                continue;
            const IndexAnswer::File* file = nullptr;
            if (answer.Look(relative, FileStamp::Of(st), &file) != IndexAnswer::Kind::Fresh)
                return false;
            uint64_t bytes = 0;
            for (const TextRange& r : file->blocks) bytes += r.length;
            if (bytes > file->textBytes / 2) return false;
            encoding = file->encoding;
            ranges = file->blocks;
            return true;
        }
        return false;
    }

private:
    struct Held {
        std::string dir;
        IndexAnswer answer;
    };
    std::vector<Held> held_;
};

// The indexes' answer, asked for on a thread of its own while the walk and the workers start
// (opening the database and reading its table of files are most of a rare key's search); the
// searches of the first files wait for it.
class PendingNarrowing : public Narrowing {
public:
    explicit PendingNarrowing(std::shared_future<std::unique_ptr<Narrowing>> answer)
        : answer_(std::move(answer)) {}
    ~PendingNarrowing() override { answer_.wait(); }
    bool RangesFor(const std::string& path, const struct stat& st, FileEncoding& encoding,
                   std::vector<TextRange>& ranges) const override {
        const std::unique_ptr<Narrowing>& answer = answer_.get();
        return answer && answer->RangesFor(path, st, encoding, ranges);
    }

private:
    std::shared_future<std::unique_ptr<Narrowing>> answer_;
};

std::unique_ptr<Narrowing> Ask(const std::vector<std::string>& dirs,
                               const std::vector<std::string>& keys, double share) {
    auto narrowing = std::make_unique<IndexNarrowing>();
    for (const std::string& dir : dirs) {
        auto index = FolderIndex::Open(dir, nullptr);
        // Where most blocks hold the rarest token, the whole files are scanned: what the index
        // would leave out costs less than reading it.
        if (index && (share >= 1 || index->Narrows(keys, share)))
            narrowing->Add(dir, index->Query(keys));
    }
    if (narrowing->empty()) return nullptr;
    return narrowing;
}

}  // namespace

std::unique_ptr<Narrowing> NarrowingFor(const std::vector<std::string>& dirs,
                                        const std::vector<std::string>& keys, double share) {
    std::vector<std::string> plain;
    for (const std::string& k : keys)
        if (!k.empty()) plain.push_back(k);
    std::vector<std::string> indexed;
    for (const std::string& dir : dirs) {
        const std::string folder = FolderPath(dir);
        struct stat st;
        if (folder.empty() || ::stat((IndexPathFor(folder) + "/db").c_str(), &st) != 0)
            continue;
        // Decided without opening the index at all, where its last full update tells.
        if (share <= FolderIndex::kCommonShare && KeysAllCommon(folder, plain)) continue;
        indexed.push_back(dir);
    }
    if (indexed.empty()) return nullptr;
    auto ask = [indexed, plain, share]() -> std::unique_ptr<Narrowing> {
        try {
            return Ask(indexed, plain, share);
        } catch (const std::exception&) {
            return nullptr;  // the files are scanned whole
        }
    };
    try {
        return std::make_unique<PendingNarrowing>(std::async(std::launch::async, ask).share());
    } catch (const std::system_error&) {
        return ask();  // no thread to be had: asked here
    }
}

std::unique_ptr<Narrowing> NarrowingForFile(const std::string& path,
                                            const std::vector<std::string>& keys,
                                            std::string& held) {
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string dir = FolderPath(slash == std::string::npos ? "." : path.substr(0, slash + 1));
    if (dir.empty() || name.empty() || name == "." || name == "..") return nullptr;
    const std::string file = dir + (dir == "/" ? "" : "/") + name;
    for (;;) {
        struct stat st;
        if (::stat((IndexPathFor(dir) + "/db").c_str(), &st) == 0) {
            // That file's row only, not the whole file table of the index.
            std::string relative;
            auto index = FolderIndex::Open(dir, nullptr);
            if (!index || !IndexAnswer::Relative(dir, file, relative)) return nullptr;
            std::vector<std::string> plain;
            for (const std::string& k : keys)
                if (!k.empty()) plain.push_back(k);
            auto narrowing = std::make_unique<IndexNarrowing>();
            narrowing->Add(dir, index->QueryFile(relative, plain));
            held = file;
            return narrowing;
        }
        if (dir == "/") return nullptr;
        const size_t up = dir.find_last_of('/');
        dir = up == 0 ? "/" : dir.substr(0, up);
    }
}

}  // namespace mirn

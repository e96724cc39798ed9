#include "cli/index_command.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/index/folder_index.h"

namespace mirn::cli {
namespace {

constexpr int kDone = 0, kTrouble = 2;

void Complain(const std::string& name, const std::string& reason) {
    std::fprintf(stderr, "mirn-find: %s: %s\n", name.c_str(), reason.c_str());
}

// One line on a terminal, written over as the counts change.
class ProgressLine {
public:
    explicit ProgressLine(std::string dir) : dir_(std::move(dir)), tty_(::isatty(2) == 1) {}
    ~ProgressLine() {
        if (shown_) std::fputs("\n", stderr);
    }
    void Show(const FolderIndex::Progress& p) {
        if (!tty_) return;
        std::fprintf(stderr, "\r\x1b[Kmirn-find: %s: %llu files, %llu %s, %llu read (%llu MiB)",
                     dir_.c_str(), static_cast<unsigned long long>(p.filesSeen),
                     static_cast<unsigned long long>(p.filesToRead),
                     p.walked ? "to read" : "to read so far",
                     static_cast<unsigned long long>(p.filesRead),
                     static_cast<unsigned long long>(p.bytesRead >> 20));
        shown_ = true;
    }

private:
    std::string dir_;
    bool tty_;
    bool shown_ = false;
};

}  // namespace

int RunWatch(FolderIndex& index, const std::string& dir);

int RunIndex(const Args& a) {
    const std::string& dir = a.files[0];
    std::string error;
    if (a.dropIndex) {
        bool existed = false;
        if (!FolderIndex::Drop(dir, existed, error)) {
            Complain(dir, error);
            return kTrouble;
        }
        if (!existed) Complain(dir, "has no index");
        return kDone;
    }
    auto index = FolderIndex::OpenOrCreate(dir, error);
    if (!index) {
        Complain(dir, error);
        return kTrouble;
    }
    if (a.watchIndex) return RunWatch(*index, dir);
    bool ok;
    {
        ProgressLine line(dir);
        ok = index->Update(0, [&](const FolderIndex::Progress& p) { line.Show(p); }, error);
    }
    if (!ok) {
        Complain(dir, error);
        return kTrouble;
    }
    return kDone;
}

int RunWatch(FolderIndex& index, const std::string& dir) {
    (void)index;
    Complain(dir, "--watch is not built yet");
    return kTrouble;
}

}  // namespace mirn::cli

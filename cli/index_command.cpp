/*
 * Carries out the index command on one folder: drops its index, updates it once, or watches the
 * folder until a stop signal arrives. RunIndex picks the path, and a drop is tested first, so it
 * wins over a watch and the index is not opened. The other two paths share the index opened there;
 * RunIndex owns it and RunWatch borrows it for the length of the call. A failure is printed with
 * its reason on standard error and gives status 2.
 */
#include "cli/index_command.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/index/folder_index.h"
#include "core/index/watch.h"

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
        // Ends the line only if one was drawn, so that a message after it starts on a fresh line.
        if (shown_) std::fputs("\n", stderr);
    }
    void Show(const FolderIndex::Progress& p) {
        if (!tty_) return;
        // "\r" goes back to the first column and "\x1b[K" clears what a longer line left behind.
        // The shift by 20 rounds down to whole MiB: 1,572,864 bytes show as 1.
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
    // Needs at least one operand; those after the first are not looked at.
    const std::string& dir = a.files[0];
    std::string error;
    if (a.dropIndex) {
        bool existed = false;
        if (!FolderIndex::Drop(dir, existed, error)) {
            Complain(dir, error);
            return kTrouble;
        }
        // Nothing to drop is reported but still counts as done, status 0.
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
        // The inner block destroys the line, and so ends it, before an error is printed below.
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
    // Stopped by a signal read as an event, so that the index is never left in mid-write.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    // Must come before signalfd: an unblocked signal would take its default action and end the
    // process instead of waiting to be read.
    sigprocmask(SIG_BLOCK, &stops, nullptr);
    const int stopFd = ::signalfd(-1, &stops, SFD_CLOEXEC);
    if (stopFd < 0) {
        Complain(dir, std::string("signalfd: ") + std::strerror(errno));
        return kTrouble;
    }
    WatchEvents events;
    events.upToDate = [] {
        std::fputs("up to date\n", stdout);
        // Into a pipe or file stdout is buffered, so without the flush a reader would wait for the
        // message.
        std::fflush(stdout);
    };
    events.overflowed = [&] { Complain(dir, "too many changes at once: reading it all again"); };
    std::string error;
    const bool ok = WatchFolder(index, stopFd, events, error);
    ::close(stopFd);
    if (!ok) {
        Complain(dir, error);
        return kTrouble;
    }
    return kDone;
}

}  // namespace mirn::cli

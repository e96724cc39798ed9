/*
 * Keeps a folder's index current from inotify events until a stop descriptor is signalled or an
 * error ends the loop. Watches are set over the tree, the index is brought up to date once, then
 * one poll loop does the rest: events turn into marked paths, and marked paths go to the index in
 * batches once the folder falls quiet. Lost events lead to a new pass over the whole tree, and
 * files the index reports as racy are read again after a short wait. Everything, the callbacks
 * included, runs on the calling thread.
 */
#include "core/index/watch.h"

#include <dirent.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>
#include <unordered_map>
#include <vector>

#include "core/engine/walk.h"

namespace mirn {
namespace {

// IN_MODIFY tells of a file still being written, before its close. The last two flags limit the
// watch itself: adding one fails on anything but a folder, and a symbolic link is not followed.
constexpr uint32_t kFolderEvents = IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                   IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF |
                                   IN_MODIFY | IN_ONLYDIR | IN_DONT_FOLLOW;
// A batch is due 50 ms after its last event, but no later than 500 ms after its first. With events
// every 20 ms the quiet deadline keeps moving, so the steady one ends the wait. 150 ms is the
// pause before racy files are read again.
constexpr int kQuietMs = 50;
constexpr int kSteadyMs = 500;
constexpr int kRacyMs = 150;

using Clock = std::chrono::steady_clock;

class Watcher {
public:
    // The index and the callbacks are held by reference and must outlive the watcher. The stop
    // descriptor stays the caller's and is not closed here.
    Watcher(FolderIndex& index, int stopFd, const WatchEvents& events)
        : index_(index), folder_(index.folder()), stopFd_(stopFd), events_(events) {}
    ~Watcher() {
        if (fd_ >= 0) ::close(fd_);
    }

    bool Run(std::string& error) {
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ < 0) {
            error = std::string("inotify: ") + std::strerror(errno);
            return false;
        }
        // The watches come before the first update, so that a change made while the index reads
        // the tree still leaves an event.
        if (!WatchTree("", error)) return false;
        if (!index_.Update(0, {}, error)) return false;
        bool racy = index_.HasRacyFiles();
        bool full = racy;  // the racy files of a full update are not known by name
        bool told = false;
        Clock::time_point first{}, last{};
        for (;;) {
            const bool pending = !marked_.empty() || racy;
            // Told once each time the index catches up: with no path marked and no file racy. New
            // events reset it.
            if (!pending && !told) {
                if (events_.upToDate) events_.upToDate();
                told = true;
            }
            // With nothing pending, poll sleeps until an event or the stop.
            int timeout = -1;
            if (!marked_.empty()) {
                const auto now = Clock::now();
                const auto quiet = last + std::chrono::milliseconds(kQuietMs);
                const auto steady = first + std::chrono::milliseconds(kSteadyMs);
                const auto due = std::min(quiet, steady);
                // The cast rounds down, so one is added: 49.6 ms left becomes 50, and poll does
                // not wake just before the deadline.
                timeout = due <= now ? 0
                                     : static_cast<int>(std::chrono::duration_cast<
                                           std::chrono::milliseconds>(due - now).count()) + 1;
            } else if (racy) {
                timeout = kRacyMs;
            }
            pollfd fds[2] = {{fd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
            const int n = ::poll(fds, stopFd_ >= 0 ? 2 : 1, timeout);
            if (n < 0 && errno != EINTR) {
                error = std::string("poll: ") + std::strerror(errno);
                return false;
            }
            // Stopping goes before reading events; paths still marked are not handed to the index.
            if (stopFd_ >= 0 && (fds[1].revents & (POLLIN | POLLHUP))) return true;
            if (n > 0 && (fds[0].revents & POLLIN)) {
                bool overflow = false;
                if (!ReadEvents(overflow, error)) return false;
                if (overflow) {
                    if (events_.overflowed) events_.overflowed();
                    // The full pass covers these paths too.
                    marked_.clear();
                    full = true;
                }
                const auto now = Clock::now();
                if (!marked_.empty() || full) {
                    // A zero time means no batch is open, so only its first event sets the steady
                    // deadline.
                    if (first == Clock::time_point{} ) first = now;
                    last = now;
                    told = false;
                }
                if (!full) continue;
            }
            if (full) {
                // Watches may have been missed with the events: the tree is watched anew.
                if (!WatchTree("", error) || !index_.Update(0, {}, error)) return false;
                full = false;
                racy = index_.HasRacyFiles();
                // Still racy after a full pass means another full one.
                full = racy;
                // Paths marked just before this pass stay marked. With the start back at zero
                // their steady deadline is long past, so the next turn without events hands them
                // over.
                first = {};
                continue;
            }
            if (!marked_.empty()) {
                const auto now = Clock::now();
                // A signal can end poll early, so the deadlines are checked again.
                if (now < last + std::chrono::milliseconds(kQuietMs) &&
                    now < first + std::chrono::milliseconds(kSteadyMs))
                    continue;
                std::vector<std::string> paths(marked_.begin(), marked_.end());
                if (!index_.UpdatePaths(paths, 0, error)) return false;
                // Files held as stale are read again in a moment.
                racy = index_.HasRacyFiles();
                if (racy) {
                    racyPaths_ = paths;
                }
                marked_.clear();
                first = {};
                continue;
            }
            if (racy) {
                // Reached only when no event came during the pause; repeated until no file is
                // racy.
                if (!index_.UpdatePaths(racyPaths_, 0, error)) return false;
                racy = index_.HasRacyFiles();
            }
        }
    }

private:
    // Watches `relative` (a folder of the tree, "" for the folder itself) and every folder the
    // walk takes below it.
    bool WatchTree(const std::string& relative, std::string& error) {
        const std::string path = relative.empty() ? folder_ : folder_ + "/" + relative;
        const int wd = ::inotify_add_watch(fd_, path.c_str(), kFolderEvents);
        if (wd < 0) {
            if (relative.empty()) {
                error = folder_ + ": " + std::strerror(errno);
                return false;
            }
            return true;  // gone meanwhile, or unreadable: the walk leaves it out too
        }
        folders_[wd] = relative;
        // Listed after its watch is set: a subfolder made in between is either listed here or
        // reported as an event.
        DIR* d = ::opendir(path.c_str());
        if (!d) return true;
        // Names are gathered first and the folder closed before going deeper, so a deep tree does
        // not hold a descriptor per level.
        std::vector<std::string> subs;
        while (dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name.empty() || name[0] == '.') continue;
            struct stat st;
            // lstat, so that a link to a folder is not entered.
            if (::lstat((path + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                subs.push_back(relative.empty() ? name : relative + "/" + name);
        }
        ::closedir(d);
        for (const std::string& sub : subs)
            if (!WatchTree(sub, error)) return false;
        return true;
    }

    // Drops a folder and all below it. The slash test keeps siblings: "src" takes "src/a" but not
    // "src2".
    void Unwatch(const std::string& relative) {
        for (auto it = folders_.begin(); it != folders_.end();) {
            const std::string& p = it->second;
            if (p == relative || (p.size() > relative.size() &&
                                  p.compare(0, relative.size(), relative) == 0 &&
                                  p[relative.size()] == '/')) {
                ::inotify_rm_watch(fd_, it->first);
                it = folders_.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Drains the queue until EAGAIN, which relies on the descriptor being non-blocking.
    bool ReadEvents(bool& overflow, std::string& error) {
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) return true;
            if (n <= 0) {
                error = std::string("inotify: ") + (n < 0 ? std::strerror(errno) : "closed");
                return false;
            }
            for (char* p = buffer; p < buffer + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                // The length includes the name's padding: "a.txt" is padded to 16 bytes, so with
                // the 16-byte header the step is 32.
                p += sizeof(inotify_event) + e->len;
                // Tested before the lookup, since an overflow event belongs to no watch.
                if (e->mask & IN_Q_OVERFLOW) {
                    overflow = true;
                    continue;
                }
                auto it = folders_.find(e->wd);
                if (it == folders_.end()) continue;
                // The kernel has already dropped this watch.
                if (e->mask & IN_IGNORED) {
                    folders_.erase(it);
                    continue;
                }
                const std::string dir = it->second;
                if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
                    if (dir.empty()) {
                        // The index is of the folder's path, which names nothing now (or
                        // another folder later): a watcher that went on would keep nothing.
                        error = e->mask & IN_DELETE_SELF
                                    ? "the folder was deleted: no longer watched"
                                    : "the folder was moved away: no longer watched";
                        return false;
                    }
                    marked_.insert(dir);
                    continue;
                }
                // Without a name the event is about the watched folder itself.
                if (e->len == 0) continue;
                const std::string name = e->name;
                const std::string relative = dir.empty() ? name : dir + "/" + name;
                if (e->mask & IN_ISDIR) {
                    // Hidden folders are not searched: nothing under them is held.
                    if (name[0] == '.') continue;
                    // A rename inside the tree arrives as a move from, then a move to: the old
                    // paths go before the new ones are watched.
                    if (e->mask & (IN_MOVED_FROM | IN_DELETE)) Unwatch(relative);
                    if (e->mask & (IN_CREATE | IN_MOVED_TO)) {
                        if (!WatchTree(relative, error)) return false;
                    }
                }
                // A new folder is marked as well, since files put in it before its watch was set
                // gave no event.
                marked_.insert(relative);
            }
        }
    }

    FolderIndex& index_;
    const std::string folder_;
    int stopFd_;
    const WatchEvents& events_;
    int fd_ = -1;
    std::unordered_map<int, std::string> folders_;  // watch -> folder under the folder
    // A set, so the several events of one save make a single path.
    std::set<std::string> marked_;
    std::vector<std::string> racyPaths_;
};

}  // namespace

// Blocks the caller. True means stopped through the descriptor; with a negative one, only an error
// ends it.
bool WatchFolder(FolderIndex& index, int stopFd, const WatchEvents& events, std::string& error) {
    Watcher watcher(index, stopFd, events);
    return watcher.Run(error);
}

}  // namespace mirn

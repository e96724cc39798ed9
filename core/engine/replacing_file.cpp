// Writing a file whole through a temporary file beside it, after checking the name.
#include "core/engine/replacing_file.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

namespace mirn {

// An inode number is unique only within its device, so both have to agree.
bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && SameFile(sa, sb);
}

namespace {

void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// ---- The temporary names a stopping signal removes ----------------------------------------
//
// A signal that ends the program (Ctrl-C, kill, a closed terminal) would leave a named
// temporary file behind: the handler removes every one still registered, then ends the program
// as the signal would have. Between linking the finished file and renaming it over the old one,
// and while an output is copied in place, the signal waits until the step is done.

constexpr int kSlots = 32;
constexpr int kFree = -1, kClaimed = -2;
struct Slot {
    std::atomic<int> dir{kFree};
    char name[64] = {};
};
Slot slots[kSlots];
std::atomic<int> critical{0};
volatile sig_atomic_t pending = 0;
constexpr int kStops[] = {SIGINT, SIGTERM, SIGHUP};

void RemoveTemporaries() {
    for (Slot& s : slots) {
        int d = s.dir.load();
        if (d >= 0 && s.dir.compare_exchange_strong(d, kClaimed)) ::unlinkat(d, s.name, 0);
    }
}

void EndBy(int sig) {
    RemoveTemporaries();
    ::signal(sig, SIG_DFL);
    ::raise(sig);  // blocked while the handler runs; it ends the program as the handler returns
}

extern "C" void OnStop(int sig) {
    const int saved = errno;
    if (critical.load() > 0) {
        pending = sig;
    } else {
        EndBy(sig);
    }
    errno = saved;
}

// Only where the signal would end the program anyway: a handler of the program's own, or an
// ignored signal, stays as it is.
void CatchStops() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int sig : kStops) {
            struct sigaction old {};
            if (::sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) ||
                old.sa_handler != SIG_DFL)
                continue;
            struct sigaction sa {};
            sa.sa_handler = OnStop;
            sa.sa_flags = SA_RESTART;
            ::sigemptyset(&sa.sa_mask);
            for (int s : kStops) ::sigaddset(&sa.sa_mask, s);
            ::sigaction(sig, &sa, nullptr);
        }
    });
}

int Register(int dir, const std::string& name) {
    CatchStops();
    if (name.size() >= sizeof(Slot::name)) return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (slots[i].dir.compare_exchange_strong(expected, kClaimed)) {
            std::memcpy(slots[i].name, name.c_str(), name.size() + 1);
            slots[i].dir.store(dir);
            return i;
        }
    }
    return -1;  // more files at once than the table holds: that one is not removed by a signal
}

void Unregister(int& slot) {
    if (slot >= 0) slots[slot].dir.store(kFree);
    slot = -1;
}

// A step a stopping signal must not cut in two.
class Uncut {
public:
    Uncut() {
        CatchStops();
        ++critical;
    }
    ~Uncut() {
        if (--critical == 0 && pending != 0) {
            const int sig = pending;
            pending = 0;
            sigset_t set, old;
            ::sigemptyset(&set);
            for (int s : kStops) ::sigaddset(&set, s);
            ::pthread_sigmask(SIG_BLOCK, &set, &old);
            EndBy(sig);
            ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
        }
    }
    Uncut(const Uncut&) = delete;
    Uncut& operator=(const Uncut&) = delete;
};

// ---- Where a name leads ------------------------------------------------------------------

// A folder anyone may add names to, where only a name's owner may take it away (/tmp).
bool SharedStickyFolder(int dir) {
    struct stat st {};
    return ::fstat(dir, &st) == 0 && (st.st_mode & S_ISVTX) && (st.st_mode & S_IWOTH);
}

bool OnProc(int dir) {
    struct statfs fs {};
    return ::fstatfs(dir, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

bool ReadLinkAt(int dir, const std::string& name, std::string& to) {
    std::string buf(256, '\0');
    for (;;) {
        const ssize_t n = ::readlinkat(dir, name.c_str(), buf.data(), buf.size());
        if (n < 0) return false;
        if (static_cast<size_t>(n) < buf.size()) {
            to.assign(buf.data(), static_cast<size_t>(n));
            return true;
        }
        buf.resize(buf.size() * 2);
    }
}

// Pushes the parts of `path` onto `todo` so that the first part is popped first.
void PushParts(const std::string& path, std::vector<std::string>& todo) {
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= path.size()) {
        size_t slash = path.find('/', at);
        if (slash == std::string::npos) slash = path.size();
        if (slash > at) parts.push_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    // A name ending in "/" names a folder.
    if (!path.empty() && path.back() == '/') parts.emplace_back(".");
    todo.insert(todo.end(), parts.rbegin(), parts.rend());
}

int OpenRoot(bool absolute) {
    return ::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// Where `path` leads when it is written.
struct Target {
    int dir = -1;  // the folder that holds it (O_PATH), owned by the caller
    std::string name;
    struct stat st {};  // of the file there, when `exists`
    bool exists = false;
    // False where the name is a link of /proc to an open file that no path names (a deleted
    // file, one in memory): such a file can only be written in place, through that link.
    bool byName = true;
};

std::string Resolve(const std::string& path, Target& t, int depth = 0) {
    t = Target{};
    if (path.empty()) return std::strerror(ENOENT);
    // As every other file the program opens, though the folders one by one would take more.
    if (path.size() >= PATH_MAX) return std::strerror(ENAMETOOLONG);
    int dir = OpenRoot(path[0] == '/');
    if (dir < 0) return std::strerror(errno);
    std::vector<std::string> todo;
    PushParts(path, todo);
    int hops = 0;
    auto fail = [&dir](const std::string& why) {
        CloseFd(dir);
        return why;
    };
    while (!todo.empty()) {
        const std::string name = std::move(todo.back());
        todo.pop_back();
        const bool last = todo.empty();
        if (name == ".") continue;
        struct stat ls {};
        if (::fstatat(dir, name.c_str(), &ls, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT || !last) return fail(std::strerror(errno));
            t.dir = dir;  // a new file
            t.name = name;
            return "";
        }
        if (S_ISLNK(ls.st_mode)) {
            if (++hops > 40) return fail(std::strerror(ELOOP));
            if (ls.st_uid != ::geteuid() && SharedStickyFolder(dir)) return fail(kPlantedLink);
            std::string to;
            if (!ReadLinkAt(dir, name, to)) return fail(std::strerror(errno));
            if (last && OnProc(dir)) {
                // A descriptor's link: the file it is open to, by its name where it has one.
                struct stat real {};
                if (::fstatat(dir, name.c_str(), &real, 0) != 0)
                    return fail(std::strerror(errno));
                Target named;
                if (depth == 0 && !to.empty() && to[0] == '/' &&
                    Resolve(to, named, depth + 1).empty() && named.exists &&
                    SameFile(named.st, real)) {
                    CloseFd(dir);
                    t = std::move(named);
                    return "";
                }
                CloseFd(named.dir);
                t.dir = dir;
                t.name = name;
                t.st = real;
                t.exists = true;
                t.byName = false;
                return "";
            }
            if (to.empty()) return fail(std::strerror(ENOENT));
            if (to[0] == '/') {
                CloseFd(dir);
                dir = OpenRoot(true);
                if (dir < 0) return std::strerror(errno);
            }
            PushParts(to, todo);
            continue;
        }
        if (last) {
            t.dir = dir;
            t.name = name;
            t.st = ls;
            t.exists = true;
            return "";
        }
        if (!S_ISDIR(ls.st_mode)) return fail(std::strerror(ENOTDIR));
        const int next = ::openat(dir, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) return fail(std::strerror(errno));
        CloseFd(dir);
        dir = next;
    }
    return fail(std::strerror(EISDIR));  // the name ends in a folder
}

// Where the in-place output waits until it is whole: a file no name leads to, on the target's
// file system when one of the usual folders is there.
int OpenSpool(dev_t near, std::string* folder, bool* anonymous) {
    std::vector<std::string> dirs;
    if (const char* t = std::getenv("TMPDIR"); t && *t) dirs.emplace_back(t);
    for (const char* d : {"/tmp", "/var/tmp", "/dev/shm"}) dirs.emplace_back(d);
    std::vector<std::string> ordered;
    for (int pass = 0; pass < 2; ++pass)
        for (const auto& d : dirs) {
            struct stat st {};
            const bool same = ::stat(d.c_str(), &st) == 0 && st.st_dev == near;
            if (same == (pass == 0)) ordered.push_back(d);
        }
    int e = ENOENT;
    for (const auto& d : ordered) {
        *folder = d;
        *anonymous = true;
        int fd = ::open(d.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0) return fd;
        *anonymous = false;
        std::string name = d + "/.mirn-spool-XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0) {
            ::unlink(name.c_str());
            return fd;
        }
        e = errno;
    }
    errno = e;
    return -1;
}

bool WriteAllAt(int fd, const char* data, size_t size, off_t at) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
        at += n;
    }
    return true;
}

}  // namespace

size_t InputThatIsOutput(const struct stat& output, const std::vector<std::string>& inputs) {
    for (size_t i = 0; i < inputs.size(); ++i) {
        struct stat st {};
        // stat follows links, so an input is compared by the file it leads to. Inputs that cannot
        // be examined are passed over.
        if (::stat(inputs[i].c_str(), &st) == 0 && SameFile(st, output)) return i;
    }
    return inputs.size();
}

size_t InputThatIsOutput(const std::string& output, const std::vector<std::string>& inputs) {
    struct stat st {};
    if (::stat(output.c_str(), &st) != 0) return inputs.size();
    return InputThatIsOutput(st, inputs);
}

size_t InputThatIsOutput(int fd, const std::vector<std::string>& inputs) {
    struct stat st {};
    // Without the regular-file test, an output such as /dev/null would match an input naming the
    // same device.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return inputs.size();
    return InputThatIsOutput(st, inputs);
}

int OpenStandardDescriptors() {
    int closed = 0;
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        closed |= 1 << fd;
        const int got = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        // The lowest free number is this one, the lower ones being open by now.
        if (got >= 0 && got != fd) {
            ::dup2(got, fd);
            ::close(got);
        }
    }
    return closed;
}

ReplacingFile::~ReplacingFile() { Discard(); }

// Keeps the first error, so a later failure that follows from it does not hide the cause. Returns
// false so that callers can return its result directly.
bool ReplacingFile::Fail(const std::string& why) {
    if (error_.empty()) error_ = shown_ + ": " + why;
    return false;
}

bool ReplacingFile::Open(const std::string& path, const Options& options) {
    Discard();
    error_.clear();
    shown_ = path;
    durable_ = options.durable;
    inPlace_ = false;
    anonymous_ = false;
    written_ = {};
    replaced_ = {};
    Target t;
    const std::string why = Resolve(path, t);
    if (!why.empty()) return Fail(why);
    dir_ = t.dir;
    name_ = t.name;
    byName_ = t.byName;
    if (t.exists) {
        std::string refusal;
        if (S_ISDIR(t.st.st_mode))
            refusal = std::strerror(EISDIR);
        else if (!S_ISREG(t.st.st_mode))
            refusal = kNotRegular;
        else if (!(t.st.st_mode & S_IWUSR))
            refusal = kWriteProtected;
        if (!refusal.empty()) {
            CloseFd(dir_);
            return Fail(refusal);
        }
        replaced_ = t.st;
    }
    const bool exists = t.exists;

    int fd = -1;
    if (int e = Fault("open")) {
        errno = e;
    } else if (!byName_) {
        errno = EXDEV;  // no folder to put a file beside it in
    } else {
        // A file without a name first: a kill at any moment leaves nothing behind. Linking it
        // in needs /proc, or the right root has to link any descriptor.
        if (!namedTemporary_ &&
            (::geteuid() == 0 || ::access("/proc/self/fd", X_OK) == 0)) {
            fd = ::openat(dir_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
            anonymous_ = fd >= 0;
        }
        // The file system makes no such file: a name of its own, which a signal removes.
        if (fd < 0) {
            for (int attempt = 0; attempt < 100; ++attempt) {
                temp_ = ".mirn" + std::to_string(::getpid()) + "." + std::to_string(attempt) +
                        ".tmp";
                // O_EXCL: never a name that is there already, a planted link least of all. The
                // umask applies, as it does to any new file.
                fd = ::openat(dir_, temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                              0666);
                if (fd >= 0 || errno != EEXIST) break;
            }
            if (fd >= 0) {
                slot_ = Register(dir_, temp_);
            } else {
                temp_.clear();
            }
        }
    }
    if (fd < 0) {
        const int e = errno;
        if (!options.inPlaceFallback || !exists) {
            CloseFd(dir_);
            return Fail(std::strerror(e));
        }
        return OpenInPlace(e);
    }
    if (exists) {
        // The new file is the old one's heir: its owner (where we may set it) and its mode.
        if (t.st.st_uid != ::geteuid() || t.st.st_gid != ::getegid()) {
            int ignored = ::fchown(fd, t.st.st_uid, t.st.st_gid);
            (void)ignored;
        }
        int e = Fault("chmod");
        if (e != 0 || ::fchmod(fd, t.st.st_mode & 07777) != 0) {
            if (e == 0) e = errno;
            fd_ = fd;
            Discard();
            return Fail(std::strerror(e));
        }
    }
    ::fstat(fd, &written_);
    fd_ = fd;
    return true;
}

// The folder takes no new name, but the file may be written where it is: the output is
// gathered elsewhere and copied over the old one only when it is whole.
bool ReplacingFile::OpenInPlace(int openError) {
    int target = -1;
    do {
        target = ::openat(dir_, name_.c_str(),
                          O_WRONLY | (byName_ ? O_NOFOLLOW : 0) | O_NONBLOCK | O_CLOEXEC);
    } while (target < 0 && errno == EINTR);
    if (target < 0) {
        const int e = errno == EACCES || errno == EPERM ? openError : errno;
        CloseFd(dir_);
        return Fail(std::strerror(e));
    }
    struct stat now {};
    if (::fstat(target, &now) != 0 || !S_ISREG(now.st_mode) || !SameFile(now, replaced_)) {
        ::close(target);
        CloseFd(dir_);
        return Fail("changed while it was opened");
    }
    ::fcntl(target, F_SETFL, ::fcntl(target, F_GETFL) & ~O_NONBLOCK);
    const int spool = OpenSpool(now.st_dev, &spoolFolder_, &spoolAnonymous_);
    if (spool < 0) {
        const int e = errno;
        ::close(target);
        CloseFd(dir_);
        return Fail(std::string("no room for a temporary copy: ") + std::strerror(e));
    }
    target_ = target;
    fd_ = spool;
    written_ = now;
    inPlace_ = true;
    return true;
}

bool ReplacingFile::Write(std::string_view bytes) {
    if (fd_ < 0 || !error_.empty()) return false;
    while (!bytes.empty()) {
        if (int e = Fault("write")) {
            // An injected fault leaves a partial write behind: of 8 bytes given, up to 4 reach the
            // file before the error is reported.
            ssize_t ignored = ::write(fd_, bytes.data(), bytes.size() / 2);
            (void)ignored;
            return Fail(std::strerror(e));
        }
        ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        // A result of 0 is taken as a failure, since repeating it could go on for ever.
        if (n <= 0) return Fail(n < 0 ? std::strerror(errno) : "nothing written");
        // write may take less than it was given: if 6 of 10 bytes go out, the loop comes round
        // with the other 4.
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool ReplacingFile::CommitInPlace() {
    const off_t size = ::lseek(fd_, 0, SEEK_END);
    if (size < 0) return Fail(std::strerror(errno));
    Uncut uncut;
    if (int e = Fault("rename")) return Fail(std::strerror(e));
    // The room first, without touching a byte: a full disk now leaves the old output whole.
    if (::fallocate(target_, FALLOC_FL_KEEP_SIZE, 0, size) != 0) {
        const int e = errno;
        if (e != EOPNOTSUPP && e != ENOSYS) return Fail(std::strerror(e));
        // No way to ask: only what the old file holds already is known to be there.
        struct stat st {};
        if (::fstat(target_, &st) != 0 || st.st_blocks * 512 < size) return Fail(kNoRoomInPlace);
    }
    std::string buf(size_t{1} << 20, '\0');
    for (off_t at = 0; at < size;) {
        const ssize_t n = ::pread(fd_, buf.data(), buf.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Fail(n < 0 ? std::strerror(errno) : "the temporary copy was cut");
        int e = at > 0 ? Fault("copy") : 0;
        if (e == 0 && !WriteAllAt(target_, buf.data(), static_cast<size_t>(n), at)) e = errno;
        if (e != 0) return Fail(std::string(std::strerror(e)) + "; " + KeepSpool());
        at += n;
    }
    if (::ftruncate(target_, size) != 0)
        return Fail(std::string(std::strerror(errno)) + "; " + KeepSpool());
    if (durable_ && ::fsync(target_) != 0)
        return Fail(std::string(std::strerror(errno)) + "; " + KeepSpool());
    return true;
}

// The old output is cut by now; the whole new one is still in the spool, which would go with
// its descriptor. It gets a name the user can take it from.
std::string ReplacingFile::KeepSpool() {
    std::string name = spoolFolder_ + "/mirn-output-XXXXXX";
    if (spoolAnonymous_) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        for (int attempt = 0; attempt < 100; ++attempt) {
            name = spoolFolder_ + "/mirn-output-" + std::to_string(::getpid()) + "-" +
                   std::to_string(attempt);
            if (::linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0 ||
                ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
                return std::string(kOutputKeptIn) + " " + name;
            if (errno != EEXIST) break;
        }
        name = spoolFolder_ + "/mirn-output-XXXXXX";
    }
    // No name can be linked to it: a copy beside it, room permitting.
    const int copy = ::mkostemp(name.data(), O_CLOEXEC);
    bool ok = copy >= 0;
    std::string buf(size_t{1} << 20, '\0');
    for (off_t at = 0; ok;) {
        const ssize_t n = ::pread(fd_, buf.data(), buf.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) break;
        ok = n > 0 && WriteAllAt(copy, buf.data(), static_cast<size_t>(n), at);
        at += n;
    }
    if (copy >= 0) {
        ok = ::close(copy) == 0 && ok;
        if (!ok) ::unlink(name.c_str());
    }
    return ok ? std::string(kOutputKeptIn) + " " + name : std::string(kOutputLost);
}

bool ReplacingFile::LinkIntoPlace() {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_ = ".mirn" + std::to_string(::getpid()) + "." + std::to_string(attempt) + ".tmp";
        int r = ::linkat(fd_, "", dir_, temp_.c_str(), AT_EMPTY_PATH);
        if (r != 0 && errno != EEXIST)
            r = ::linkat(AT_FDCWD, self.c_str(), dir_, temp_.c_str(), AT_SYMLINK_FOLLOW);
        if (r == 0) {
            slot_ = Register(dir_, temp_);
            return true;
        }
        const int e = errno;
        temp_.clear();
        if (e != EEXIST) return Fail(std::strerror(e));
    }
    return Fail(std::strerror(EEXIST));
}

bool ReplacingFile::Commit() {
    if (fd_ < 0) return Fail("not open");
    bool ok = error_.empty();
    if (ok && inPlace_) {
        ok = CommitInPlace();
    } else if (ok && durable_) {
        int e = Fault("fsync");
        if (e != 0 || ::fsync(fd_) != 0) ok = Fail(std::strerror(e != 0 ? e : errno));
    }
    // From the moment the finished file has a name until it has the target's.
    std::optional<Uncut> uncut;
    if (ok && !inPlace_) uncut.emplace();
    if (ok && anonymous_) ok = LinkIntoPlace();
    {
        const int e = Fault("close");
        const int closed = ::close(fd_);
        const int ce = errno;
        fd_ = -1;
        if (ok && (e != 0 || closed != 0)) ok = Fail(std::strerror(e != 0 ? e : ce));
    }
    if (ok && !inPlace_) {
        const int e = Fault("rename");
        if (e != 0 || ::renameat(dir_, temp_.c_str(), dir_, name_.c_str()) != 0)
            ok = Fail(std::strerror(e != 0 ? e : errno));
        if (ok) {
            Unregister(slot_);
            temp_.clear();
        }
    }
    if (ok && durable_ && !inPlace_) {
        // Makes the rename itself durable; the new file is in place whatever this returns.
        int dfd = ::openat(dir_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            ::fsync(dfd);
            ::close(dfd);
        }
    }
    Discard();
    uncut.reset();  // a signal that came meanwhile ends the program now, with nothing left
    return ok;
}

void ReplacingFile::Discard() {
    CloseFd(fd_);
    CloseFd(target_);
    if (!temp_.empty()) {
        ::unlinkat(dir_, temp_.c_str(), 0);
        temp_.clear();
    }
    Unregister(slot_);
    CloseFd(dir_);
    inPlace_ = false;
    anonymous_ = false;
}

}  // namespace mirn

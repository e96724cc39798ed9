// Writing a file whole through a temporary file beside it, after checking the name.
#include "core/engine/replacing_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace mirn {
namespace {

// The folder part of a path: "out.txt" gives ".", "/out.txt" gives "/", "/a/out.txt" gives "/a".
// The root needs its own case, as cutting at position 0 would leave an empty name.
std::string DirOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// On failure errno is still that of readlink, and FollowLinks turns it into the message.
bool ReadLink(const std::string& path, std::string& to) {
    std::string buf(PATH_MAX, '\0');
    for (;;) {
        ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
        if (n < 0) return false;
        // readlink cuts a long target without an error, so a completely filled buffer may hold
        // only part of it; it is doubled and the link read again.
        if (static_cast<size_t>(n) < buf.size()) {
            to.assign(buf.data(), static_cast<size_t>(n));
            return true;
        }
        buf.resize(buf.size() * 2);
    }
}

// A folder anyone may add names to, where only a name's owner may take it away (/tmp).
bool SharedStickyFolder(const std::string& dir) {
    struct stat st {};
    return ::stat(dir.c_str(), &st) == 0 && (st.st_mode & S_ISVTX) && (st.st_mode & S_IWOTH);
}

// An inode number is unique only within its device, so both have to agree.
bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

namespace {

// Follows links one at a time with lstat, so that each link's own owner and folder can be judged
// before it is used. Returns "" with `t` filled, or the reason for refusing.
std::string FollowLinks(const std::string& path, WriteTarget& t) {
    std::string p = path;
    for (int hops = 0;; ++hops) {
        struct stat ls {};
        if (::lstat(p.c_str(), &ls) != 0) {
            // Only a missing name counts as a new file. A dangling link ends here too, with `p` at
            // the name it points to, and the file is then created there.
            if (errno != ENOENT) return std::strerror(errno);
            t.path = p;  // a new file; a missing folder fails when it is created
            return "";
        }
        if (!S_ISLNK(ls.st_mode)) {
            t.path = p;
            t.st = ls;
            t.exists = true;
            return "";
        }
        // Ends a loop of links: forty are followed, and a forty-first gives ELOOP.
        if (hops >= 40) return std::strerror(ELOOP);
        const std::string dir = DirOf(p);
        if (ls.st_uid != ::geteuid() && SharedStickyFolder(dir))
            return "a link another user made in a shared folder";
        std::string to;
        if (!ReadLink(p, to)) return std::strerror(errno);
        // A relative target counts from the folder of the link, not from the working directory:
        // /a/b pointing to c/d leads to /a/c/d.
        p = !to.empty() && to[0] == '/' ? to : dir + "/" + to;
    }
}

}  // namespace

std::string CheckWriteTarget(const std::string& path, WriteTarget& t) {
    t = WriteTarget{};
    if (path.empty()) return std::strerror(ENOENT);
    std::string why = FollowLinks(path, t);
    if (!why.empty()) return why;
    // The kernel's view of the name: it differs from the links read where one of them names an
    // open file rather than a path.
    struct stat st {};
    // If stat fails, the result of FollowLinks stands, which is the normal course for a new file.
    if (::stat(path.c_str(), &st) == 0 && (!t.exists || !SameFile(st, t.st))) {
        t.byName = false;
        t.exists = true;
        t.st = st;
    }
    // Has to precede the mode tests, since `t.st` is all zero when there is no file.
    if (!t.exists) return "";
    if (S_ISDIR(t.st.st_mode)) return std::strerror(EISDIR);
    if (!S_ISREG(t.st.st_mode)) return "not a regular file";
    if (!(t.st.st_mode & S_IWUSR)) return "write-protected (its owner has no write bit)";
    return "";
}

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

ReplacingFile::~ReplacingFile() { Discard(); }

int ReplacingFile::Fault(std::string_view step) const { return fault_ ? fault_(step) : 0; }

// Keeps the first error, so a later failure that follows from it does not hide the cause. Returns
// false so that callers can return its result directly.
bool ReplacingFile::Fail(const std::string& why) {
    if (error_.empty()) error_ = shown_ + ": " + why;
    return false;
}

bool ReplacingFile::Open(const std::string& path, const Options& options) {
    // The object can be used again: an uncommitted file from an earlier Open is dropped first.
    // `error_` must be cleared as well, because Fail does not overwrite it.
    Discard();
    error_.clear();
    shown_ = path;
    fault_ = options.fault;
    durable_ = options.durable;
    inPlace_ = false;
    written_ = {};
    replaced_ = {};
    WriteTarget t;
    const std::string why = CheckWriteTarget(path, t);
    if (!why.empty()) return Fail(why);
    target_ = t.byName ? t.path : path;
    const struct stat& old = t.st;
    const bool exists = t.exists;
    if (exists) replaced_ = old;

    int fd = -1;
    if (int e = Fault("open")) {
        // `fd` is still -1, so an injected fault takes the same path below as a real failure.
        errno = e;
    } else if (!t.byName) {
        errno = EXDEV;  // no folder to put a file beside it in
    } else {
        // The temporary file goes into the target's own folder because rename does not work across
        // file systems.
        const std::string dir = DirOf(target_) + "/.mirn";
        for (int attempt = 0; attempt < 100; ++attempt) {
            temp_ = dir + std::to_string(::getpid()) + "." + std::to_string(attempt) + ".tmp";
            // O_EXCL: never a name that is there already, a planted link least of all. The
            // umask applies, as it does to any new file.
            fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            // Only a taken name is worth another number; any other error would meet the next one
            // too.
            if (fd >= 0 || errno != EEXIST) break;
        }
    }
    if (fd < 0) {
        const int e = errno;
        // The name must be forgotten: after EEXIST it belongs to some other file, and Discard
        // would remove that file.
        temp_.clear();
        if (!options.inPlaceFallback || !exists) return Fail(std::strerror(e));
        // The folder takes no new name, but the file may be written where it is.
        const int nofollow = t.byName ? O_NOFOLLOW : 0;
        do {
            // There is no O_TRUNC, as the file must not be emptied before it is known to be the
            // one checked. O_NONBLOCK keeps the open from hanging if a FIFO has taken the name.
            fd = ::open(target_.c_str(), O_WRONLY | nofollow | O_NONBLOCK | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) return Fail(std::strerror(errno));
        struct stat now {};
        // The name may have changed hands since CheckWriteTarget, so the open file itself is
        // compared with the one seen then.
        if (::fstat(fd, &now) != 0 || !S_ISREG(now.st_mode) || !SameFile(now, old)) {
            ::close(fd);
            return Fail("changed while it was opened");
        }
        if (::ftruncate(fd, 0) != 0) {
            const int te = errno;
            ::close(fd);
            return Fail(std::strerror(te));
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        inPlace_ = true;
    } else if (exists) {
        // The new file is the old one's heir: its owner (where we may set it) and its mode.
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
            // A refused change of owner is accepted. It comes before fchmod because changing the
            // owner can clear the set-user-ID and set-group-ID bits.
            int ignored = ::fchown(fd, old.st_uid, old.st_gid);
            (void)ignored;
        }
        int e = Fault("chmod");
        // The mode is set explicitly, as the one given at creation was 0666 less the umask.
        if (e != 0 || ::fchmod(fd, old.st_mode & 07777) != 0) {
            if (e == 0) e = errno;
            ::close(fd);
            ::unlink(temp_.c_str());
            temp_.clear();
            return Fail(std::strerror(e));
        }
    }
    ::fstat(fd, &written_);
    // Set only once everything has succeeded; until then each failing branch closes the local `fd`
    // itself.
    fd_ = fd;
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

bool ReplacingFile::Commit() {
    if (fd_ < 0) return Fail("not open");
    // An earlier failed Write does not return at once: the descriptor must still be closed and the
    // temporary file removed.
    bool ok = error_.empty();
    if (ok && durable_) {
        int e = Fault("fsync");
        if (e != 0 || ::fsync(fd_) != 0) ok = Fail(std::strerror(e != 0 ? e : errno));
    }
    {
        const int e = Fault("close");
        const int closed = ::close(fd_);
        const int ce = errno;
        // Cleared even if close failed, so that Discard does not close a number that may by then
        // belong to another file.
        fd_ = -1;
        // A close error counts because some file systems report a failed write only then; it has
        // to be known before the rename.
        if (ok && (e != 0 || closed != 0)) ok = Fail(std::strerror(e != 0 ? e : ce));
    }
    // A file written in place already has its name, so there is nothing to rename or remove.
    if (inPlace_) return ok;
    if (ok) {
        const int e = Fault("rename");
        if (e != 0 || ::rename(temp_.c_str(), target_.c_str()) != 0)
            ok = Fail(std::strerror(e != 0 ? e : errno));
    }
    if (!ok) {
        ::unlink(temp_.c_str());
        temp_.clear();
        return false;
    }
    // The temporary name is gone after the rename; clearing it leaves the destructor nothing to
    // unlink.
    temp_.clear();
    if (durable_) {
        // Makes the rename itself durable; the new file is in place whatever this returns.
        int dfd = ::open(DirOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            ::fsync(dfd);
            ::close(dfd);
        }
    }
    return true;
}

// May be called repeatedly and in any state, as each part is cleared once dealt with. `error_` is
// left alone, so the reason for a failure can still be read.
void ReplacingFile::Discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
}

}  // namespace mirn

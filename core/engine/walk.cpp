#include "core/engine/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/text/descriptors.h"
#include "core/text/utf8.h"

namespace mirn {

namespace {

unsigned char Fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// Bytes of the character that starts at `s[i]`: a UTF-8 sequence, or one byte that is none
// (which the name shows as one escape).
size_t CharLength(std::string_view s, size_t i) {
    // The minimum of 1 keeps Wildcard moving past a byte that starts no sequence.
    return std::max<size_t>(Utf8SequenceAt(s.substr(i)), 1);
}

// Iterative wildcard match with one back-track point: linear in practice, never exponential.
bool Wildcard(std::string_view name, std::string_view pat) {
    // starP is the last * met, starN the name position up to which it has taken bytes. With "*b"
    // and "abab", b matches at 1 but name is left over, so the star grows to 2, then to 3, where b
    // matches the end.
    size_t n = 0, p = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pat.size() && pat[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pat.size() && pat[p] == '?') {
            ++p;
            n += CharLength(name, n);
        } else if (p < pat.size() && Fold(pat[p]) == Fold(name[n])) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            // Grows the star by a whole character, not a byte, so that a following ? is tried at
            // the next character and not inside this one.
            p = starP + 1;
            starN += CharLength(name, starN);
            n = starN;
        } else {
            return false;
        }
    }
    while (p < pat.size() && pat[p] == '*') ++p;
    return p == pat.size();
}

// Dropping ".*" shortens the pattern by two bytes per call, so the recursion ends: "memo.*.*"
// takes "memo" on the third call.
bool MatchOne(std::string_view name, std::string_view pat) {
    if (pat == "*" || pat == "*.*") return true;
    if (Wildcard(name, pat)) return true;
    // "memo.*" takes "memo" as well, as the old lists did.
    if (pat.size() >= 2 && pat.substr(pat.size() - 2) == ".*" &&
        name.find('.') == std::string_view::npos)
        return MatchOne(name, pat.substr(0, pat.size() - 2));
    return false;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

struct Entries {
    std::vector<std::string> files, folders;
};

int OpenFolderAt(int at, const char* name, bool follow) {
    return RetryWhileOutOfDescriptors([&] {
        return ::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    });
}

// Files and folders of the folder open as `fd` (which stays open) but hidden ones, each in
// NameLess order. Links are followed for files only.
bool ReadFolderAt(int fd, Entries& e, int* error) {
    const int copy = RetryWhileOutOfDescriptors([&] { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); });
    DIR* d = copy < 0 ? nullptr : ::fdopendir(copy);
    if (!d) {
        if (error) *error = errno;
        if (copy >= 0) ::close(copy);
        return false;
    }
    ::rewinddir(d);
    while (const dirent* ent = ::readdir(d)) {
        const std::string_view name = ent->d_name;
        // Hidden names are left out, as the file lists always did.
        if (name.front() == '.') continue;
        // The entry's type saves a stat per name where the file system gives it.
        if (ent->d_type == DT_DIR) {
            e.folders.emplace_back(name);
            continue;
        }
        if (ent->d_type == DT_REG) {
            e.files.emplace_back(name);
            continue;
        }
        if (ent->d_type != DT_UNKNOWN && ent->d_type != DT_LNK) continue;
        struct stat st;
        if (::fstatat(fd, ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            e.folders.emplace_back(name);
        } else if (S_ISREG(st.st_mode) ||
                   (S_ISLNK(st.st_mode) && ::fstatat(fd, ent->d_name, &st, 0) == 0 &&
                    S_ISREG(st.st_mode))) {
            e.files.emplace_back(name);
        }
    }
    ::closedir(d);
    // Called directly, not through a pointer: the sort of a large folder is much of a walk.
    const auto less = [](const std::string& a, const std::string& b) { return NameLess(a, b); };
    std::sort(e.files.begin(), e.files.end(), less);
    std::sort(e.folders.begin(), e.folders.end(), less);
    return true;
}

bool ReadFolder(const std::string& dir, Entries& e, int* error = nullptr) {
    const int fd = OpenFolderAt(AT_FDCWD, dir.c_str(), true);
    if (fd < 0) {
        if (error) *error = errno;
        return false;
    }
    const bool read = ReadFolderAt(fd, e, error);
    ::close(fd);
    return read;
}

// The walk keeps its own stack of the folders it is in, so its depth is bounded by the file
// system, not by the thread's stack: each folder is opened from the one above it, by name and
// without following a link, and the path is only told to the visitor. Of the folders above,
// only the nearest stay open; one closed on the way down is opened again on the way up, from
// its subfolder's "..", and must be the same folder.
class Walk {
public:
    Walk(std::string_view pattern, std::span<const std::string> excluded, WalkVisitor& visitor)
        : pattern_(pattern), excluded_(excluded), visitor_(visitor) {}
    ~Walk() {
        for (Level& l : stack_)
            if (l.fd >= 0) ::close(l.fd);
    }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

    // The files of `dir` (when `files`) and then its subfolders'. False once the visitor said
    // stop.
    bool Run(const std::string& dir, bool files) {
        const int fd = OpenFolderAt(AT_FDCWD, dir.c_str(), true);
        Entries e;
        int error = 0;
        if (fd < 0) error = errno;
        if (fd < 0 || !ReadFolderAt(fd, e, &error)) {
            if (fd >= 0) ::close(fd);
            visitor_.Unreadable(dir, error);
            return true;  // an unreadable folder is left out
        }
        path_ = dir;
        if (files && !Files(e.files)) {
            ::close(fd);
            return false;
        }
        if (!Push(fd, std::move(e.folders))) return true;
        while (!stack_.empty()) {
            Level& top = stack_.back();
            if (top.next == top.folders.size()) {
                Pop();
                continue;
            }
            const std::string& name = top.folders[top.next++];
            const size_t length = path_.size();
            path_ = JoinName(path_, name);
            const int sub = OpenFolderAt(top.fd, name.c_str(), false);
            Entries se;
            error = 0;
            if (sub < 0) error = errno;
            if (sub < 0 || !ReadFolderAt(sub, se, &error)) {
                if (sub >= 0) ::close(sub);
                visitor_.Unreadable(path_, error);
                path_.resize(length);
                continue;
            }
            if (!Files(se.files)) {
                ::close(sub);
                return false;
            }
            if (!Push(sub, std::move(se.folders), length)) path_.resize(length);
        }
        return true;
    }

private:
    struct Level {
        int fd;
        dev_t dev;
        ino_t ino;
        size_t pathLength;  // of the folder above, to cut path_ back to
        std::vector<std::string> folders;
        size_t next = 0;
    };
    static constexpr size_t kOpenLevels = 16;
    static constexpr size_t kFilesAtOnce = 256;

    // Told a few hundred at a time: a queue of names takes its lock once for them.
    bool Files(const std::vector<std::string>& files) {
        found_.clear();
        for (const std::string& f : files) {
            if (!NameMatchesPattern(f, pattern_) || ExtensionExcluded(f, excluded_)) continue;
            found_.push_back(JoinName(path_, f));
            if (found_.size() == kFilesAtOnce && !Tell()) return false;
        }
        return found_.empty() || Tell();
    }

    bool Tell() {
        const bool go = visitor_.Files(found_);
        found_.clear();
        return go;
    }

    // Takes `fd`; false (and `fd` closed) when the folder has no subfolders to go into.
    bool Push(int fd, std::vector<std::string> folders, size_t pathLength = 0) {
        struct stat st {};
        if (folders.empty() || ::fstat(fd, &st) != 0) {
            ::close(fd);
            return false;
        }
        size_t open = 0;
        for (const Level& l : stack_) open += l.fd >= 0;
        if (open >= kOpenLevels) {
            for (Level& l : stack_) {
                if (l.fd < 0) continue;
                ::close(l.fd);
                l.fd = -1;
                break;
            }
        }
        stack_.push_back({fd, st.st_dev, st.st_ino, pathLength, std::move(folders), 0});
        return true;
    }

    void Pop() {
        Level done = std::move(stack_.back());
        stack_.pop_back();
        if (!stack_.empty()) path_.resize(done.pathLength);
        if (!stack_.empty() && stack_.back().fd < 0) {
            Level& up = stack_.back();
            int fd = done.fd >= 0 ? OpenFolderAt(done.fd, "..", false) : -1;
            struct stat st {};
            if (fd >= 0 && (::fstat(fd, &st) != 0 || st.st_dev != up.dev || st.st_ino != up.ino)) {
                ::close(fd);
                fd = -1;
                errno = ENOENT;  // moved while the walk was below it
            }
            if (fd < 0) {
                visitor_.Unreadable(path_, errno);
                up.next = up.folders.size();
            }
            up.fd = fd;
        }
        if (done.fd >= 0) ::close(done.fd);
    }

    std::string_view pattern_;
    std::span<const std::string> excluded_;
    WalkVisitor& visitor_;
    std::vector<Level> stack_;
    std::string path_;  // of the folder being read
    std::vector<std::string> found_;  // files not yet told
};

}  // namespace

bool WalkVisitor::Files(std::vector<std::string>& paths) {
    for (const std::string& path : paths)
        if (!File(path)) return false;
    return true;
}

// Only identical names tie, so the sorted order does not depend on the order readdir gave. "a"
// comes before "B", "ab" before "abc", and "File" before "file" by the final byte comparison.
bool NameLess(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = Fold(a[i]), y = Fold(b[i]);
        if (x != y) return x < y;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

bool NameMatchesPattern(std::string_view name, std::string_view pattern) {
    bool any = false;
    while (true) {
        const size_t semi = pattern.find(';');
        const std::string_view part = Trim(pattern.substr(0, semi));
        // Empty parts are passed over: "*.c;" takes only what "*.c" takes, while ";" alone counts
        // as no pattern.
        if (!part.empty()) {
            any = true;
            if (MatchOne(name, part)) return true;
        }
        if (semi == std::string_view::npos) break;
        pattern.remove_prefix(semi + 1);
    }
    return !any;  // no pattern at all takes every name
}

bool ExtensionExcluded(std::string_view name, std::span<const std::string> excluded) {
    const size_t dot = name.find('.');
    if (dot == std::string_view::npos) return false;
    // For "a.tar.gz" this is "tar.gz", so an entry "gz" does not exclude it. Entries are compared
    // without the leading dot.
    const std::string_view ext = name.substr(dot + 1);
    for (const std::string& entry : excluded) {
        if (entry.empty()) break;
        if (entry == ext) return true;
    }
    return false;
}

bool ListFiles(const std::string& dir, std::vector<std::string>& names) {
    Entries e;
    if (!ReadFolder(dir, e)) return false;
    // Replaces the old content of `names`; on failure the list stays untouched.
    names = std::move(e.files);
    return true;
}

std::string JoinName(const std::string& dir, std::string_view name) {
    std::string out = dir;
    if (out.empty() || out.back() != '/') out += '/';
    out += name;
    return out;
}

bool WalkTree(const std::string& root, const std::vector<std::string>& marked,
              std::string_view pattern, std::span<const std::string> excluded,
              WalkVisitor& visitor) {
    for (const std::string& m : marked)
        if (!visitor.File(JoinName(root, m))) return false;
    return Walk(pattern, excluded, visitor).Run(root, false);
}

bool WalkFolder(const std::string& dir, std::string_view pattern,
                std::span<const std::string> excluded, WalkVisitor& visitor) {
    return Walk(pattern, excluded, visitor).Run(dir, true);
}

}  // namespace mirn

/*
 * Finds the files of a batch run and hands their paths to a visitor, depth first. ReadFolder turns
 * one folder into two sorted lists, files and subfolders, and closes it before the visitor sees a
 * name from it, so deep recursion holds no directory open. Walk filters the files by pattern and
 * extension, then calls itself for the subfolders. A false from the visitor's File passes up
 * through each level and ends the walk, while an unreadable folder is only reported.
 */
#include "core/engine/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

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

// Files and folders of `dir` but hidden ones, each in NameLess order. Links are followed for
// files only.
bool ReadFolder(const std::string& dir, Entries& e, int* error = nullptr) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
        if (error) *error = errno;
        return false;
    }
    const int fd = ::dirfd(d);
    while (const dirent* ent = ::readdir(d)) {
        const std::string_view name = ent->d_name;
        // Hidden names are left out, as the file lists always did.
        if (name.front() == '.') continue;
        struct stat st;
        // An entry that cannot be examined, for instance because it was deleted meanwhile, is
        // skipped. Links are not followed here, so a link to a folder lands in neither list and
        // cannot lead the walk in a circle; for a link, the second fstatat overwrites `st` with
        // its target's data.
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
    std::sort(e.files.begin(), e.files.end(), NameLess);
    std::sort(e.folders.begin(), e.folders.end(), NameLess);
    return true;
}

// Holds views and a reference only, so the caller's pattern, list and visitor must outlive the
// walk.
struct Walk {
    std::string_view pattern;
    std::span<const std::string> excluded;
    WalkVisitor& visitor;

    // False once the visitor said stop.
    bool Folder(const std::string& dir) {
        Entries e;
        int error = 0;
        if (!ReadFolder(dir, e, &error)) {
            visitor.Unreadable(dir, error);
            return true;  // an unreadable folder is left out
        }
        for (const std::string& f : e.files) {
            if (!NameMatchesPattern(f, pattern) || ExtensionExcluded(f, excluded)) continue;
            if (!visitor.File(JoinName(dir, f))) return false;
        }
        return Subfolders(dir, e.folders);
    }
    bool Subfolders(const std::string& dir, const std::vector<std::string>& folders) {
        for (const std::string& sub : folders) {
            if (!Folder(JoinName(dir, sub))) return false;
        }
        return true;
    }
};

}  // namespace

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
    // Marked names skip the pattern and the exclusions, and are handed over even when `root`
    // itself cannot be listed.
    for (const std::string& m : marked)
        if (!visitor.File(JoinName(root, m))) return false;
    Entries e;
    int error = 0;
    if (!ReadFolder(root, e, &error)) {
        visitor.Unreadable(root, error);
        return true;
    }
    return Walk{pattern, excluded, visitor}.Subfolders(root, e.folders);
}

bool WalkFolder(const std::string& dir, std::string_view pattern,
                std::span<const std::string> excluded, WalkVisitor& visitor) {
    return Walk{pattern, excluded, visitor}.Folder(dir);
}

}  // namespace mirn

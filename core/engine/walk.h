// File names of a batch run: the name order, the name pattern, the excluded extensions, the
// listing of one folder and the walk of a folder tree. Names are bytes, whatever they hold.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mirn {

// The one order of names everywhere: ASCII letters compared without case, ties by the bytes.
bool NameLess(std::string_view a, std::string_view b);

// Wildcards * and ? (? is one UTF-8 character, or one byte that is none), without regard to
// ASCII case; several patterns separated by ";"; "*" and "*.*" take every name, and a pattern
// ending in ".*" also takes the name without a dot.
bool NameMatchesPattern(std::string_view name, std::string_view pattern);

// The extension is what follows the first "."; `excluded` ends at its first empty entry and
// compares with case.
bool ExtensionExcluded(std::string_view name, std::span<const std::string> excluded);

// The regular files of `dir` (links to regular files included), in NameLess order. False when
// the folder cannot be read.
bool ListFiles(const std::string& dir, std::vector<std::string>& names);

// `dir` + "/" + `name`, without a second "/" after the root.
std::string JoinName(const std::string& dir, std::string_view name);

// What a walk found, in the order of the walk.
class WalkVisitor {
public:
    virtual ~WalkVisitor() = default;
    // A file to search; returns false to end the walk.
    virtual bool File(const std::string& path) = 0;
    // Files found together (of one folder, a few hundred at most), in the walk's order; false
    // ends the walk. By default File for each; `paths` may be left as it is.
    virtual bool Files(std::vector<std::string>& paths);
    // A folder that could not be read (`error` is errno); it is left out.
    virtual void Unreadable(const std::string& dir, int error) { (void)dir, (void)error; }
};

// What a run over a folder tree searches: `marked` (names in `root`, in their order), then each
// subfolder of `root` in NameLess order, and in it, its files that match `pattern` and are not
// excluded, before its own subfolders. Hidden folders, links to folders and folders that
// cannot be read are left out. False when the visitor ended the walk.
bool WalkTree(const std::string& root, const std::vector<std::string>& marked,
              std::string_view pattern, std::span<const std::string> excluded,
              WalkVisitor& visitor);

// The same with every file of `dir` that matches `pattern` and is not excluded as the marked
// ones: what the window searches after "ALLﾏｰｸ".
bool WalkFolder(const std::string& dir, std::string_view pattern,
                std::span<const std::string> excluded, WalkVisitor& visitor);

}  // namespace mirn

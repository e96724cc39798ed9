// Files the program writes whole (Sekova.TBL, the batch output): written to a temporary file
// beside the target and renamed over it at the end, so a failure leaves the old file as it was.
//
// Before anything is written the name is checked by owner and mode bits, not by access(), so
// the rule holds for root too: a symbolic link owned by another user in a world-writable
// sticky folder is not followed (someone planted it there), and a file that is not a regular
// file, or whose mode gives its owner no write bit, is not replaced. A link of the user's own
// is followed to the file it names; that file keeps its mode (and, for root, its owner).
#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace mirn {

// Test seam: called before each system step ("open", "chmod", "write", "fsync", "close",
// "rename"); a non-zero result makes that step fail with that errno. A failing "write" writes
// half of what it was given first.
using WriteFault = std::function<int(std::string_view step)>;

class ReplacingFile {
public:
    struct Options {
        // Where the folder takes no temporary file but the file itself may be written, write it
        // in place (a failure then loses the old contents).
        bool inPlaceFallback = false;
        // fsync before the rename, so the new file is on disk before it takes the name.
        bool durable = true;
        WriteFault fault;
    };

    ReplacingFile() = default;
    ~ReplacingFile();  // discards an uncommitted temporary file
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Checks the name and opens the file to write. false with error() set when it may not or
    // cannot be written; nothing on disk has changed then.
    bool Open(const std::string& path, const Options& options);
    bool Open(const std::string& path) { return Open(path, Options{}); }
    bool is_open() const { return fd_ >= 0; }
    // Writes all of `bytes`; false (error() set) on failure. After a failure nothing more is
    // written and Commit fails.
    bool Write(std::string_view bytes);
    // Closes and puts the file in place; false with error() set when anything failed, and then
    // the old file is as it was (unless it was written in place) and no temporary file is left.
    bool Commit();
    // Drops what was written; the old file stays.
    void Discard();
    const std::string& error() const { return error_; }
    // The file being written (the temporary one), and the file the name held when opened
    // (st_ino 0 when there was none).
    const struct stat& written() const { return written_; }
    const struct stat& replaced() const { return replaced_; }

private:
    bool Fail(const std::string& why);
    int Fault(std::string_view step) const;

    int fd_ = -1;
    bool inPlace_ = false;
    bool durable_ = true;
    WriteFault fault_;
    std::string target_;  // the name renamed over: links of the user's own followed
    std::string temp_;
    std::string shown_;   // the name as given, for messages
    std::string error_;
    struct stat written_ {};
    struct stat replaced_ {};
};

// Where `path` leads when it is written: its links followed as far as the rule above allows.
struct WriteTarget {
    std::string path;  // the name to rename over
    struct stat st {};  // of the file there, when `exists`
    bool exists = false;
    // False where the name reaches a file that no path names (a link of /proc to an open or
    // deleted file): such a file can only be written in place.
    bool byName = true;
};
// Returns "" and fills `target` when `path` may be written, else the reason it may not.
std::string CheckWriteTarget(const std::string& path, WriteTarget& target);

// The index of the first of `inputs` that is the same file on disk as `output` (any name:
// links and hard links too), or inputs.size(). An output that does not exist is none of them.
size_t InputThatIsOutput(const struct stat& output, const std::vector<std::string>& inputs);
size_t InputThatIsOutput(const std::string& output, const std::vector<std::string>& inputs);
// The same for an output open as `fd` (standard output); one that is no regular file is none.
size_t InputThatIsOutput(int fd, const std::vector<std::string>& inputs);

}  // namespace mirn

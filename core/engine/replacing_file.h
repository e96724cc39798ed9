// Every file the program writes whole (the editor's save, Sekova.TBL, the batch output): written
// to a temporary file beside the target and put in place at the end, so a failure, a stop by a
// signal or a kill leaves the old file as it was and nothing half written under its name.
//
// Before anything is written the name is checked by owner and mode bits, not by access(), so
// the rule holds for root too, and it is checked for every folder on the way as well as for the
// last name: a symbolic link owned by another user in a world-writable sticky folder is not
// followed (someone planted it there), and a file that is not a regular file, or whose mode
// gives its owner no write bit, is not replaced. A link of the user's own is followed to the
// file it names; that file keeps its mode (and, for root, its owner). The folders are opened one
// by one, each without following a link, so no name can be swapped in between check and use.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

namespace mirn {

// The reasons of a refusal, as error() ends with them (the windows put them in Japanese).
inline constexpr const char kPlantedLink[] = "a link another user made in a shared folder";
inline constexpr const char kNotRegular[] = "not a regular file";
inline constexpr const char kWriteProtected[] = "write-protected (its owner has no write bit)";
inline constexpr const char kNoRoomInPlace[] =
    "no room for the whole output could be set aside; the old output is kept";
// Written in place, after the old output was cut by a failing copy.
inline constexpr const char kOutputKeptIn[] =
    "the old output is cut; the whole new output is kept in";
inline constexpr const char kOutputLost[] =
    "the old output is cut and the new output could not be kept";

class ReplacingFile {
public:
    struct Options {
        // Where the folder takes no temporary file but the file itself may be written, write it
        // in place: the output goes to a temporary file elsewhere first and is copied over the
        // old one only once it is whole and the room for it is set aside.
        bool inPlaceFallback = false;
        // fsync before the rename, so the new file is on disk before it takes the name.
        bool durable = true;
    };

    ReplacingFile() = default;
    virtual ~ReplacingFile();  // discards an uncommitted temporary file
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
    // the old file is as it was and no temporary file is left (written in place, only an error
    // of the disk while copying can cut it; the new output is then kept under a name that
    // error() gives).
    bool Commit();
    // Drops what was written; the old file stays.
    void Discard();
    const std::string& error() const { return error_; }
    // The file being written (in place: the old one), and the file the name held when opened
    // (st_ino 0 when there was none).
    const struct stat& written() const { return written_; }
    const struct stat& replaced() const { return replaced_; }

protected:
    // Before each system step ("open", "chmod", "write", "fsync", "close", "rename", and "copy"
    // for each piece after the first copied over an old output in place): a
    // non-zero errno makes that step fail with it; a failing "write" writes half of its bytes.
    virtual int Fault(std::string_view /*step*/) const { return 0; }
    // A temporary file with a name from the start, as where the file system makes none without.
    bool namedTemporary_ = false;

private:
    bool Fail(const std::string& why);
    bool OpenInPlace(int openError);
    bool CommitInPlace();
    bool LinkIntoPlace();
    std::string KeepSpool();

    int fd_ = -1;      // what is written: the temporary file
    int dir_ = -1;     // the folder of the target (O_PATH)
    int target_ = -1;  // in place: the old file, open to write
    bool inPlace_ = false;
    bool anonymous_ = false;  // fd_ is an O_TMPFILE file: no name until it is linked
    bool durable_ = true;
    bool byName_ = true;
    int slot_ = -1;  // the temporary name's entry in the table a signal clears
    std::string name_;   // the target's name in dir_
    std::string temp_;   // the temporary file's name in dir_, while it has one
    std::string shown_;  // the name as given, for messages
    std::string error_;
    std::string spoolFolder_;  // in place: where fd_ is
    bool spoolAnonymous_ = false;
    struct stat written_ {};
    struct stat replaced_ {};
};

// Whether two files are one on disk: the same device and inode, whatever names reached them
// (links, "..", hard links). The names' form is false when either cannot be asked about.
bool SameFile(const struct stat& a, const struct stat& b);
bool SameFile(const std::string& a, const std::string& b);

// The index of the first of `inputs` that is the same file on disk as `output` (any name:
// links and hard links too), or inputs.size(). An output that does not exist is none of them.
size_t InputThatIsOutput(const struct stat& output, const std::vector<std::string>& inputs);
size_t InputThatIsOutput(const std::string& output, const std::vector<std::string>& inputs);
// The same for an output open as `fd` (standard output); one that is no regular file is none.
size_t InputThatIsOutput(int fd, const std::vector<std::string>& inputs);

// Makes sure descriptors 0, 1 and 2 are open, opening /dev/null for each closed one, so that no
// file the program opens later becomes standard input, output or error. Returns a bit for each
// that was closed (1 standard input, 2 output, 4 error). Call first thing in main.
int OpenStandardDescriptors();

}  // namespace mirn

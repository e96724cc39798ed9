// mirn-find: the one-file search and the batch search from the command line, over the same
// core code as the windows. The exit status is grep's: 0 found, 1 nothing found, 2 trouble.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/index_command.h"
#include "core/engine/batch.h"
#include "core/engine/batch_files.h"
#include "core/engine/find_lines.h"
#include "core/engine/replacing_file.h"
#include "core/engine/walk.h"
#include "core/index/folder_index.h"
#include "core/index/narrowing.h"
#include "core/text/encoding.h"
#include "core/text/lossless.h"
#include "core/text/utf8.h"

namespace {

using mirn::cli::Args;

constexpr int kFound = 0, kNothingFound = 1, kTrouble = 2;
const char kStandardInput[] = "(standard input)";
const char kStandardOutput[] = "(standard output)";
// The standard descriptors that were closed when the program started (bits 1, 2, 4); they are
// /dev/null now, and what was meant to go through them is refused.
int closedAtStart = 0;

// "mirn-find: NAME: reason" on standard error.
void Complain(const std::string& name, const std::string& reason) {
    std::fprintf(stderr, "mirn-find: %s: %s\n", name.c_str(), reason.c_str());
}

// An output file's errors name the file already; those of standard output name nothing.
void ComplainOfOutput(bool toStdout, const std::string& error) {
    if (toStdout)
        Complain(kStandardOutput, error);
    else
        std::fprintf(stderr, "mirn-find: %s\n", error.c_str());
}

// Bytes that do not decode come out of the decoder as escapes, and UTF-16 units that are no
// character as the surrogates they are; a terminal gets U+FFFD for each.
std::string Printable(std::string utf8) {
    mirn::ReplaceSurrogates(utf8);
    return utf8;
}

mirn::Query QueryOf(const Args& a) {
    mirn::Query query;
    query.key1 = a.keys.size() > 0 ? a.keys[0] : "";
    query.key2 = a.keys.size() > 1 ? a.keys[1] : "";
    query.key3 = a.keys.size() > 2 ? a.keys[2] : "";
    query.linesAfter = a.linesAfter;
    query.encoding = a.encoding;
    query.notKeys = a.notKeys;
    query.fold = a.fold;
    return query;
}

// Why `path` cannot be searched, asked after the search could not open it.
std::string WhyNotReadable(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    struct stat st;
    const bool stated = ::fstat(fd, &st) == 0;
    const int err = errno;
    ::close(fd);
    if (!stated) return std::strerror(err);
    if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    return "cannot be read";
}

bool WriteAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Standard input copied whole into an unlinked temporary file, so that it is searched as a
// file: its encoding is decided from all of it. Returns the descriptor, or -1 after saying why.
int SpoolStandardInput() {
    if (closedAtStart & 1) {
        Complain(kStandardInput, std::strerror(EBADF));
        return -1;
    }
    const char* dir = std::getenv("TMPDIR");
    std::string name = std::string(dir && *dir ? dir : "/tmp") + "/mirn-find-XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        Complain(name, std::strerror(errno));
        return -1;
    }
    ::unlink(name.c_str());
    std::vector<char> buffer(size_t{1} << 20);
    for (;;) {
        const ssize_t n = ::read(0, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            Complain(kStandardInput, std::strerror(errno));
            ::close(fd);
            return -1;
        }
        if (n == 0) return fd;
        if (!WriteAll(fd, buffer.data(), static_cast<size_t>(n))) {
            Complain(kStandardInput, std::string("cannot keep a copy in ") + name + ": " +
                                         std::strerror(errno ? errno : ENOSPC));
            ::close(fd);
            return -1;
        }
    }
}

int RunSearch(const Args& a) {
    if (closedAtStart & 2) {
        Complain(kStandardOutput, std::strerror(EBADF));
        return kTrouble;
    }
    std::string path = a.files[0], shown = path;
    int spool = -1;
    if (path == "-") {
        spool = SpoolStandardInput();
        if (spool < 0) return kTrouble;
        path = "/proc/self/fd/" + std::to_string(spool);
        shown = kStandardInput;
    }
    std::vector<mirn::FoundLine> hits;
    mirn::Encoding encoding = mirn::Encoding::Cp932;
    mirn::Query query = QueryOf(a);
    std::unique_ptr<mirn::Narrowing> narrowing;
    if (spool < 0 && !a.noIndex && !a.encoding) {
        narrowing = mirn::NarrowingForFile(path, a.keys, path);
        query.narrowing = narrowing.get();
    }
    const bool opened = mirn::FindLinesInFile(path, query, hits, &encoding);
    if (spool >= 0) ::close(spool);
    if (!opened) {
        Complain(shown, WhyNotReadable(path));
        return kTrouble;
    }
    for (const auto& hit : hits) {
        // A line is written as the hit text window shows it, NUL bytes and all: cut after
        // 64 KiB with the cut mark.
        std::string line = std::to_string(hit.number) + '\t' +
                           Printable(mirn::DecodeText(hit.bytes, encoding)) +
                           (hit.cut ? std::string(mirn::kCutMark) : std::string()) + '\n';
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        Complain(kStandardOutput, std::strerror(errno));
        return kTrouble;
    }
    return hits.empty() ? kNothingFound : kFound;
}

// The names of a --files-from list, appended to `names`; false after saying why it could not
// be read.
bool ReadFileList(const std::string& list, bool nulNames, std::vector<std::string>& names) {
    const bool stdinList = list == "-";
    if (stdinList && (closedAtStart & 1)) {
        Complain(kStandardInput, std::strerror(EBADF));
        return false;
    }
    const int fd = stdinList ? 0 : ::open(list.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        Complain(list, std::strerror(errno));
        return false;
    }
    const char end = nulNames ? '\0' : '\n';
    std::string pending;
    std::vector<char> buffer(size_t{1} << 16);
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            Complain(stdinList ? kStandardInput : list, std::strerror(errno));
            ok = false;
            break;
        }
        if (n == 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] != end) {
                pending += buffer[i];
            } else if (!pending.empty()) {
                names.push_back(std::move(pending));
                pending.clear();
            }
        }
    }
    if (!pending.empty()) names.push_back(std::move(pending));
    if (!stdinList) ::close(fd);
    return ok;
}

bool IsFolder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The name after the last "/", whose extension the exclusion looks at.
std::string_view BaseName(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Feeds the run: the walk of each operand that is a folder, the other names as given. Folders
// that cannot be read are named on standard error as the walk meets them.
class Walker : public mirn::WalkVisitor {
public:
    explicit Walker(const Args& a) : a_(a) {}
    bool File(const std::string& path) override { return queue_->Push(path); }
    void Unreadable(const std::string& dir, int error) override {
        Complain(dir, std::strerror(error));
        if (dir == root_) ++unreadableOperands;
    }
    void Feed(mirn::FileQueue& queue, const std::vector<std::string>& named) {
        queue_ = &queue;
        for (const std::string& name : named) {
            if (IsFolder(name)) {
                root_ = name;
                if (!mirn::WalkFolder(name, a_.namePattern, a_.excludedExtensions, *this)) return;
            } else if (!mirn::ExtensionExcluded(BaseName(name), a_.excludedExtensions)) {
                if (!File(name)) return;
            }
        }
    }
    size_t unreadableOperands = 0;  // read once the walk has ended

private:
    mirn::FileQueue* queue_ = nullptr;
    const Args& a_;
    std::string root_;
};

int RunBatch(const Args& a) {
    std::vector<std::string> named = a.files;
    for (const std::string& list : a.fileLists)
        if (!ReadFileList(list, a.nulNames, named)) return kTrouble;
    // given: the files named, not met in a folder walk.
    std::vector<std::string> given;
    for (const std::string& name : named)
        if (!(a.recursive && IsFolder(name)) &&
            !mirn::ExtensionExcluded(BaseName(name), a.excludedExtensions))
            given.push_back(name);

    const bool toStdout = a.output == "-";
    // Writing over a file named for the search would lose that file: refused before anything
    // is written. A folder walk that meets the output skips it.
    const size_t input = toStdout ? mirn::InputThatIsOutput(1, given)
                                  : mirn::InputThatIsOutput(a.output, given);
    if (input < given.size()) {
        Complain(toStdout ? kStandardOutput : a.output, "is the input " + given[input]);
        return kTrouble;
    }
    mirn::BatchOutput out;
    if (toStdout && (closedAtStart & 2)) {
        ComplainOfOutput(true, std::strerror(EBADF));
        return kTrouble;
    }
    if (toStdout ? !out.Adopt(1) : !out.Create(a.output)) {
        ComplainOfOutput(toStdout, out.error());
        return kTrouble;
    }
    mirn::WriteBatchHeader(out);
    mirn::BatchSummary summary;
    size_t unreadableOperands = 0;
    mirn::Query query = QueryOf(a);
    std::unique_ptr<mirn::Narrowing> narrowing;
    if (a.recursive && !a.noIndex && !a.encoding) {
        std::vector<std::string> folders;
        for (const std::string& name : named)
            if (IsFolder(name)) folders.push_back(name);
        narrowing = mirn::NarrowingFor(folders, a.keys);
        query.narrowing = narrowing.get();
    }
    if (a.recursive) {
        // The walk goes on while the first files are searched.
        Walker walker(a);
        {
            mirn::FileQueue queue;  // ends before the walker: it waits for the walk
            queue.Start([&](mirn::FileQueue& q) { walker.Feed(q, named); });
            summary = mirn::SearchFilesToBatchOutput(query, queue, out);
        }
        unreadableOperands = walker.unreadableOperands;
    } else {
        summary = mirn::SearchFilesToBatchOutput(QueryOf(a), given, out);
    }
    // Skipped, as the batch window skips them, and named.
    for (const std::string& path : summary.unopened) Complain(path, WhyNotReadable(path));
    if (!out.Close()) {
        ComplainOfOutput(toStdout, out.error());
        return kTrouble;
    }
    if (summary.records > 0) return kFound;
    const size_t inputs = summary.files + unreadableOperands;
    const bool noneRead = inputs > 0 && summary.unopened.size() + unreadableOperands == inputs;
    return noneRead ? kTrouble : kNothingFound;
}

}  // namespace

int main(int argc, char** argv) {
    // Before any file is opened: one that became descriptor 2 would take the messages.
    closedAtStart = mirn::OpenStandardDescriptors();
    // While descriptors are still free: a run that uses them all up must still convert.
    if (const std::string why = mirn::PrepareConverters(); !why.empty()) {
        std::fprintf(stderr, "mirn-find: %s\n", why.c_str());
        return kTrouble;
    }
    Args args;
    const std::string problem = mirn::cli::Parse(argc, argv, args);
    if (!problem.empty()) {
        std::fprintf(stderr, "mirn-find: %s\n%s", problem.c_str(), mirn::cli::kUsage);
        return kTrouble;
    }
    if (args.help || args.version) {
        const std::string text =
            args.help ? mirn::cli::Help() : std::string("mirn-find " MIRN_VERSION "\n");
        std::fwrite(text.data(), 1, text.size(), stdout);
        return std::fflush(stdout) == 0 ? kFound : kTrouble;
    }
    if (args.command == mirn::cli::Command::Index) return mirn::cli::RunIndex(args);
    return args.command == mirn::cli::Command::Batch ? RunBatch(args) : RunSearch(args);
}

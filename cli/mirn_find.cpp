// mirn-find: the one-file search and the batch search from the command line, over the same
// core code as the windows. The exit status is grep's: 0 found, 1 nothing found, 2 trouble.
#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/index_command.h"
#include "core/engine/batch_files.h"
#include "core/engine/find_lines.h"
#include "core/engine/folded_keys.h"
#include "core/engine/replacing_file.h"
#include "core/engine/walk.h"
#include "core/index/folder_index.h"
#include "core/index/narrowing.h"
#include "core/state/batch_run.h"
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
// A file of our own, already unlinked, in TMPDIR or /tmp; -1 after saying why.
int UnlinkedTemporaryFile(std::string& name) {
    const char* dir = std::getenv("TMPDIR");
    name = std::string(dir && *dir ? dir : "/tmp") + "/mirn-find-XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        Complain(name, std::strerror(errno));
        return -1;
    }
    ::unlink(name.c_str());
    return fd;
}

int SpoolStandardInput() {
    if (closedAtStart & 1) {
        Complain(kStandardInput, std::strerror(EBADF));
        return -1;
    }
    std::string name;
    const int fd = UnlinkedTemporaryFile(name);
    if (fd < 0) return -1;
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

// Where `bytes`, which start on a character, may be cut for the decoder: after the last pair
// or single byte that is whole (a lead byte and any byte after it make a pair here; a byte a
// pair cannot end with is read alone by the decoder too, and none of them is a lead byte).
size_t WholeCp932Characters(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        const size_t n = mirn::IsLeadByte(static_cast<unsigned char>(bytes[i])) ? 2 : 1;
        if (i + n > bytes.size()) break;
        i += n;
    }
    return i;
}

// The Shift-JIS batch output kept in `fd` onto standard output in UTF-8, in pieces that end on
// a line end or, in a long line, on a character; bytes that are no character become U+FFFD.
// False after saying why.
bool CopyAsUtf8(int fd, const std::string& name) {
    std::string pending;
    std::vector<char> buffer(size_t{1} << 20);
    off_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            Complain(name, std::strerror(errno));
            return false;
        }
        pending.append(buffer.data(), static_cast<size_t>(n));
        at += n;
        size_t end = pending.rfind('\n');
        end = n == 0                      ? pending.size()
              : end != std::string::npos ? end + 1
                                          : WholeCp932Characters(pending);
        const std::string utf8 =
            Printable(mirn::DecodeCp932(std::string_view(pending).substr(0, end)));
        if (!WriteAll(1, utf8.data(), utf8.size())) {
            Complain(kStandardOutput, std::strerror(errno ? errno : EIO));
            return false;
        }
        pending.erase(0, end);
        if (n == 0) return true;
    }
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

// What search prints, in the encoding asked for: UTF-8, or Shift-JIS with the bytes a
// Shift-JIS file had and 〓 for what Shift-JIS lacks.
class SearchPrinter {
public:
    explicit SearchPrinter(const Args& a)
        : a_(a), sjis_(a.outputEncoding == "sjis"),
          color_(a.color == Args::Color::Always ||
                 (a.color == Args::Color::Auto && ::isatty(1))) {}

    // A file name as the output's text: Shift-JIS where it is UTF-8, else its bytes.
    std::string Name(const std::string& name) const {
        if (!sjis_ || !mirn::IsValidUtf8(name)) return name;
        return mirn::EncodeText(name, mirn::Encoding::Cp932).bytes;
    }
    void Line(const std::string& name, bool withName, const mirn::FoundLine& hit,
              mirn::Encoding encoding) {
        const std::string text = mirn::DecodeText(hit.bytes, encoding);
        if (a_.json) return Json(name, hit, encoding, text);
        std::string out;
        if (withName) out += Colored(kNameColor, Name(name)) + Colored(kSeparatorColor, "\t");
        out += Colored(kNumberColor, std::to_string(hit.number)) + Colored(kSeparatorColor, "\t");
        // A long line around its first key: the marks say where the line goes on.
        if (hit.from > 0) out += Text(std::string(mirn::kLeadMark));
        out += color_ ? Highlighted(text) : Text(text);
        if (hit.cut) out += Text(std::string(mirn::kCutMark));
        out += '\n';
        Put(out);
    }
    void Count(const std::string& name, bool withName, int64_t n) {
        std::string out;
        if (withName) out += Colored(kNameColor, Name(name)) + Colored(kSeparatorColor, "\t");
        Put(out + std::to_string(n) + '\n');
    }
    void FileName(const std::string& name) { Put(Colored(kNameColor, Name(name)) + '\n'); }
    void Binary(const std::string& name) {
        if (a_.json)
            Put("{\"file\":" + JsonString(name) + ",\"binary\":true}\n");
        else
            Put(Name(name) + ": binary file matches\n");
    }
    bool Flush() { return std::fflush(stdout) == 0 && !std::ferror(stdout); }

private:
    // grep's default colours: file names magenta, line numbers green, separators cyan, the
    // keys bold red.
    static constexpr const char* kNameColor = "35";
    static constexpr const char* kNumberColor = "32";
    static constexpr const char* kSeparatorColor = "36";
    static constexpr const char* kKeyColor = "01;31";

    void Put(const std::string& s) { std::fwrite(s.data(), 1, s.size(), stdout); }
    std::string Colored(const char* sgr, const std::string& s) const {
        if (!color_) return s;
        return std::string("\33[") + sgr + "m\33[K" + s + "\33[m\33[K";
    }
    // Decoded text (escapes and all) in the output's encoding.
    std::string Text(const std::string& decoded) const {
        return sjis_ ? mirn::EncodeText(decoded, mirn::Encoding::Cp932).bytes
                     : Printable(decoded);
    }
    std::string Highlighted(const std::string& decoded) const {
        std::string out;
        size_t at = 0;
        for (const auto& [from, to] : mirn::KeyPlaces(decoded, a_.keys, a_.fold)) {
            out += Text(decoded.substr(at, from - at));
            out += Colored(kKeyColor, Text(decoded.substr(from, to - from)));
            at = to;
        }
        return out + Text(decoded.substr(at));
    }
    void Json(const std::string& name, const mirn::FoundLine& hit, mirn::Encoding encoding,
              const std::string& decoded) {
        const std::string text = Printable(decoded);
        std::string out = "{\"file\":" + JsonString(name) +
                          ",\"line\":" + std::to_string(hit.number) +
                          ",\"encoding\":\"" + EncodingName(encoding) + "\",\"text\":" +
                          JsonString(text) + ",\"cut\":" + (hit.cut ? "true" : "false") +
                          ",\"keys\":[";
        const auto places = mirn::PlacesOfEachKey(text, a_.keys, a_.fold);
        for (size_t n = 0; n < a_.keys.size(); ++n) {
            out += std::string(n ? "," : "") + "{\"key\":" + JsonString(a_.keys[n]) +
                   ",\"offsets\":[";
            bool first = true;
            for (const auto& [from, to] : places[n]) {
                out += std::string(first ? "[" : ",[") + std::to_string(from) + "," +
                       std::to_string(to) + "]";
                first = false;
            }
            out += "]}";
        }
        Put(out + "]}\n");
    }
    static const char* EncodingName(mirn::Encoding e) {
        switch (e) {
        case mirn::Encoding::Cp932: return "Shift_JIS";
        case mirn::Encoding::Utf8: return "UTF-8";
        case mirn::Encoding::EucJp: return "EUC-JP";
        case mirn::Encoding::Utf16Le: return "UTF-16LE";
        case mirn::Encoding::Utf16Be: return "UTF-16BE";
        }
        return "";
    }
    // A JSON string of UTF-8 text; bytes of a name that are no UTF-8 become U+FFFD.
    static std::string JsonString(const std::string& raw) {
        const std::string utf8 = Printable(mirn::DecodeUtf8(raw));
        std::string out = "\"";
        for (const char ch : utf8) {
            const auto c = static_cast<unsigned char>(ch);
            if (c == '"' || c == '\\') {
                out += '\\';
                out += ch;
            } else if (c < 0x20) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04x", c);
                out += esc;
            } else {
                out += ch;
            }
        }
        return out + "\"";
    }

    const Args& a_;
    bool sjis_;
    bool color_;
};

// A file not read as UTF-16 (named so, or by its byte-order mark) with a NUL byte in its first
// 64 KiB.
bool LooksBinary(const std::string& path, const std::optional<mirn::Encoding>& named) {
    if (named && mirn::IsUtf16(*named)) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    std::string head(size_t{64} << 10, '\0');
    size_t got = 0;
    while (got < head.size()) {
        const ssize_t n = ::pread(fd, head.data() + got, head.size() - got, off_t(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    head.resize(got);
    if (!named && head.size() >= 2 && ((head[0] == '\xFF' && head[1] == '\xFE') ||
                             (head[0] == '\xFE' && head[1] == '\xFF')))
        return false;
    return head.find('\0') != std::string::npos;
}

// search over every operand: each file as named, each folder walked with -r.
class SearchRun : public mirn::WalkVisitor {
public:
    explicit SearchRun(const Args& a) : a_(a), print_(a) {
        withNames_ =
            a.withNames == 1 || (a.withNames == -1 && (a.files.size() > 1 || a.recursive));
        outputIsFile_ = ::fstat(1, &output_) == 0 && S_ISREG(output_.st_mode);
    }

    int Run() {
        for (const std::string& name : a_.files) {
            if (stopped_) break;
            if (a_.recursive && name != "-" && IsFolder(name)) {
                std::unique_ptr<mirn::Narrowing> narrowing;
                if (!a_.noIndex && !a_.encoding) narrowing = mirn::NarrowingFor({name}, a_.keys);
                narrowing_ = narrowing.get();
                root_ = name;
                mirn::WalkFolder(name, a_.namePattern, a_.excludedExtensions, *this);
                narrowing_ = nullptr;
            } else if (!mirn::ExtensionExcluded(BaseName(name), a_.excludedExtensions)) {
                SearchNamed(name);
            }
        }
        if (!print_.Flush()) {
            Complain(kStandardOutput, std::strerror(errno));
            return kTrouble;
        }
        if (found_) return kFound;
        return inputs_ > 0 && unread_ == inputs_ ? kTrouble : kNothingFound;
    }

    bool File(const std::string& path) override {
        SearchFile(path, path, narrowing_);
        return !stopped_;
    }
    void Unreadable(const std::string& dir, int error) override {
        Complain(dir, std::strerror(error));
        if (dir == root_) {
            ++inputs_;
            ++unread_;
        }
    }

private:
    void SearchNamed(const std::string& name) {
        if (name != "-") {
            std::string path = name;
            std::unique_ptr<mirn::Narrowing> narrowing;
            if (!a_.noIndex && !a_.encoding)
                narrowing = mirn::NarrowingForFile(name, a_.keys, path);
            SearchFile(path, name, narrowing.get());
            return;
        }
        const int spool = SpoolStandardInput();
        ++inputs_;
        if (spool < 0) {
            ++unread_;
            return;
        }
        --inputs_;
        SearchFile("/proc/self/fd/" + std::to_string(spool), kStandardInput, nullptr);
        ::close(spool);
    }

    void SearchFile(const std::string& path, const std::string& shown,
                    const mirn::Narrowing* narrowing) {
        ++inputs_;
        // Its own hits would be printed into it while it is read: left out, as grep does.
        struct stat st;
        if (outputIsFile_ && ::stat(path.c_str(), &st) == 0 && mirn::SameFile(st, output_)) {
            Complain(shown, "is standard output; left out");
            ++unread_;
            return;
        }
        mirn::Query query = QueryOf(a_);
        query.narrowing = narrowing;
        mirn::Encoding encoding = mirn::Encoding::Cp932;
        const bool binary =
            !a_.binaryAsText && a_.report == Args::Report::Lines && LooksBinary(path, a_.encoding);
        int64_t hits = 0;
        bool opened = true;
        if (a_.report != Args::Report::Lines || binary) {
            // Only whether, or how many: no line is kept.
            const int64_t bound = a_.report == Args::Report::Count && a_.maxCount > 0 ? a_.maxCount
                                  : a_.report == Args::Report::Count                ? -1
                                                                                    : 1;
            opened = mirn::EachLineInFile(path, query, false, [&](const mirn::FoundLine&) {
                return ++hits != bound;
            }, &encoding, bound > 0 ? size_t(bound) : SIZE_MAX);
        } else if (a_.maxCount >= 0) {
            // No bound on the hit text together: each line printed as it is found.
            opened = mirn::EachLineInFile(path, query, true, [&](const mirn::FoundLine& hit) {
                print_.Line(shown, withNames_, hit, encoding);
                return ++hits != a_.maxCount;
            }, &encoding, a_.maxCount > 0 ? size_t(a_.maxCount) : SIZE_MAX);
        } else {
            // As the windows keep them: one hit more tells whether the cap cut the search.
            std::vector<mirn::FoundLine> found;
            query.maxHits = mirn::kMaxHits + 1;
            opened = mirn::FindLinesInFile(path, query, found, &encoding);
            const bool capped = found.size() > size_t{mirn::kMaxHits};
            if (capped) found.pop_back();
            for (const auto& hit : found) print_.Line(shown, withNames_, hit, encoding);
            hits = static_cast<int64_t>(found.size());
            if (capped) {
                print_.Flush();
                Complain(shown, "stopped at " + std::to_string(mirn::kMaxHits) + " hit lines");
            }
        }
        if (!opened) {
            Complain(shown, WhyNotReadable(path));
            ++unread_;
            return;
        }
        if (hits > 0) found_ = true;
        switch (a_.report) {
        case Args::Report::Lines:
            if (binary && hits > 0) print_.Binary(shown);
            break;
        case Args::Report::Count:
            print_.Count(shown, withNames_, hits);
            break;
        case Args::Report::FilesWith:
            if (hits > 0) print_.FileName(shown);
            break;
        case Args::Report::FilesWithout:
            if (hits == 0) print_.FileName(shown);
            break;
        case Args::Report::Quiet:
            if (hits > 0) stopped_ = true;  // the answer is known
            break;
        }
    }

    const Args& a_;
    SearchPrinter print_;
    bool withNames_ = false;
    const mirn::Narrowing* narrowing_ = nullptr;
    std::string root_;
    size_t inputs_ = 0, unread_ = 0;
    bool found_ = false, stopped_ = false;
    struct stat output_ {};
    bool outputIsFile_ = false;
};

int RunSearch(const Args& a) {
    if (closedAtStart & 2) {
        Complain(kStandardOutput, std::strerror(EBADF));
        return kTrouble;
    }
    SearchRun run(a);
    return run.Run();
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

// Feeds the run: the walk of each operand that is a folder, the other names as given. Folders
// that cannot be read are named on standard error as the walk meets them.
class Walker : public mirn::WalkVisitor {
public:
    Walker(const Args& a, mirn::BatchRun& run) : a_(a), run_(run) {}
    bool File(const std::string& path) override { return queue_->Push(path); }
    bool Files(std::vector<std::string>& paths) override { return queue_->Push(paths); }
    void Unreadable(const std::string& dir, int error) override {
        Complain(dir, std::strerror(error));
        if (dir == root_) run_.NoteUnreadableInput();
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

private:
    mirn::FileQueue* queue_ = nullptr;
    const Args& a_;
    mirn::BatchRun& run_;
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
    mirn::Query query = QueryOf(a);
    std::unique_ptr<mirn::Narrowing> narrowing;
    if (a.recursive && !a.noIndex && !a.encoding) {
        std::vector<std::string> folders;
        for (const std::string& name : named)
            if (IsFolder(name)) folders.push_back(name);
        narrowing = mirn::NarrowingFor(folders, a.keys);
        query.narrowing = narrowing.get();
    }
    mirn::BatchRun::Options options;
    options.endAtFailure = true;
    options.keepOldWhenNoneOpened = true;
    // The list is searched with the query of the command line alone; an index narrows a walk.
    mirn::BatchRun run(a.recursive ? query : QueryOf(a), options);
    Walker walker(a, run);
    if (a.recursive) {
        // The walk goes on while the first files are searched.
        run.SearchWalk(given, [&walker, &named](mirn::FileQueue& q) { walker.Feed(q, named); });
    } else {
        run.SearchList(given);
    }
    // Asked for in UTF-8, the output is written whole first and then converted.
    std::string spoolName;
    const int spool = toStdout && a.outputEncoding == "utf-8" ? UnlinkedTemporaryFile(spoolName)
                                                              : 1;
    if (spool < 0) return kTrouble;
    struct Closer {
        int fd;
        ~Closer() {
            if (fd != 1) ::close(fd);
        }
    } closeSpool{spool};
    if (toStdout && (closedAtStart & 2)) {
        ComplainOfOutput(true, std::strerror(EBADF));
        return kTrouble;
    }
    // Writing over a file named for the search would lose that file: refused before anything
    // is written. A folder walk that meets the output skips it.
    if (toStdout ? !run.OpenDescriptor(spool, 1) : !run.Open(a.output)) {
        const mirn::BatchRunEnd& end = run.end();
        if (end.outputIsInput != mirn::BatchRunEnd::kNone)
            Complain(toStdout ? kStandardOutput : a.output,
                     "is the input " + given[end.outputIsInput]);
        else
            ComplainOfOutput(toStdout, end.outputError);
        return kTrouble;
    }
    const mirn::BatchRunEnd& end = run.Run();
    // Skipped, as the batch window skips them, and named.
    for (const std::string& path : end.unopened) Complain(path, WhyNotReadable(path));
    if (!end.failure.empty()) {
        Complain(end.failedFile, end.failure);
        return kTrouble;
    }
    if (!end.outputError.empty()) {
        ComplainOfOutput(toStdout, end.outputError);
        return kTrouble;
    }
    if (spool != 1 && !CopyAsUtf8(spool, spoolName)) return kTrouble;
    if (end.records > 0) return kFound;
    return end.noneOpened ? kTrouble : kNothingFound;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(__GLIBC__)
    // Each worker's heap then grows in steps of megabytes, not of the one buffer asked for:
    // every step is an mprotect, which takes the lock of the process's mappings that all the
    // other threads' page faults wait on. Untouched, the padding costs no memory.
    mallopt(M_TOP_PAD, 4 << 20);
#endif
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
        std::fprintf(stderr, "mirn-find: %s\n%s", problem.c_str(), mirn::cli::kTryHelp);
        return kTrouble;
    }
    if (args.help || args.version) {
        const std::string text =
            args.help ? mirn::cli::Help() : std::string("mirn-find " MIRN_VERSION "\n");
        std::fwrite(text.data(), 1, text.size(), stdout);
        return std::fflush(stdout) == 0 ? kFound : kTrouble;
    }
    if (args.command == mirn::cli::Command::Index) return mirn::cli::RunIndex(args);
    try {
        return args.command == mirn::cli::Command::Batch ? RunBatch(args) : RunSearch(args);
    } catch (const std::bad_alloc&) {
        // What was being written is dropped on the way here.
        std::fprintf(stderr, "mirn-find: %s\n", std::strerror(ENOMEM));
        return kTrouble;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mirn-find: %s\n", e.what());  // a converter that cannot be had
        return kTrouble;
    }
}

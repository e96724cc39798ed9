// Opening searched files safely, and whole lines of text for the windows.
#include "core/engine/textfile.h"
#include "core/engine/textfile_p.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "core/text/bytescan.h"
#include "core/text/cp932.h"
#include "core/text/escape.h"
#include "core/text/descriptors.h"
#include "core/text/lines.h"
#include "core/text/utf16.h"
#include "core/engine/hitline.h"
#include "core/engine/one_pass.h"
#include "core/engine/split.h"
#include "core/engine/threads.h"

namespace mirn {

int OpenRegularFile(const std::string& path) {
    struct stat st;
    return OpenRegularFile(path, st);
}

int OpenRegularFile(const std::string& path, struct stat& st) {
    if (path.empty()) return -1;
    int fd;
    do {
        // O_NONBLOCK: opening a FIFO without a writer must not wait.
        fd = RetryWhileOutOfDescriptors(
            [&] { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); });
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

namespace {

uint64_t SizeOfOpenFile(int fd) {
    struct stat st;
    return fd >= 0 && ::fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

}  // namespace

FileEncoding DecideFileEncoding(std::string_view head, ByteSource& src, uint64_t size,
                                unsigned threads, const std::optional<Encoding>& named) {
    if (named) return NamedEncoding(*named, src);
    threads = kDecisionSplit.ThreadsFor(size, ThreadsOrWorkers(threads));
    return DecideEncoding(head, src, size, kDecisionSplit.chunk, threads);
}

TextFile::TextFile(const std::string& path, unsigned threads, const MappedReads& reads,
                   const std::optional<Encoding>& named)
    : file_(OpenRegularFile(path)),
      size_(SizeOfOpenFile(file_.get())),
      src_(file_.get(), size_, reads),
      encoding_(is_open() ? DecideFileEncoding({}, src_, size_, threads, named) : FileEncoding{}),
      text_(src_, encoding_.textStart(), UINT64_MAX) {}

// Expects bare "\n" line ends: without `format.lf`, "a\nb" becomes "a\r\nb", but a "\r" already
// there would be doubled.
Encoded EncodeTextFile(std::string_view text, const TextFormat& format) {
    std::string lines;
    lines.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n' && !format.lf) lines += '\r';
        lines += c;
    }
    Encoded e = EncodeText(lines, format.encoding);
    // Marks go in after the encoding, as raw bytes. UTF-8 gets one only when `format.bom` is set,
    // UTF-16 whatever `bom` says.
    if (format.encoding == Encoding::Utf8 && format.bom) e.bytes.insert(0, kUtf8Bom);
    if (format.encoding == Encoding::Utf16Le) e.bytes.insert(0, kUtf16LeBom);
    if (format.encoding == Encoding::Utf16Be) e.bytes.insert(0, kUtf16BeBom);
    return e;
}

namespace {

// A text read in the encoding decided within the reading's own pass over `src` (a file of
// `size` bytes): `read(text, found)` reads `text` (after any mark) in `found` and returns true
// where that encoding matters; it is called again in the encoding decided where the end of the
// pass overturns the guess the first bytes gave. The file is read once where the guess holds.
template <class Read>
void ReadDeciding(ByteSource& src, uint64_t size, Read&& read) {
    std::string head(static_cast<size_t>(std::min<uint64_t>(size, kGuessBytes)), '\0');
    head.resize(src.ReadAt(0, head.data(), head.size()));
    OnePass pass(src, size, head, kGuessBytes);
    FileEncoding found = pass.guess();
    const unsigned threads = ThreadsOrWorkers(0);
    {
        LookingSource looking(src);
        pass.Follow(looking, head);
        RangeSource text(looking, found.textStart(), UINT64_MAX);
        if (!read(text, found)) return;
    }
    if (pass.Join(threads)) return;
    found = pass.decided();
    RangeSource text(src, found.textStart(), UINT64_MAX);
    read(text, found);
}

uint64_t LongestLine(ByteSource& text, LineForm form) {
    LineReader reader(text, kBlockSize, true, form);
    Line line;
    uint64_t longest = 0;
    while (reader.Next(line)) longest = std::max(longest, line.end - line.start);
    return longest;
}

// The longest line of a text whose line ends are bytes, as LongestLine, told from its bytes
// fed in order as they are read.
class LongestLineOf {
public:
    void Feed(std::string_view bytes) {
        auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
        const size_t n = bytes.size();
        for (size_t i = scan::FindCrOrLf(p, n); i < n;
             i += 1 + scan::FindCrOrLf(p + i + 1, n - i - 1)) {
            longest_ = std::max(longest_, at_ + i - start_);
            start_ = at_ + i + 1;
        }
        at_ += n;
        if (n > 0) last_ = bytes.back();
    }
    uint64_t Longest() const {
        // A final Ctrl-Z is not text.
        const uint64_t end = last_ == '\x1A' && at_ > start_ ? at_ - 1 : at_;
        return std::max(longest_, end - start_);
    }

private:
    uint64_t at_ = 0, start_ = 0, longest_ = 0;
    char last_ = 0;
};

}  // namespace

EditFile ReadEditText(ByteSource& src, uint64_t size) {
    EditFile file;
    file.opened = true;
    ReadDeciding(src, size, [&](ByteSource& text, const FileEncoding& found) {
        file.encoding = found.encoding;
        file.bom = found.bom;
        file.text = EditText();
        const uint64_t textSize = size > found.textStart() ? size - found.textStart() : 0;
        const LineForm form = FormOf(found.encoding);
        // Beyond the bounds the text is not read, and what it is read in does not matter.
        file.refused = textSize > kEditorBytes ||
                       (form != LineForm::Bytes && LongestLine(text, form) > kEditorLineBytes);
        if (file.refused) return false;
        const TextCodec& codec = CodecFor(file.encoding);
        // At most one unit for each byte: the text never moves while it grows, and the pages it
        // does not use are never touched.
        file.text.text.reserve(size_t(textSize) + 1);
        EditTextReader reader(codec, file.text);
        LongestLineOf longest;
        std::unique_ptr<char[]> block(new char[kBlockSize]);
        size_t carry = 0;
        for (uint64_t at = 0;;) {
            const size_t got = text.ReadAt(at, block.get() + carry, kBlockSize - carry);
            longest.Feed(std::string_view(block.get() + carry, got));
            at += got;
            const size_t held = carry + got;
            carry = reader.Feed(std::string_view(block.get(), held), got == 0);
            if (got == 0) break;
            std::memmove(block.get(), block.get() + held - carry, carry);
        }
        reader.Finish();
        if (form == LineForm::Bytes && longest.Longest() > kEditorLineBytes) {
            file.refused = true;
            file.text = EditText();
        }
        return !file.refused;
    });
    return file;
}

EditFile ReadEditFile(const std::string& path) {
    struct stat st;
    FileHandle file(OpenRegularFile(path, st));
    if (file.get() < 0) return EditFile();
    const auto size = static_cast<uint64_t>(st.st_size);
    FileSource src(file.get(), size);
    return ReadEditText(src, size);
}

namespace {

// A line's text as a window shows it: its first bytes within the hit bounds, after the lines
// before it kept `spent`, and the cut mark when it goes on.
std::string BoundedText(LineReader& reader, const Line& line, Encoding encoding, size_t& spent,
                        size_t* cutLines = nullptr) {
    std::string bytes;
    const bool cut = ReadLineHead(reader, line, HitLineAllowance(spent), encoding, bytes);
    spent += bytes.size();
    if (cut && cutLines) ++*cutLines;
    return HitText(bytes, cut, encoding);
}

// The last line of a text that has `count` lines (count >= 1), as BoundedText.
std::string LastLineText(ByteSource& src, int64_t count, LineForm form, Encoding encoding,
                         size_t& spent) {
    // Needs a reader of its own, as the caller's has already run past this line.
    LineReader reader(src, kBlockSize, true, form);
    reader.Skip(count - 1);
    Line line;
    return reader.Next(line) ? BoundedText(reader, line, encoding, spent) : std::string();
}

}  // namespace

int HitLineInLinesAround(int64_t hitLine, int before, int after) {
    const int64_t at = hitLine - before >= 1 ? before : hitLine;
    return at >= 0 && at <= after ? int(at) : -1;
}

namespace {

// The lines of ReadLinesAround from `src`, a text in `encoding`.
std::string LinesAround(ByteSource& src, Encoding encoding, int64_t hitLine, int before,
                        int after) {
    std::string text;
    const LineForm form = FormOf(encoding);
    LineReader reader(src, kBlockSize, true, form);
    Line line;
    size_t spent = 0;
    bool atEnd = false;
    int64_t first = hitLine - before;
    if (first >= 1) {
        int64_t skipped = reader.Skip(first - 1);
        if (skipped == first - 1 && reader.Next(line)) {
            text = BoundedText(reader, line, encoding, spent);
        } else {
            // The text ended before line `first`: its last line is the one shown.
            atEnd = true;
            if (skipped > 0) text = LastLineText(src, skipped, form, encoding, spent);
        }
    }
    for (int i = 0; i < after && !atEnd && reader.Next(line); ++i) {
        text += "\r\n";
        text += BoundedText(reader, line, encoding, spent);
    }
    return text;
}

}  // namespace

std::string ReadLinesAround(const std::string& path, int64_t hitLine, int before, int after,
                            const std::optional<Encoding>& known) {
    struct stat st;
    FileHandle file(OpenRegularFile(path, st));
    if (file.get() < 0) {
        std::string text;
        for (int i = 0; i < after; ++i) text += "\r\n";
        return text;
    }
    const auto size = static_cast<uint64_t>(st.st_size);
    FileSource src(file.get(), size);
    if (known) {
        const FileEncoding found = NamedEncoding(*known, src);
        RangeSource text(src, found.textStart(), UINT64_MAX);
        return LinesAround(text, found.encoding, hitLine, before, after);
    }
    return LinesAroundIn(src, size, hitLine, before, after);
}

std::string LinesAroundIn(ByteSource& src, uint64_t size, int64_t hitLine, int before,
                          int after) {
    std::string text;
    ReadDeciding(src, size, [&](ByteSource& from, const FileEncoding& found) {
        text = LinesAround(from, found.encoding, hitLine, before, after);
        return true;
    });
    return text;
}

namespace {

// The text of ReadTextLines from `src`, a text in the encoding `found`.
std::string TextLines(ByteSource& src, const FileEncoding& found, int64_t maxLines,
                      TextFormat& format) {
    std::string text;
    format = TextFormat{};
    format.encoding = found.encoding;
    format.bom = found.bom;
    format.lf = format.encoding == Encoding::Utf8 || format.encoding == Encoding::EucJp;
    LineReader reader(src, kBlockSize, true, FormOf(found.encoding));
    Line line;
    size_t spent = 0;
    for (int64_t n = 0; (maxLines <= 0 || n < maxLines) && reader.Next(line); ++n) {
        if (n == 0) {
            // The first byte of a line end, or its unit in UTF-16.
            unsigned char end[2] = {};
            const size_t unit = IsUtf16(format.encoding) ? 2 : 1;
            if (src.ReadAt(line.end, reinterpret_cast<char*>(end), unit) == unit) {
                const char16_t c =
                    unit == 2 ? Utf16Unit(end, format.encoding == Encoding::Utf16Be) : end[0];
                if (c == '\r' || c == '\n') format.lf = c == '\n';
            }
        }
        const std::string decoded =
            BoundedText(reader, line, format.encoding, spent, &format.cutLines);
        format.undecodable += CountEscapes(decoded);
        text += decoded;
        text += "\r\n";
    }
    return text;
}

std::string ReadTextOnce(const std::string& path, int64_t maxLines, bool& opened,
                         TextFormat& format) {
    struct stat st;
    FileHandle file(OpenRegularFile(path, st));
    opened = file.get() >= 0;
    format = TextFormat{};
    if (!opened) return std::string();
    const auto size = static_cast<uint64_t>(st.st_size);
    FileSource src(file.get(), size);
    return ReadTextLinesOf(src, size, maxLines, format);
}

}  // namespace

std::string ReadTextLinesOf(ByteSource& src, uint64_t size, int64_t maxLines,
                            TextFormat& format) {
    std::string text;
    ReadDeciding(src, size, [&](ByteSource& from, const FileEncoding& found) {
        text = TextLines(from, found, maxLines, format);
        return true;
    });
    return text;
}

std::string ReadTextLines(const std::string& path, int64_t maxLines, bool* opened,
                          TextFormat* format) {
    bool open = false;
    TextFormat f;
    // Results gather in locals because both out pointers may be null, while the retry below needs
    // them regardless.
    std::string text = ReadTextOnce(path, maxLines, open, f);
    // Invalid UTF-8 in a file decided as UTF-8: it changed on the way; decide again.
    if (open && f.encoding == Encoding::Utf8 && f.undecodable > 0)
        text = ReadTextOnce(path, maxLines, open, f);
    if (opened) *opened = open;
    if (format) *format = f;
    return text;
}

}  // namespace mirn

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

#include "core/text/cp932.h"
#include "core/text/escape.h"
#include "core/text/descriptors.h"
#include "core/text/lines.h"
#include "core/text/utf16.h"
#include "core/engine/hitline.h"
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

Encoded EncodeTextFile(std::string_view text, const TextFormat& format) {
    std::string lines;
    lines.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n' && !format.lf) lines += '\r';
        lines += c;
    }
    Encoded e = EncodeText(lines, format.encoding);
    if (format.encoding == Encoding::Utf8 && format.bom) e.bytes.insert(0, kUtf8Bom);
    if (format.encoding == Encoding::Utf16Le) e.bytes.insert(0, kUtf16LeBom);
    if (format.encoding == Encoding::Utf16Be) e.bytes.insert(0, kUtf16BeBom);
    return e;
}

namespace {

uint64_t LongestLine(TextFile& file) {
    LineReader reader(file.text(), kBlockSize, true, file.form());
    Line line;
    uint64_t longest = 0;
    while (reader.Next(line)) longest = std::max(longest, line.end - line.start);
    return longest;
}

}  // namespace

EditFile ReadEditFile(const std::string& path) {
    EditFile file;
    TextFile in(path);
    file.opened = in.is_open();
    if (!file.opened) return file;
    file.encoding = in.encoding().encoding;
    file.bom = in.encoding().bom;
    if (in.textSize() > kEditorBytes || LongestLine(in) > kEditorLineBytes) {
        file.refused = true;
        return file;
    }
    const TextCodec& codec = CodecFor(file.encoding);
    // At most one unit for each byte: the text never moves while it grows, and the pages it
    // does not use are never touched.
    file.text.text.reserve(size_t(in.textSize()) + 1);
    EditTextReader reader(codec, file.text);
    std::unique_ptr<char[]> block(new char[kBlockSize]);
    size_t carry = 0;
    for (uint64_t at = 0;;) {
        const size_t got = in.text().ReadAt(at, block.get() + carry, kBlockSize - carry);
        at += got;
        const size_t held = carry + got;
        carry = reader.Feed(std::string_view(block.get(), held), got == 0);
        if (got == 0) break;
        std::memmove(block.get(), block.get() + held - carry, carry);
    }
    reader.Finish();
    return file;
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

std::string ReadLinesAround(const std::string& path, int64_t hitLine, int before, int after,
                            const std::optional<Encoding>& known) {
    std::string text;
    TextFile file(path, 0, kMappedReads, known);
    if (!file.is_open()) {
        for (int i = 0; i < after; ++i) text += "\r\n";
        return text;
    }
    const Encoding encoding = file.encoding().encoding;
    ByteSource& src = file.text();
    LineReader reader(src, kBlockSize, true, file.form());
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
            if (skipped > 0) text = LastLineText(src, skipped, file.form(), encoding, spent);
        }
    }
    for (int i = 0; i < after && !atEnd && reader.Next(line); ++i) {
        text += "\r\n";
        text += BoundedText(reader, line, encoding, spent);
    }
    return text;
}

namespace {

std::string ReadTextOnce(const std::string& path, int64_t maxLines, bool& opened,
                         TextFormat& format) {
    std::string text;
    TextFile file(path);
    opened = file.is_open();
    format = TextFormat{};
    if (!opened) return text;
    format.encoding = file.encoding().encoding;
    format.bom = file.encoding().bom;
    format.lf = format.encoding == Encoding::Utf8 || format.encoding == Encoding::EucJp;
    ByteSource& src = file.text();
    LineReader reader(src, kBlockSize, true, file.form());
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

}  // namespace

std::string ReadTextLines(const std::string& path, int64_t maxLines, bool* opened,
                          TextFormat* format) {
    bool open = false;
    TextFormat f;
    std::string text = ReadTextOnce(path, maxLines, open, f);
    // Invalid UTF-8 in a file decided as UTF-8: it changed on the way; decide again.
    if (open && f.encoding == Encoding::Utf8 && f.undecodable > 0)
        text = ReadTextOnce(path, maxLines, open, f);
    if (opened) *opened = open;
    if (format) *format = f;
    return text;
}

}  // namespace mirn

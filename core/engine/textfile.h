// Line reading of whole text files for the windows that show a piece of a file.
// Lines end at CR LF, LF or a lone CR; a final Ctrl-Z is not text. Each file is read in its own
// encoding, decided from the whole of it within the reading's own pass: read in what its first
// bytes suggest, and again only where the rest overturns that.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/text/cp932.h"
#include "core/text/encoding.h"
#include "core/text/lines.h"
#include "core/text/lossless.h"
#include "core/text/mapped.h"

namespace mirn {

// Only regular files are opened, without blocking; a FIFO or a device reads as "cannot open".
// Returns -1 on failure, else a file descriptor the caller closes.
int OpenRegularFile(const std::string& path);
// The same, telling what fstat said of the open file.
int OpenRegularFile(const std::string& path, struct stat& st);

// The encoding of a regular file of `size` bytes (as opened) read through `src`, whose first
// bytes `head` (may be empty) are already read; a large file is validated by `threads` threads
// (0: WorkerThreads()). With `named`, the file is read in that encoding (NamedEncoding).
FileEncoding DecideFileEncoding(std::string_view head, ByteSource& src, uint64_t size,
                                unsigned threads = 0,
                                const std::optional<Encoding>& named = std::nullopt);

// A regular file opened as text: its encoding decided, any byte-order mark left out of text().
// A file that changes afterwards is read as it is then, in the encoding decided before.
class TextFile {
public:
    // `threads` may share the encoding decision of a large file (0: WorkerThreads()); the file
    // is mapped as `reads` says; with `named` it is read in that encoding.
    explicit TextFile(const std::string& path, unsigned threads = 0,
                      const MappedReads& reads = kMappedReads,
                      const std::optional<Encoding>& named = std::nullopt);
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;
    bool is_open() const { return file_.get() >= 0; }
    const FileEncoding& encoding() const { return encoding_; }
    ByteSource& text() { return text_; }
    // How the line ends of text() are written.
    LineForm form() const { return FormOf(encoding_.encoding); }
    // The length of text() when the file was opened.
    uint64_t textSize() const {
        return size_ > encoding_.textStart() ? size_ - encoding_.textStart() : 0;
    }

private:
    FileHandle file_;
    uint64_t size_;  // when opened
    FileSource src_;
    FileEncoding encoding_;
    RangeSource text_;
};

// How a file read for editing is laid out, so that saving writes it back alike.
struct TextFormat {
    Encoding encoding = Encoding::Cp932;
    bool bom = false;
    bool lf = false;          // lines end with LF, not CR LF
    size_t undecodable = 0;   // bytes that read as escapes
    size_t cutLines = 0;      // lines read cut, with kCutMark (ReadTextLines)
};

// The bounds of a text read to edit: a line at most kEditorLineBytes, all of it kEditorBytes.
// A file beyond them is not read (cut, it would lose its rest when saved back).
inline constexpr uint64_t kEditorLineBytes = uint64_t{1} << 20;
inline constexpr uint64_t kEditorBytes = uint64_t{64} << 20;

// A file as the editor reads it, every byte kept (core/text/lossless.h), and how it is laid out.
struct EditFile {
    bool opened = false;
    bool refused = false;  // opened, but beyond the bounds above: `text` is empty
    Encoding encoding = Encoding::Cp932;
    bool bom = false;  // not in `text`
    EditText text;
    // The line end of new lines: the one most lines have; with none, CR LF (LF in UTF-8).
    LineEnd lineEnd() const {
        return text.MostFrequentEnd(encoding == Encoding::Utf8 ? LineEnd::Lf : LineEnd::CrLf);
    }
};

// Reads all of a regular file within the bounds above; a read that fails ends the text there.
EditFile ReadEditFile(const std::string& path);

// The hit list click: line L - B, then up to A further lines each preceded by CR LF, decoded to
// UTF-8. Lines before L - B are skipped, not kept. A file that cannot be opened gives A line
// ends. L - B below 1 starts with an empty first line. Each line is bounded as hit lines are
// (kHitLineBytes, kHitTextBytes in all), cut with kCutMark. With `known` (the encoding the
// search that found the hit decided) the file is read in it, not decided again.
std::string ReadLinesAround(const std::string& path, int64_t hitLine, int before, int after,
                            const std::optional<Encoding>& known = std::nullopt);
// The line of that text (0-based) that is the hit line, or -1 when the hit line is not among
// its lines: line L - B is the first (or, below 1, an empty line and then line 1), A follow.
int HitLineInLinesAround(int64_t hitLine, int before, int after);

// Every line followed by CR LF, at most `maxLines` lines (0 = no limit), decoded to UTF-8.
// `opened` tells whether the file could be opened, `format` how it is laid out: the encoding,
// the mark, and the kind of its first line end (a file without one: LF when UTF-8 or EUC-JP).
// A text to look at, not to edit: its lines are bounded as in ReadLinesAround.
std::string ReadTextLines(const std::string& path, int64_t maxLines = 0, bool* opened = nullptr,
                          TextFormat* format = nullptr);

}  // namespace mirn

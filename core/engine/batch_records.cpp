// The batch step's hit records: a sink over the scan that copies each hit line and the lines
// after it, headed by the file's name, in CP932.
#include "core/engine/batch_records.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <exception>

#include "core/engine/batch_records_p.h"
#include "core/engine/one_pass.h"
#include "core/engine/scan.h"
#include "core/text/cp932.h"
#include "core/text/encoding.h"
#include "core/text/eucjp.h"
#include "core/text/utf16.h"
#include "core/text/utf8.h"

namespace mirn {

namespace {

class HitRecords : public LineSink {
public:
    HitRecords(std::string_view name, int64_t linesAfter, ByteWriter& out, Encoding encoding)
        : linesAfter_(linesAfter), out_(out), encoding_(encoding) {
        head_ = "\xCC\xA7\xB2\xD9\x96\xBC:";  // ﾌｧｲﾙ名:
        head_.append(name);
        head_.append(10, ' ');
        head_.append("\x8D\x73\x90\x94:");  // 行数:
    }
    bool Hit(const Line& line, LineReader& reader) override {
        if (dropped_) return false;
        char number[24];
        number[0] = ' ';
        char* end = std::to_chars(number + 1, number + sizeof number - 3, line.number).ptr;
        std::memcpy(end, " \r\n", 3);
        gathered_.append(head_);
        gathered_.append(number, end + 3);
        Copy(line, reader);
        ++records_;
        return true;
    }
    size_t records() const { return records_; }
    int64_t LinesToFollow() const override { return linesAfter_; }
    void Following(const Line& line, LineReader& reader) override { Copy(line, reader); }
    void EndOfRecord(bool textEnded) override {
        if (!textEnded) gathered_.append("\r\n\r\n");
    }
    // Passes on the records gathered so far, unless they are held.
    void Flush() {
        if (gathered_.empty() || dropped_) return;
        if (hold.holding()) {
            switch (hold.With(gathered_.size())) {
            case PassHold::Then::Keep:
                return;
            case PassHold::Then::Drop:
                Drop();
                return;
            case PassHold::Then::Release:
                break;
            }
        }
        out_.Write(gathered_);
        gathered_.clear();
    }
    // The records were read in an encoding the pass overturned: none of them is written.
    void Drop() {
        dropped_ = true;
        gathered_.clear();
        if (hold.reading) hold.reading->Stop();
    }
    // Records are held back while it says so, and dropped where the pass overturns their
    // encoding.
    PassHold hold;

private:
    // Records are gathered and passed on together: a file full of hits makes millions.
    static constexpr size_t kPassOnAt = size_t{64} << 10;

    void Copy(const Line& line, LineReader& reader) {
        if (encoding_ == Encoding::Cp932) {
            std::string_view held;
            if (!reader.mapped() && reader.InWindow(line, held)) {
                gathered_.append(held);
            } else {
                reader.ReadLine(line, [this](std::string_view bytes) {
                    gathered_.append(bytes);
                    if (gathered_.size() >= kPassOnAt) Flush();
                });
            }
            gathered_.append("\r\n");
            if (gathered_.size() >= kPassOnAt) Flush();
            return;
        }
        // A long line comes in pieces; a character cut between two waits for the rest.
        pending_.clear();
        reader.ReadLine(line, [this](std::string_view bytes) {
            pending_.append(bytes);
            size_t cut = CompleteUpTo(pending_);
            gathered_.append(ToBatchBytes(std::string_view(pending_).substr(0, cut)));
            pending_.erase(0, cut);
            if (gathered_.size() >= kPassOnAt) Flush();
        });
        gathered_.append(ToBatchBytes(pending_));
        gathered_.append("\r\n");
        if (gathered_.size() >= kPassOnAt) Flush();
    }
    size_t CompleteUpTo(std::string_view bytes) const {
        if (encoding_ == Encoding::EucJp) return EucJpCompleteUpTo(bytes);
        if (IsUtf16(encoding_)) return Utf16CompleteUpTo(bytes, encoding_ == Encoding::Utf16Be);
        return Utf8CompleteUpTo(bytes);
    }
    std::string ToBatchBytes(std::string_view bytes) const {
        // Through the escapes, so that a stray byte is copied, not replaced. A unit of UTF-16
        // that is no character has no byte of its own: it is one that CP932 lacks.
        std::string text = DecodeText(bytes, encoding_);
        if (IsUtf16(encoding_)) ReplaceSurrogates(text);
        return EncodeCp932(text).bytes;
    }
    std::string head_;
    int64_t linesAfter_;
    ByteWriter& out_;
    Encoding encoding_;
    std::string pending_;
    std::string gathered_;
    size_t records_ = 0;
    bool dropped_ = false;
};

}  // namespace

std::string RecordName(std::string_view path) {
    std::string name;
    for (size_t at = 0; at <= path.size();) {
        const size_t end = std::min(path.find('/', at), path.size());
        const std::string_view part = path.substr(at, end - at);
        bool nonAscii = false;
        if (IsValidUtf8(part, &nonAscii) && nonAscii) {
            name += ToCp932(part);
        } else {
            name += part;
        }
        if (end < path.size()) name += '/';
        at = end + 1;
    }
    return name;
}

size_t WriteHitRecords(ByteSource& src, const Matcher& matcher, int64_t linesAfter,
                       std::string_view nameCp932, ByteWriter& out, size_t blockSize,
                       Encoding encoding) {
    LineReader reader(src, blockSize);
    return WriteHitRecords(reader, matcher, linesAfter, nameCp932, out, encoding);
}

size_t WriteHitRecords(LineReader& reader, const Matcher& matcher, int64_t linesAfter,
                       std::string_view nameCp932, ByteWriter& out, Encoding encoding) {
    HitRecords sink(nameCp932, linesAfter, out, encoding);
    try {
        Search(reader, matcher, sink);
    } catch (...) {
        sink.Flush();  // the records before the failure stand
        throw;
    }
    sink.Flush();
    return sink.records();
}

size_t WriteFileHitRecords(ByteSource& src, uint64_t size, const KeyMatchers& keys,
                           int64_t linesAfter, std::string_view nameCp932, ByteWriter& out,
                           const FileReading& how, Encoding* encoding) {
    // The first block read serves the guess and the search: a small file is read once, whole.
    LookingSource looking(src);
    LineReader reader(looking, how.firstBlock);
    reader.Fill(0);
    OnePass pass(src, size, reader.held(), how.firstBlock, how.named);
    pass.Follow(looking, reader.held());
    FileEncoding found = pass.guess();
    reader.SetForm(FormOf(found.encoding));
    reader.StartAt(found.textStart());
    if (how.window > 0) reader.MapWindows(how.window);
    HitRecords sink(nameCp932, linesAfter, out, found.encoding);
    if (pass.open()) sink.hold = {&pass, &looking, how.threads, how.holdAtMost};
    std::exception_ptr failed;
    try {
        Search(reader, keys.For(found.encoding), sink);
    } catch (...) {
        failed = std::current_exception();  // the records before it stand, in the right encoding
    }
    if (pass.Join(how.threads)) {
        if (encoding) *encoding = found.encoding;
        sink.Flush();
        if (failed) std::rethrow_exception(failed);
        return sink.records();
    }
    sink.Drop();
    found = pass.decided();
    if (encoding) *encoding = found.encoding;
    LineReader again(src, how.firstBlock);
    again.Fill(0);
    again.SetForm(FormOf(found.encoding));
    again.StartAt(found.textStart());
    if (how.window > 0) again.MapWindows(how.window);
    return WriteHitRecords(again, keys.For(found.encoding), linesAfter, nameCp932, out,
                           found.encoding);
}

size_t WriteHitRecordsInRanges(ByteSource& src, uint64_t size,
                               const std::vector<TextRange>& ranges, const Matcher& matcher,
                               int64_t linesAfter, std::string_view nameCp932, ByteWriter& out,
                               Encoding encoding) {
    HitRecords sink(nameCp932, linesAfter, out, encoding);
    try {
        SearchRanges(src, size, ranges, FormOf(encoding), matcher, sink);
    } catch (...) {
        sink.Flush();
        throw;
    }
    sink.Flush();
    return sink.records();
}

}  // namespace mirn

// The layer between file bytes and editor text, for each encoding: bytes -> text with its kept
// codes -> bytes gives the input back (a final Ctrl-Z dropped); read in two pieces it reads the
// same; saved as the editor saves, with no edit and with one line changed, every untouched line
// comes back byte for byte with its own line end.
#include <string>
#include <vector>

#include "core/text/lossless.h"
#include "core/text/lossless_p.h"
#include "tests/fuzz/reference.h"

namespace {

using mirn::EditText;
using mirn::LineEnd;

// The lines of the bytes as a plain reference splits them: CR and LF are never part of a
// character in these encodings.
struct RawLine {
    std::string bytes;
    LineEnd end;
};

std::vector<RawLine> SplitLines(std::string_view bytes) {
    if (!bytes.empty() && bytes.back() == '\x1A') bytes.remove_suffix(1);
    std::vector<RawLine> lines;
    size_t start = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r' && bytes[i] != '\n') continue;
        LineEnd end = LineEnd::Lf;
        if (bytes[i] == '\r') {
            end = i + 1 < bytes.size() && bytes[i + 1] == '\n' ? LineEnd::CrLf : LineEnd::Cr;
        }
        lines.push_back({std::string(bytes.substr(start, i - start)), end});
        if (end == LineEnd::CrLf) ++i;
        start = i + 1;
    }
    if (start < bytes.size()) lines.push_back({std::string(bytes.substr(start)), LineEnd::None});
    return lines;
}

std::vector<std::u16string_view> TextLines(const EditText& text) {
    std::vector<std::u16string_view> lines;
    const std::u16string_view all = text.text;
    for (size_t start = 0; start < all.size();) {
        const size_t end = all.find(u'\n', start);
        lines.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Saves `now` as the editor does: the lines matched against those read, each written with its
// kept codes when it is one of them, then the end EndsOfLines gives it. The last line, the empty
// one after the last line end, is never one read: it gets `common`.
std::string Save(const EditText& read, const std::vector<std::u16string>& now,
                 const mirn::TextCodec& codec, LineEnd common) {
    const std::vector<std::u16string_view> was = TextLines(read);
    std::vector<uint32_t> before, after;
    for (auto line : was) before.push_back(mirn::LineFingerprint(line));
    for (size_t i = 0; i + 1 < now.size(); ++i) after.push_back(mirn::LineFingerprint(now[i]));
    std::vector<int32_t> match = mirn::MatchLines(before, after);
    std::vector<LineEnd> ends = mirn::EndsOfLines(match, read.ends, common);
    match.push_back(-1);
    ends.push_back(common);
    std::string out;
    mirn::EditTextWriter writer(codec, out);
    for (size_t i = 0; i < now.size(); ++i) {
        std::vector<mirn::KeptCode> kept;
        if (match[i] >= 0)
            for (const auto& k : read.kept)
                if (k.line == uint32_t(match[i])) kept.push_back(k);
        writer.Line(now[i], kept);
        writer.End(ends[i]);
    }
    return out;
}

void Check(std::string_view bytes, mirn::Encoding encoding, size_t cut, size_t changed) {
    const mirn::TextCodec& codec = mirn::CodecFor(encoding);
    const EditText text = mirn::DecodeEditText(bytes, codec);
    const std::vector<RawLine> raw = SplitLines(bytes);
    const std::vector<std::u16string_view> lines = TextLines(text);
    fuzz::Require(lines.size() == text.ends.size() && lines.size() == raw.size(),
                  "one end for each line", bytes);
    for (size_t i = 0; i < lines.size(); ++i) {
        fuzz::Require(text.ends[i] == raw[i].end, "each line keeps its own end", bytes);
        for (char16_t u : lines[i])
            fuzz::Require(u != '\r' && u != 0x2028 && u != 0x2029 && u != 0xFDD0 && u != 0xFDD1,
                          "no line end and no block break inside a line", bytes);
    }

    std::string back = mirn::EncodeEditText(text, codec);
    std::string asRead(bytes);
    if (!asRead.empty() && asRead.back() == '\x1A') asRead.pop_back();
    fuzz::Require(back == asRead, "bytes -> text -> bytes gives the bytes", bytes);
    fuzz::Require(mirn::CountUnwritable(text.text, codec) == 0, "what was read can be written",
                  bytes);

    // Read in two pieces.
    EditText pieces;
    mirn::EditTextReader reader(codec, pieces);
    cut = bytes.empty() ? 0 : cut % (bytes.size() + 1);
    const size_t left = reader.Feed(bytes.substr(0, cut));
    fuzz::Require(left <= 4, "at most one character waits", bytes);
    reader.Feed(std::string(bytes.substr(cut - left)), true);
    reader.Finish();
    fuzz::Require(pieces.text == text.text && pieces.ends == text.ends &&
                      pieces.kept.size() == text.kept.size(),
                  "pieces read as the whole", bytes);

    // Saved with no edit: the lines, a line end after the last one if it had none, then one
    // more line end of the file's kind.
    const LineEnd common =
        text.MostFrequentEnd(encoding == mirn::Encoding::Utf8 ? LineEnd::Lf : LineEnd::CrLf);
    std::vector<std::u16string> now(lines.begin(), lines.end());
    now.emplace_back();
    std::string expected;
    for (const RawLine& l : raw)
        expected += l.bytes + std::string(mirn::LineEndBytes(l.end == LineEnd::None ? common
                                                                                   : l.end));
    expected += mirn::LineEndBytes(common);
    fuzz::Require(Save(text, now, codec, common) == expected, "a read then save adds the ends",
                  bytes);

    // One line changed: every other comes back as it was.
    if (raw.empty()) return;
    const size_t at = changed % raw.size();
    const std::u16string word = u"\x8A9E";  // 語
    std::string wordBytes;
    codec.Encode(word[0], wordBytes);
    if (now[at] == word) return;
    now[at] = word;
    LineEnd neighbour = at > 0 ? raw[at - 1].end : LineEnd::None;
    if (neighbour == LineEnd::None && at + 1 < raw.size()) neighbour = raw[at + 1].end;
    if (neighbour == LineEnd::None) neighbour = common;
    expected.clear();
    for (size_t i = 0; i < raw.size(); ++i) {
        const LineEnd end = i == at ? neighbour : raw[i].end == LineEnd::None ? common : raw[i].end;
        expected += (i == at ? wordBytes : raw[i].bytes) + std::string(mirn::LineEndBytes(end));
    }
    expected += mirn::LineEndBytes(common);
    fuzz::Require(Save(text, now, codec, common) == expected,
                  "one line changed leaves the others as they were", bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Fields fields(data, size);
    const size_t cut = fields.Byte();
    const size_t changed = fields.Byte();
    const std::string_view bytes = fields.Rest();
    Check(bytes, mirn::Encoding::Cp932, cut, changed);
    Check(bytes, mirn::Encoding::Utf8, cut, changed);
    return 0;
}

// Bytes to editor text and back, for code page 932, UTF-8, EUC-JP and UTF-16.
#include "core/text/lossless.h"
#include "core/text/lossless_p.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "core/text/cp932.h"
#include "core/text/cp932_tables.h"
#include "core/text/escape.h"
#include "core/text/eucjp.h"
#include "core/text/utf16.h"
#include "core/text/utf8.h"

namespace mirn {
namespace {

// Turns encoded bytes into UTF-16 editor text and back so that bytes no character accounts for
// survive as escape units. Codecs decode and encode single characters; EditTextReader builds an
// EditText from them, with a '\n' closing each line, the real line ends in `ends`, and in `kept`
// the codes an encoder would not choose. EditTextWriter walks those three in step to produce
// bytes. MatchLines and EndsOfLines carry line ends over to a changed list of lines. In this table
// the character comes first, and second the lone low surrogate that replaces it in editor text.
constexpr char16_t kStandIns[][2] = {
    {0x2028, 0xDD28}, {0x2029, 0xDD29}, {0xFDD0, 0xDDD0}, {0xFDD1, 0xDDD1}};

// What stands at `i` of `s`: a code point, an escaped byte (escape true), or a lone surrogate
// (returned as itself: no encoding writes it). `units` tells how many units it takes.
struct Unit {
    // With `escape` set this is the raw byte, which is written as it is and must not go through
    // Encode.
    char32_t cp;
    unsigned units;
    bool escape;
};

Unit UnitAt(std::u16string_view s, size_t i) {
    const char16_t u = s[i];
    if (IsHighSurrogate(u) && i + 1 < s.size() && IsLowSurrogate(s[i + 1]))
        return {PairCodePoint(u, s[i + 1]), 2, false};
    if (IsEscape(u)) return {char32_t(u - kEscapeBase), 1, true};
    if (const char32_t real = StoodFor(u)) return {real, 1, false};
    return {u, 1, false};
}


// A lead byte forms a character with the byte after it when the pair table has one; failing that,
// the lead byte alone becomes an escape and the next byte is looked at afresh.
class Cp932Codec final : public TextCodec {
public:
    size_t Decode(std::string_view bytes, bool last, std::u16string& out,
                  std::vector<KeptAt>& kept) const override {
        const Cp932Tables& t = Cp932();
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
        const size_t n = bytes.size(), start = out.size();
        // One unit per byte is the most this can produce, so the loop writes through a plain
        // pointer and the text is cut to `w` afterwards.
        out.resize(start + n);
        char16_t* o = out.data() + start;
        size_t i = 0, w = 0;
        while (i < n) {
            const unsigned c = b[i];
            if (c < 0x80) {
                o[w++] = char16_t(c);
                ++i;
                continue;
            }
            const uint16_t s = t.single[c];
            if (s == Cp932Tables::kLead) {
                // A lead byte that ends the block is left undecoded and counted in the return
                // value, so the caller can offer it again with its second byte. With `last` set
                // nothing can follow, and it becomes an escape.
                if (i + 1 == n && !last) break;
                const unsigned code = i + 1 < n ? (c << 8 | b[i + 1]) : 0;
                if (const uint16_t cp = code ? t.pair[code] : 0) {
                    // The offset counts from the start of `out`, not from this call's first unit,
                    // since `out` may already hold text.
                    if (t.Kept(code)) kept.push_back({start + w, code, 2});
                    o[w++] = cp;
                    i += 2;
                    continue;
                }
                o[w++] = EscapeOf(static_cast<unsigned char>(c));
            } else {
                o[w++] = s == Cp932Tables::kOdd ? EscapeOf(static_cast<unsigned char>(c)) : s;
            }
            // Only one byte is consumed here, even after a lead byte: the byte behind a failed
            // pair may be ASCII, such as a line end, and must not be swallowed.
            ++i;
        }
        out.resize(start + w);
        return n - i;
    }
    bool Encode(char32_t cp, std::string& out) const override {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
            return true;
        }
        // The code table is indexed by a 16-bit value, so larger code points are turned away
        // before the lookup.
        if (cp > 0xFFFF) return false;
        const uint16_t c = Cp932().code[cp];
        // Zero means there is no code. U+0000 never gets this far, as the ASCII branch has written
        // it.
        if (!c) return false;
        if (c > 0xFF) out += static_cast<char>(c >> 8);
        out += static_cast<char>(c & 0xFF);
        return true;
    }
    std::string_view Replacement() const override { return "\x81\xAC"; }  // 〓
};

// Decoding never fills `kept`: the writer gets the same bytes back by encoding the code point
// again.
class Utf8Codec final : public TextCodec {
public:
    size_t Decode(std::string_view bytes, bool last, std::u16string& out,
                  std::vector<KeptAt>&) const override {
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
        const size_t n = bytes.size(), start = out.size();
        // Enough room for every input: a four-byte sequence gives two units, and shorter ones or
        // escaped bytes give at most one unit per byte.
        out.resize(start + n);
        char16_t* o = out.data() + start;
        size_t i = 0, w = 0;
        while (i < n) {
            const unsigned c = b[i];
            if (c < 0x80) {
                o[w++] = char16_t(c);
                ++i;
                continue;
            }
            const size_t len = Utf8SequenceAt(bytes.substr(i));
            if (len == 0) {
                // A sequence the next bytes may complete waits for them.
                if (!last && Utf8CompleteUpTo(bytes.substr(i)) == 0) break;
                // Just the first byte of a bad sequence is escaped, and decoding resumes at the
                // very next byte, so a valid character right behind it is still found.
                o[w++] = EscapeOf(static_cast<unsigned char>(c));
                ++i;
                continue;
            }
            const char32_t cp = Utf8CodePoint(b + i, len);
            if (cp > 0xFFFF) {
                o[w++] = HighSurrogateOf(cp);
                o[w++] = LowSurrogateOf(cp);
            } else {
                o[w++] = char16_t(cp);
            }
            i += len;
        }
        out.resize(start + w);
        return n - i;
    }
    bool Encode(char32_t cp, std::string& out) const override {
        // UnitAt hands on a lone surrogate as itself; refusing it here makes the writer put the
        // replacement in its place.
        if (IsSurrogate(cp) || cp > 0x10FFFF) return false;
        AppendUtf8(out, cp);
        return true;
    }
    std::string_view Replacement() const override { return "\xEF\xBF\xBD"; }
    std::string_view Mark() const override { return kUtf8Bom; }
};

// EUC-JP as EUC-JP-MS maps it; a character read in the code the encoder does not write (one of
// those with two codes) keeps its code.
class EucJpCodec final : public TextCodec {
public:
    size_t Decode(std::string_view bytes, bool last, std::u16string& out,
                  std::vector<KeptAt>& kept) const override {
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
        const size_t n = bytes.size(), start = out.size();
        // A character the next bytes may complete waits for them.
        const size_t whole = last ? n : EucJpCompleteUpTo(bytes);
        out.resize(start + n);
        char16_t* o = out.data() + start;
        size_t i = 0, w = 0;
        while (i < whole) {
            if (b[i] < 0x80) {
                o[w++] = char16_t(b[i++]);
                continue;
            }
            // The length is measured against all `n` bytes, while the loop is bounded by `whole`,
            // so a character cut off by the block end is not started unless this is the last
            // block.
            const size_t len = EucJpCharLength(b + i, n - i);
            const char16_t cp = EucJpCodePoint(b + i, len);
            if (cp == 0) {
                // Every byte of an unmapped character gets its own escape, so the writer restores
                // all of them one by one.
                for (size_t k = 0; k < len; ++k) o[w++] = EscapeOf(b[i + k]);
            } else {
                uint32_t code = 0;
                for (size_t k = 0; k < len; ++k) code = code << 8 | b[i + k];
                // The bytes are packed with the first one highest, so A4 A2 becomes 0xA4A2.
                // Comparing this with what the encoder would write finds the characters whose code
                // has to be remembered.
                if (EucJpCodeOf(cp) != code)
                    kept.push_back({start + w, code, static_cast<uint8_t>(len)});
                o[w++] = cp;
            }
            i += len;
        }
        out.resize(start + w);
        return n - i;
    }
    bool Encode(char32_t cp, std::string& out) const override {
        const uint32_t code = EucJpCodeOf(cp);
        // A zero code means unmapped for everything except U+0000, whose code really is the byte
        // 0.
        if (code == 0 && cp != 0) return false;
        if (code > 0xFFFF) out += static_cast<char>(code >> 16);
        if (code > 0xFF) out += static_cast<char>(code >> 8);
        out += static_cast<char>(code & 0xFF);
        return true;
    }
    std::string_view Replacement() const override { return "\xA2\xAE"; }  // 〓
};

// UTF-16 in either order. A unit that is no character (a lone surrogate) and an odd last byte
// are bytes of no character: each byte its escape.
class Utf16Codec final : public TextCodec {
public:
    explicit Utf16Codec(bool bigEndian) : be_(bigEndian) {}
    size_t Decode(std::string_view bytes, bool last, std::u16string& out,
                  std::vector<KeptAt>&) const override {
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
        const size_t n = bytes.size(), start = out.size();
        out.resize(start + n);
        char16_t* o = out.data() + start;
        size_t i = 0, w = 0;
        // Reads from `i` and then moves it, so callers must not advance `i` themselves.
        auto escape = [&](size_t count) {
            for (size_t k = 0; k < count; ++k) o[w++] = EscapeOf(b[i + k]);
            i += count;
        };
        while (i + 2 <= n) {
            const char16_t u = Utf16Unit(b + i, be_);
            if (IsHighSurrogate(u)) {
                // A high surrogate without a full unit behind it waits for more input; two or
                // three bytes are then left over, depending on whether an odd byte follows.
                if (i + 4 > n && !last) break;
                if (i + 4 <= n && IsLowSurrogate(Utf16Unit(b + i + 2, be_))) {
                    o[w++] = u;
                    o[w++] = Utf16Unit(b + i + 2, be_);
                    i += 4;
                } else {
                    // Only the high surrogate's two bytes are escaped. The unit after it was no
                    // low surrogate and is decoded on its own in the next round.
                    escape(2);
                }
            } else if (IsLowSurrogate(u)) {
                escape(2);
            } else {
                o[w++] = u;
                i += 2;
            }
        }
        // With `last` set the loop stops only when fewer than two bytes remain, so this is the odd
        // final byte.
        if (i + 1 == n && last) escape(1);
        out.resize(start + w);
        return n - i;
    }
    bool Encode(char32_t cp, std::string& out) const override {
        if (IsSurrogate(cp) || cp > 0x10FFFF) return false;
        AppendUtf16(out, cp, be_);
        return true;
    }
    std::string_view Replacement() const override {
        // Neither byte of U+FFFD is zero, so the view built from the literal gets the full length
        // of two in both orders.
        return be_ ? "\xFF\xFD" : "\xFD\xFF";  // U+FFFD
    }
    std::string_view Mark() const override { return be_ ? kUtf16BeBom : kUtf16LeBom; }
    // Makes the writer send ASCII and line ends through Encode, because here each of them takes
    // two bytes.
    bool AsciiAsBytes() const override { return false; }

private:
    bool be_;
};

}  // namespace

char16_t StandInFor(char32_t cp) {
    for (const auto& s : kStandIns)
        if (s[0] == cp) return s[1];
    return 0;
}

// The inverse of StandInFor. It must be asked only about units that are not part of a surrogate
// pair, which is why UnitAt tests for pairs first.
char32_t StoodFor(char16_t u) {
    for (const auto& s : kStandIns)
        if (s[1] == u) return s[0];
    return 0;
}

std::string_view LineEndBytes(LineEnd end) {
    switch (end) {
    case LineEnd::CrLf: return "\r\n";
    case LineEnd::Lf: return "\n";
    case LineEnd::Cr: return "\r";
    case LineEnd::None: break;
    }
    return {};
}

// Runs the conversions once and discards the results, so that a std::exception from one of them
// comes back as its message instead of leaving the function.
std::string PrepareConverters() {
    try {
        (void)DecodeCp932("\x82\xA0");
        (void)ToCp932("\xE3\x81\x82");
        (void)DecodeEucJp("\xA4\xA2");
        (void)Cp932();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// The codecs are function-local statics, built once on the first call even with several threads,
// so the reference stays good while the program runs. They carry no changing state and can be
// shared.
const TextCodec& CodecFor(Encoding encoding) {
    static const Cp932Codec cp932;
    static const Utf8Codec utf8;
    static const EucJpCodec eucJp;
    static const Utf16Codec utf16le(false), utf16be(true);
    switch (encoding) {
    case Encoding::Utf8: return utf8;
    case Encoding::EucJp: return eucJp;
    case Encoding::Utf16Le: return utf16le;
    case Encoding::Utf16Be: return utf16be;
    case Encoding::Cp932: break;
    }
    return cp932;
}

// Ties go to the end that appears first: for Lf, CrLf, CrLf, Lf both count 2, and Lf wins because
// it was seen at index 0. `none` is returned when nothing was counted.
LineEnd EditText::MostFrequentEnd(LineEnd none) const {
    size_t count[3] = {};
    int first[3] = {-1, -1, -1};
    for (size_t i = 0; i < ends.size(); ++i) {
        const auto e = static_cast<size_t>(ends[i]);
        // Values above 2 are not counted, which also keeps the index inside both arrays.
        if (e > 2) continue;
        if (count[e]++ == 0) first[e] = int(i);
    }
    int best = -1;
    for (int e = 0; e < 3; ++e) {
        if (!count[e]) continue;
        if (best < 0 || count[e] > count[best] || (count[e] == count[best] && first[e] < first[best]))
            best = e;
    }
    return best < 0 ? none : static_cast<LineEnd>(best);
}

// Call it only after the line's '\n' is in the text, since the next line is taken to start at the
// text's current end.
void EditTextReader::EndLine(LineEnd end) {
    out_.ends.push_back(end);
    lineStart_ = out_.text.size();
}

// Returns how many bytes at the end of `bytes` were not decoded; the caller has to pass them again
// in front of the next block. `cr_` and `lineStart_` live on between calls, so a line, or a CR LF,
// may be split across blocks.
size_t EditTextReader::Feed(std::string_view bytes, bool last) {
    std::u16string& t = out_.text;
    const size_t from = t.size();
    kept_.clear();
    const size_t left = codec_.Decode(bytes, last, t, kept_);
    // Line ends are taken out in place: the text only ever shrinks behind the reading.
    size_t w = from, k = 0;
    // Writes at `w` rather than appending, because units not yet read still lie behind it. For
    // "a\r\nb" the CR becomes '\n' at 1, the LF writes nothing, and 'b' moves from 3 to 2.
    auto endLine = [&](LineEnd end) {
        t[w++] = '\n';
        out_.ends.push_back(end);
        lineStart_ = w;
    };
    for (size_t r = from; r < t.size(); ++r) {
        char16_t u = t[r];
        if (u == '\r') {
            // Recorded as a lone CR for now; an LF as the very next unit, even one from the next
            // Feed, changes the entry to CrLf.
            endLine(LineEnd::Cr);
            cr_ = true;
            continue;
        }
        if (u == '\n') {
            if (cr_)
                out_.ends.back() = LineEnd::CrLf;
            else
                endLine(LineEnd::Lf);
            cr_ = false;
            continue;
        }
        cr_ = false;
        // Offsets in `kept_` refer to the text as decoded, so they are compared with `r`, while
        // the column stored is that of the shortened text, from `w`.
        for (; k < kept_.size() && kept_[k].offset <= r; ++k)
            if (kept_[k].offset == r)
                out_.kept.push_back({uint32_t(out_.ends.size()), uint32_t(w - lineStart_),
                                     kept_[k].code, kept_[k].length});
        if (u >= 0x2028)
            if (const char16_t stand = StandInFor(u)) u = stand;
        t[w++] = u;
    }
    t.resize(w);
    return left;
}

// To be called once, after the Feed with `last` set. It gives an unfinished last line its '\n'
// with LineEnd::None, so that text and `ends` agree on the number of lines.
void EditTextReader::Finish() {
    std::u16string& t = out_.text;
    // Only a Ctrl-Z on the last, unended line is dropped, and only one. When it stood there alone,
    // no line is left and none is added.
    if (t.size() > lineStart_ && t.back() == 0x1A) t.pop_back();
    if (t.size() > lineStart_) {
        t += u'\n';
        EndLine(LineEnd::None);
    }
}

EditText DecodeEditText(std::string_view bytes, const TextCodec& codec) {
    EditText text;
    // Decoding gives at most one unit per byte, and Finish may add one '\n'.
    text.text.reserve(bytes.size() + 1);
    EditTextReader reader(codec, text);
    reader.Feed(bytes, true);
    reader.Finish();
    return text;
}

// Takes UTF-8 in which a byte may be spelled out as an escape of kEscapeSize bytes. The stretches
// between escapes are decoded as UTF-8, and each spelled-out byte becomes the same escape unit
// that decoding a file would give.
std::u16string EditorTextOf(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    std::vector<KeptAt> none;
    const TextCodec& codec = CodecFor(Encoding::Utf8);
    size_t from = 0;
    auto flush = [&](size_t to) {
        // Each stretch is decoded as if it were the last, so a sequence broken off by an escape
        // turns into escapes itself instead of being held back.
        codec.Decode(utf8.substr(from, to - from), true, out, none);
        from = to;
    };
    for (size_t i = 0; i + kEscapeSize <= utf8.size(); ++i) {
        const int byte = EscapedByteAt(utf8.substr(i));
        if (byte < 0) continue;
        flush(i);
        out += EscapeOf(static_cast<unsigned char>(byte));
        from = i + kEscapeSize;
        // One less than the escape's size, as the loop adds the last step.
        i += kEscapeSize - 1;
    }
    flush(utf8.size());
    for (char16_t& u : out)
        if (const char16_t stand = StandInFor(u)) u = stand;
    return out;
}

// `kept` must hold this line's entries in rising column order, since `k` only moves forward.
// `line` comes without its '\n'.
void EditTextWriter::Line(std::u16string_view line, std::span<const KeptCode> kept) {
    const bool ascii = codec_.AsciiAsBytes();
    size_t k = 0;
    for (size_t i = 0; i < line.size();) {
        const char16_t u = line[i];
        while (k < kept.size() && kept[k].column < i) ++k;
        if (k < kept.size() && kept[k].column == i) {
            // Written as read only where the character is still the one that code gives.
            std::string code;
            // Unpacks the code with its highest byte first, the reverse of how Decode packed it:
            // 0xA4A2 with length 2 gives A4, then A2.
            for (int b = kept[k].length - 1; b >= 0; --b)
                code += static_cast<char>(kept[k].code >> (8 * b));
            std::u16string back;
            std::vector<KeptAt> unused;
            codec_.Decode(code, true, back, unused);
            ++k;
            // If the text was edited and another character now stands in this column, the
            // comparison fails and the character is encoded in the usual way below.
            if (!back.empty() && line.substr(i, back.size()) == back) {
                out_ += code;
                i += back.size();
                continue;
            }
        }
        if (ascii && u < 0x80) {
            out_ += static_cast<char>(u);
            ++i;
            continue;
        }
        const Unit unit = UnitAt(line, i);
        i += unit.units;
        if (unit.escape) {
            // The original byte goes out directly, bypassing the codec, so an escaped UTF-16 unit
            // comes back as its two bytes from two escapes.
            out_ += static_cast<char>(unit.cp);
        } else if (!codec_.Encode(unit.cp, out_)) {
            out_ += codec_.Replacement();
            ++unwritable_;
        }
    }
}

void EditTextWriter::End(LineEnd end) {
    if (end == LineEnd::None) return;
    if (codec_.AsciiAsBytes()) {
        out_ += LineEndBytes(end);
        return;
    }
    // In UTF-16 each character of the line end becomes a whole unit; CR LF in little-endian order
    // is 0D 00 0A 00.
    for (char c : LineEndBytes(end)) codec_.Encode(char32_t(c), out_);
}

// Walks the text as EditTextWriter::Line does but without kept codes, and counts the characters
// Encode refuses. Escapes always count as writable.
size_t CountUnwritable(std::u16string_view text, const TextCodec& codec) {
    const bool ascii = codec.AsciiAsBytes();
    size_t count = 0;
    std::string scratch;
    for (size_t i = 0; i < text.size();) {
        if (ascii && text[i] < 0x80) {
            ++i;
            continue;
        }
        const Unit unit = UnitAt(text, i);
        i += unit.units;
        if (unit.escape) continue;
        scratch.clear();
        if (!codec.Encode(unit.cp, scratch)) ++count;
    }
    return count;
}

// Needs one '\n' in the text for each entry of `ends`, and `kept` sorted by line and then column.
// Text after the last counted '\n' is not written, and the codec's Mark() is not added.
std::string EncodeEditText(const EditText& text, const TextCodec& codec) {
    std::string out;
    out.reserve(text.text.size() * 2);
    EditTextWriter writer(codec, out);
    const std::u16string_view all = text.text;
    size_t start = 0, k = 0;
    for (size_t line = 0; line < text.ends.size(); ++line) {
        const size_t end = all.find(u'\n', start);
        const size_t first = k;
        while (k < text.kept.size() && text.kept[k].line == line) ++k;
        writer.Line(all.substr(start, end - start),
                    std::span<const KeptCode>(text.kept).subspan(first, k - first));
        writer.End(text.ends[line]);
        start = end + 1;
    }
    return out;
}

// The result fits in 30 bits, so different lines can share a fingerprint, and whoever compares
// only fingerprints takes them for equal. The length goes into the start value, and the shifts
// fold high bits down before the low ones are kept.
uint32_t LineFingerprint(std::u16string_view line) {
    uint64_t h = 0xcbf29ce484222325ULL ^ line.size();
    for (char16_t u : line) h = (h ^ u) * 0x100000001b3ULL;
    h ^= h >> 29;
    h *= 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 32;
    return uint32_t(h) & 0x3FFFFFFF;
}

// Gives for each line of `now` the index of its line in `read`, or -1. Matched indexes always
// rise, which EndsOfLines depends on. Equal lines at the start and end are paired first, leaving
// only the changed middle to compare.
std::vector<int32_t> MatchLines(std::span<const uint32_t> read, std::span<const uint32_t> now) {
    std::vector<int32_t> found(now.size(), -1);
    size_t head = 0;
    while (head < read.size() && head < now.size() && read[head] == now[head]) {
        found[head] = int32_t(head);
        ++head;
    }
    size_t tail = 0;
    // Both limits leave out the head, so no line is paired twice: for read {A} and now {A, A} the
    // head takes the one A, and the second line stays -1.
    while (tail < read.size() - head && tail < now.size() - head &&
           read[read.size() - 1 - tail] == now[now.size() - 1 - tail]) {
        found[now.size() - 1 - tail] = int32_t(read.size() - 1 - tail);
        ++tail;
    }
    const std::span<const uint32_t> r = read.subspan(head, read.size() - head - tail);
    const std::span<const uint32_t> n = now.subspan(head, now.size() - head - tail);
    if (r.empty() || n.empty()) return found;
    constexpr size_t kMaxCells = size_t{1} << 20;
    // Bounds the table at 2^20 cells of 8 bytes, 8 MiB. Two middles of 1023 lines just fit, as
    // 1024 * 1024 is the limit itself.
    if ((r.size() + 1) * (n.size() + 1) <= kMaxCells) {
        // best[i][j] for n[i..] against r[j..]: as many matches as there can be, then as few
        // edits as there can be, so that a changed line pairs with the line it replaces (a
        // substitution costs one edit, an insertion and a deletion two).
        const int64_t same = int64_t(n.size() + r.size() + 2);
        const size_t cols = r.size() + 1;
        std::vector<int64_t> best((n.size() + 1) * cols, 0);
        auto at = [&](size_t i, size_t j) -> int64_t& { return best[i * cols + j]; };
        // With no lines of `n` left, each remaining line of `r` is a deletion and costs one.
        for (size_t j = r.size(); j-- > 0;) at(n.size(), j) = at(n.size(), j + 1) - 1;
        // Filled from the end backwards, because each cell needs the ones below, to the right and
        // diagonally after it.
        for (size_t i = n.size(); i-- > 0;) {
            at(i, r.size()) = at(i + 1, r.size()) - 1;
            for (size_t j = r.size(); j-- > 0;)
                at(i, j) = std::max({at(i + 1, j + 1) + (n[i] == r[j] ? same : -1),
                                     at(i + 1, j) - 1, at(i, j + 1) - 1});
        }
        for (size_t i = 0, j = 0; i < n.size() && j < r.size();) {
            const int64_t diagonal = at(i + 1, j + 1) + (n[i] == r[j] ? same : -1);
            // The diagonal is tried first, so it wins ties. For one changed line, r {B} and n {X},
            // it scores -1 against -2 for the other steps; both lines are passed together and X
            // stays -1.
            if (at(i, j) == diagonal) {
                if (n[i] == r[j]) found[head + i] = int32_t(head + j);
                ++i;
                ++j;
            } else if (at(i, j) == at(i + 1, j) - 1) {
                ++i;
            } else {
                ++j;
            }
        }
        return found;
    }
    // Too big to compare all with all: each line as read is looked for after the last match.
    for (size_t i = 0, j = 0; j < r.size(); ++j) {
        size_t at = i;
        while (at < n.size() && n[at] != r[j]) ++at;
        // A line that is not found leaves `i` where it was, so the next one is searched for over
        // the same range.
        if (at == n.size()) continue;
        found[head + at] = int32_t(head + j);
        // Continuing behind the match keeps the indexes rising; the lines of `n` passed over stay
        // -1.
        i = at + 1;
    }
    return found;
}

// `match` is what MatchLines returns, `ends` belongs to the lines as read, and `before` is the end
// in force ahead of the first line, or None. The result contains None only if `common` is None.
std::vector<LineEnd> EndsOfLines(std::span<const int32_t> match, std::span<const LineEnd> ends,
                                 LineEnd common, LineEnd before) {
    std::vector<LineEnd> out(match.size(), common);
    int32_t lastRead = -1;
    for (size_t i = 0; i < match.size();) {
        if (match[i] >= 0) {
            const LineEnd own = ends[size_t(match[i])];
            // A line read without an end may no longer be the last one, so it gets the common end.
            out[i] = own == LineEnd::None ? common : own;
            if (own != LineEnd::None) before = own;
            lastRead = match[i++];
            continue;
        }
        size_t next = i;
        while (next < match.size() && match[next] < 0) ++next;
        // After the last match the gap reaches to the end of the lines read.
        const int32_t nextRead = next < match.size() ? match[next] : int32_t(ends.size());
        // How many lines read vanished between the two matches around this gap. It is unsigned, so
        // the matches must be in rising order.
        const size_t replaced = size_t(nextRead - lastRead - 1);
        LineEnd neighbour = before;
        // With no real end seen so far, the matched line after the gap serves as the neighbour.
        if (neighbour == LineEnd::None && next < match.size()) neighbour = ends[size_t(match[next])];
        if (neighbour == LineEnd::None) neighbour = common;
        // As many new lines as were replaced take the neighbour's end; the surplus counts as
        // inserted. With ends Lf, CrLf, Lf, match 0, -1, -1, 2 and common CrLf, one line was
        // replaced, and the result is Lf, Lf, CrLf, Lf.
        for (size_t t = i; t < next; ++t) out[t] = t - i < replaced ? neighbour : common;
        i = next;
    }
    return out;
}

}  // namespace mirn

#include "core/engine/hitline.h"

#include <algorithm>

#include "core/engine/matcher.h"
#include "core/text/utf16.h"
#include "core/text/utf8.h"

namespace mirn {

std::string HitText(std::string_view bytes, bool cut, Encoding encoding, bool lead) {
    std::string text = lead ? std::string(kLeadMark) : std::string();
    text += DecodeText(bytes, encoding);
    if (cut) text += kCutMark;
    return text;
}

namespace {

// The last character start at or before c; b[0] starts one, c <= size.
size_t CharStartAtOrBefore(const unsigned char* b, size_t size, size_t c, Encoding encoding) {
    if (encoding == Encoding::Utf8) {
        size_t back = c;
        while (back > 0 && c - back < 3 && back < size && IsUtf8Continuation(b[back])) --back;
        return back < size && IsUtf8Continuation(b[back]) ? c : back;  // else no UTF-8 here
    }
    if (IsUtf16(encoding)) {
        c -= c % 2;
        const bool be = encoding == Encoding::Utf16Be;
        if (c >= 2 && c + 2 <= size && IsLowSurrogate(Utf16Unit(b + c, be)) &&
            IsHighSurrogate(Utf16Unit(b + c - 2, be)))
            c -= 2;
        return c;
    }
    // At most two steps back: no character is longer than three bytes.
    while (c > 0 && c < size && !StartsCharacter(encoding, b, 0, c, size)) --c;
    return c;
}

// The first character start at or after c (or size); b[0] starts one.
size_t CharStartAtOrAfter(const unsigned char* b, size_t size, size_t c, Encoding encoding) {
    if (c >= size) return size;
    if (encoding == Encoding::Utf8) {
        size_t on = c;
        while (on < size && on - c < 3 && IsUtf8Continuation(b[on])) ++on;
        return on < size && IsUtf8Continuation(b[on]) ? c : on;
    }
    if (IsUtf16(encoding)) {
        c += c % 2;
        const bool be = encoding == Encoding::Utf16Be;
        if (c >= 2 && c + 2 <= size && IsLowSurrogate(Utf16Unit(b + c, be)) &&
            IsHighSurrogate(Utf16Unit(b + c - 2, be)))
            c += 2;
        return std::min(c, size);
    }
    while (c < size && !StartsCharacter(encoding, b, 0, c, size)) ++c;
    return c;
}

const unsigned char* Bytes(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

size_t KeyLead(size_t limit) { return std::min(kKeyLead, limit / 2); }

}  // namespace

bool CutOnCharStart(std::string& bytes, size_t limit, Encoding encoding) {
    if (bytes.size() <= limit) return false;
    bytes.resize(CharStartAtOrBefore(Bytes(bytes), bytes.size(), limit, encoding));
    return true;
}

bool ReadLineHead(LineReader& reader, const Line& line, size_t limit, Encoding encoding,
                  std::string& bytes) {
    bytes.clear();
    Line head = line;
    // A unit past the limit shows whether the limit falls inside a character.
    if (line.end - line.start > limit + 2) head.end = line.start + limit + 2;
    reader.AppendLine(head, bytes);
    return CutOnCharStart(bytes, limit, encoding);
}

bool ReadHitLine(LineReader& reader, const Line& line, size_t limit, const Matcher& matcher,
                 std::string& bytes, uint64_t& from, size_t& keyAt) {
    const Encoding encoding = matcher.encoding();
    const uint64_t length = line.end - line.start;
    from = 0;
    keyAt = 0;
    if (length <= limit) {
        bytes.clear();
        reader.AppendLine(line, bytes);
        const size_t at = matcher.FirstKeyAt(bytes);
        keyAt = at == std::string_view::npos ? 0 : at;
        return false;
    }
    // The first key, looked for piece by piece: each piece starts on a character start and
    // reads a key's length past its end, so a key across two pieces is found in the first.
    size_t longest = 0;
    for (const auto& k : matcher.keys()) longest = std::max(longest, k.size());
    // Without keys every line is a hit: it keeps its start.
    bool looking = !matcher.keys().empty();
    const uint64_t piece = std::max<uint64_t>(limit, uint64_t{1} << 16);
    uint64_t start = 0, before = 0, key = 0;
    std::string buffer;
    while (looking) {
        Line part = line;
        part.start = line.start + start;
        part.end = std::min(line.end, part.start + piece + longest + 2);
        buffer.clear();
        reader.AppendLine(part, buffer);
        const size_t at = matcher.FirstKeyAt(buffer);
        // A key found past the piece is found again in the next, unless this is the last.
        if (at != std::string_view::npos && (at < piece || part.end == line.end)) {
            key = start + at;
            break;
        }
        // No key found (a fault, or a failing read): the line keeps its start.
        if (part.end == line.end || buffer.size() <= piece) {
            start = before = 0;
            break;
        }
        before = start;
        start += CharStartAtOrBefore(Bytes(buffer), buffer.size(), size_t(piece), encoding);
    }
    std::string().swap(buffer);
    // The kept bytes begin on the first character start from `lead` before the key; `base` is
    // a known character start at or before that place.
    const uint64_t lead = KeyLead(limit);
    const uint64_t wanted = key > lead ? key - lead : 0;
    const uint64_t base = start <= wanted ? start : before;
    Line window = line;
    window.start = line.start + base;
    window.end = std::min(line.end, line.start + wanted + limit + 8);
    bytes.clear();
    reader.AppendLine(window, bytes);
    const size_t skip =
        CharStartAtOrAfter(Bytes(bytes), bytes.size(), size_t(wanted - base), encoding);
    bytes.erase(0, skip);
    from = base + skip;
    keyAt = size_t(key - std::min(key, from));
    return CutOnCharStart(bytes, limit, encoding) || window.end < line.end;
}

bool RecutHitLine(std::string& bytes, uint64_t& from, size_t& keyAt, size_t limit,
                  Encoding encoding) {
    if (bytes.size() <= limit) return false;
    const size_t lead = KeyLead(limit);
    if (keyAt > lead) {
        const size_t skip = CharStartAtOrAfter(Bytes(bytes), bytes.size(), keyAt - lead, encoding);
        bytes.erase(0, skip);
        from += skip;
        keyAt -= skip;
    }
    return CutOnCharStart(bytes, limit, encoding);
}

}  // namespace mirn

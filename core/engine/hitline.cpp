#include "core/engine/hitline.h"

#include "core/engine/matcher.h"
#include "core/text/utf16.h"
#include "core/text/utf8.h"

namespace mirn {

std::string HitText(std::string_view bytes, bool cut, Encoding encoding) {
    std::string text = DecodeText(bytes, encoding);
    if (cut) text += kCutMark;
    return text;
}

bool CutOnCharStart(std::string& bytes, size_t limit, Encoding encoding) {
    if (bytes.size() <= limit) return false;
    auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t c = limit;
    if (encoding == Encoding::Utf8) {
        size_t back = c;
        while (back > 0 && c - back < 3 && IsUtf8Continuation(b[back])) --back;
        if (!IsUtf8Continuation(b[back])) c = back;  // else no UTF-8 here: any byte will do
    } else if (IsUtf16(encoding)) {
        c -= c % 2;
        const bool be = encoding == Encoding::Utf16Be;
        if (c >= 2 && c + 2 <= bytes.size() && IsLowSurrogate(Utf16Unit(b + c, be)) &&
            IsHighSurrogate(Utf16Unit(b + c - 2, be)))
            c -= 2;
    } else {
        // At most two steps back: no character is longer than three bytes.
        while (c > 0 && !StartsCharacter(encoding, b, 0, c, bytes.size())) --c;
    }
    bytes.resize(c);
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

}  // namespace mirn

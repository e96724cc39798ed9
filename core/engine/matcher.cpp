// Boundary checks at candidates and the key test of one line.
#include "core/engine/matcher.h"

#include <algorithm>
#include <cstring>

#include "core/text/bytescan.h"
#include "core/text/charstart.h"
#include "core/text/cp932.h"
#include "core/text/eucjp.h"
#include "core/text/utf16.h"

namespace mirn {

// Turns a query's keys into bytes of the searched encoding and decides whether one line passes.
// FindKeyWith takes byte matches from scan::KeyFinder and keeps the first that starts a character;
// ContainsKey, FindKey, Matches and FirstKeyAt all rest on it. Matcher::For prepares either byte
// keys or, when folding, anchors beside the FoldedKeys that give the verdict. KeyMatchers puts
// that work off until an encoding is first asked for. What rules out every line is gathered in
// impossible_ while building, and Matches reads it before anything else.
bool StartsCharacter(Encoding encoding, const unsigned char* b, size_t from, size_t c,
                     size_t end) {
    switch (encoding) {
    // True even on a continuation byte, so it holds only where a valid key matched; hitline.cpp
    // settles UTF-8 itself before calling here.
    case Encoding::Utf8: return true;
    case Encoding::EucJp: return IsEucJpCharStart(b, from, c, end);
    case Encoding::Utf16Le:
    // Tests units only: the low half of a surrogate pair passes too, so cutting text needs its own
    // check for pairs.
    case Encoding::Utf16Be: return (c - from) % 2 == 0;
    case Encoding::Cp932: break;
    }
    return scan::IsCharStart(b, from, c);
}

namespace {

template <class Steps>
size_t FindKeyWith(std::string_view text, std::string_view key, Encoding encoding, Steps& steps) {
    auto* b = reinterpret_cast<const unsigned char*>(text.data());
    const scan::KeyFinder finder(key);
    if (encoding == Encoding::Utf8) {
        const size_t at = finder.Find(b, text.size(), steps);
        return at < text.size() ? at : std::string_view::npos;
    }
    // Carries what is known of the bytes from one candidate to the next, so candidates must be
    // offered in rising order, as this loop does.
    CharTrack track;
    for (size_t from = 0; from + key.size() <= text.size();) {
        const size_t at = finder.Find(b + from, text.size() - from, steps);
        // The finder reports "not found" as the length it was given, here what is left after
        // `from`.
        if (at == text.size() - from) return std::string_view::npos;
        const size_t c = from + at;
        const int after = c + 1 < text.size() ? b[c + 1] : scan::kNone;
        // The offset is counted from text[0], not from `from`. In UTF-16LE, key 41 00 in 00 41 00
        // 00 41 00 matches at 1, which is odd and refused, then at 4, which is taken.
        if (IsUtf16(encoding) ? c % 2 == 0
                              : track.StartsAt(encoding, b + track.next(), c, after, steps))
            return c;
        // One byte on, not a key's length: with key 41 41 in CP932 text 83 41 41 41, the match at
        // 1 is refused and the right one at 2 overlaps it.
        from = c + 1;
    }
    return std::string_view::npos;
}

}  // namespace

template <class Steps>
bool ContainsKey(std::string_view text, std::string_view key, Encoding encoding, Steps& steps) {
    return FindKeyWith(text, key, encoding, steps) != std::string_view::npos;
}

size_t FindKey(std::string_view text, std::string_view key, Encoding encoding) {
    NoSteps none;
    return FindKeyWith(text, key, encoding, none);
}

bool ContainsKey(std::string_view text, std::string_view key, Encoding encoding) {
    NoSteps none;
    return ContainsKey(text, key, encoding, none);
}

// The template's body is in this file alone, so a further Steps type needs its own line here to
// link.
template bool ContainsKey(std::string_view, std::string_view, Encoding, NoSteps&);
template bool ContainsKey(std::string_view, std::string_view, Encoding, CountSteps&);

namespace {

// Whether no line can hold a key: it holds a line end (a CR or LF byte, or in UTF-16 such a
// unit), or in UTF-16 it is no whole number of units.
bool NoLineHolds(std::string_view key, Encoding encoding) {
    if (!IsUtf16(encoding)) return key.find_first_of("\r\n") != std::string::npos;
    if (key.size() % 2 != 0) return true;
    auto* b = reinterpret_cast<const unsigned char*>(key.data());
    for (size_t i = 0; i + 2 <= key.size(); i += 2) {
        const char16_t u = Utf16Unit(b + i, encoding == Encoding::Utf16Be);
        // Whole units are compared, since a unit such as 0A05 holds the byte 0A without being a
        // line end.
        if (u == '\r' || u == '\n') return true;
    }
    return false;
}

}  // namespace

Matcher::Matcher(const std::vector<std::string>& keys, bool nonEmptyLinesOnly, Encoding encoding)
    : nonEmptyLinesOnly_(nonEmptyLinesOnly), encoding_(encoding) {
    for (const auto& k : keys) {
        if (k.empty()) continue;
        if (NoLineHolds(k, encoding)) impossible_ = true;
        keys_.push_back(k);
    }
    auto longer = [](const std::string& a, const std::string& b) { return a.size() > b.size(); };
    // Stable, so keys of equal length stay in the query's order.
    std::stable_sort(keys_.begin(), keys_.end(), longer);
}

// `keys` must point at three strings; empty ones are encoded too and dropped by the constructor.
Matcher Matcher::FromUtf8(const std::string* keys, bool key1Always, Encoding encoding) {
    std::vector<std::string> bytes;
    bool unmappable = false;
    for (int i = 0; i < 3; ++i) {
        if (encoding != Encoding::Cp932 && encoding != Encoding::EucJp) {
            // A key that is not UTF-8 itself could match a piece of a character (or, in UTF-16,
            // a lone surrogate).
            unmappable |= !IsValidUtf8(keys[i]);
        }
        Encoded e =
            encoding == Encoding::Utf8 ? Encoded{keys[i], 0} : EncodeText(keys[i], encoding);
        unmappable |= e.unmappable > 0;
        bytes.push_back(std::move(e.bytes));
    }
    Matcher m(bytes, key1Always && keys[0].empty(), encoding);
    // A character the files cannot hold is in no line; its replacement must not be searched.
    m.impossible_ |= unmappable;
    return m;
}

Matcher Matcher::For(const Query& query, bool search, Encoding encoding) {
    const std::string keys[3] = {query.key1, query.key2, query.key3};
    if (query.fold) {
        Matcher m;
        m.encoding_ = encoding;
        m.nonEmptyLinesOnly_ = search && query.key1.empty();
        auto folded = std::make_shared<FoldedKeys>(std::vector<std::string>(keys, keys + 3),
                                                   query.notKeys);
        bool invalid = false;
        for (const auto& k : keys) invalid |= !IsValidUtf8(k);
        m.impossible_ = invalid || folded->impossible();
        // With excluded keys alone, keys_ stays empty and there is no anchor finder, so callers
        // must not take empty keys() to mean that every line passes.
        if (folded->hasPlain()) {
            m.keys_ = folded->Anchors(encoding);
            m.impossible_ |= m.keys_.empty();
            auto longer = [](const std::string& a, const std::string& b) {
                return a.size() > b.size();
            };
            std::stable_sort(m.keys_.begin(), m.keys_.end(), longer);
            if (!m.keys_.empty()) m.anchorFinder_ = std::make_shared<scan::KeysFinder>(m.keys_);
        }
        m.folded_ = std::move(folded);
        return m;
    }
    Matcher m = FromUtf8(keys, search, encoding);
    for (const auto& k : query.notKeys) {
        // An invalid excluded key is skipped, whereas an invalid plain key makes the whole matcher
        // impossible.
        if (k.empty() || (!IsValidUtf8(k) && encoding != Encoding::Cp932 &&
                          encoding != Encoding::EucJp))
            continue;
        Encoded e = encoding == Encoding::Utf8 ? Encoded{k, 0} : EncodeText(k, encoding);
        // A key no line can hold excludes nothing.
        if (e.unmappable > 0 || NoLineHolds(e.bytes, encoding)) continue;
        // Only equal bytes are caught here. With plain key abc and excluded key b the matcher is
        // not marked impossible, but Matches still refuses each line that holds abc.
        if (std::find(m.keys_.begin(), m.keys_.end(), e.bytes) != m.keys_.end())
            m.impossible_ = true;
        m.notKeys_.push_back(std::move(e.bytes));
    }
    return m;
}

KeyMatchers KeyMatchers::For(const Query& query, bool search) {
    KeyMatchers k;
    k.query_ = query;
    k.batch_ = !search;
    return k;
}

// Copies of a KeyMatchers share built_, so each encoding is built once for all of them, and the
// reference stays good while one copy lives. If building throws, call_once lets the next caller
// try again.
const Matcher& KeyMatchers::For(Encoding e) const {
    Built& b = (*built_)[static_cast<size_t>(e)];
    std::call_once(b.once, [&] {
        b.matcher = Matcher::For(query_, !batch_, e);
    });
    return *b.matcher;
}

bool Matcher::Matches(std::string_view line) const {
    if (impossible_) return false;
    if (nonEmptyLinesOnly_ && line.empty()) return false;
    // Must come before the loops: when folding, keys_ holds alternative anchors, and asking for
    // all of them would refuse passing lines.
    if (folded_) return folded_->Passes(line, encoding_);
    for (const auto& k : keys_)
        if (!ContainsKey(line, k, encoding_)) return false;
    for (const auto& k : notKeys_)
        if (ContainsKey(line, k, encoding_)) return false;
    return true;
}

// When folding, this finds the earliest anchor, which need not belong to a whole key. With an
// earliest match at 10, a key of 3 bytes is sought in the first 13, so it can start at 10 at the
// latest, and a tie changes nothing.
size_t Matcher::FirstKeyAt(std::string_view text) const {
    size_t first = std::string_view::npos;
    for (const auto& k : keys_) {
        // Only the text before the earliest so far can hold an earlier one.
        const size_t at = FindKey(text.substr(0, first == std::string_view::npos
                                                     ? text.size()
                                                     : std::min(text.size(), first + k.size())),
                                  k, encoding_);
        if (at < first) first = at;
    }
    return first;
}

}  // namespace mirn

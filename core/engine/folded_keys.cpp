// The folded keys' line test: one pass of KMP automata over the folded units.
#include "core/engine/folded_keys.h"

#include <algorithm>
#include <utility>

#include "core/text/cp932.h"
#include "core/text/cp932_tables.h"
#include "core/text/escape.h"
#include "core/text/eucjp.h"
#include "core/text/utf16.h"
#include "core/text/utf8.h"

namespace mirn {

FoldedKeys::FoldedKeys(const std::vector<std::string>& plain,
                       const std::vector<std::string>& excluded) {
    auto add = [this](const std::string& key, bool isExcluded) {
        if (key.empty()) return;
        Key k{FoldUtf8(key), {}, isExcluded};
        if (k.units.find_first_of(U"\r\n") != std::u32string::npos) {
            // No line holds it: as a plain key no line passes, as an excluded one it is no test.
            if (!isExcluded) impossible_ = true;
            return;
        }
        k.back.assign(k.units.size(), 0);
        for (size_t i = 1, b = 0; i < k.units.size(); ++i) {
            while (b > 0 && k.units[i] != k.units[b]) b = k.back[b - 1];
            if (k.units[i] == k.units[b]) ++b;
            k.back[i] = static_cast<uint32_t>(b);
        }
        longest_ = std::max(longest_, k.units.size());
        if (!isExcluded) ++plainCount_;
        keys_.push_back(std::move(k));
    };
    for (const auto& k : plain) add(k, false);
    for (const auto& k : excluded) add(k, true);
    for (const Key& x : keys_)
        for (const Key& p : keys_)
            if (x.excluded && !p.excluded && x.units == p.units) impossible_ = true;
}

namespace {

using Twins = std::vector<std::pair<char32_t, std::string>>;

Twins Cp932Twins() {
    Twins v;
    const Cp932Tables& t = Cp932();
    for (unsigned p = 0; p < 65536; ++p)
        if (t.Kept(p)) v.emplace_back(t.pair[p], std::string{char(p >> 8), char(p & 0xFF)});
    return v;
}

Twins EucJpTwins() {
    Twins v;
    for (unsigned three = 0; three < 2; ++three) {
        for (unsigned a = 0xA1; a <= 0xFE; ++a) {
            for (unsigned b = 0xA1; b <= 0xFE; ++b) {
                const unsigned char code[3] = {0x8F, (unsigned char)a, (unsigned char)b};
                const unsigned char* at = three ? code : code + 1;
                const size_t len = three ? 3 : 2;
                const char32_t cp = EucJpCodePoint(at, len);
                uint32_t own = 0;
                for (size_t k = 0; k < len; ++k) own = own << 8 | at[k];
                if (cp != 0 && EucJpCodeOf(cp) != own)
                    v.emplace_back(cp, std::string(reinterpret_cast<const char*>(at), len));
            }
        }
    }
    return v;
}

}  // namespace

std::vector<std::string> OtherCodes(char32_t c, Encoding encoding) {
    std::vector<std::string> out;
    if (encoding != Encoding::Cp932 && encoding != Encoding::EucJp) return out;
    static const Twins cp932 = Cp932Twins();
    static const Twins eucJp = EucJpTwins();
    for (const auto& [cp, bytes] : encoding == Encoding::Cp932 ? cp932 : eucJp)
        if (cp == c) out.push_back(bytes);
    return out;
}

namespace {

// The folded units of one character, with no sound mark joining it.
std::u32string UnitsOf(char32_t c) {
    char32_t one;
    const char32_t* to;
    const size_t n = FoldStream::Compatible(c, one, to);
    std::u32string units;
    for (size_t i = 0; i < n; ++i) units.push_back(FoldStream::Final(to[i]));
    return units;
}

// The bytes of c in `encoding`, every code it has; none when the text cannot hold it.
void AppendForms(char32_t c, Encoding encoding, std::vector<std::string>& out) {
    std::string utf8;
    AppendUtf8(utf8, c);
    Encoded e = encoding == Encoding::Utf8 ? Encoded{utf8, 0} : EncodeText(utf8, encoding);
    if (e.unmappable > 0 || e.bytes.empty()) return;
    out.push_back(std::move(e.bytes));
    for (std::string& other : OtherCodes(c, encoding)) out.push_back(std::move(other));
}

// ASCII, kana, and the full- and half-width forms.
bool Common(char32_t c) {
    return c < 0x80 || (c >= 0x3040 && c < 0x3100) || (c >= 0xFF00 && c < 0xFFF0);
}

bool IsMark(char32_t u) { return u == 0x3099 || u == 0x309A; }

// The anchors of two units that follow one another in a key, or false when they cannot be
// told by the bytes of adjacent characters: a voiced kana may come from a kana and a sound
// mark, and a mark may join the character before it. Else the two units stand in one
// character's units, or the first ends one character and the second starts the next.
bool PairAnchors(char32_t a, char32_t b, Encoding encoding, size_t limit,
                 std::vector<std::string>& out) {
    if (IsMark(a) || IsMark(b)) return false;
    std::vector<std::string> ends, starts;
    for (int side = 0; side < 2; ++side) {
        const char32_t u = side == 0 ? a : b;
        for (char32_t c : FoldSources(u)) {
            const std::u32string units = UnitsOf(c);
            if (units.find(u) == std::u32string::npos) return false;  // a kana a mark voices
            if (side == 0 && units.find(std::u32string{a, b}) != std::u32string::npos)
                AppendForms(c, encoding, out);
            if (side == 0 ? units.back() != a : units.front() != b) continue;
            // The unit and its common forms are paired; a rare form (of compatibility, or
            // of several units) is found alone.
            const bool paired = units.size() == 1 && (c == u || Common(c));
            AppendForms(c, encoding, paired ? (side == 0 ? ends : starts) : out);
        }
    }
    if (ends.size() * starts.size() + out.size() > limit) return false;
    for (const auto& e : ends)
        for (const auto& s : starts) out.push_back(e + s);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return !out.empty();
}

// In UTF-8, the rare symbols of three bytes found alone (Ⓐ, ㎃ ...) are many for ASCII; two
// or more that share their first two bytes (a block of symbols) are found by those two, one
// search instead of several. Kana and kanji are left whole: their blocks are common.
void CollapseRareSymbols(std::vector<std::string>& anchors) {
    auto symbol = [](const std::string& a) {
        const auto b0 = static_cast<unsigned char>(a[0]), b1 = static_cast<unsigned char>(a[1]);
        return a.size() == 3 && (b0 == 0xE2 || (b0 == 0xE3 && b1 >= 0x88));
    };
    std::vector<std::string> out;
    for (const auto& a : anchors) {
        if (!symbol(a)) {
            out.push_back(a);
            continue;
        }
        const std::string_view head(a.data(), 2);
        const auto shared = std::count_if(anchors.begin(), anchors.end(), [&](const auto& o) {
            return symbol(o) && std::string_view(o.data(), 2) == head;
        });
        out.push_back(shared >= 2 ? std::string(head) : a);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    anchors = std::move(out);
}

}  // namespace

std::vector<std::string> FoldedKeys::Anchors(Encoding encoding) const {
    std::vector<std::string> best;
    size_t bestShortest = 0;
    bool have = false;
    for (const Key& k : keys_) {
        if (k.excluded) continue;
        for (char32_t u : k.units) {
            std::vector<std::string> bytes;
            size_t shortest = SIZE_MAX;
            for (char32_t c : FoldSources(u)) {
                const size_t before = bytes.size();
                AppendForms(c, encoding, bytes);
                if (bytes.size() > before) shortest = std::min(shortest, bytes[before].size());
            }
            if (bytes.empty()) return {};  // no line of this text holds the key
            if (!have || bytes.size() < best.size() ||
                (bytes.size() == best.size() && shortest > bestShortest)) {
                best = std::move(bytes);
                bestShortest = shortest;
                have = true;
            }
        }
    }
    // A unit with several common forms (kana, ASCII) makes most lines candidates; two units
    // side by side are far rarer, when their forms are few enough to look for each.
    constexpr size_t kFewForms = 2, kMostPairs = 40, kPairsLookedAt = 64;
    if (best.size() <= kFewForms) return best;
    std::vector<std::string> pairs;
    for (const Key& k : keys_) {
        if (k.excluded) continue;
        // The pairs of a long key's first units are enough to choose from.
        for (size_t i = 0; i + 1 < k.units.size() && i < kPairsLookedAt; ++i) {
            std::vector<std::string> two;
            if (PairAnchors(k.units[i], k.units[i + 1], encoding, kMostPairs, two) &&
                (pairs.empty() || two.size() < pairs.size()))
                pairs = std::move(two);
        }
    }
    if (pairs.empty()) return best;
    if (encoding == Encoding::Utf8) CollapseRareSymbols(pairs);
    return pairs;
}

FoldedKeys::LineTest::LineTest(const FoldedKeys& keys)
    : keys_(keys),
      state_(keys.keys_.size(), 0),
      found_(keys.keys_.size(), false),
      starts_(keys.longest_, false),
      plainLeft_(keys.plainCount_) {}

void FoldedKeys::LineTest::Unit(char32_t u, bool starts, bool ends) {
    const size_t ring = starts_.size();
    starts_[count_ % ring] = starts;
    ++count_;
    for (size_t i = 0; i < keys_.keys_.size(); ++i) {
        const Key& k = keys_.keys_[i];
        uint32_t& s = state_[i];
        while (s > 0 && k.units[s] != u) s = k.back[s - 1];
        if (k.units[s] == u) ++s;
        if (s < k.units.size()) continue;
        const bool whole = ends && starts_[(count_ - k.units.size()) % ring];
        s = k.back[s - 1];
        if (!whole || found_[i]) continue;
        found_[i] = true;
        if (k.excluded)
            excludedSeen_ = true;
        else
            --plainLeft_;
    }
}

void FoldedKeys::LineTest::Feed(std::string_view utf8) {
    if (excludedSeen_) return;
    auto emit = [this](char32_t u, bool starts, bool ends) { Unit(u, starts, ends); };
    auto* b = reinterpret_cast<const unsigned char*>(utf8.data());
    for (size_t i = 0; i < utf8.size();) {
        size_t len = Utf8SequenceAt(b + i, utf8.size() - i, true);
        if (len == 0) len = 1;
        fold_.Put(len == 1 ? b[i] : Utf8CodePoint(b + i, len), emit);
        i += len;
    }
}

bool FoldedKeys::LineTest::Passes() {
    fold_.End([this](char32_t u, bool starts, bool ends) { Unit(u, starts, ends); });
    return !excludedSeen_ && plainLeft_ == 0;
}

namespace {

// A CP932 line as the test reads it. A lead and a trail byte with no character between them
// decode as a mark and the trail on its own (88 61: a mark and "a"), but the byte search never
// starts a key inside such a pair, so for the test the trail is a unit no key holds. Read
// through the tables in one pass: the test runs on every candidate line.
std::string DecodeCp932Pairs(std::string_view bytes) {
    const Cp932Tables& t = Cp932();
    std::string out;
    out.reserve(bytes.size() * 3 / 2);
    auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    for (size_t i = 0; i < bytes.size();) {
        const unsigned char c = b[i];
        const uint16_t one = t.single[c];
        if (one == Cp932Tables::kLead && i + 1 < bytes.size() && IsTrailByte(b[i + 1])) {
            if (const uint16_t cp = t.pair[c << 8 | b[i + 1]]) {
                AppendUtf8(out, cp);
            } else {
                AppendEscape(out, c);
                AppendUtf8(out, 0xDB00 + b[i + 1]);
            }
            i += 2;
            continue;
        }
        if (one == Cp932Tables::kLead || one == Cp932Tables::kOdd)
            AppendEscape(out, c);
        else
            AppendUtf8(out, one);
        ++i;
    }
    return out;
}

}  // namespace

std::string DecodeForFolding(std::string_view bytes, Encoding encoding) {
    return encoding == Encoding::Utf8    ? DecodeUtf8(bytes)
           : encoding == Encoding::Cp932 ? DecodeCp932Pairs(bytes)
                                         : DecodeText(bytes, encoding);
}

bool FoldedKeys::Passes(std::string_view bytes, Encoding encoding) const {
    LineTest test(*this);
    test.Feed(DecodeForFolding(bytes, encoding));
    return test.Passes();
}

namespace {

// A folded unit and the bytes of the character (or kana and sound mark) it comes from.
struct PlacedUnit {
    char32_t u;
    bool starts, ends;
    size_t from, to;
};

std::vector<PlacedUnit> PlacedUnits(std::string_view utf8) {
    std::vector<PlacedUnit> units;
    FoldStream fold;
    // The kana the fold holds back until it sees whether a sound mark joins it.
    bool held = false;
    char32_t heldChar = 0;
    size_t heldFrom = 0, heldTo = 0;
    auto* b = reinterpret_cast<const unsigned char*>(utf8.data());
    for (size_t i = 0; i < utf8.size();) {
        size_t len = Utf8SequenceAt(b + i, utf8.size() - i, true);
        if (len == 0) len = 1;  // as the fold reads it: the byte stands for itself
        const char32_t c = len == 1 ? b[i] : Utf8CodePoint(b + i, len);
        char32_t one;
        const char32_t* to;
        const size_t n = FoldStream::Compatible(c, one, to);
        const bool joins = held && n == 1 && FoldStream::Voiced(heldChar, to[0]) != 0;
        // The held kana's unit comes first (alone, or joined with this mark), then this one's.
        bool first = held;
        fold.Put(c, [&](char32_t u, bool starts, bool ends) {
            if (first)
                units.push_back({u, starts, ends, heldFrom, joins ? i + len : heldTo});
            else
                units.push_back({u, starts, ends, i, i + len});
            first = false;
        });
        held = !joins && n == 1 && FoldStream::TakesMark(to[0]);
        if (held) {
            heldChar = to[0];
            heldFrom = i;
            heldTo = i + len;
        }
        i += len;
    }
    fold.End([&](char32_t u, bool starts, bool ends) {
        units.push_back({u, starts, ends, heldFrom, heldTo});
    });
    return units;
}

}  // namespace

std::vector<std::vector<std::pair<size_t, size_t>>> PlacesOfEachKey(
    std::string_view utf8, const std::vector<std::string>& keys, bool fold) {
    std::vector<std::vector<std::pair<size_t, size_t>>> each(keys.size());
    std::vector<PlacedUnit> units;
    if (fold) units = PlacedUnits(utf8);
    for (size_t n = 0; n < keys.size(); ++n) {
        const std::string& key = keys[n];
        auto& places = each[n];
        if (key.empty()) continue;
        if (!fold) {
            for (size_t at = utf8.find(key); at != std::string_view::npos;
                 at = utf8.find(key, at + 1))
                places.emplace_back(at, at + key.size());
            continue;
        }
        // One key as FoldedKeys tests it: KMP over the units, a place where the match starts
        // and ends on characters.
        FoldedKeys one({key}, {});
        if (one.keys_.empty()) continue;
        const auto& k = one.keys_.front();
        size_t s = 0;
        for (size_t i = 0; i < units.size(); ++i) {
            while (s > 0 && k.units[s] != units[i].u) s = k.back[s - 1];
            if (k.units[s] == units[i].u) ++s;
            if (s < k.units.size()) continue;
            const PlacedUnit& head = units[i + 1 - s];
            if (head.starts && units[i].ends) places.emplace_back(head.from, units[i].to);
            s = k.back[s - 1];
        }
    }
    return each;
}

std::vector<std::pair<size_t, size_t>> KeyPlaces(std::string_view utf8,
                                                 const std::vector<std::string>& keys,
                                                 bool fold) {
    std::vector<std::pair<size_t, size_t>> places;
    for (const auto& one : PlacesOfEachKey(utf8, keys, fold))
        places.insert(places.end(), one.begin(), one.end());
    std::sort(places.begin(), places.end());
    std::vector<std::pair<size_t, size_t>> merged;
    for (const auto& p : places) {
        if (!merged.empty() && p.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, p.second);
        else
            merged.push_back(p);
    }
    return merged;
}

size_t CompleteUpTo(std::string_view bytes, Encoding encoding) {
    switch (encoding) {
    case Encoding::Utf8: return Utf8CompleteUpTo(bytes);
    case Encoding::EucJp: return EucJpCompleteUpTo(bytes);
    case Encoding::Utf16Le:
    case Encoding::Utf16Be: return Utf16CompleteUpTo(bytes, encoding == Encoding::Utf16Be);
    case Encoding::Cp932: break;
    }
    size_t i = 0;
    while (i < bytes.size()) {
        const size_t n = IsLeadByte(static_cast<unsigned char>(bytes[i])) ? 2 : 1;
        if (i + n > bytes.size()) break;
        i += n;
    }
    return i;
}

}  // namespace mirn

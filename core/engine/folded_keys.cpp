// The folded keys' line test: one pass of KMP automata over the folded units.
#include "core/engine/folded_keys.h"

#include <algorithm>

#include "core/text/cp932.h"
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
                std::string utf8;
                AppendUtf8(utf8, c);
                Encoded e = encoding == Encoding::Utf8 ? Encoded{utf8, 0}
                                                       : EncodeText(utf8, encoding);
                if (e.unmappable > 0 || e.bytes.empty()) continue;
                shortest = std::min(shortest, e.bytes.size());
                bytes.push_back(std::move(e.bytes));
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
    return best;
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
// starts a key inside such a pair, so for the test the trail is a unit no key holds.
std::string DecodeCp932Pairs(std::string_view bytes) {
    std::string out;
    size_t from = 0;
    for (size_t i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (!IsLeadByte(c) || i + 1 >= bytes.size() ||
            !IsTrailByte(static_cast<unsigned char>(bytes[i + 1]))) {
            ++i;
            continue;
        }
        if (CountEscapes(DecodeCp932(bytes.substr(i, 2))) > 0) {
            out += DecodeCp932(bytes.substr(from, i - from));
            AppendEscape(out, c);
            AppendUtf8(out, 0xDB00 + static_cast<unsigned char>(bytes[i + 1]));
            from = i + 2;
        }
        i += 2;
    }
    out += DecodeCp932(bytes.substr(from));
    return out;
}

}  // namespace

bool FoldedKeys::Passes(std::string_view bytes, Encoding encoding) const {
    LineTest test(*this);
    test.Feed(encoding == Encoding::Utf8    ? DecodeUtf8(bytes)
              : encoding == Encoding::Cp932 ? DecodeCp932Pairs(bytes)
                                            : DecodeText(bytes, encoding));
    return test.Passes();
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

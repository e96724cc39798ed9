// The folding tables and what is looked up in them.
#include "core/text/fold.h"

#include <algorithm>
#include <iterator>

#include "core/text/utf8.h"

namespace mirn {
namespace {

// An entry maps `from` to the run of `size` code points that starts at `at` in the pool, so one
// character can fold to several. Entries must be in ascending order of `from`, because Compatible
// finds them by binary search.
struct FoldForm {
    char32_t from;
    unsigned short at;  // in kFoldPool
    unsigned char size;
};

struct VoicedKana {
    char32_t base, mark, voiced;
};

#include "core/text/fold_table.inc"

// Whether c lies in a block the table covers, so that most characters skip the lookup.
bool InTable(char32_t c) {
    // These ranges must cover each `from` in kFoldForms: a form outside them would be returned
    // unchanged by Compatible, and FoldSources would miss it too.
    return (c >= 0x2000 && c < 0x2190) || (c >= 0x2460 && c < 0x2500) ||
           (c >= 0x3000 && c < 0x3100) || (c >= 0x3190 && c < 0x3400) ||
           (c >= 0xF900 && c < 0xFB00) || (c >= 0xFE30 && c < 0xFE50) ||
           (c >= 0xFF00 && c < 0xFFF0);
}

}  // namespace

size_t FoldStream::Compatible(char32_t c, char32_t& one, const char32_t*& to) {
    one = c;
    // With no form, the result points into the caller's `one`, so it is valid only while that
    // variable lives.
    to = &one;
    if (c < 0x2000 || !InTable(c)) return 1;
    const auto* end = std::end(kFoldForms);
    const auto* f = std::lower_bound(std::begin(kFoldForms), end, c,
                                     [](const FoldForm& a, char32_t b) { return a.from < b; });
    if (f == end || f->from != c) return 1;
    to = kFoldPool + f->at;
    return f->size;
}

namespace {

// The voiced kana by base (U+3040 to U+30FF) and mark.
struct VoicedByBase {
    char32_t by[0xC0][2] = {};
    constexpr VoicedByBase() {
        // A base outside U+3040-U+30FF or another mark would index past the array, which stops the
        // build since the table is constexpr. Pairs not listed stay 0, the "none" of Voiced.
        for (const VoicedKana& v : kVoicedKana) by[v.base - 0x3040][v.mark - 0x3099] = v.voiced;
    }
};
constexpr VoicedByBase kVoicedByBase;

}  // namespace

char32_t FoldStream::Voiced(char32_t base, char32_t mark) {
    if (base < 0x3040 || base >= 0x3100 || (mark != 0x3099 && mark != 0x309A)) return 0;
    // Base U+30AB with mark U+3099 reads by[0x6B][0].
    return kVoicedByBase.by[base - 0x3040][mark - 0x3099];
}

std::u32string FoldUtf8(std::string_view utf8) {
    std::u32string units;
    FoldStream fold;
    auto emit = [&units](char32_t u, bool, bool) { units.push_back(u); };
    auto* b = reinterpret_cast<const unsigned char*>(utf8.data());
    for (size_t i = 0; i < utf8.size();) {
        size_t len = Utf8SequenceAt(b + i, utf8.size() - i, true);
        if (len == 0) len = 1;  // not UTF-8: the byte stands for itself
        fold.Put(len == 1 ? b[i] : Utf8CodePoint(b + i, len), emit);
        i += len;
    }
    // A kana that ends the text is still held for a possible sound mark; without this call it
    // would be lost.
    fold.End(emit);
    return units;
}

std::vector<char32_t> FoldSources(char32_t unit) {
    std::vector<char32_t> sources{unit};
    auto holds = [unit](char32_t c) {
        char32_t one;
        const char32_t* to;
        const size_t n = FoldStream::Compatible(c, one, to);
        for (size_t i = 0; i < n; ++i)
            if (FoldStream::Final(to[i]) == unit) return true;
        return false;
    };
    // Capitals and full-width katakana are tried separately because Final folds them without
    // needing a table entry: for unit U+3042, U+30A2 is found here.
    for (char32_t c = 'A'; c <= 'Z'; ++c)
        if (holds(c)) sources.push_back(c);
    for (char32_t c = 0x30A1; c <= 0x30FE; ++c)
        if (holds(c)) sources.push_back(c);
    for (const FoldForm& f : kFoldForms)
        if (holds(f.from)) sources.push_back(f.from);
    for (const VoicedKana& v : kVoicedKana) {
        if (FoldStream::Final(v.voiced) != unit) continue;
        // Text may spell a voiced kana as base and mark, so for U+304C the sources of U+304B
        // belong too. The recursion ends at a unit that no voiced entry folds to.
        for (char32_t c : FoldSources(FoldStream::Final(v.base))) sources.push_back(c);
    }
    // Different entries can fold to the same unit and add the same sources again; unique drops
    // only neighbours, hence the sort first.
    std::sort(sources.begin(), sources.end());
    sources.erase(std::unique(sources.begin(), sources.end()), sources.end());
    return sources;
}

}  // namespace mirn

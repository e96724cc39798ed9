// The hit table as text, as a table, and narrowed.
#include "core/state/hits.h"

#include <algorithm>

#include "core/engine/folded_keys.h"
#include "core/engine/hitline.h"
#include "core/engine/matcher.h"
#include "core/text/utf8.h"

namespace mirn {
namespace {

// A key character with two codes in the file's encoding: the hit texts hold it decoded, so
// they cannot tell which code a line had, and an exact search finds only one of them.
bool HasTwinCode(std::string_view key, Encoding encoding) {
    const auto* b = reinterpret_cast<const unsigned char*>(key.data());
    for (size_t i = 0; i < key.size();) {
        const size_t len = std::max<size_t>(1, Utf8SequenceAt(key.substr(i)));
        if (len > 1 && !OtherCodes(Utf8CodePoint(b + i, len), encoding).empty()) return true;
        i += len;
    }
    return false;
}

int HitCount(const Record& rec) {
    int n = 0;
    while (n < kMaxHits && rec.HitLine[size_t(n)] != 0) ++n;
    return n;
}

std::string Field(std::string text) {
    ReplaceSurrogates(text);  // a byte that did not decode is no UTF-8 for a table
    if (text.find_first_of("\t\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

const char* EncodingName(Encoding encoding) {
    switch (encoding) {
    case Encoding::Cp932: return "Shift_JIS";
    case Encoding::Utf8: return "UTF-8";
    case Encoding::EucJp: return "EUC-JP";
    case Encoding::Utf16Le: return "UTF-16LE";
    case Encoding::Utf16Be: return "UTF-16BE";
    }
    return "";
}

std::string HitsAsText(const Record& rec) {
    std::string text;
    for (int i = 0, n = HitCount(rec); i < n; ++i) {
        if (i > 0) text += '\n';
        text += rec.HitText[size_t(i)];
    }
    ReplaceSurrogates(text);
    return text;
}

std::string HitsAsTsv(const Record& rec) {
    std::string tsv = "ファイル\t行\t文字コード\tテキスト\r\n";
    const std::string file = Field(rec.HitFile);
    const char* encoding = EncodingName(rec.HitEncoding);
    for (int i = 0, n = HitCount(rec); i < n; ++i) {
        tsv += file + '\t' + std::to_string(rec.HitLine[size_t(i)]) + '\t' + encoding + '\t' +
               Field(rec.HitText[size_t(i)]) + "\r\n";
    }
    return tsv;
}

bool NarrowHits(Record& rec, const std::string& key) {
    Query query;
    query.key1 = key;
    query.fold = rec.FoldKeys;
    // The hit texts are UTF-8: a key found in one starts on one of its characters.
    const Matcher matcher = Matcher::For(query, false, Encoding::Utf8);
    const int n = HitCount(rec);
    bool whole = n < kMaxHits && (rec.FoldKeys || !HasTwinCode(key, rec.HitEncoding));
    int kept = 0;
    for (int i = 0; i < n; ++i) {
        std::string_view text = rec.HitText[size_t(i)];
        const bool cut = text.size() >= kCutMark.size() &&
                         text.substr(text.size() - kCutMark.size()) == kCutMark;
        if (cut) {
            whole = false;
            text.remove_suffix(kCutMark.size());
        }
        if (!matcher.Matches(text)) continue;
        if (kept != i) {
            rec.HitText[size_t(kept)] = std::move(rec.HitText[size_t(i)]);
            rec.HitLine[size_t(kept)] = rec.HitLine[size_t(i)];
        }
        ++kept;
    }
    for (int i = kept; i < n; ++i) {
        rec.HitText[size_t(i)].clear();
        rec.HitLine[size_t(i)] = 0;
    }
    return whole && !rec.HitsCut;
}

}  // namespace mirn

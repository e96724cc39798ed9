// How often the per-file encoding decision is wrong on Japanese text in CP932 and in EUC-JP:
// the Aozora texts (converted with iconv "EUC-JP-MS") cut into files of a few lines, and
// generated files of the kinds that are hardest to tell apart. Writes a Markdown table.
// Usage: decision_rates TEXTS_DIR [FILES_PER_ROW]
#include <iconv.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/text/cp932.h"
#include "core/text/encoding.h"
#include "core/text/lines.h"

namespace {

// Plain integer arithmetic from a fixed seed, so the same seed gives the same files on each run
// and machine with a 64-bit size_t.
struct Rng {
    uint64_t s;
    uint64_t Next() {  // splitmix64
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // n must not be zero, so a pool that is drawn from needs at least one entry.
    size_t Below(size_t n) { return size_t(Next() % n); }
};

// Converts the whole string or nothing: a single character that the target encoding lacks makes
// the result empty. The buffer has room for four output bytes per input byte, and is then cut to
// what was written.
std::string Iconv(const std::string& bytes, const char* to, const char* from) {
    iconv_t cd = iconv_open(to, from);
    std::string out(bytes.size() * 4 + 16, '\0');
    char* src = const_cast<char*>(bytes.data());
    char* dst = out.data();
    size_t left = bytes.size(), room = out.size();
    const size_t r = iconv(cd, &src, &left, &dst, &room);
    iconv_close(cd);
    if (r == size_t(-1)) return {};
    out.resize(out.size() - room);
    return out;
}

// UTF-8 code points of a string.
std::vector<char32_t> CodePoints(const std::string& s) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte alone gives the length, without any check, so the input must be
        // well-formed UTF-8, as iconv's output is. For E3 81 82 the lead leaves 3, and two steps
        // of six bits give U+3042.
        const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
        for (size_t k = 1; k < n && i + k < s.size(); ++k) cp = cp << 6 | (s[i + k] & 0x3F);
        out.push_back(cp);
        i += n;
    }
    return out;
}

// Writes three bytes at most, so code points must not exceed U+FFFF; the characters of CP932 stay
// below that.
std::string Utf8(const std::vector<char32_t>& cps) {
    std::string out;
    for (char32_t cp : cps) {
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | cp >> 6);
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xE0 | cp >> 12);
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

// Wider than EucKana, since it only finds where a kana word runs: it also takes the middle dot
// U+30FB and the long vowel mark U+30FC. HalfWidth later refuses what it cannot convert.
bool Kana(char32_t c) { return (c >= 0x3041 && c <= 0x3096) || (c >= 0x30A1 && c <= 0x30FC); }
// A kana of the EUC-JP rows the decision asks for: hiragana, katakana, half-width katakana.
bool EucKana(char32_t c) {
    return (c >= 0x3041 && c <= 0x3093) || (c >= 0x30A1 && c <= 0x30F6) ||
           (c >= 0xFF66 && c <= 0xFF9F);
}
bool Kanji(char32_t c) { return (c >= 0x4E00 && c <= 0x9FFF) || c == 0x3005; }

// Full-width katakana (a hiragana word is taken as its katakana) in half-width katakana, or
// empty when a character has none.
std::string HalfWidth(const std::vector<char32_t>& word) {
    // The order is that of the half-width block from U+FF66, so an index is also an offset: ア
    // stands at 11 and becomes U+FF71. Moving one character would shift the results of those after
    // it.
    static const std::u32string full =
        U"ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワン";
    std::vector<char32_t> out;
    for (char32_t c : word) {
        // Hiragana lie 0x60 below their katakana: あ U+3042 becomes ア U+30A2.
        if (c >= 0x3041 && c <= 0x3096) c += 0x60;
        size_t at = full.find(c);
        if (at != std::u32string::npos) {
            out.push_back(0xFF66 + char32_t(at));
            continue;
        }
        // A voiced or half-voiced kana: its base and the mark.
        bool done = false;
        // ガ U+30AC is one past カ, and パ U+30D1 two past ハ, so stepping back finds the base. Having
        // a neighbour in the table is not enough, hence the range tests: ヮ U+30EE follows ロ but
        // has no voiced form, and must fail.
        for (char32_t back : {1, 2}) {
            at = full.find(c - back);
            const bool voiced = back == 1 && ((c >= 0x30AC && c <= 0x30C9) ||
                                              (c >= 0x30D0 && c <= 0x30DD) || c == 0x30F4);
            const bool half = back == 2 && c >= 0x30D1 && c <= 0x30DD && (c - 0x30D1) % 3 == 0;
            if (at != std::u32string::npos && (voiced || half)) {
                out.push_back(0xFF66 + char32_t(at));
                out.push_back(back == 1 ? 0xFF9E : 0xFF9F);
                done = true;
                break;
            }
        }
        // One character without a half-width form drops the whole word, so no word comes out with
        // a gap.
        if (!done) return {};
    }
    return Utf8(out);
}

struct Row {
    uint64_t files = 0, wrong = 0;
};

// Counts the decisions per kind of file and encoding label. The label is more than a heading:
// Print picks the decoder for the examples from it, so a new label must fit the tests there.
class Tally {
public:
    void Count(const std::string& kind, const char* encoding, const std::string& bytes,
               mirn::Encoding want) {
        bool nonAscii = false;
        for (unsigned char c : bytes) nonAscii |= c >= 0x80;
        // An empty string from a failed Iconv also ends here, so a file that cannot be written in
        // an encoding adds to neither count of that row.
        if (!nonAscii) return;  // pure ASCII reads the same either way
        mirn::MemorySource src(bytes);
        const mirn::Encoding got = mirn::DecideEncoding(src).encoding;
        Row& r = rows_[{kind, encoding}];
        ++r.files;
        r.wrong += got != want;
        // r.wrong already includes this file, so the first two wrong files of a row are kept and
        // the third is not.
        if (got != want && r.wrong <= 2) examples_[{kind, encoding}].push_back(bytes);
    }
    void Print() const {
        std::printf("| files | written in | files | wrong | wrong rate |\n|---|---|---|---|---|\n");
        for (const auto& [key, r] : rows_)
            std::printf("| %s | %s | %llu | %llu | %.2f %% |\n", key.first.c_str(),
                        key.second.c_str(), (unsigned long long)r.files,
                        (unsigned long long)r.wrong, r.files ? 100.0 * r.wrong / r.files : 0.0);
        // The examples go to stderr, which keeps a redirected stdout a clean table. The limit of
        // 60 counts bytes, so it can cut a character in two.
        for (const auto& [key, list] : examples_)
            for (const auto& bytes : list) {
                // Decoded as the encoding the file was written in, not the one decided, so that
                // the text is readable. Both labels of CountEucJp fall through to EUC-JP.
                const mirn::Encoding as = key.second == "CP932"            ? mirn::Encoding::Cp932
                                          : key.second.rfind("UTF-8", 0) == 0 ? mirn::Encoding::Utf8
                                                                            : mirn::Encoding::EucJp;
                const std::string shown = mirn::DecodeText(bytes, as);
                std::fprintf(stderr, "wrong: %s, %s: %.60s\n", key.first.c_str(),
                             key.second.c_str(), shown.c_str());
            }
    }

private:
    std::map<std::pair<std::string, std::string>, Row> rows_;
    std::map<std::pair<std::string, std::string>, std::vector<std::string>> examples_;
};

// A line end at the end of the text adds no empty line, but empty lines within it are kept:
// "a\r\n\r\nb" gives "a", "" and "b".
std::vector<std::string> Lines(const std::string& utf8) {
    std::vector<std::string> out;
    std::istringstream in(utf8);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
    }
    return out;
}

// An EUC-JP file is wanted as EUC-JP when it holds a kana; without one it is decided as CP932
// by design, and the row tells how often that happens.
void CountEucJp(Tally& tally, const std::string& kind, const std::string& utf8) {
    bool kana = false;
    // Looks at the UTF-8 text, before conversion. The long vowel mark ー is outside EucKana's
    // ranges, so it does not make a file one with kana by itself.
    for (char32_t c : CodePoints(utf8)) kana |= EucKana(c);
    tally.Count(kind, kana ? "EUC-JP, with kana" : "EUC-JP, no kana (CP932 by design)",
                Iconv(utf8, "EUC-JP-MS", "UTF-8"),
                kana ? mirn::Encoding::EucJp : mirn::Encoding::Cp932);
}

}  // namespace

// Reads the texts, counts them whole and in pieces, then collects their words and counts files
// generated from these. The table is printed once at the end, when the rows are complete.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: decision_rates TEXTS_DIR [FILES_PER_ROW]\n");
        return 2;
    }
    const size_t perRow = argc > 2 ? std::stoul(argv[2]) : 3000;
    Tally tally;
    std::vector<std::string> texts;  // UTF-8
    for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        texts.push_back(Iconv(s.str(), "UTF-8", "CP932"));
    }
    // A directory is listed in no fixed order; sorting makes the random picks from texts the same
    // wherever the program runs.
    std::sort(texts.begin(), texts.end());

    // The texts themselves, whole and cut into files of a few lines.
    for (size_t k : {size_t{1}, size_t{2}, size_t{5}, size_t{20}, size_t{0}}) {
        const std::string kind =
            k == 0 ? "Aozora text, whole" : "Aozora text, " + std::to_string(k) + " lines";
        for (const auto& text : texts) {
            const auto lines = Lines(text);
            // For whole texts the step is the number of lines, which gives one file. An empty text
            // has a step of zero, but then the loop below does not run at all.
            const size_t step = k == 0 ? lines.size() : k;
            // The last piece may be shorter: 7 lines cut by 5 give files of 5 and 2 lines, both
            // counted under "5 lines".
            for (size_t i = 0; i < lines.size(); i += step) {
                std::string file;
                for (size_t j = i; j < i + step && j < lines.size(); ++j) file += lines[j] + "\r\n";
                tally.Count(kind, "CP932", Iconv(file, "CP932", "UTF-8"), mirn::Encoding::Cp932);
                CountEucJp(tally, kind, file);
            }
        }
    }

    // Words of the texts: runs of kanji, and kana words in half-width katakana.
    std::set<std::string> kanjiSet, halfSet;
    for (const auto& text : texts) {
        const auto cps = CodePoints(text);
        // Each turn takes one run and moves i past it. Runs are capped, so 8 kanji in a row give
        // words of 6 and 2.
        for (size_t i = 0; i < cps.size();) {
            size_t j = i;
            if (Kanji(cps[i])) {
                while (j < cps.size() && Kanji(cps[j]) && j - i < 6) ++j;
                kanjiSet.insert(Utf8({cps.begin() + i, cps.begin() + j}));
            } else if (Kana(cps[i])) {
                while (j < cps.size() && Kana(cps[j]) && j - i < 8) ++j;
                // A single kana makes no word, and neither does the one left over from a run of 9.
                if (j - i >= 2) {
                    const std::string half = HalfWidth({cps.begin() + i, cps.begin() + j});
                    if (!half.empty()) halfSet.insert(half);
                }
            } else {
                // Skips a character of neither kind; without this step i would stay where it is
                // and the loop would not end.
                ++j;
            }
            i = j;
        }
    }
    // Copied to vectors because words are picked by index; the sets have already removed
    // duplicates and fixed the order.
    const std::vector<std::string> kanji(kanjiSet.begin(), kanjiSet.end());
    const std::vector<std::string> half(halfSet.begin(), halfSet.end());
    std::fprintf(stderr, "%zu kanji words, %zu half-width words\n", kanji.size(), half.size());

    // The generators below all draw from this one sequence. An added draw, a reordered call or
    // another perRow therefore changes the files that come later, and the rates with them.
    Rng r{17};
    auto words = [&](const std::vector<std::string>& pool, size_t lines, double asciiShare) {
        std::string file;
        for (size_t l = 0; l < lines; ++l) {
            const size_t n = 1 + r.Below(6);
            for (size_t w = 0; w < n; ++w) {
                if (w > 0) file += ' ';
                // With a share of 0.2 the draws 0 to 199 out of 1000 give a number in place of a
                // word.
                if (r.Below(1000) < asciiShare * 1000)
                    file += std::to_string(r.Below(10000));
                else
                    file += pool[r.Below(pool.size())];
            }
            file += "\r\n";
        }
        return file;
    };
    // Prose as the benchmark corpus makes it: kana, kanji of every level, some ASCII.
    auto prose = [&](size_t lines) {
        std::string file;
        for (size_t l = 0; l < lines; ++l) {
            const auto& text = texts[r.Below(texts.size())];
            const auto cps = CodePoints(text);
            // Each text must hold more than 60 code points, as the subtraction is unsigned. A
            // piece has 5 to 54 code points and starts at least 61 before the end, so it stays
            // inside the text.
            const size_t at = r.Below(cps.size() - 60), len = 5 + r.Below(50);
            std::vector<char32_t> piece(cps.begin() + at, cps.begin() + at + len);
            // A line break inside a piece would add lines to the file, which must have exactly as
            // many as its row says.
            for (auto& c : piece)
                if (c == '\r' || c == '\n') c = ' ';
            file += Utf8(piece) + "\r\n";
        }
        return file;
    };
    // Half-width katakana records with half-width punctuation between and around the words.
    auto halfRecords = [&](size_t lines) {
        static const char* const kMarks[] = {"ｰ", "､", "･", "｡", " "};
        std::string file;
        for (size_t l = 0; l < lines; ++l) {
            const size_t n = 1 + r.Below(5);
            const bool quoted = r.Below(4) == 0;
            if (quoted) file += "｢";
            for (size_t w = 0; w < n; ++w) {
                if (w > 0) file += kMarks[r.Below(5)];
                // About one word in five is a number, so the katakana is broken up by ASCII
                // digits.
                file += r.Below(10) < 2 ? std::to_string(r.Below(1000)) : half[r.Below(half.size())];
            }
            if (quoted) file += "｣";
            if (r.Below(2)) file += "｡";
            file += "\r\n";
        }
        return file;
    };
    // European text in UTF-8 whose letters are all two-byte sequences: accented words among
    // ASCII ones, and measures.
    auto latin = [&](size_t lines) {
        static const char* const kWords[] = {
            "café", "naïve", "Straße", "Müller", "résumé", "año", "São", "Paulo", "Zürich",
            "été", "garçon", "crème", "brûlée", "señor", "Ångström", "Øre", "Łódź", "façade",
            "±2°C", "5µm", "§3", "½", "«oui»", "©", "the", "and", "of", "data", "le", "la",
            "der", "und", "2024", "10", "file", "note"};
        std::string file;
        for (size_t l = 0; l < lines; ++l) {
            const size_t n = 1 + r.Below(8);
            for (size_t w = 0; w < n; ++w) {
                if (w > 0) file += ' ';
                file += kWords[r.Below(sizeof kWords / sizeof kWords[0])];
            }
            file += "\n";
        }
        return file;
    };
    for (size_t lines : {size_t{1}, size_t{2}, size_t{5}, size_t{20}}) {
        const std::string n = ", " + std::to_string(lines) + " lines";
        for (size_t i = 0; i < perRow; ++i) {
            const std::string records = halfRecords(lines);
            tally.Count("half-width katakana records with punctuation" + n, "CP932",
                        Iconv(records, "CP932", "UTF-8"), mirn::Encoding::Cp932);
            // A file that happens to draw only ASCII words is not counted, so this row can show
            // fewer than perRow files, above all for one line.
            tally.Count("accented Latin, two-byte sequences only" + n, "UTF-8", latin(lines),
                        mirn::Encoding::Utf8);
        }
    }
    for (size_t lines : {size_t{1}, size_t{2}, size_t{5}, size_t{20}}) {
        const std::string n = ", " + std::to_string(lines) + " lines";
        for (size_t i = 0; i < perRow; ++i) {
            // The elements of a braced list are evaluated from left to right, which keeps the
            // order of the draws fixed; as function arguments they could run in any order.
            const std::string files[] = {words(half, lines, 0.2), words(kanji, lines, 0.2),
                                         prose(lines)};
            const char* kinds[] = {"half-width katakana words", "kanji words", "pieces of prose"};
            for (size_t k = 0; k < 3; ++k) {
                // The same text is counted in both encodings, so the two rows of a kind differ by
                // encoding and not by content.
                tally.Count(kinds[k] + n, "CP932", Iconv(files[k], "CP932", "UTF-8"),
                            mirn::Encoding::Cp932);
                CountEucJp(tally, kinds[k] + n, files[k]);
            }
        }
    }
    tally.Print();
    return 0;
}

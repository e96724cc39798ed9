// Folding of decoded characters for the search that ignores width, kana and case: full- and
// half-width forms of ASCII and katakana, hiragana and katakana, ASCII case, and the
// compatibility forms of Japanese text (①, ㈱, ㍿, ㌔ ...) as NFKC maps them. A half-width
// kana and the sound mark after it (ｶﾞ) fold together, as one composed kana.
//
// A character folds to one or more units; the units of one character, or of a kana and its
// sound mark, are flagged so that a match can be made to start and end where characters of
// the original text do.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mirn {

// Folds characters one after another. Put() may hold back a kana until the next character
// shows whether a sound mark joins it; End() gives what is held.
class FoldStream {
public:
    // out(char32_t unit, bool startsCharacter, bool endsCharacter)
    template <class Emit>
    void Put(char32_t c, Emit&& out);
    template <class Emit>
    void End(Emit&& out) {
        if (held_ == 0) return;
        out(Final(held_), true, true);
        held_ = 0;
    }

    // The compatibility form of c (before case and kana are folded): how many code points
    // it maps to, at `to` (which points to `one` for a character that maps to one).
    static size_t Compatible(char32_t c, char32_t& one, const char32_t*& to);
    // Case and kana folded, one code point to one.
    static char32_t Final(char32_t c) {
        if (c >= 'A' && c <= 'Z') return c + 0x20;
        if ((c >= 0x30A1 && c <= 0x30F6) || c == 0x30FD || c == 0x30FE) return c - 0x60;
        return c;
    }
    // The kana that `base` and the sound mark `mark` (U+3099, U+309A) make, or 0.
    static char32_t Voiced(char32_t base, char32_t mark);
    static bool TakesMark(char32_t c) {
        return c >= 0x3040 && c < 0x3100 && (Voiced(c, 0x3099) != 0 || Voiced(c, 0x309A) != 0);
    }

private:
    char32_t held_ = 0;
};

// The folded units of UTF-8 text (escapes are characters of their own).
std::u32string FoldUtf8(std::string_view utf8);

// Every character whose folded units hold `unit` (a folded unit), the unit itself included;
// for a voiced kana, also those of the kana it is made from (ｶ before ﾞ).
std::vector<char32_t> FoldSources(char32_t unit);

template <class Emit>
void FoldStream::Put(char32_t c, Emit&& out) {
    char32_t one;
    const char32_t* to;
    const size_t n = Compatible(c, one, to);
    if (n == 1 && held_ != 0 && (to[0] == 0x3099 || to[0] == 0x309A)) {
        if (const char32_t v = Voiced(held_, to[0])) {
            out(Final(v), true, true);
            held_ = 0;
            return;
        }
    }
    End(out);
    if (n == 1 && TakesMark(to[0])) {
        held_ = to[0];
        return;
    }
    for (size_t i = 0; i < n; ++i) out(Final(to[i]), i == 0, i + 1 == n);
}

}  // namespace mirn

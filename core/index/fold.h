// What the index holds of a text and of a key: each character folded on its own by Groonga's
// NFKC normalizer (ASCII case, full- and half-width forms, hiragana and katakana, voiced marks,
// compatibility forms such as ① and ㈱), so that a key that a line holds, exactly or folded,
// folds into a piece of that line's folded text. The normalizer is never run over a whole
// text: it composes across characters (half-width ｶﾞ becomes one ガ, e with a combining accent
// one é), and a key ｶ or e would then be missing from the text that holds it.
#pragma once

#include <string>
#include <string_view>

namespace mirn {

// The folded form of UTF-8 text: the concatenation of each character's folded form. A byte of
// no valid sequence, and a code point the text layer uses as an escape, fold to U+FFFD. Thread
// safe; the forms are computed as characters are first met and kept for the process.
std::string FoldForIndex(std::string_view utf8);
void FoldForIndex(std::string_view utf8, std::string& out);

// Names what the folding is, so that an index folded otherwise is built again.
inline constexpr std::string_view kIndexFoldName =
    "NormalizerNFKC130(unify_kana, unify_kana_voiced_sound_mark) per character";

}  // namespace mirn

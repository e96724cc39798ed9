// The one-file search: asks for a key, finds the hit lines of the target file and shows them.
#pragma once

#include <array>
#include <string>

#include "core/state/record.h"
#include "core/state/window_services.h"

namespace mirn {

// The keys of KEY1, KEY2, KEY3 as KeyExcluded and FoldKeys make them.
Query QueryOf(const Record& rec);

// Whether `keys` (KEY1 to KEY3), excluded as `excluded` says, are excluded keys alone.
bool OnlyExcludedKeys(const std::array<std::string, 3>& keys, const std::array<bool, 3>& excluded);

// What a search of only excluded keys says instead of searching.
inline constexpr char kOnlyExcludedKeys[] =
    "除くキーだけでは検索できません。除かないキーを1つ以上入力してください。";

// Asks for KEY1 (a plain key) in an input box titled "検索:(" + TargetFile + ")"; an empty
// answer ends here.
void AskKeyAndSearch(Record& rec, WindowServices& ws);

// Searches TargetFile for KEY1 (and KEY2, KEY3 when not empty), fills HitText/HitLine with at
// most 1000 hits and shows them in the hit list or a new hit text window. Excluded keys alone
// search nothing: a message box says so.
void SearchTargetFile(Record& rec, WindowServices& ws);

}  // namespace mirn

// The shared record: every global the windows and the core routines share, under its own name.
// Strings are UTF-8 inside the program; code page 932 exists only on disk.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "core/engine/query.h"
#include "core/text/encoding.h"

namespace mirn {

inline constexpr int kListSize = 31;      // FileHistory, ExcludedExtensions: entries 0 to 30
inline constexpr int kHitSlots = kMaxHits + 1;  // HitText, HitLine: the last is never filled

// A geometry value: a number in twips, or empty (counts as 0 where a number is needed).
using Measure = std::optional<double>;

inline double Twips(const Measure& m) { return m.value_or(0.0); }

struct Record {
    // Stored in Sekova.TBL.
    std::string TargetFile;
    Measure WindowHeight;
    Measure WindowWidth;
    Measure WindowTop;
    Measure WindowLeft;
    std::string FollowMode;
    std::string DisplayMode;
    int16_t LinesBefore = 0;
    int16_t LinesAfter = 0;
    std::string StartupSearch;
    std::string EditorCommand;
    std::array<std::string, kListSize> FileHistory;
    std::array<std::string, kListSize> ExcludedExtensions;

    // Run-time only.
    std::string KEY1;
    std::string KEY2;
    std::string KEY3;
    // Whether KEY1, KEY2, KEY3 are keys a hit line must not hold ("除く").
    std::array<bool, 3> KeyExcluded{};
    // Kept in mirn.ini beside Sekova.TBL: keys match across width, kana and case.
    bool FoldKeys = false;
    std::array<std::string, kHitSlots> HitText;
    std::array<int64_t, kHitSlots> HitLine{};  // real line numbers; the first 0 ends the list
    // Of the search that filled HitText: its file, that file's encoding, and whether it was
    // cut (1000 hits, or a line kept only in part).
    std::string HitFile;
    Encoding HitEncoding = Encoding::Cp932;
    bool HitsCut = false;
    int16_t CascadeCount = 0;
    int16_t HistoryCaller = 0;
    std::string EditorOpenFile;
    std::string FindKeyword;
    int16_t FindMode = 0;
    std::string BatchOutFile;

    // What Sekova.TBL holds of names that Shift-JIS cannot write: the target file name last
    // stored there (written instead of one it cannot hold), and the names the user has been told
    // about once.
    std::string StoredTargetFile;
    std::set<std::string> UnstorableNamesTold;
};

}  // namespace mirn

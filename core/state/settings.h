// Sekova.TBL: the stored part of the record, CP932 with CR LF, one "key=value" per line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/state/record.h"
#include "core/state/window_services.h"

namespace mirn {

inline constexpr const char* kSettingsFile = "Sekova.TBL";

// Reads the settings file into the record; a missing or unreadable file leaves the defaults.
// A value is the rest of its line after the key's "="; a line that starts with a double quote
// holds what stands between it and the next double quote.
void LoadSettings(Record& rec, const std::string& path = kSettingsFile);

// Writes the stored settings as a whole, through a temporary file renamed into place; on
// failure, or where the name may not be written (see ReplacingFile), shows
// "Sekova.TBL書き込めません" and leaves the old file as it was. A name Shift-JIS cannot write is
// never stored damaged (the target leaves "Fname$=", such a history entry is left out); the
// user is told once per name.
void SaveSettings(Record& rec, WindowServices& ws, const std::string& path = kSettingsFile);

// The mode settings as the program decides by them. The record keeps the strings the file
// holds, so a hand-edited value is written back as it was; only the exact value counts.
bool ShowsHitList(const Record& rec);       // DisplayMode "LIST"; else hit text windows
bool FollowsTheHits(const Record& rec);     // FollowMode "YES": the main window moves aside
bool SearchesAtStartup(const Record& rec);  // StartupSearch "YES"
// The values the settings dialog stores.
void SetShowsHitList(Record& rec, bool list);
void SetFollowsTheHits(Record& rec, bool follow);
void SetSearchesAtStartup(Record& rec, bool search);

// Makes `name` the target file as the target chooser's "設定" does: stored, then stored again
// at the head of the history.
void SetTargetFile(Record& rec, WindowServices& ws, const std::string& name);

}  // namespace mirn

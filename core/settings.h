// Sekova.TBL: the stored part of the record, CP932 with CR LF, one "key=value" per line.
#pragma once

#include <string>

#include "core/record.h"
#include "core/window_services.h"

namespace mirn {

inline constexpr const char* kSettingsFile = "Sekova.TBL";

// Reads the settings file into the record; a missing or unreadable file leaves the defaults.
void LoadSettings(Record& rec, const std::string& path = kSettingsFile);

// Writes the stored settings as a whole, through a temporary file renamed into place; on
// failure shows "Sekova.TBL書き込めません" and leaves the old file as it was.
void SaveSettings(const Record& rec, WindowServices& ws, const std::string& path = kSettingsFile);

// Puts `name` at the head of FileHistory and drops an older equal entry.
void AddToFileHistory(Record& rec, const std::string& name);

// The file's bytes for the record, as SaveSettings writes them.
std::string SettingsText(const Record& rec);

}  // namespace mirn

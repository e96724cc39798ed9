// The steps of the settings file that only the tests call one by one, and Sekova.TBL written
// through a file a test passes in (one whose steps fail where it says).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/engine/replacing_file.h"
#include "core/state/settings.h"

namespace mirn {

// SaveSettings writing through `file`, which is not open.
void SaveSettingsThrough(Record& rec, WindowServices& ws, const std::string& path,
                         ReplacingFile& file);

// Puts `name` at the head of FileHistory and drops an older equal entry. The name is stored as
// given: file names here are case-sensitive.
void AddToFileHistory(Record& rec, const std::string& name);

// The file's bytes for the record, as SaveSettings writes them. A value ends at its first line
// break, so no value can add lines of its own. A target file name that Shift-JIS cannot write
// leaves "Fname$=" at StoredTargetFile, and such a history entry is left out.
std::string SettingsText(const Record& rec);

// Whether the file can hold the name as it is (its first line, in Shift-JIS).
bool Storable(std::string_view name);

// The message that tells the user which names were not stored.
std::string UnstorableMessage(const std::vector<std::string>& names);

}  // namespace mirn

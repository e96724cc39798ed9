// Sekova.TBL written through a file a test passes in (one whose steps fail where it says).
#pragma once

#include <string>

#include "core/engine/replacing_file.h"
#include "core/state/settings.h"

namespace mirn {

// SaveSettings writing through `file`, which is not open.
void SaveSettingsThrough(Record& rec, WindowServices& ws, const std::string& path,
                         ReplacingFile& file);

}  // namespace mirn

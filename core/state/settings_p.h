// Sekova.TBL written with the steps to fail that a test passes in.
#pragma once

#include <string>

#include "core/engine/replacing_file.h"
#include "core/state/settings.h"

namespace mirn {

// SaveSettings with `fault` deciding which system steps of the write fail.
void SaveSettingsFailing(Record& rec, WindowServices& ws, const std::string& path,
                         const WriteFault& fault);

}  // namespace mirn

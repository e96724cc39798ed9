// mirn.ini: the options Sekova.TBL has no key for, in a small UTF-8 INI file of their own beside
// it in the working folder, so that Sekova.TBL keeps exactly the bytes it always had. Read once
// at start-up; written only when the settings dialog stores its settings.
#pragma once

#include <QString>

#include "core/state/record.h"

namespace ui {

inline constexpr char kOptionsFile[] = "mirn.ini";

// A missing or unreadable file, or a value that is no boolean, leaves the default (off).
void LoadOptions(mirn::Record& rec, const QString& path = kOptionsFile);
// Writes the file as a whole (nothing while it does not exist and every option has its
// default); false when it could not be written.
bool SaveOptions(const mirn::Record& rec, const QString& path = kOptionsFile);

}  // namespace ui

#include "core/settings.h"

// Placeholders until the settings file is built; they keep the windows linking.
namespace mirn {
void LoadSettings(Record&, const std::string&) {}
void SaveSettings(const Record&, WindowServices&, const std::string&) {}
void AddToFileHistory(Record&, const std::string&) {}
std::string SettingsText(const Record&) { return std::string(); }
}  // namespace mirn

// Strings cross between core (UTF-8 std::string) and widgets (QString) only here.
#pragma once

#include <QString>
#include <string>

namespace ui {

inline QString Q(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
inline std::string S(const QString& s) { return s.toUtf8().toStdString(); }

}  // namespace ui

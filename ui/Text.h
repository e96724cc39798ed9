// Strings cross between core (UTF-8 std::string) and widgets (QString) only here.
#pragma once

#include <QString>
#include <string>

#include "core/text/lossless.h"

namespace ui {

inline QString Q(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
inline std::string S(const QString& s) { return s.toUtf8().toStdString(); }

// A key typed into a search box as the compound and batch searches take it: ordinary and
// full-width spaces cut off at both ends.
inline QString TrimKey(const QString& text) {
    auto blank = [](QChar c) { return c == u' ' || c == QChar(0x3000); };
    qsizetype from = 0, to = text.size();
    while (from < to && blank(text[from])) ++from;
    while (to > from && blank(text[to - 1])) --to;
    return text.mid(from, to - from);
}

// Text for the editor: the core's escapes stay marks for their bytes, where Q makes them U+FFFD.
inline QString EditorText(const std::string& s) {
    const std::u16string text = mirn::EditorTextOf(s);
    return QString(reinterpret_cast<const QChar*>(text.data()), qsizetype(text.size()));
}

}  // namespace ui

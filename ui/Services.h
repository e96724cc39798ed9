// Hourglass, clipboard, program start and help.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace ui {

void SetHourglass(QWidget* window, bool on);

void ClipboardClear();
void ClipboardSetText(const QString& text);
QString ClipboardText();

// Splits `commandLine` into words and starts the program without a shell and without waiting;
// `args` are appended as whole arguments. Returns false when it could not be started.
bool StartProgram(const QString& commandLine, const QStringList& args = {});

// Opens the help page `page` in a help viewer; nothing is reported when it is not a file. The
// viewer belongs to `owner` and closes with it; it never keeps the program running.
void ShowHelp(QWidget* owner, const QString& page);

// The program's own help page, installed beside the executable: "" when none is found.
QString HelpPage();

}  // namespace ui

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

// Opens the program's own help page, installed beside the executable, in a help viewer.
// Nothing is reported when the page is missing. The viewer belongs to `owner` and closes with
// it; it never keeps the program running.
void ShowHelp(QWidget* owner);

// The help page ShowHelp opens: "" when none is found. Tests point it elsewhere.
QString HelpPage();
void SetHelpPage(const QString& path);

}  // namespace ui

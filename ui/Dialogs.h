// Message and input boxes. Both are real modal dialogs that tests find by object name:
// "MessageBox" (buttons "OK", "Yes", "No") and "InputBox" (line edit "Answer", buttons "OK",
// "Cancel"). In a message box the underlined letter alone presses its button (Y, N).
#pragma once

#include <QString>

class QWidget;

namespace ui {

enum class Icon { None, Exclamation };
// YesNoDefaultNo: a question whose "yes" loses data, so that Enter keeps it.
enum class Buttons { Ok, YesNo, YesNoDefaultNo };
enum class Answer { Ok, Yes, No };

Answer MessageBox(QWidget* parent, const QString& text, const QString& title,
                  Icon icon = Icon::None, Buttons buttons = Buttons::Ok);

// The typed text, or "" when cancelled.
QString InputBox(QWidget* parent, const QString& prompt, const QString& title,
                 const QString& defaultAnswer = QString());

}  // namespace ui

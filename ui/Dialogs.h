// Message and input boxes. Both are real modal dialogs that tests find by object name:
// "MessageBox" (buttons "OK", "Yes", "No") and "InputBox" (line edit "Answer", buttons "OK",
// "Cancel").
#pragma once

#include <QString>

class QWidget;

namespace ui {

enum class Icon { None, Exclamation };
enum class Buttons { Ok, YesNo };
enum class Answer { Ok, Yes, No };

Answer MessageBox(QWidget* parent, const QString& text, const QString& title,
                  Icon icon = Icon::None, Buttons buttons = Buttons::Ok);

// The typed text, or "" when cancelled.
QString InputBox(QWidget* parent, const QString& prompt, const QString& title,
                 const QString& defaultAnswer = QString());

}  // namespace ui

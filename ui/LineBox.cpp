#include "ui/LineBox.h"

#include "ui/Keys.h"

namespace ui {

LineBox::LineBox(QWidget* parent) : QLineEdit(parent) {}

void LineBox::keyPressEvent(QKeyEvent* e) {
    const bool enter = IsEnter(e);
    int ch = enter ? kEnterCode : (e->text().isEmpty() ? 0 : e->text().at(0).unicode());
    if (enter) {
        // Never inserted and never passed on, so no dialog default button can see it.
        if (keyPress_) keyPress_(kEnterCode);
        e->accept();
        return;
    }
    if (ch != 0 && keyPress_ && keyPress_(ch)) {
        e->accept();
        return;
    }
    QLineEdit::keyPressEvent(e);
}

}  // namespace ui

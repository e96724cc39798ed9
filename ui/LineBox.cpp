#include "ui/LineBox.h"

#include <QKeyEvent>

namespace ui {

LineBox::LineBox(QWidget* parent) : QLineEdit(parent) {}

void LineBox::keyPressEvent(QKeyEvent* e) {
    bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    int ch = enter ? 13 : (e->text().isEmpty() ? 0 : e->text().at(0).unicode());
    if (enter) {
        // Never inserted and never passed on, so no dialog default button can see it.
        if (keyPress) keyPress(13);
        e->accept();
        return;
    }
    if (ch != 0 && keyPress && keyPress(ch)) {
        e->accept();
        return;
    }
    QLineEdit::keyPressEvent(e);
}

}  // namespace ui

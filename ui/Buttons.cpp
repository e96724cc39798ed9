#include "ui/Buttons.h"

#include "ui/Keys.h"

namespace ui {

PushButton::PushButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setAutoDefault(false);
    setDefault(false);
}

// Enter works as Space does: down on the press, clicked on the release, both seen here.
void PushButton::keyPressEvent(QKeyEvent* e) {
    if (!IsEnter(e)) {
        QPushButton::keyPressEvent(e);
        return;
    }
    e->accept();
    if (e->isAutoRepeat()) return;
    enterDown_ = true;
    setDown(true);
}

void PushButton::keyReleaseEvent(QKeyEvent* e) {
    if (!IsEnter(e)) {
        QPushButton::keyReleaseEvent(e);
        return;
    }
    e->accept();
    if (e->isAutoRepeat() || !enterDown_) return;
    enterDown_ = false;
    setDown(false);
    click();
}

void PushButton::focusOutEvent(QFocusEvent* e) {
    if (enterDown_) {
        enterDown_ = false;
        setDown(false);
    }
    QPushButton::focusOutEvent(e);
}

}  // namespace ui

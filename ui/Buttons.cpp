#include "ui/Buttons.h"

#include "ui/Keys.h"

namespace ui {

PushButton::PushButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setAutoDefault(false);
    setDefault(false);
}

// Enter works as Space does: down on the press, clicked on the release, both seen here.
RadioButton::RadioButton(const QString& text, QWidget* parent) : QRadioButton(text, parent) {
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        if (on) TakeTabFocus();
    });
}

// Qt moves the tab stop of a group to a button only when that button gets the focus; a choice
// set by the program, or by a click, moves it here too.
void RadioButton::TakeTabFocus() {
    if (!parentWidget()) return;
    for (QRadioButton* b : parentWidget()->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly))
        if (b->autoExclusive()) b->setFocusPolicy(b == this ? Qt::StrongFocus : Qt::ClickFocus);
}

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

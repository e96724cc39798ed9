// Push buttons, radio buttons and check boxes that answer keys and clicks as the windows expect.
#pragma once

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>

namespace ui {

// A push button that a fresh press of Enter or Space clicks when it has the focus. A held key's
// auto-repeat never does, nor does an Enter whose press moved the focus here from a text box.
// It is never a window's default button.
class PushButton : public QPushButton {
    Q_OBJECT
public:
    PushButton(const QString& text, QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    bool enterDown_ = false;
};

// Radio buttons and check boxes take a click anywhere on the area they were placed on, not only
// on their mark and label. Tab into a group of radio buttons (those of one container) lands on
// the selected one; the arrow keys move within the group.
class RadioButton : public QRadioButton {
    Q_OBJECT
public:
    RadioButton(const QString& text, QWidget* parent);

protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    void TakeTabFocus();
};

class CheckBox : public QCheckBox {
    Q_OBJECT
public:
    CheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {}

protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

}  // namespace ui

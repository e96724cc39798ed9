/*
 * Swallows Esc so QDialog never turns it into a reject; other keys pass on.
 */
#include "ui/Dialog.h"

#include <QKeyEvent>

namespace ui {

Dialog::Dialog(QWidget* parent) : QDialog(parent) {}

void Dialog::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

}  // namespace ui

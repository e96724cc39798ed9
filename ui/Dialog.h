// The program's own dialogs. None has a cancel key: Esc does nothing, and closing one from its
// frame is the way to cancel. (A message or input box may give Esc an answer of its own.) Their
// frame has no minimise or maximise box.
#pragma once

#include <QDialog>

namespace ui {

class Dialog : public QDialog {
    Q_OBJECT
public:
    explicit Dialog(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* e) override;
};

}  // namespace ui

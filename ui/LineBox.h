// A one-line text box with a key-press hook: the hook sees each typed character code and
// returns true to swallow it. Enter (13) reaches the hook too and is never inserted.
#pragma once

#include <QLineEdit>
#include <functional>

namespace ui {

class LineBox : public QLineEdit {
    Q_OBJECT
public:
    explicit LineBox(QWidget* parent = nullptr);
    std::function<bool(int ch)> keyPress;

protected:
    void keyPressEvent(QKeyEvent* e) override;
};

}  // namespace ui

// A one-line text box with a key-press hook: the hook sees each typed character code and
// returns true to swallow it. Enter (kEnterCode) reaches the hook too and is never inserted.
#pragma once

#include <QLineEdit>
#include <functional>
#include <utility>

namespace ui {

class LineBox : public QLineEdit {
    Q_OBJECT
public:
    explicit LineBox(QWidget* parent = nullptr);
    void SetKeyPress(std::function<bool(int ch)> hook) { keyPress_ = std::move(hook); }

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    std::function<bool(int ch)> keyPress_;
};

}  // namespace ui

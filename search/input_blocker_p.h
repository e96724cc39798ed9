// While it lives, the windows of the program other than one take no input: a long piece of
// work in that one window goes on while the others stay as they are.
#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace ui {

class InputBlocker : public QObject {
public:
    explicit InputBlocker(QWidget* allowed);
    ~InputBlocker() override;
    InputBlocker(const InputBlocker&) = delete;
    InputBlocker& operator=(const InputBlocker&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QPointer<QWidget> allowed_;
};

}  // namespace ui

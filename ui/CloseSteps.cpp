/*
 * Runs a window's close steps from an event filter that the window owns as its child, so the watch
 * ends with the window.
 */
#include "ui/CloseSteps.h"

#include <QEvent>
#include <QWidget>

#include "ui/Navigator.h"

namespace ui {
namespace {

// Lives as a child of the window it watches.
class CloseWatch : public QObject {
public:
    CloseWatch(QWidget* window, const Navigator& windows, std::function<void()> steps)
        : QObject(window), windows_(windows), steps_(std::move(steps)) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Close && !ran_ && !windows_.Ending()) {
            // Set before the steps run, so that a close they cause themselves does not start them
            // again.
            ran_ = true;
            steps_();
        }
        return QObject::eventFilter(watched, e);
    }

private:
    // Only referenced: the Navigator must outlive the window.
    const Navigator& windows_;
    std::function<void()> steps_;
    bool ran_ = false;
};

}  // namespace

void RunOnClose(QWidget* window, const Navigator& windows, std::function<void()> steps) {
    new CloseWatch(window, windows, std::move(steps));
}

}  // namespace ui

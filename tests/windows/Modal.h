// Driving modal dialogs in window tests: a watch looks for the next modal dialog with a zero
// timer and acts on it. The act runs inside the dialog's own event loop, as a user would, and
// may open the next dialog and wait in it: the watch looks on meanwhile.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>
#include <vector>

namespace modal {

using Act = std::function<void(QWidget*)>;

// One dialog to act on: the next visible modal widget named `name` ("" for any).
struct Step {
    QString name;
    Act act;
};

// Acts on modal dialogs as they come: on one dialog for each step, in order, or on every dialog
// of its one step for as long as it lives (Every). A step whose dialog has not come within
// `timeoutMs` ends the watch. The watch ends with this object too, so that a dialog of a later
// test never meets an act whose captures are gone.
class Watch {
public:
    enum class Mode { Once, Every };

    Watch(std::vector<Step> steps, Mode mode, int timeoutMs)
        : state_(std::make_shared<State>()), guard_(std::make_unique<QObject>()) {
        state_->steps = std::move(steps);
        state_->every = mode == Mode::Every;
        state_->timeoutMs = timeoutMs;
        state_->waited.start();
        Look(state_, guard_.get(), 0);
    }

    // How many dialogs were acted on.
    int acted() const { return state_->acted; }
    // Whether every step has acted (Every: whether it acted at all).
    bool operator*() const {
        return state_->every ? state_->acted > 0 : state_->next == state_->steps.size();
    }

private:
    struct State {
        std::vector<Step> steps;
        size_t next = 0;
        bool every = false;
        int timeoutMs = 5000;
        int acted = 0;
        QElapsedTimer waited;
        QPointer<QWidget> last;  // the dialog acted on last: never acted on twice
    };

    // A new single shot each time: a timer's slot is not run again while it is still running.
    static void Look(std::shared_ptr<State> s, QObject* guard, int delayMs) {
        QTimer::singleShot(delayMs, guard, [s, guard] {
            if (s->next == s->steps.size()) return;
            const Step& step = s->steps[s->next];
            QWidget* m = QApplication::activeModalWidget();
            const bool fits = m && m->isVisible() && m != s->last &&
                              (step.name.isEmpty() || m->objectName() == step.name);
            if (!fits) {
                if (s->every || s->waited.elapsed() < s->timeoutMs)
                    Look(s, guard, 10);
                else
                    qWarning("no modal dialog %s", qPrintable(step.name));
                return;
            }
            s->last = m;
            ++s->acted;
            const Act act = step.act;
            if (!s->every) ++s->next;
            s->waited.restart();
            Look(s, guard, 10);  // before acting: the act may wait in the next dialog
            act(m);
        });
    }

    std::shared_ptr<State> state_;
    std::unique_ptr<QObject> guard_;  // its end cancels the looks
};

[[nodiscard]] inline Watch OnModals(std::vector<Step> steps, int timeoutMs = 5000) {
    return Watch(std::move(steps), Watch::Mode::Once, timeoutMs);
}

// The next modal dialog named `name`.
[[nodiscard]] inline Watch OnModal(const QString& name, Act act, int timeoutMs = 5000) {
    return OnModals({{name, std::move(act)}}, timeoutMs);
}

// The next modal dialog, whatever it is.
[[nodiscard]] inline Watch OnModal(Act act, int timeoutMs = 5000) {
    return OnModal(QString(), std::move(act), timeoutMs);
}

// Every modal dialog named `name` while the watch lives.
[[nodiscard]] inline Watch OnEveryModal(const QString& name, Act act) {
    return Watch({{name, std::move(act)}}, Watch::Mode::Every, 0);
}

inline void Click(QWidget* dialog, const char* button) {
    auto* b = dialog->findChild<QAbstractButton*>(button);
    QVERIFY2(b, button);
    QTest::mouseClick(b, Qt::LeftButton);
}

// What an input or message box showed.
struct Seen {
    QString title;
    QString text;    // the prompt or the message
    QString answer;  // an input box's default answer
    bool icon = false;
    int count = 0;  // boxes seen
};

// Notes what `box`, an input or a message box, shows into `seen`.
inline void Note(QWidget* box, Seen& seen) {
    seen.title = box->windowTitle();
    if (auto* prompt = box->findChild<QLabel*>("Prompt")) seen.text = prompt->text();
    if (auto* text = box->findChild<QLabel*>("Text")) seen.text = text->text();
    if (auto* answer = box->findChild<QLineEdit*>("Answer")) seen.answer = answer->text();
    seen.icon = box->findChild<QLabel*>("Icon") != nullptr;
    ++seen.count;
}

// Answers the next input box with `answer` ("" = Cancel), noted into `seen`.
inline Step Answer(const QString& answer, std::shared_ptr<Seen> seen) {
    return {"InputBox", [=](QWidget* d) {
                Note(d, *seen);
                if (answer.isEmpty()) return Click(d, "Cancel");
                d->findChild<QLineEdit*>("Answer")->setText(answer);
                Click(d, "OK");
            }};
}

// Presses `button` ("OK", "Yes", "No") in the next message box, noted into `seen`.
inline Step Press(const char* button, std::shared_ptr<Seen> seen) {
    const QByteArray name(button);
    return {"MessageBox", [=](QWidget* d) {
                Note(d, *seen);
                Click(d, name.constData());
            }};
}

// Takes `step` on every dialog it fits while the watch lives.
[[nodiscard]] inline Watch OnEvery(Step step) {
    return Watch({std::move(step)}, Watch::Mode::Every, 0);
}

// Answers every message box with OK while it lives, and notes what the last one showed.
class SeenMessages {
public:
    SeenMessages() : seen_(std::make_shared<Seen>()), watch_(OnEvery(Press("OK", seen_))) {}
    const Seen* operator->() const { return seen_.get(); }

private:
    std::shared_ptr<Seen> seen_;
    Watch watch_;
};

}  // namespace modal

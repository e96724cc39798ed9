// Driving modal dialogs in window tests: a zero timer waits for the dialog with the given object
// name to be the active modal widget, then acts on it.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

namespace test {

// Runs `act` on the modal dialog named `name` once it is up; gives up after about 5 s.
inline void OnModal(const QString& name, std::function<void(QWidget*)> act, int tries = 500) {
    QTimer::singleShot(tries == 500 ? 0 : 10, [=] {
        QWidget* m = QApplication::activeModalWidget();
        if (m && m->objectName() == name && m->isVisible()) {
            act(m);
        } else if (tries > 0) {
            OnModal(name, act, tries - 1);
        } else {
            qWarning("no modal dialog %s", qPrintable(name));
        }
    });
}

inline void Click(QWidget* dialog, const char* button) {
    auto* b = dialog->findChild<QAbstractButton*>(button);
    QVERIFY2(b, button);
    b->click();
}

// What an input or message box showed, and the answer given.
struct Seen {
    QString title;
    QString text;  // the prompt or the message
    QString answer;
};

// Answers the next input box with `answer` ("" = Cancel) and records it into `seen`.
inline void AnswerInput(const QString& answer, std::shared_ptr<Seen> seen,
                        std::function<void()> then = {}) {
    OnModal("InputBox", [=](QWidget* d) {
        seen->title = d->windowTitle();
        seen->text = d->findChild<QLabel*>("Prompt")->text();
        seen->answer = d->findChild<QLineEdit*>("Answer")->text();  // the default
        if (then) then();
        if (answer.isEmpty()) {
            Click(d, "Cancel");
        } else {
            d->findChild<QLineEdit*>("Answer")->setText(answer);
            Click(d, "OK");
        }
    });
}

// Presses `button` ("OK", "Yes", "No") in the next message box.
inline void AnswerMessage(const char* button, std::shared_ptr<Seen> seen,
                          std::function<void()> then = {}) {
    OnModal("MessageBox", [=](QWidget* d) {
        seen->title = d->windowTitle();
        seen->text = d->findChild<QLabel*>("Text")->text();
        if (then) then();
        Click(d, button);
    });
}

inline QByteArray ReadAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();
    return f.readAll();
}

inline void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

}  // namespace test

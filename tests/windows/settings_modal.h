// Helpers of the settings dialog tests: acting on a modal dialog once it is up, and a working
// directory of their own.
#pragma once

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

namespace settings_test {

// Calls `act` with the modal dialog named `name` once it is up, for as long as `owner` lives.
inline void OnModal(QObject* owner, const QString& name, std::function<void(QWidget*)> act,
                    int delay = 0) {
    QTimer::singleShot(delay, owner, [=] {
        QWidget* m = QApplication::activeModalWidget();
        if (m && m->objectName() == name) {
            act(m);
        } else {
            OnModal(owner, name, act, 5);
        }
    });
}

inline void Click(QWidget* dialog, const char* button) {
    auto* b = dialog->findChild<QPushButton*>(button);
    QVERIFY(b);
    QTest::mouseClick(b, Qt::LeftButton);
}

// Answers every message box that comes up while it lives with OK, and notes what it said.
class SeenMessage {
public:
    QString text;
    QString title;
    bool icon = false;
    int count = 0;

    SeenMessage() { Watch(); }

private:
    void Watch() {
        OnModal(&guard_, "MessageBox", [this](QWidget* m) {
            text = m->findChild<QLabel*>("Text")->text();
            title = m->windowTitle();
            icon = m->findChild<QLabel*>("Icon") != nullptr;
            ++count;
            Click(m, "OK");
            Watch();
        });
    }
    QObject guard_;  // its end cancels the watch
};

// A fresh temporary working directory for each test.
class WorkDir {
public:
    WorkDir() : old_(QDir::currentPath()) { QDir::setCurrent(dir_.path()); }
    ~WorkDir() { QDir::setCurrent(old_); }
    bool exists(const QString& name) const { return QDir(dir_.path()).exists(name); }

private:
    QTemporaryDir dir_;
    QString old_;
};

}  // namespace settings_test

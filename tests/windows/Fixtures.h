// Shared helpers of the window tests: a working directory of its own, modal dialogs driven by a
// zero timer, small script programs and the top-level windows of one class.
#pragma once

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QList>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

#include "core/text/cp932.h"
#include "core/state/record.h"
#include "core/state/window_services.h"

namespace fixtures {

// Makes a fresh temporary directory the working directory (Sekova.TBL lives there) for the
// lifetime of the object.
class WorkDir {
public:
    WorkDir() : old_(QDir::currentPath()) { QDir::setCurrent(dir_.path()); }
    ~WorkDir() { QDir::setCurrent(old_); }
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }
    bool valid() const { return dir_.isValid(); }

private:
    QString old_;
    QTemporaryDir dir_;
};

// Calls `act` with the next modal dialog as soon as one is open (a zero timer that looks again
// until `timeoutMs` has passed). The watch ends with the returned object, so that a dialog of a
// later test never meets an `act` whose captures are gone; `*watch` tells whether `act` ran.
class ModalWatch {
public:
    ModalWatch(std::function<void(QWidget*)> act, int timeoutMs)
        : ran_(std::make_shared<bool>(false)), timer_(new QTimer) {
        QTimer* timer = timer_;
        QObject::connect(timer, &QTimer::timeout, timer,
                         [timer, act, ran = ran_, left = timeoutMs / 10]() mutable {
                             QWidget* m = QApplication::activeModalWidget();
                             if (!m && --left > 0) return;
                             // Stopped first: `act` may open the next dialog and wait in it.
                             timer->stop();
                             timer->deleteLater();
                             if (!m) return;
                             *ran = true;
                             act(m);
                         });
        timer->start(0);
        timer->setInterval(10);
    }
    ~ModalWatch() {
        if (timer_) {
            timer_->stop();
            timer_->deleteLater();
        }
    }
    ModalWatch(const ModalWatch&) = delete;
    ModalWatch& operator=(const ModalWatch&) = delete;
    bool operator*() const { return *ran_; }

private:
    std::shared_ptr<bool> ran_;
    QPointer<QTimer> timer_;
};

[[nodiscard]] inline ModalWatch OnModal(std::function<void(QWidget*)> act,
                                        int timeoutMs = 5000) {
    return ModalWatch(std::move(act), timeoutMs);
}

// Closes whatever modal dialog comes next as its frame would.
[[nodiscard]] inline ModalWatch RejectNextModal() {
    return OnModal([](QWidget* m) { m->close(); });
}

// Writes an executable shell script; the tests run it as a program, never through a shell.
inline bool WriteScript(const QString& path, const QByteArray& body) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    f.write("#!/bin/sh\n" + body);
    f.close();
    return f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Waits until `path` exists (a detached program wrote it).
inline bool WaitForFile(const QString& path, int timeoutMs = 10000) {
    return QTest::qWaitFor([&] { return QFile::exists(path); }, timeoutMs);
}

// The top-level windows of class W that are still alive.
template <class W>
QList<W*> TopLevels() {
    QList<W*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<W*>(w)) found.append(t);
    return found;
}

// Writes Sekova.TBL in the working directory: the lines as given, CP932, each ended by CR LF.
inline bool WriteSettingsFile(const QStringList& lines) {
    QFile f(QStringLiteral("Sekova.TBL"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    for (const QString& l : lines) {
        const std::string bytes = mirn::ToCp932(l.toStdString()) + "\r\n";
        f.write(bytes.data(), qint64(bytes.size()));
    }
    return true;
}

// The core's window interface as a plain recorder, for probing what a core routine asks of
// the windows.
struct RecordingServices : mirn::WindowServices {
    QStringList calls;
    std::string InputBox(const std::string& prompt, const std::string& title,
                         const std::string&) override {
        calls << "InputBox " + QString::fromStdString(prompt) + " " +
                     QString::fromStdString(title);
        return std::string();
    }
    void MessageBox(const std::string& text, const std::string&) override {
        calls << "MessageBox " + QString::fromStdString(text);
    }
    void SetHourglass(bool) override {}
    void ShowHitList() override { calls << "ShowHitList"; }
    mirn::OuterGeometry OpenHitTextWindow(const std::string&, const std::string&,
                                          const mirn::OuterGeometry& g) override {
        calls << "OpenHitTextWindow";
        return g;
    }
    double MainTop() override { return 0; }
    double MainLeft() override { return 0; }
    void SetMainTop(double) override {}
    void SetMainLeft(double) override {}
};

}  // namespace fixtures

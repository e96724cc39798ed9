// Shared helpers of the window tests: a working directory of its own, modal dialogs driven by a
// zero timer, small script programs and the top-level windows of one class.
#pragma once

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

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
// until `timeoutMs` has passed). Returns a flag that tells whether `act` ran.
inline std::shared_ptr<bool> OnModal(std::function<void(QWidget*)> act, int timeoutMs = 5000) {
    auto ran = std::make_shared<bool>(false);
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer,
                     [timer, act, ran, left = timeoutMs / 10]() mutable {
                         QWidget* m = QApplication::activeModalWidget();
                         if (!m && --left > 0) return;
                         // Stopped first: `act` may open the next dialog and wait in it.
                         timer->stop();
                         timer->deleteLater();
                         if (!m) return;
                         *ran = true;
                         act(m);
                     });
    timer->start(10);
    return ran;
}

// Closes whatever modal dialog comes next as its frame would.
inline std::shared_ptr<bool> RejectNextModal() {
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

}  // namespace fixtures

// Shared helpers of the window tests: a working directory of its own, modal dialogs driven by a
// zero timer, small script programs, the top-level windows of one class, a recording fake of
// the window services and one run of the whole program.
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

#include "app/Program.h"
#include "core/state/record.h"
#include "core/state/window_services.h"
#include "core/text/cp932.h"
#include "ui/HistoryTarget.h"
#include "ui/Navigator.h"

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

// The window services as a plain recorder: what the core or a window asks of the rest of the
// program, one entry per call in order ("InputBox 検索キー 検索:(a.txt)", "OpenEditor 新規");
// nothing is shown. Boxes answer "", the main window stands at 0, 0.
class FakeWindows : public mirn::WindowServices, public ui::Navigator {
public:
    QStringList calls;
    // The opener handed to the last PickFromHistory.
    ui::HistoryTarget* historyOpener = nullptr;
    bool ending = false;

    // mirn::WindowServices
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
    mirn::OuterGeometry OpenHitTextWindow(const std::string& caption, const std::string&,
                                          const mirn::OuterGeometry& g) override {
        calls << "OpenHitTextWindow " + QString::fromStdString(caption);
        return g;
    }
    double MainTop() override { return 0; }
    double MainLeft() override { return 0; }
    void SetMainTop(double) override {}
    void SetMainLeft(double) override {}

    // ui::Navigator, and ShowHitList of both
    void ShowHitList() override { calls << "ShowHitList"; }
    void ShowCompound() override { calls << "ShowCompound"; }
    void ShowBatch() override { calls << "ShowBatch"; }
    void OpenEditor(const QString& caption, const QString&,
                    const mirn::OuterGeometry&) override {
        calls << "OpenEditor " + caption;
    }
    void OpenEditorOnPart(const QString& caption, const QString&, const mirn::OuterGeometry&,
                          const ui::FilePart& part) override {
        calls << QString("OpenEditorOnPart %1 %2/%3").arg(caption).arg(part.shown).arg(part.lines);
    }
    mirn::OuterGeometry OpenHitText(const QString& caption, const QString&,
                                    const mirn::OuterGeometry& g) override {
        calls << "OpenHitText " + caption;
        return g;
    }
    void ChooseTargetFile(QWidget*) override { calls << "ChooseTargetFile"; }
    void EditSettings(QWidget*) override { calls << "EditSettings"; }
    void EditExcludedExtensions(QWidget*) override { calls << "EditExcludedExtensions"; }
    void PickFromHistory(QWidget*, ui::HistoryTarget& opener) override {
        calls << "PickFromHistory";
        historyOpener = &opener;
    }
    void ChooseFileToRead(QWidget*) override { calls << "ChooseFileToRead"; }
    void AskFindKeyword(QWidget*, const QString& keyword) override {
        calls << "AskFindKeyword " + keyword;
    }
    void EndProgram() override {
        calls << "EndProgram";
        ending = true;
    }
    bool Ending() const override { return ending; }
};

// A window that opens the file history, recording what a pick does to it.
class RecordingOpener : public ui::HistoryTarget {
public:
    QStringList calls;
    void SetFileText(const QString& text) override { calls << "text " + text; }
    bool SetDriveAndDir(const QString& drive, const QString& dir) override {
        calls << "drive " + drive + " dir " + dir;
        return true;
    }
};

// One run of the program in a working directory of its own; ending it is counted instead of
// done.
struct Run {
    WorkDir dir;
    mirn::Record rec;
    int quits = 0;
    Program program{rec, [this] { ++quits; }};
};

}  // namespace fixtures

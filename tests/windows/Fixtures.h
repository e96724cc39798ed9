// Shared helpers of the window tests: a working directory of its own, files, small script
// programs, the top-level windows of one class, a recording fake of the window services and one
// run of the whole program. Modal dialogs are driven by Modal.h.
#pragma once

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QList>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include "app/Program.h"
#include "core/state/record.h"
#include "core/state/window_services.h"
#include "core/text/cp932.h"
#include "ui/FileList.h"
#include "ui/HistoryTarget.h"
#include "ui/Navigator.h"
#include "tests/core/FakeWindows.h"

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
    bool exists(const QString& name) const { return QFile::exists(file(name)); }
    bool valid() const { return dir_.isValid(); }

private:
    QString old_;
    QTemporaryDir dir_;
};

inline QByteArray ReadAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();
    return f.readAll();
}

inline void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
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

// The window services as a plain recorder: the core's fake, and what a window asks of the rest
// of the program, one entry per call in order ("OpenEditor 新規"); nothing is shown.
class FakeWindows : public mirn::test::FakeWindows, public ui::Navigator {
public:
    // The opener handed to the last PickFromHistory.
    ui::HistoryTarget* historyOpener = nullptr;
    bool ending = false;

    void ShowHitList() override { mirn::test::FakeWindows::ShowHitList(); }
    void ShowCompound() override { Note("ShowCompound"); }
    void ShowBatch() override { Note("ShowBatch"); }
    void OpenEditor(const QString& caption, const QString&, const mirn::OuterGeometry&,
                    int) override {
        Note("OpenEditor " + caption);
    }
    QWidget* OpenEditorOnPart(const QString& caption, const QString&, const mirn::OuterGeometry&,
                              const ui::FilePart& part) override {
        Note(QString("OpenEditorOnPart %1 %2/%3").arg(caption).arg(part.shown).arg(part.lines));
        return nullptr;
    }
    mirn::OuterGeometry OpenHitText(const QString& caption, const QString&,
                                    const mirn::OuterGeometry& g) override {
        Note("OpenHitText " + caption);
        return g;
    }
    void ChooseTargetFile(QWidget*) override { Note("ChooseTargetFile"); }
    void EditSettings(QWidget*) override { Note("EditSettings"); }
    void EditExcludedExtensions(QWidget*) override { Note("EditExcludedExtensions"); }
    void PickFromHistory(QWidget*, ui::HistoryTarget& opener) override {
        Note("PickFromHistory");
        historyOpener = &opener;
    }
    void ChooseFileToRead(QWidget*) override { Note("ChooseFileToRead"); }
    void AskFindKeyword(QWidget*, const QString& keyword) override {
        Note("AskFindKeyword " + keyword);
    }
    void ShowHelp(QWidget*) override { Note("ShowHelp"); }
    void EndProgram() override {
        Note("EndProgram");
        ending = true;
    }
    bool Ending() const override { return ending; }

private:
    void Note(const QString& call) { calls.push_back(call.toStdString()); }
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

// A file list's entries as a user sees them: the name at a row, whether it is marked, and the
// marked names in list order.
inline QString FileAt(const ui::FileList* list, int row) {
    const QListWidgetItem* it = list->item(row);
    return it ? it->text() : QString();
}
inline bool IsMarked(const ui::FileList* list, int row) {
    const QListWidgetItem* it = list->item(row);
    return it && it->isSelected();
}
inline QStringList MarkedFiles(const ui::FileList* list) {
    QStringList out;
    for (int row : list->markedRows()) out << FileAt(list, row);
    return out;
}

// The help page of the source tree.
inline const QString kHelpPage = QStringLiteral(MIRN_HELP_DIR) + "/mirn-help.html";

// One run of the program in a working directory of its own, its help at `helpPage`; ending it
// is counted instead of done.
struct Run {
    explicit Run(const QString& helpPage = kHelpPage) : program(rec, [this] { ++quits; }, helpPage) {}
    WorkDir dir;
    mirn::Record rec;
    int quits = 0;
    Program program;
};

}  // namespace fixtures

// The program put together: its main window, the single-instance windows made on first use,
// the editor and hit text windows it keeps until it ends, and the core's window services. The
// one place that knows every window's class.
#pragma once

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "core/state/record.h"
#include "ui/CoreServices.h"
#include "ui/Navigator.h"
#include "ui/Services.h"

class QWidget;
class SEKOVA;
class SEKOVA6;
class SEKOVA7;
class Sekova3;
class Sekova9;
class sekova10;

class Program final : public ui::Navigator {
public:
    // Ending hides every window, then calls `quit`: by default it leaves the event loop
    // without closing any window (closing one would run its close steps).
    // Help opens `helpPage`.
    explicit Program(mirn::Record& rec, std::function<void()> quit = {},
                     QString helpPage = ui::HelpPage());
    // Deletes every window it made; deleting runs no close steps.
    ~Program() override;
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // The main window's load step (settings, then the start-up search when it is set), then
    // the main window is shown.
    void Start(const std::string& target = {});
    SEKOVA& MainWindow() { return *main_; }
    mirn::WindowServices& Core() { return core_; }

    // The single-instance windows, made and loaded when first asked for.
    SEKOVA6* HitList();
    Sekova9* Compound();
    sekova10* Batch();
    bool HitListOpen() const { return !hitList_.isNull(); }
    bool CompoundOpen() const { return !compound_.isNull(); }

    // A new editor or hit text window set up as OpenEditor and OpenHitText do, not yet shown.
    SEKOVA7* NewEditor(const QString& caption, const QString& text,
                       const mirn::OuterGeometry& place);
    Sekova3* NewHitText(const QString& caption, const QString& text,
                        const mirn::OuterGeometry& place);

    // ui::Navigator
    void ShowHitList() override;
    void ShowCompound() override;
    void ShowBatch() override;
    void OpenEditor(const QString& caption, const QString& text, const mirn::OuterGeometry& place,
                    int caretLine) override;
    QWidget* OpenEditorOnPart(const QString& caption, const QString& text,
                              const mirn::OuterGeometry& place, const ui::FilePart& part) override;
    void OpenEditorAtHit(const QString& caption, const QString& text,
                         const mirn::OuterGeometry& place, int caretLine,
                         const QStringList& moreKeys) override;
    mirn::OuterGeometry OpenHitText(const QString& caption, const QString& text,
                                    const mirn::OuterGeometry& place) override;
    void ChooseTargetFile(QWidget* owner) override;
    void EditSettings(QWidget* owner) override;
    void EditExcludedExtensions(QWidget* owner) override;
    void PickFromHistory(QWidget* owner, ui::HistoryTarget& opener) override;
    void ChooseFileToRead(QWidget* owner) override;
    void AskFindKeyword(QWidget* owner, const QString& keyword) override;
    void ShowHelp(QWidget* owner) override;
    void EndProgram() override;
    bool Ending() const override { return ending_; }

private:
    template <class W>
    W* Keep(W* window, const QString& caption, const QString& text,
            const mirn::OuterGeometry& place);

    mirn::Record& rec_;
    std::function<void()> quit_;
    QString helpPage_;
    ui::CoreServices core_;
    std::unique_ptr<SEKOVA> main_;
    QPointer<SEKOVA6> hitList_;
    QPointer<Sekova9> compound_;
    QPointer<sekova10> batch_;
    std::vector<QPointer<QWidget>> made_;  // the editor and hit text windows
    bool ending_ = false;
};

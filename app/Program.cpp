/*
 * Makes the application's windows and dialogs and passes requests between them, since windows are
 * handed this object as their ui::Navigator. Three windows are made on first use and then reused,
 * while an editor or hit text window is new on each request and goes through Keep, which records
 * it in made_. Dialogs live on the stack for one blocking call. Ending takes two steps: EndProgram
 * hides the windows and calls quit_, and the destructor later deletes them.
 */
#include "app/Program.h"

#include <QApplication>
#include <algorithm>

#include "display/hit_list.h"
#include "display/editor.h"
#include "display/hit_text.h"
#include "display/file_history.h"
#include "main/main_window.h"
#include "search/target_chooser.h"
#include "search/keyword_dialog.h"
#include "search/compound_search.h"
#include "search/batch_window.h"
#include "search/read_chooser.h"
#include "settings/excluded_extensions.h"
#include "settings/settings_dialog.h"
#include "ui/Look.h"
#include "ui/Twips.h"

namespace {

// exit() leaves the event loop without closing any window (quit() would close them all first
// and so run their close handlers).
void LeaveEventLoop() { QCoreApplication::exit(0); }

// show() does nothing for a window that is already visible, so raising and activating are what
// bring a reused window forward.
void Front(QWidget* w) {
    w->show();
    w->raise();
    w->activateWindow();
}

}  // namespace

// main_ comes last because its window is built from core_ and *this. The callback given to core_
// reads main_ when it is called, not now, so it must not run before main_ is set.
Program::Program(mirn::Record& rec, std::function<void()> quit, QString helpPage)
    : rec_(rec),
      quit_(quit ? std::move(quit) : LeaveEventLoop),
      helpPage_(std::move(helpPage)),
      core_(*this, [this] { return static_cast<QWidget*>(main_.get()); }),
      main_(std::make_unique<SEKOVA>(rec, core_, *this)) {
    // Before the first window with text controls.
    ui::UseTheLook();
}

Program::~Program() {
    // Deleting a window runs no close handler, and ending_ stops any that would.
    ending_ = true;
    // A QPointer turns null when its window is deleted elsewhere, and deleting null does nothing,
    // so no window is deleted twice.
    delete hitList_.data();
    delete compound_.data();
    delete batch_.data();
    for (const QPointer<QWidget>& w : made_) delete w.data();
    // The main window goes after the others and while core_, which it was given, still exists.
    main_.reset();
}

void Program::Start(const std::string& target) { main_->Start(target); }

// A window that was only hidden is returned again with its state; one that was deleted has left
// hitList_ null, so a new one is made.
SEKOVA6* Program::HitList() {
    if (!hitList_) hitList_ = new SEKOVA6(rec_, *this);
    return hitList_;
}

Sekova9* Program::Compound() {
    if (!compound_) compound_ = new Sekova9(rec_, core_);
    return compound_;
}

sekova10* Program::Batch() {
    if (!batch_) batch_ = new sekova10(rec_, *this);
    return batch_;
}

void Program::ShowHitList() { Front(HitList()); }
void Program::ShowCompound() { Front(Compound()); }
void Program::ShowBatch() { Front(Batch()); }

template <class W>
W* Program::Keep(W* window, const QString& caption, const QString& text,
                 const mirn::OuterGeometry& place) {
    // Drops the entries whose windows are already gone, so made_ does not grow with each window
    // ever opened.
    made_.erase(std::remove_if(made_.begin(), made_.end(),
                               [](const QPointer<QWidget>& p) { return p.isNull(); }),
                made_.end());
    made_.emplace_back(window);
    window->setWindowTitle(caption);
    window->SetText(text);
    // An empty or unusably small stored size opens a readable window.
    ui::SetOuterHeight(window, ui::ReadableHeight(place.height));
    ui::SetOuterWidth(window, ui::ReadableWidth(place.width));
    ui::SetOuterTop(window, place.top);
    ui::SetOuterLeft(window, place.left);
    return window;
}

SEKOVA7* Program::NewEditor(const QString& caption, const QString& text,
                            const mirn::OuterGeometry& place) {
    return Keep(new SEKOVA7(rec_, core_, *this), caption, text, place);
}

Sekova3* Program::NewHitText(const QString& caption, const QString& text,
                             const mirn::OuterGeometry& place) {
    return Keep(new Sekova3(rec_, core_, *this), caption, text, place);
}

void Program::OpenEditor(const QString& caption, const QString& text,
                         const mirn::OuterGeometry& place, int caretLine) {
    SEKOVA7* editor = NewEditor(caption, text, place);
    editor->PutCaretOnLine(caretLine);
    editor->show();
}

// The returned pointer is for the caller's use only: the window stays in made_ and is deleted from
// there.
QWidget* Program::OpenEditorOnPart(const QString& caption, const QString& text,
                                   const mirn::OuterGeometry& place, const ui::FilePart& part) {
    SEKOVA7* editor = NewEditor(caption, text, place);
    editor->HoldsPartOf(part);
    editor->show();
    return editor;
}

void Program::OpenEditorAtHit(const QString& caption, const QString& text,
                              const mirn::OuterGeometry& place, int caretLine,
                              const QStringList& moreKeys) {
    SEKOVA7* editor = NewEditor(caption, text, place);
    editor->PutCaretOnLine(caretLine);
    editor->MarkKeys(moreKeys);
    editor->show();
}

// The geometry is read after show(), so it describes the window as shown, not the place asked for.
mirn::OuterGeometry Program::OpenHitText(const QString& caption, const QString& text,
                                         const mirn::OuterGeometry& place) {
    Sekova3* w = NewHitText(caption, text, place);
    w->show();
    return ui::Outer(w);
}

// exec() runs its own event loop until the dialog closes, so the caller waits and the dialog is
// gone on return.
void Program::ChooseTargetFile(QWidget* owner) {
    SEKOVA2 d(rec_, core_, *this, owner);
    d.exec();
}

void Program::EditSettings(QWidget* owner) {
    Sekova5 d(rec_, core_, *this, owner);
    d.exec();
}

void Program::EditExcludedExtensions(QWidget* owner) {
    SEKOVA12 d(rec_, owner);
    d.exec();
}

void Program::PickFromHistory(QWidget* owner, ui::HistoryTarget& opener) {
    Sekova4 d(rec_, &opener, owner);
    d.setWindowTitle("ﾌｧｲﾙ履歴");
    d.exec();
}

void Program::ChooseFileToRead(QWidget* owner) {
    sekova11 d(rec_, owner);
    d.exec();
}

void Program::AskFindKeyword(QWidget* owner, const QString& keyword) {
    Sekova8 d(rec_, owner);
    d.SetKeyword(keyword);
    d.exec();
}

void Program::ShowHelp(QWidget* owner) { ui::ShowHelp(owner, helpPage_); }

// ending_ is set first, so whatever hiding sets off already sees Ending() return true.
void Program::EndProgram() {
    ending_ = true;
    // Every window disappears at once; hiding runs no close handler.
    for (QWidget* w : QApplication::topLevelWidgets()) w->hide();
    quit_();
}

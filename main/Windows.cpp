/*
 * Creates and tracks the program's windows, and carries out the core's requests for dialogs, the
 * hourglass and window positions. The hit list, compound and batch windows exist once each and are
 * made on first use; editors and hit text windows are made anew per call and remembered in made_.
 * Tracking is by QPointer, which turns null when a window is deleted elsewhere, so a closed single
 * window is simply made again on the next request. EndProgram hides the windows and leaves the
 * event loop, while the destructor deletes them.
 */
#include "main/Windows.h"

#include <QApplication>
#include <algorithm>

#include "display/SEKOVA6.h"
#include "display/SEKOVA7.h"
#include "display/Sekova3.h"
#include "main/SEKOVA.h"
#include "search/Sekova9.h"
#include "search/sekova10.h"
#include "ui/Dialogs.h"
#include "ui/Services.h"
#include "ui/Text.h"
#include "ui/Twips.h"

using ui::Q;
using ui::S;

// exit() leaves the event loop without closing any window (quit() would close them all first
// and so run their close handlers).
Windows::Windows(mirn::Record& r) : rec(r), quit([] { QCoreApplication::exit(0); }) {}

Windows::~Windows() {
    // Deleting a window runs no close handler, and ending_ stops any that would.
    ending_ = true;
    delete hitList_.data();
    delete compound_.data();
    delete batch_.data();
    // Entries whose window is already gone are null, and deleting null does nothing.
    for (const QPointer<QWidget>& w : made_) delete w.data();
}

// The conversion to QWidget* needs the full SEKOVA class, which the header only declares. The
// result is null until mainWindow has been set.
QWidget* Windows::mainWidget() const { return mainWindow; }

SEKOVA6* Windows::HitList() {
    if (!hitList_) hitList_ = new SEKOVA6(*this);
    return hitList_;
}
Sekova9* Windows::Compound() {
    if (!compound_) compound_ = new Sekova9(*this);
    return compound_;
}
sekova10* Windows::Batch() {
    if (!batch_) batch_ = new sekova10(*this);
    return batch_;
}

namespace {
// show() does not lift a window that is already visible, so raise() puts it on top and
// activateWindow() asks for the focus.
void Front(QWidget* w) {
    w->show();
    w->raise();
    w->activateWindow();
}
}  // namespace

void Windows::ShowHitList() { Front(HitList()); }
void Windows::ShowCompound() { Front(Compound()); }
void Windows::ShowBatch() { Front(Batch()); }

namespace {
// A template, so that SetText can be called on either window type. It does not show the window;
// the caller does that once everything is set.
template <class W>
W* Create(W* w, const QString& caption, const QString& text, double height, double width,
          double top, double left) {
    w->setWindowTitle(caption);
    w->SetText(text);
    ui::SetOuterHeight(w, height);
    ui::SetOuterWidth(w, width);
    ui::SetOuterTop(w, top);
    ui::SetOuterLeft(w, left);
    return w;
}
}  // namespace

// Drops the null entries before adding the new one, so made_ does not grow with every window ever
// opened: with three entries of which one is null, it shrinks to two and ends at three.
void Windows::Keep(QWidget* w) {
    made_.erase(std::remove_if(made_.begin(), made_.end(),
                               [](const QPointer<QWidget>& p) { return p.isNull(); }),
                made_.end());
    made_.emplace_back(w);
}

SEKOVA7* Windows::NewEditor(const QString& caption, const QString& text, double height,
                            double width, double top, double left) {
    auto* w = new SEKOVA7(*this);
    Keep(w);
    return Create(w, caption, text, height, width, top, left);
}

Sekova3* Windows::NewHitText(const QString& caption, const QString& text, double height,
                             double width, double top, double left) {
    auto* w = new Sekova3(*this);
    Keep(w);
    return Create(w, caption, text, height, width, top, left);
}

void Windows::EndProgram() {
    // Set before anything is hidden, so that code reached from here on already sees ending() as
    // true.
    ending_ = true;
    // Every window disappears at once; hiding runs no close handler.
    for (QWidget* w : QApplication::topLevelWidgets()) w->hide();
    // quit can be replaced, and an empty function is passed over; the windows are then hidden but
    // the event loop goes on.
    if (quit) quit();
}

std::string Windows::InputBox(const std::string& prompt, const std::string& title,
                              const std::string& defaultAnswer) {
    return S(ui::InputBox(mainWidget(), Q(prompt), Q(title), Q(defaultAnswer)));
}

void Windows::MessageBox(const std::string& text, const std::string& title) {
    ui::MessageBox(mainWidget(), Q(text), Q(title));
}

void Windows::SetHourglass(bool on) { ui::SetHourglass(mainWidget(), on); }

mirn::OuterGeometry Windows::OpenHitTextWindow(const std::string& caption,
                                               const std::string& text,
                                               const mirn::OuterGeometry& g) {
    Sekova3* w = NewHitText(Q(caption), Q(text), g.height, g.width, g.top, g.left);
    w->show();
    // Measured after show(), so the caller gets the place the window really has, which can differ
    // from the one requested in g.
    return ui::Outer(w);
}

// With no main window the position reads as 0, and the setters below do nothing, so the core needs
// no test of its own.
double Windows::MainTop() { return mainWidget() ? ui::OuterTop(mainWidget()) : 0; }
double Windows::MainLeft() { return mainWidget() ? ui::OuterLeft(mainWidget()) : 0; }
void Windows::SetMainTop(double twips) {
    if (mainWidget()) ui::SetOuterTop(mainWidget(), twips);
}
void Windows::SetMainLeft(double twips) {
    if (mainWidget()) ui::SetOuterLeft(mainWidget(), twips);
}

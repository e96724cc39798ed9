/*
 * Carries out the core's requests in the window layer, converting its strings on the way in and
 * out. Hit lists and hit texts go to the Navigator, the rest to the main window or to a dialog
 * above it. The main window is looked up at each use and may be null: its place then reads as 0
 * and setting it does nothing.
 */
#include "ui/CoreServices.h"

#include <QWidget>

#include "ui/Dialogs.h"
#include "ui/Navigator.h"
#include "ui/Services.h"
#include "ui/Text.h"
#include "ui/Twips.h"

namespace ui {

// The Navigator is kept by reference and must outlive this object.
CoreServices::CoreServices(Navigator& windows, std::function<QWidget*()> mainWindow)
    : windows_(windows), main_(std::move(mainWindow)) {}

std::string CoreServices::InputBox(const std::string& prompt, const std::string& title,
                                   const std::string& defaultAnswer) {
    return S(ui::InputBox(main_(), Q(prompt), Q(title), Q(defaultAnswer)));
}

void CoreServices::MessageBox(const std::string& text, const std::string& title) {
    ui::MessageBox(main_(), Q(text), Q(title));
}

void CoreServices::SetHourglass(bool on) { ui::SetHourglass(main_(), on); }

void CoreServices::ShowHitList() { windows_.ShowHitList(); }

mirn::OuterGeometry CoreServices::OpenHitTextWindow(const std::string& caption,
                                                    const std::string& text,
                                                    const mirn::OuterGeometry& requested) {
    return windows_.OpenHitText(Q(caption), Q(text), requested);
}

double CoreServices::MainTop() {
    QWidget* m = main_();
    return m ? OuterTop(m) : 0;
}

double CoreServices::MainLeft() {
    QWidget* m = main_();
    return m ? OuterLeft(m) : 0;
}

// Following a result keeps the button bar on the screen.
void CoreServices::SetMainTop(double twips) {
    if (QWidget* m = main_()) {
        SetOuterTop(m, twips);
        // Comes after the move, so MainTop may then differ from what was asked.
        MoveOntoScreen(m);
    }
}

void CoreServices::SetMainLeft(double twips) {
    if (QWidget* m = main_()) {
        SetOuterLeft(m, twips);
        MoveOntoScreen(m);
    }
}

}  // namespace ui

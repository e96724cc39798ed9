// The core's window services on Qt: message and input boxes over the main window, its pointer
// and its place, and the result windows through the navigator.
#pragma once

#include <functional>

#include "core/state/window_services.h"

class QWidget;

namespace ui {

class Navigator;

class CoreServices final : public mirn::WindowServices {
public:
    // `mainWindow` gives the window the core means by "the main window"; null while there is
    // none, and then boxes have no owner and its place reads as 0.
    CoreServices(Navigator& windows, std::function<QWidget*()> mainWindow);

    std::string InputBox(const std::string& prompt, const std::string& title,
                         const std::string& defaultAnswer) override;
    void MessageBox(const std::string& text, const std::string& title) override;
    void SetHourglass(bool on) override;
    void ShowHitList() override;
    mirn::OuterGeometry OpenHitTextWindow(const std::string& caption, const std::string& text,
                                          const mirn::OuterGeometry& requested) override;
    double MainTop() override;
    double MainLeft() override;
    void SetMainTop(double twips) override;
    void SetMainLeft(double twips) override;

private:
    Navigator& windows_;
    std::function<QWidget*()> main_;
};

}  // namespace ui

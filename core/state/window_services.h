// What the core routines need of the window system. The Qt side implements it; core tests use a
// fake that records the calls. Measures are outer measures in twips.
#pragma once

#include <string>

namespace mirn {

struct OuterGeometry {
    double height = 0;
    double width = 0;
    double top = 0;
    double left = 0;
};

class WindowServices {
public:
    virtual ~WindowServices() = default;

    // Returns the typed text, or "" when the box was cancelled.
    virtual std::string InputBox(const std::string& prompt, const std::string& title,
                                 const std::string& defaultAnswer) = 0;
    // A message box with a single OK button and no icon; returns when it is closed.
    virtual void MessageBox(const std::string& text, const std::string& title) = 0;
    // The main window's mouse pointer: hourglass or normal arrow.
    virtual void SetHourglass(bool on) = 0;
    // Shows the hit list window without waiting (brings it forward when it is open).
    virtual void ShowHitList() = 0;
    // Creates a new hit text window, sets caption, text, height, width, top and left in that
    // order, and shows it without waiting. Returns the window's measures as the window system
    // made them (it may enlarge a size below its minimum).
    virtual OuterGeometry OpenHitTextWindow(const std::string& caption, const std::string& text,
                                            const OuterGeometry& requested) = 0;
    virtual double MainTop() = 0;
    virtual double MainLeft() = 0;
    virtual void SetMainTop(double twips) = 0;
    virtual void SetMainLeft(double twips) = 0;
};

}  // namespace mirn

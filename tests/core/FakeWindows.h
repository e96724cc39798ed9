// A fake of the core's window interface that records every call; the window tests add the
// rest of the window services to it.
#pragma once

#include <string>
#include <vector>

#include "core/state/window_services.h"

namespace mirn::test {

class FakeWindows : public WindowServices {
public:
    struct HitTextWindow {
        std::string caption;
        std::string text;
        OuterGeometry requested;
    };
    struct Message {
        std::string text;
        std::string title;
    };

    // What the input box answers ("" = cancelled).
    std::string answer;
    // The main window's position as the window system holds it.
    double mainTop = 0;
    double mainLeft = 0;
    // The smallest size the window system allows a new hit text window.
    double minHeight = 0;
    double minWidth = 0;
    // How far the window system moves a new hit text window from where it was asked to be.
    double shiftTop = 0;
    double shiftLeft = 0;

    // Every call in order, by name ("InputBox", "Hourglass on", "SetMainTop 1100", ...).
    std::vector<std::string> calls;
    std::vector<std::string> prompts, titles, defaults;  // of each input box
    std::vector<Message> messages;
    std::vector<HitTextWindow> hitTextWindows;
    int hitListShown = 0;
    int hourglass = 0;  // times turned on minus times turned off

    std::string InputBox(const std::string& prompt, const std::string& title,
                         const std::string& defaultAnswer) override {
        calls.push_back("InputBox");
        prompts.push_back(prompt);
        titles.push_back(title);
        defaults.push_back(defaultAnswer);
        return answer;
    }
    void MessageBox(const std::string& text, const std::string& title) override {
        calls.push_back("MessageBox");
        messages.push_back({text, title});
    }
    void SetHourglass(bool on) override {
        calls.push_back(on ? "Hourglass on" : "Hourglass off");
        hourglass += on ? 1 : -1;
    }
    void ShowHitList() override {
        calls.push_back("ShowHitList");
        ++hitListShown;
    }
    OuterGeometry OpenHitTextWindow(const std::string& caption, const std::string& text,
                                    const OuterGeometry& requested) override {
        calls.push_back("OpenHitTextWindow");
        hitTextWindows.push_back({caption, text, requested});
        OuterGeometry made = requested;
        if (made.height < minHeight) made.height = minHeight;
        if (made.width < minWidth) made.width = minWidth;
        made.top += shiftTop;
        made.left += shiftLeft;
        return made;
    }
    double MainTop() override { return mainTop; }
    double MainLeft() override { return mainLeft; }
    void SetMainTop(double twips) override {
        calls.push_back("SetMainTop " + Number(twips));
        mainTop = twips;
    }
    void SetMainLeft(double twips) override {
        calls.push_back("SetMainLeft " + Number(twips));
        mainLeft = twips;
    }

private:
    static std::string Number(double v) {
        std::string s = std::to_string(v);
        s.erase(s.find_last_not_of('0') + 1);
        if (!s.empty() && s.back() == '.') s.pop_back();
        return s;
    }
};

}  // namespace mirn::test

// A window interface for the settings tests that records the message boxes it is asked for.
#pragma once

#include <string>
#include <vector>

#include "core/state/window_services.h"

namespace mirn::test {

// Appends the text and title of each MessageBox call to a list in call order, so a test can count
// and read what the user would have been shown. The other calls change nothing, and those with a
// result return an empty string, zero or the geometry they were given.
class SettingsFake : public WindowServices {
public:
    struct Message {
        std::string text;
        std::string title;
    };
    std::vector<Message> messages;

    std::string InputBox(const std::string&, const std::string&, const std::string&) override {
        return "";
    }
    void MessageBox(const std::string& text, const std::string& title) override {
        // An identical message adds another entry.
        messages.push_back({text, title});
    }
    void SetHourglass(bool) override {}
    void ShowHitList() override {}
    OuterGeometry OpenHitTextWindow(const std::string&, const std::string&,
                                    const OuterGeometry& requested) override {
        return requested;
    }
    double MainTop() override { return 0; }
    double MainLeft() override { return 0; }
    void SetMainTop(double) override {}
    void SetMainLeft(double) override {}
};

}  // namespace mirn::test

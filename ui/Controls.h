// Building blocks the windows share: named controls placed in twips, push buttons that are
// never a default button, window colours, Enter moving the focus, and the height of a chooser's
// lists.
#pragma once

#include <QColor>
#include <QPushButton>
#include <QString>
#include <functional>
#include <initializer_list>

#include "ui/Buttons.h"
#include "ui/Keys.h"
#include "ui/LineBox.h"
#include "ui/Twips.h"

namespace ui {

// A control named `name` (its objectName), placed inside its container in twips.
template <class W>
W* Make(QWidget* parent, const char* name, double left, double top, double width,
        double height) {
    auto* w = new W(parent);
    w->setObjectName(name);
    Place(w, left, top, width, height);
    return w;
}

// Enter in a one-line box never presses a button, so no button is a default one; Enter or Space
// on the focused button presses it.
inline QPushButton* Button(QWidget* parent, const char* name, const QString& text) {
    auto* b = new PushButton(text, parent);
    b->setObjectName(name);
    return b;
}

inline void SetWindowColour(QWidget* w, const QColor& colour) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, colour);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

// Enter in `box` is never typed: it runs `first` when one is given (a box that tidies its text),
// then moves the focus to `next`.
inline void EnterMovesTo(LineBox* box, QWidget* next, std::function<void()> first = {}) {
    box->SetKeyPress([next, first = std::move(first)](int ch) {
        if (ch != kEnterCode) return false;
        if (first) first();
        next->setFocus(Qt::TabFocusReason);
        return true;
    });
}

// The height of a chooser's directory and file lists: the window's outer height less 1400
// twips, or 300 when the window is too short for that, so that a line of each still shows.
inline double ListsHeight(double outerHeight) {
    const double h = outerHeight - 1400;
    return h > 0 ? h : 300;
}

// Gives `lists` the height ListsHeight takes from `window`'s outer height.
inline void FitListsToHeight(const QWidget* window, std::initializer_list<QWidget*> lists) {
    const int h = ToPixels(ListsHeight(OuterHeight(window)));
    for (QWidget* list : lists) list->resize(list->width(), h);
}

}  // namespace ui

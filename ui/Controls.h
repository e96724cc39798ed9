// Building blocks the windows share: named controls placed in twips, push buttons that are
// never a default button, window colours, and Enter moving the focus.
#pragma once

#include <QColor>
#include <QPushButton>
#include <QString>

#include "ui/Buttons.h"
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

// Enter in `box` moves the focus to `next` and is never typed.
inline void EnterMovesTo(LineBox* box, QWidget* next) {
    box->keyPress = [next](int ch) {
        if (ch != 13) return false;
        next->setFocus(Qt::TabFocusReason);
        return true;
    };
}

}  // namespace ui

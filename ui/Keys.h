// Keys the program's controls read alike.
#pragma once

#include <QKeyEvent>

namespace ui {

// The character code a key hook is given for Enter, as the old controls gave it.
inline constexpr int kEnterCode = 13;

// Return and the keypad's Enter are one key.
inline bool IsEnter(const QKeyEvent* e) {
    return e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
}

}  // namespace ui

// The look of every window, set once for the program: one fixed-pitch Japanese font for the
// text controls, and the focus ring shown from the first focus on.
#pragma once

#include <QFont>

namespace ui {

// The font of text boxes, lists and drop-down lists: Noto Sans Mono CJK JP, else IPAGothic.
// Both draw a half-width character exactly half as wide as a full-width one, so records laid
// out in columns stay in columns, half-width katakana and digits included.
QFont TextFont();

// Gives the text controls made from now on TextFont, and makes every window show the focus
// ring of its focused control however the focus came there. Only the first call does anything.
void UseTheLook();

}  // namespace ui

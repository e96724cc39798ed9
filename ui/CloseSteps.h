// The close steps of a window that always closes (a result or an editor window): they run once
// however often it is closed, and never while the program ends.
#pragma once

#include <functional>

class QWidget;

namespace ui {

class Navigator;

void RunOnClose(QWidget* window, const Navigator& windows, std::function<void()> steps);

}  // namespace ui

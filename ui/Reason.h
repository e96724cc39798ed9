// The system's reason for a failure, as a message shows it after its own text: in Japanese for
// the common causes, otherwise as the system gives it.
#pragma once

#include <QString>

namespace ui {

// `system` is a reason as the C library words it ("No space left on device"), possibly after a
// file name and ": ".
QString Reason(const QString& system);

}  // namespace ui

// What the file history window does to the window that opened it (the target-file chooser or
// the batch search window).
#pragma once

#include <QString>

namespace ui {

class HistoryTarget {
public:
    virtual ~HistoryTarget() = default;
    // The chooser's file-name box; the batch window has none.
    virtual void SetFileText(const QString& text) { (void)text; }
    // Moves the drive list to `drive` and the directory list to `dir` (with their change
    // handling). Returns false, leaving both as they were, when `dir` cannot be shown.
    virtual bool SetDriveAndDir(const QString& drive, const QString& dir) = 0;
};

}  // namespace ui

/*
 * Sets up a window that deletes itself on close and refuses every directory handed to it.
 */
#include "search/sekova10.h"

#include "main/Windows.h"

sekova10::sekova10(Windows& w) : QWidget(nullptr), w_(w) {
    setAttribute(Qt::WA_DeleteOnClose);
}

bool sekova10::SetDriveAndDir(const QString&, const QString&) { return false; }

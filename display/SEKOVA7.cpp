/*
 * Sets up a top-level window that Qt deletes when it closes.
 */
#include "display/SEKOVA7.h"

#include "main/Windows.h"

SEKOVA7::SEKOVA7(Windows& w) : QWidget(nullptr), w_(w) {
    setAttribute(Qt::WA_DeleteOnClose);
}

void SEKOVA7::SetText(const QString&) {}

/*
 * A top-level widget that Qt deletes on close, so create it with new.
 */
#include "main/SEKOVA.h"

#include "main/Windows.h"

SEKOVA::SEKOVA(Windows& w) : QWidget(nullptr), w_(w) {
    setAttribute(Qt::WA_DeleteOnClose);
}

void SEKOVA::Start() { show(); }

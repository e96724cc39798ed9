/*
 * A top-level window that Qt deletes once its close is accepted.
 */
#include "search/Sekova9.h"

#include "main/Windows.h"

Sekova9::Sekova9(Windows& w) : QWidget(nullptr), w_(w) {
    setAttribute(Qt::WA_DeleteOnClose);
}

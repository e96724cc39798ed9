/*
 * Builds a parentless widget that Qt deletes once it closes.
 */
#include "display/SEKOVA6.h"

#include "main/Windows.h"

SEKOVA6::SEKOVA6(Windows& w) : QWidget(nullptr), w_(w) {
    setAttribute(Qt::WA_DeleteOnClose);
}

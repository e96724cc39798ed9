#include "display/Sekova3.h"

#include "main/Windows.h"

Sekova3::Sekova3(Windows& w) : QWidget(nullptr), w_(w) {
    setAttribute(Qt::WA_DeleteOnClose);
}

void Sekova3::SetText(const QString&) {}

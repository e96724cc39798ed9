/*
 * Constructs the dialog under its parent and keeps the Windows reference.
 */
#include "settings/Sekova5.h"

#include "main/Windows.h"

Sekova5::Sekova5(Windows& w, QWidget* parent) : QDialog(parent), w_(w) {}

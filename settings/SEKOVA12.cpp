/*
 * Constructs the dialog under its parent and keeps the Windows reference.
 */
#include "settings/SEKOVA12.h"

#include "main/Windows.h"

SEKOVA12::SEKOVA12(Windows& w, QWidget* parent) : QDialog(parent), w_(w) {}

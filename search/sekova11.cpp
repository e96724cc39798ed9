/*
 * Constructs the dialog under its parent and keeps the Windows reference.
 */
#include "search/sekova11.h"

#include "main/Windows.h"

sekova11::sekova11(Windows& w, QWidget* parent) : QDialog(parent), w_(w) {}

/*
 * Hands its parent to QDialog and keeps the services by reference.
 */
#include "search/Sekova8.h"

#include "main/Windows.h"

Sekova8::Sekova8(Windows& w, QWidget* parent) : QDialog(parent), w_(w) {}

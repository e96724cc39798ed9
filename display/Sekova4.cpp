/*
 * Passes the parent to QDialog and keeps w, which must outlive it.
 */
#include "display/Sekova4.h"

#include "main/Windows.h"

Sekova4::Sekova4(Windows& w, QWidget* parent) : QDialog(parent), w_(w) {}

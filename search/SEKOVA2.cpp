/*
 * Keeps the services it is given and refuses every directory with false.
 */
#include "search/SEKOVA2.h"

#include "main/Windows.h"

SEKOVA2::SEKOVA2(Windows& w, QWidget* parent) : QDialog(parent), w_(w) {}

bool SEKOVA2::SetDriveAndDir(const QString&, const QString&) { return false; }

// SEKOVA2: the target-file chooser. Not built yet.
#pragma once

#include <QDialog>

#include "display/HistoryTarget.h"

class Windows;

class SEKOVA2 : public QDialog, public HistoryTarget {
    Q_OBJECT
public:
    SEKOVA2(Windows& w, QWidget* parent = nullptr);

    bool SetDriveAndDir(const QString& drive, const QString& dir) override;

private:
    Windows& w_;
};

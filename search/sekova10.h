// sekova10: the batch search window. Not built yet.
#pragma once

#include <QWidget>

#include "display/HistoryTarget.h"

class Windows;

class sekova10 : public QWidget, public HistoryTarget {
    Q_OBJECT
public:
    explicit sekova10(Windows& w);

    bool SetDriveAndDir(const QString& drive, const QString& dir) override;

private:
    Windows& w_;
};

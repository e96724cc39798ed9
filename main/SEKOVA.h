// SEKOVA: the main window: the row of nine buttons. Not built yet.
#pragma once

#include <QWidget>

class Windows;

class SEKOVA : public QWidget {
    Q_OBJECT
public:
    explicit SEKOVA(Windows& w);
    // The load step, then the window is shown.
    void Start();

private:
    Windows& w_;
};

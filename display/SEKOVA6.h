// SEKOVA6: the hit list window. Not built yet.
#pragma once

#include <QWidget>

class Windows;

class SEKOVA6 : public QWidget {
    Q_OBJECT
public:
    explicit SEKOVA6(Windows& w);

private:
    Windows& w_;
};

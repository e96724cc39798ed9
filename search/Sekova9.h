// Sekova9: the compound search dialog. Not built yet.
#pragma once

#include <QWidget>

class Windows;

class Sekova9 : public QWidget {
    Q_OBJECT
public:
    explicit Sekova9(Windows& w);

private:
    Windows& w_;
};

// sekova10: the batch search window. Not built yet.
#pragma once

#include <QWidget>

class Windows;

class sekova10 : public QWidget {
    Q_OBJECT
public:
    explicit sekova10(Windows& w);

private:
    Windows& w_;
};

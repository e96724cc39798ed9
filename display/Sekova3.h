// Sekova3: the hit text window. Not built yet.
#pragma once

#include <QWidget>

class Windows;

class Sekova3 : public QWidget {
    Q_OBJECT
public:
    explicit Sekova3(Windows& w);
    void SetText(const QString& text);

private:
    Windows& w_;
};

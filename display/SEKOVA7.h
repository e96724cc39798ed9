// SEKOVA7: the text editor. Not built yet.
#pragma once

#include <QWidget>

class Windows;

class SEKOVA7 : public QWidget {
    Q_OBJECT
public:
    explicit SEKOVA7(Windows& w);
    void SetText(const QString& text);

private:
    Windows& w_;
};

// Sekova4: the file history window. Not built yet.
#pragma once

#include <QDialog>

class Windows;

class Sekova4 : public QDialog {
    Q_OBJECT
public:
    Sekova4(Windows& w, QWidget* parent = nullptr);

private:
    Windows& w_;
};

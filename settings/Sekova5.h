// Sekova5: the settings dialog. Not built yet.
#pragma once

#include <QDialog>

class Windows;

class Sekova5 : public QDialog {
    Q_OBJECT
public:
    Sekova5(Windows& w, QWidget* parent = nullptr);

private:
    Windows& w_;
};

// Sekova8: the editor's keyword dialog. Not built yet.
#pragma once

#include <QDialog>

class Windows;

class Sekova8 : public QDialog {
    Q_OBJECT
public:
    Sekova8(Windows& w, QWidget* parent = nullptr);

private:
    Windows& w_;
};

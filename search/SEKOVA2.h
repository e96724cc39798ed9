// SEKOVA2: the target-file chooser. Not built yet.
#pragma once

#include <QDialog>

class Windows;

class SEKOVA2 : public QDialog {
    Q_OBJECT
public:
    SEKOVA2(Windows& w, QWidget* parent = nullptr);

private:
    Windows& w_;
};

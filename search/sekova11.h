// sekova11: the editor's read-file chooser. Not built yet.
#pragma once

#include <QDialog>

class Windows;

class sekova11 : public QDialog {
    Q_OBJECT
public:
    sekova11(Windows& w, QWidget* parent = nullptr);

private:
    Windows& w_;
};

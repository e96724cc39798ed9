// SEKOVA12: the excluded-extension dialog. Not built yet.
#pragma once

#include <QDialog>

class Windows;

class SEKOVA12 : public QDialog {
    Q_OBJECT
public:
    SEKOVA12(Windows& w, QWidget* parent = nullptr);

private:
    Windows& w_;
};

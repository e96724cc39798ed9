// SEKOVA6: the hit list window. Lists the hits of the last search as it was when the window
// opened; each pick opens the lines around that hit, read afresh, in a new editor window.
#pragma once

#include <QWidget>

class QListWidget;
class Windows;

class SEKOVA6 : public QWidget {
    Q_OBJECT
public:
    explicit SEKOVA6(Windows& w);

protected:
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void Load();
    void List1Click();

    Windows& w_;
    QListWidget* List1;
    int pressedOn_ = -1;  // the selected row when the mouse went down
};

// SEKOVA6: the hit list window. Lists the hits of the last search as it was when the window
// opened; each pick opens the lines around that hit, read afresh, in a new editor window. Its
// context menu copies or saves all hits, or narrows them by a further key.
#pragma once

#include <QStringList>
#include <QWidget>

#include "core/state/record.h"

class QListWidget;
namespace ui {
class Navigator;
}

class SEKOVA6 : public QWidget {
    Q_OBJECT
public:
    SEKOVA6(mirn::Record& rec, ui::Navigator& windows);

protected:
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void Load();
    void List1Click();
    // The context menu's commands, also on Ctrl+C, Ctrl+S and Ctrl+F.
    void CopyAll();
    void SaveTsv();
    void Narrow();

    mirn::Record& rec_;
    ui::Navigator& windows_;
    QListWidget* List1;
    int pressedOn_ = -1;  // the selected row when the mouse went down
    QString narrowedBy_;  // the keys this list was narrowed by, for its title
    QStringList narrowKeys_;  // and the keys themselves, marked too
};

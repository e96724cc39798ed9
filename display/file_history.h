// Sekova4: the file history window. A pick makes the entry the target file and moves the
// opener's drive and directory lists to the entry's folder (HistoryCaller 2 or 10; the
// target-file chooser's name box too for 2).
#pragma once

#include "core/state/record.h"
#include "ui/Dialog.h"

class QListWidget;
class QPushButton;
namespace ui {
class HistoryTarget;
}

class Sekova4 : public ui::Dialog {
    Q_OBJECT
public:
    // `opener` is the window whose lists a pick moves; null for none.
    Sekova4(mirn::Record& rec, ui::HistoryTarget* opener, QWidget* parent = nullptr);

    // The folder part of a history entry, up to and including its last "/"; "" when it has
    // none.
    static QString DirectoryOf(const QString& entry);

private:
    void Command1_Click();
    void List1_Click();

    mirn::Record& rec_;
    ui::HistoryTarget* opener_;
    QPushButton* Command1;
    QListWidget* List1;
    bool picked_ = false;  // one pick per opening
};

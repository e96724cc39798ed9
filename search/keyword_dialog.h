// Sekova8: the editor's keyword dialog. It searches nothing itself: it leaves the keyword in
// FindKeyword ("" = do not search) and the start choice in FindMode (0 top, 1 after selection).
#pragma once

#include "core/state/record.h"
#include "ui/Dialog.h"

class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
namespace ui {
class LineBox;
}

class Sekova8 : public ui::Dialog {
    Q_OBJECT
public:
    explicit Sekova8(mirn::Record& rec, QWidget* parent = nullptr);

    // The keyword box, filled by the caller before showing the dialog.
    void SetKeyword(const QString& text);

private:
    void Command1_Click();
    void Command2_Click();

    mirn::Record& rec_;
    QLabel* Label1;
    QGroupBox* Frame1;
    QRadioButton* Option2;
    QRadioButton* Option1;
    ui::LineBox* Text1;
    QPushButton* Command1;
    QPushButton* Command2;
};

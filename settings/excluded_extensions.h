// SEKOVA12: the excluded-extension dialog. Edits a copy of ExcludedExtensions in its list and
// puts it back into the record on "確定"; it never writes the settings file.
#pragma once

#include "core/state/record.h"
#include "ui/Dialog.h"

class QLabel;
class QListWidget;
class QPushButton;
namespace ui {
class LineBox;
}

class SEKOVA12 : public ui::Dialog {
    Q_OBJECT
public:
    explicit SEKOVA12(mirn::Record& rec, QWidget* parent = nullptr);

    static constexpr int kMaxItems = 30;

private:
    void List1Click();
    // What Enter does to Text1 before the focus moves to "追加".
    void LowerCaseText1();
    void Command1Click();
    void Command2Click();
    void Command3Click();

    mirn::Record& rec_;
    QListWidget* List1;
    QPushButton* Command1;
    QLabel* Label1;
    ui::LineBox* Text1;
    QPushButton* Command2;
    QPushButton* Command3;
    QPushButton* Command4;
};

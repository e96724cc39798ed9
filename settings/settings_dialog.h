// Sekova5: the settings dialog. Shows the display and behaviour settings of the record; "設定"
// stores them and writes the settings file, "ｷｬﾝｾﾙ" and the frame leave them as they were.
#pragma once

#include <string>

#include "core/state/record.h"
#include "core/state/window_services.h"
#include "ui/Dialog.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
namespace ui {
class LineBox;
class Navigator;
}  // namespace ui

class Sekova5 : public ui::Dialog {
    Q_OBJECT
public:
    Sekova5(mirn::Record& rec, mirn::WindowServices& core, ui::Navigator& windows,
            QWidget* parent = nullptr);

private:
    void Load();
    void Command1Click();
    void Command3Click();
    // What Enter does to a number box before the focus moves on: the number read back in plain
    // decimal.
    void ShowPlainNumber(ui::LineBox* box);

    mirn::Record& rec_;
    mirn::WindowServices& core_;
    ui::Navigator& windows_;
    std::string editorShown_;  // EditorCommand as loaded, kept byte for byte when not edited
    QGroupBox* Frame1;
    QRadioButton* Option1;
    QRadioButton* Option2;
    QPushButton* Command1;
    QPushButton* Command2;
    QGroupBox* Frame2;
    QRadioButton* Option3;
    QRadioButton* Option4;
    QGroupBox* Frame3;
    QRadioButton* Option5;
    QRadioButton* Option6;
    QGroupBox* Frame4;
    QLabel* Label1;
    QLabel* Label2;
    ui::LineBox* Text1;
    ui::LineBox* Text2;
    QLabel* Label3;
    ui::LineBox* Text3;
    QPushButton* Command3;
    QCheckBox* Check1;  // mirn.ini: keys fold
};

// Sekova5: the settings dialog. Shows the display and behaviour settings of the record; "設定"
// stores them and writes the settings file, "ｷｬﾝｾﾙ" and the frame leave them as they were.
#pragma once

#include <QDialog>
#include <string>

#include "core/state/record.h"
#include "core/state/window_services.h"

class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
namespace ui {
class LineBox;
class Navigator;
}  // namespace ui

class Sekova5 : public QDialog {
    Q_OBJECT
public:
    Sekova5(mirn::Record& rec, mirn::WindowServices& core, ui::Navigator& windows,
            QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void Load();
    void Command1Click();
    void Command3Click();
    // Enter in a number box: the number read back in plain decimal, focus to `next`.
    bool NumberKeyPress(ui::LineBox* box, QWidget* next, int ch);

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
};

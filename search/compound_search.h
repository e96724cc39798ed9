// Sekova9: the compound search dialog. Takes up to three keys, trimmed, and searches the
// target file with all of them.
#pragma once

#include <QWidget>

#include "core/state/record.h"
#include "core/state/window_services.h"

class QCheckBox;
class QPushButton;
namespace ui {
class LineBox;
}

class Sekova9 : public QWidget {
    Q_OBJECT
public:
    Sekova9(mirn::Record& rec, mirn::WindowServices& core);

private:
    void Command1Click();

    mirn::Record& rec_;
    mirn::WindowServices& core_;
    ui::LineBox* Text1;
    ui::LineBox* Text2;
    ui::LineBox* Text3;
    QPushButton* Command1;
    QPushButton* Command2;
    QCheckBox* Check1;  // "除く" of Key1, and so on
    QCheckBox* Check2;
    QCheckBox* Check3;
};

// SEKOVA2: the target-file chooser. "設定" stores the name as the target file and at the head
// of the file history; "履歴" fills it from the history.
#pragma once

#include "core/state/record.h"
#include "core/state/window_services.h"
#include "ui/Dialog.h"
#include "ui/HistoryTarget.h"

class QLabel;
class QPushButton;
namespace ui {
class DirList;
class DriveList;
class FileList;
class LineBox;
class Navigator;
}  // namespace ui

class SEKOVA2 : public ui::Dialog, public ui::HistoryTarget {
    Q_OBJECT
public:
    SEKOVA2(mirn::Record& rec, mirn::WindowServices& core, ui::Navigator& windows,
            QWidget* parent = nullptr);

    // HistoryTarget
    void SetFileText(const QString& text) override;
    bool SetDriveAndDir(const QString& drive, const QString& dir) override;

private:
    void Drive1_Change();
    void Dir1_Change();
    void File1_Click(const QString& name);
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();

    mirn::Record& rec_;
    mirn::WindowServices& core_;
    ui::Navigator& windows_;
    ui::LineBox* Text1;
    QLabel* Label1;
    ui::DirList* Dir1;
    ui::FileList* File1;
    ui::DriveList* Drive1;
    QPushButton* Command1;
    QPushButton* Command2;
    QPushButton* Command3;
};

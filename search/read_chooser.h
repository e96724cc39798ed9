// sekova11: the editor's read-file chooser. The first click on a file chooses it
// (EditorOpenFile); closing from the frame chooses nothing.
#pragma once

#include "core/state/record.h"
#include "ui/Dialog.h"

namespace ui {
class DirList;
class DriveList;
class FileList;
}  // namespace ui

class sekova11 : public ui::Dialog {
    Q_OBJECT
public:
    explicit sekova11(mirn::Record& rec, QWidget* parent = nullptr);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void Drive1_Change();
    void Dir1_Change();
    void File1_Click(const QString& name);

    mirn::Record& rec_;
    ui::DriveList* Drive1;
    ui::FileList* File1;
    ui::DirList* Dir1;
};

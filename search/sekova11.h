// sekova11: the editor's read-file chooser. The first click on a file chooses it
// (EditorOpenFile); closing from the frame chooses nothing.
#pragma once

#include <QDialog>

#include "core/state/record.h"

namespace ui {
class DirList;
class DriveList;
class FileList;
}  // namespace ui

class sekova11 : public QDialog {
    Q_OBJECT
public:
    explicit sekova11(mirn::Record& rec, QWidget* parent = nullptr);

    // The lists' height for an outer window height (twips).
    static double ListHeight(double outerHeight);

protected:
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void Drive1_Change();
    void Dir1_Change();
    void File1_Click(const QString& name);
    void Form_Resize();

    mirn::Record& rec_;
    ui::DriveList* Drive1;
    ui::FileList* File1;
    ui::DirList* Dir1;
};

// sekova11: the editor's read-file chooser. The first click on a file chooses it
// (EditorOpenFile); closing from the frame chooses nothing.
#pragma once

#include <QDialog>

class Windows;
namespace ui {
class DirList;
class DriveList;
class FileList;
}  // namespace ui

class sekova11 : public QDialog {
    Q_OBJECT
public:
    sekova11(Windows& w, QWidget* parent = nullptr);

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

    Windows& w_;
    ui::DriveList* Drive1;
    ui::FileList* File1;
    ui::DirList* Dir1;
};

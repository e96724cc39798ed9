// sekova10: the batch search window. Searches the marked files of one directory with up to
// three keys into one output file and shows that file.
#pragma once

#include <QWidget>

#include "core/state/record.h"
#include "ui/HistoryTarget.h"

class QComboBox;
class QPushButton;
namespace ui {
class DirList;
class DriveList;
class FileList;
class LineBox;
class Navigator;
}  // namespace ui

class sekova10 : public QWidget, public ui::HistoryTarget {
    Q_OBJECT
public:
    sekova10(mirn::Record& rec, ui::Navigator& windows);

    bool SetDriveAndDir(const QString& drive, const QString& dir) override;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void Combo1Change();
    void Drive1Change(const QString& drive);
    void Command1Click();
    bool Excluded(const QString& name) const;
    void ShowOutput(const QString& failure);

    mirn::Record& rec_;
    ui::Navigator& windows_;
    ui::DriveList* Drive1;
    ui::DirList* Dir1;
    ui::FileList* File1;
    QComboBox* Combo1;
    ui::LineBox* Text1;
    ui::LineBox* Text2;
    ui::LineBox* Text3;
    ui::LineBox* Text4;
    ui::LineBox* Text5;
    QPushButton* Command1;
    QPushButton* Command2;
    QPushButton* Command3;
    QPushButton* Command4;
    QPushButton* Command5;
};

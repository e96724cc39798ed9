// sekova10: the batch search window. Searches the marked files of one directory with up to
// three keys into one output file and shows that file.
#pragma once

#include <QElapsedTimer>
#include <QWidget>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/state/record.h"
#include "ui/HistoryTarget.h"

class QCheckBox;
class QComboBox;
class QPushButton;
namespace mirn {
class BatchRun;
}
namespace ui {
class InputBlocker;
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
    ~sekova10() override;

    // A run is going on in the background.
    bool running() const { return running_; }

    bool SetDriveAndDir(const QString& drive, const QString& dir) override;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void Combo1Change();
    void Drive1Change(const QString& drive);
    void Command1Click();
    void Progress(size_t i, const std::string& path);
    void RunEnded();
    void Stop();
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
    QCheckBox* Check1;
    QCheckBox* Check2;  // "除く" of Key1, and so on
    QCheckBox* Check3;
    QCheckBox* Check4;

    // The run: its files, found by a walk and searched off the window thread as they come;
    // the window only shows progress.
    std::unique_ptr<mirn::BatchRun> run_;
    std::string shownFrom_;  // the folder's prefix, left out of the names Text5 shows
    std::unique_ptr<ui::InputBlocker> blocker_;
    std::thread thread_;
    std::atomic<size_t> latest_{0};  // the newest file the run's thread has begun
    QElapsedTimer painted_;
    std::string lastPath_;  // the last file begun; set by the run's thread, read once it ended
    bool running_ = false;
};

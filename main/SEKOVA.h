// SEKOVA: the main window, one row of nine buttons from which every function starts.
#pragma once

#include <QIcon>
#include <QWidget>

class Windows;

class SEKOVA : public QWidget {
    Q_OBJECT
public:
    explicit SEKOVA(Windows& w);
    ~SEKOVA() override;
    // The load step (settings, then the start-up search when it is set), then the window is
    // shown.
    void Start();

    static QIcon ProgramIcon();

protected:
    // Closing the main window from its frame ends the program as "終了" does.
    void closeEvent(QCloseEvent* e) override;

private:
    void FileClick();
    void SearchClick();
    void ListClick();
    void SettingsClick();
    void EditorClick();

    Windows& w_;
};

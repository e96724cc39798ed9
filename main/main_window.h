// SEKOVA: the main window, one row of nine buttons from which every function starts.
#pragma once

#include <QIcon>
#include <QWidget>

#include "core/state/record.h"
#include "core/state/window_services.h"

namespace ui {
class Navigator;
}

class SEKOVA : public QWidget {
    Q_OBJECT
public:
    SEKOVA(mirn::Record& rec, mirn::WindowServices& core, ui::Navigator& windows);
    // The load step (settings; `target`, when given, made the target file as the chooser's
    // "設定" makes it; then the start-up search when it is set), then the window is shown.
    void Start(const std::string& target = {});

    static QIcon ProgramIcon();

protected:
    // Closing the main window from its frame ends the program as "終了" does.
    void closeEvent(QCloseEvent* e) override;

private:
    void SearchClick();
    void ListClick();
    void EditorClick();

    mirn::Record& rec_;
    mirn::WindowServices& core_;
    ui::Navigator& windows_;
};

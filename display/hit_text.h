// Sekova3: the hit text window, all hit lines of one search as wrapped text. Closing it makes
// its size and place the default of the next result and editor windows.
#pragma once

#include <QWidget>

#include "core/state/record.h"
#include "core/state/window_services.h"

class QPlainTextEdit;
namespace ui {
class Navigator;
}

class Sekova3 : public QWidget {
    Q_OBJECT
public:
    Sekova3(mirn::Record& rec, mirn::WindowServices& core, ui::Navigator& windows);
    void SetText(const QString& text);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    mirn::Record& rec_;
    mirn::WindowServices& core_;
    ui::Navigator& windows_;
    QPlainTextEdit* text1_;
};

/*
 * Shows text in one wrapping box that follows the window's size. The first close, unless the
 * program is ending, stores the outer geometry in the shared record and then saves the settings.
 */
#include "display/Sekova3.h"

#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QTextOption>

#include "core/state/settings.h"
#include "ui/Navigator.h"
#include "ui/Twips.h"

Sekova3::Sekova3(mirn::Record& rec, mirn::WindowServices& core, ui::Navigator& windows)
    : QWidget(nullptr), rec_(rec), core_(core), windows_(windows) {
    setObjectName("Sekova3");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Sekova3");
    ui::PlaceClient(this, 480, 1620, 7650, 4155, ui::Fit::Shrink);
    text1_ = new QPlainTextEdit(this);
    text1_->setObjectName("Text1");
    text1_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text1_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text1_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Japanese text has no blanks to break at.
    text1_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    ui::Place(text1_, 0, 0, 6855, 4215);
}

void Sekova3::SetText(const QString& text) { text1_->setPlainText(text); }

void Sekova3::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    const double height = ui::OuterHeight(this);
    const double width = ui::OuterWidth(this);
    // Height and width are set apart, so a side at or below its limit keeps its last size; an
    // outer height of 1000 gives the box 550.
    if (height > 500) text1_->resize(text1_->width(), ui::ToPixels(height - 450));
    if (width > 100) text1_->resize(ui::ToPixels(width - 100), text1_->height());
}

void Sekova3::closeEvent(QCloseEvent* e) {
    e->accept();
    if (windows_.Ending() || closed_) return;
    closed_ = true;
    const mirn::OuterGeometry g = ui::Outer(this);
    rec_.WindowHeight = g.height;
    rec_.WindowWidth = g.width;
    rec_.WindowTop = g.top;
    rec_.WindowLeft = g.left;
    mirn::SaveSettings(rec_, core_);
    // Runs after SaveSettings, so that call still sees the old count; 3 becomes 2, while 1 stays
    // 1.
    if (rec_.CascadeCount != 1) --rec_.CascadeCount;
}

#include "display/Sekova3.h"

#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QTextOption>

#include "core/state/settings.h"
#include "main/Windows.h"
#include "ui/Twips.h"

Sekova3::Sekova3(Windows& w) : QWidget(nullptr), w_(w) {
    setObjectName("Sekova3");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Sekova3");
    ui::PlaceClient(this, 480, 1620, 7650, 4155);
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
    if (height > 500) text1_->resize(text1_->width(), ui::ToPixels(height - 450));
    if (width > 100) text1_->resize(ui::ToPixels(width - 100), text1_->height());
}

void Sekova3::closeEvent(QCloseEvent* e) {
    e->accept();
    if (w_.ending() || closed_) return;
    closed_ = true;
    mirn::Record& r = w_.rec;
    const mirn::OuterGeometry g = ui::Outer(this);
    r.WindowHeight = g.height;
    r.WindowWidth = g.width;
    r.WindowTop = g.top;
    r.WindowLeft = g.left;
    mirn::SaveSettings(r, w_);
    if (r.CascadeCount != 1) --r.CascadeCount;
}

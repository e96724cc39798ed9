#include "display/hit_text.h"

#include <QPlainTextEdit>
#include <QTextOption>

#include "core/state/cascade.h"
#include "ui/CloseSteps.h"
#include "ui/KeyMarks.h"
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
    ui::RunOnClose(this, windows_, [this] {
        mirn::WindowClosed(rec_, ui::Outer(this), mirn::ClosedPlace::Whole, core_);
    });
}

void Sekova3::SetText(const QString& text) {
    text1_->setPlainText(text);
    // Opened right after its search: the record's keys are that search's.
    ui::MarkText(text1_, ui::KeyMarks(text, rec_));
}

void Sekova3::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    const double height = ui::OuterHeight(this);
    const double width = ui::OuterWidth(this);
    // The 450 and 100 twips the rule takes off were the old frame: the text area takes the
    // client area the frame really leaves, at any scale, with no band beside it.
    if (height > 500) text1_->resize(text1_->width(), this->height());
    if (width > 100) text1_->resize(this->width(), text1_->height());
}

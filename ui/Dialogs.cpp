#include "ui/Dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace ui {
namespace {

QPushButton* AddButton(QDialog& d, QHBoxLayout* row, const QString& name, const QString& text,
                       int code) {
    auto* b = new QPushButton(text, &d);
    b->setObjectName(name);
    b->setAutoDefault(false);
    QObject::connect(b, &QPushButton::clicked, &d, [&d, code] { d.done(code); });
    row->addWidget(b);
    return b;
}

}  // namespace

Answer MessageBox(QWidget* parent, const QString& text, const QString& title, Icon icon,
                  Buttons buttons) {
    QDialog d(parent);
    d.setObjectName("MessageBox");
    d.setWindowTitle(title);
    auto* outer = new QVBoxLayout(&d);
    auto* top = new QHBoxLayout;
    if (icon == Icon::Exclamation) {
        auto* pic = new QLabel(&d);
        pic->setObjectName("Icon");
        pic->setPixmap(d.style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
        top->addWidget(pic);
    }
    auto* label = new QLabel(text, &d);
    label->setObjectName("Text");
    // File names in a message are text, never markup.
    label->setTextFormat(Qt::PlainText);
    top->addWidget(label, 1);
    outer->addLayout(top);
    auto* row = new QHBoxLayout;
    row->addStretch();
    if (buttons == Buttons::Ok) {
        AddButton(d, row, "OK", "OK", int(Answer::Ok))->setFocus();
    } else {
        AddButton(d, row, "Yes", "はい(&Y)", int(Answer::Yes))->setFocus();
        AddButton(d, row, "No", "いいえ(&N)", int(Answer::No));
    }
    row->addStretch();
    outer->addLayout(row);
    int r = d.exec();
    // Closing from the frame counts as the last button: OK, or No.
    if (r == QDialog::Rejected) return buttons == Buttons::Ok ? Answer::Ok : Answer::No;
    return Answer(r);
}

QString InputBox(QWidget* parent, const QString& prompt, const QString& title,
                 const QString& defaultAnswer) {
    QDialog d(parent);
    d.setObjectName("InputBox");
    d.setWindowTitle(title);
    d.setMinimumWidth(360);
    auto* outer = new QVBoxLayout(&d);
    auto* label = new QLabel(prompt, &d);
    label->setObjectName("Prompt");
    label->setTextFormat(Qt::PlainText);
    outer->addWidget(label);
    auto* edit = new QLineEdit(defaultAnswer, &d);
    edit->setObjectName("Answer");
    edit->selectAll();
    outer->addWidget(edit);
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* ok = AddButton(d, row, "OK", "OK", QDialog::Accepted);
    AddButton(d, row, "Cancel", "ｷｬﾝｾﾙ", QDialog::Rejected);
    // In this box Enter answers, as such boxes do everywhere.
    ok->setDefault(true);
    outer->addLayout(row);
    edit->setFocus();
    if (d.exec() != QDialog::Accepted) return QString();
    return edit->text();
}

}  // namespace ui

#include "ui/Dialogs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/Buttons.h"
#include "ui/Dialog.h"
#include "ui/Keys.h"
#include "ui/Twips.h"

namespace ui {
namespace {

// A message or input box. Enter presses the default button, Esc gives `escape` where the box has
// one (else it does nothing, as in every dialog), and a box without a way out but its buttons has
// no close box and refuses to be closed from its frame.
class Box : public Dialog {
public:
    Box(QWidget* parent, const QString& name, const QString& title, bool closable)
        : Dialog(parent), closable_(closable) {
        setObjectName(name);
        setWindowTitle(title);
        if (!closable)
            setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        KeepOnScreen(this);
    }
    QPointer<QPushButton> defaultButton;
    int escape = -1;  // the result Esc gives; -1: Esc does nothing

    // The box is made at least wide enough to show its title, as far as the screen allows.
    void FitTitle() {
        QFont f = font();
        f.setBold(true);
        // The window manager's caption also holds its icon and buttons.
        const int wanted = QFontMetrics(f).horizontalAdvance(windowTitle()) + 140;
        const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
        const int room = s ? s->availableGeometry().width() - 16 : wanted;
        setMinimumWidth(std::max(minimumWidth(), std::min(wanted, room)));
    }

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (IsEnter(e)) {
            // Only a fresh press: a held Enter that answered the box before must not answer this.
            e->accept();
            if (!e->isAutoRepeat() && defaultButton) defaultButton->click();
            return;
        }
        if (QPushButton* b = MnemonicButton(e)) {
            e->accept();
            if (!e->isAutoRepeat()) b->click();
            return;
        }
        if (e->key() == Qt::Key_Escape && escape >= 0) {
            e->accept();
            done(escape);
            return;
        }
        Dialog::keyPressEvent(e);
    }
    void closeEvent(QCloseEvent* e) override {
        if (closable_)
            QDialog::closeEvent(e);
        else
            e->ignore();
    }

private:
    // The button whose underlined letter the key is, pressed alone or with Alt, in a box that
    // takes no typing.
    QPushButton* MnemonicButton(const QKeyEvent* e) const {
        if (objectName() != QLatin1String("MessageBox")) return nullptr;
        if (e->modifiers() & ~(Qt::AltModifier | Qt::ShiftModifier | Qt::KeypadModifier))
            return nullptr;
        for (QPushButton* b : findChildren<QPushButton*>()) {
            const QKeySequence letter = QKeySequence::mnemonic(b->text());
            if (!letter.isEmpty() && (letter[0].key() == Qt::Key(e->key())) && b->isEnabled())
                return b;
        }
        return nullptr;
    }
    bool closable_;
};

QPushButton* AddButton(Box& d, QHBoxLayout* row, const QString& name, const QString& text,
                       int code) {
    auto* b = new PushButton(text, &d);
    b->setObjectName(name);
    QObject::connect(b, &QPushButton::clicked, &d, [&d, code] { d.done(code); });
    row->addWidget(b);
    return b;
}

}  // namespace

Answer MessageBox(QWidget* parent, const QString& text, const QString& title, Icon icon,
                  Buttons buttons) {
    // A Yes/No box is answered by its buttons only: no close box, and Esc does nothing.
    Box d(parent, "MessageBox", title, buttons == Buttons::Ok);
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
        d.defaultButton = AddButton(d, row, "OK", "OK", int(Answer::Ok));
        d.escape = int(Answer::Ok);
    } else {
        QPushButton* yes = AddButton(d, row, "Yes", "はい(&Y)", int(Answer::Yes));
        QPushButton* no = AddButton(d, row, "No", "いいえ(&N)", int(Answer::No));
        d.defaultButton = buttons == Buttons::YesNoDefaultNo ? no : yes;
    }
    d.defaultButton->setDefault(true);
    d.defaultButton->setFocus();
    row->addStretch();
    outer->addLayout(row);
    d.FitTitle();
    int r = d.exec();
    // Closing an OK box from its frame counts as OK; a Yes/No box cannot be closed so.
    if (r == QDialog::Rejected) return buttons == Buttons::Ok ? Answer::Ok : Answer::No;
    return Answer(r);
}

QString InputBox(QWidget* parent, const QString& prompt, const QString& title,
                 const QString& defaultAnswer) {
    Box d(parent, "InputBox", title, true);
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
    // In this box Enter answers, as such boxes do everywhere, and Esc cancels.
    d.defaultButton = AddButton(d, row, "OK", "OK", QDialog::Accepted);
    d.defaultButton->setDefault(true);
    AddButton(d, row, "Cancel", "ｷｬﾝｾﾙ", QDialog::Rejected);
    d.escape = QDialog::Rejected;
    outer->addLayout(row);
    edit->setFocus();
    d.FitTitle();
    if (d.exec() != QDialog::Accepted) return QString();
    return edit->text();
}

}  // namespace ui

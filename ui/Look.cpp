#include "ui/Look.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace ui {
namespace {

// The style draws a focus ring only in a window where the focus once moved by the keyboard;
// the old windows showed it always, after a click and at the first focus too.
class FocusRings : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::FocusIn && watched->isWidgetType()) {
            QWidget* window = static_cast<QWidget*>(watched)->window();
            if (!window->testAttribute(Qt::WA_KeyboardFocusChange))
                window->setAttribute(Qt::WA_KeyboardFocusChange);
        }
        return false;
    }
};

}  // namespace

QFont TextFont() {
    QFont f = QApplication::font();
    f.setFamilies({QStringLiteral("Noto Sans Mono CJK JP"), QStringLiteral("IPAGothic")});
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
    return f;
}

void UseTheLook() {
    static bool done = false;
    if (done || !qApp) return;
    done = true;
    const QFont text = TextFont();
    // By class, so that it reaches the controls Qt makes inside others (a drop-down's list).
    for (const char* kind : {"QLineEdit", "QAbstractSpinBox", "QPlainTextEdit", "QTextEdit",
                             "QAbstractItemView", "QComboBox"})
        QApplication::setFont(text, kind);
    qApp->installEventFilter(new FocusRings(qApp));
}

}  // namespace ui

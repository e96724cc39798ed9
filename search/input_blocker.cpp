/*
 * Swallows mouse, key, touch and close events bound for windows other than the allowed one,
 * through a filter on the whole application that is installed and removed with the object.
 */
#include "search/input_blocker_p.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace ui {

InputBlocker::InputBlocker(QWidget* allowed) : allowed_(allowed) {
    qApp->installEventFilter(this);
}

InputBlocker::~InputBlocker() { qApp->removeEventFilter(this); }

bool InputBlocker::eventFilter(QObject* watched, QEvent* e) {
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Close:
    case QEvent::TouchBegin:
    case QEvent::ContextMenu:
        break;
    default:
        return false;
    }
    auto* w = qobject_cast<QWidget*>(watched);
    // Objects that are not widgets pass, and so does everything once the allowed widget is
    // destroyed.
    if (!w || !allowed_) return false;
    if (w->window() == allowed_->window()) return false;
    return true;
}

}  // namespace ui

#pragma once
// Mouse input sent straight to a widget, as the scheduler tests drive it.

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace telvo::ui::scheduler::testing {

inline void Mouse(QWidget* w, QEvent::Type type, QPointF pos, Qt::KeyboardModifiers mods = Qt::NoModifier,
                  Qt::MouseButton button = Qt::LeftButton) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent ev(type, pos, w->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : button, held, mods);
    QApplication::sendEvent(w, &ev);
}

// Press, move in steps past the drag distance, release.
inline void DragTo(QWidget* w, QPointF from, QPointF to, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    Mouse(w, QEvent::MouseButtonPress, from, Qt::NoModifier);
    Mouse(w, QEvent::MouseMove, (from + to) / 2, mods);
    Mouse(w, QEvent::MouseMove, to, mods);
    Mouse(w, QEvent::MouseButtonRelease, to, mods);
}

}  // namespace telvo::ui::scheduler::testing

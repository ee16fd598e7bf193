#pragma once
// The order Tab takes through a window's controls: its focus chain from a
// widget, the controls Tab can reach (shown, enabled, taking Tab focus),
// each named once by its object name, its button text or its named parent.

#include <QAbstractButton>
#include <QTest>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <string>

namespace telvo::ui::testing {

inline QString ControlName(const QWidget* w) {
    for (; w; w = w->parentWidget()) {
        if (!w->objectName().isEmpty() && !w->objectName().startsWith("qt_")) return w->objectName();
        if (auto* b = qobject_cast<const QAbstractButton*>(w); b && !b->text().isEmpty())
            return QString(b->text()).remove('&');
    }
    return {};
}

// From `from` round the chain once, the names joined by ", ".
inline std::string TabOrder(QWidget* window, QWidget* from) {
    QStringList order;
    QWidget* w = from;
    do {
        // As Qt picks: a widget standing for a child (its focus proxy) by
        // the child's policy; a part of a widget that stands for it, never.
        QWidget* proxy = w->focusProxy();
        while (proxy && proxy->focusProxy()) proxy = proxy->focusProxy();
        const bool reached = !w->isWindow() && !(proxy && proxy->isAncestorOf(w)) && w->isVisibleTo(window) &&
                             w->isEnabled() && ((proxy ? proxy : w)->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
        if (reached) {
            const QString name = ControlName(w);
            if (order.isEmpty() || order.back() != name) order << name;
        }
        w = w->nextInFocusChain();
    } while (w && w != from);
    return order.join(", ").toStdString();
}

// What Tab (or Shift+Tab) really reaches, key by key from the window's
// focused control until the focus is back there or the presses run out; a
// control Tab steps through in parts (a date's day, month, year) is named
// once. A control that keeps the focus ends the list early.
inline std::string TabPresses(QWidget* window, bool forward, int presses = 60) {
    QStringList order;
    QWidget* start = window->focusWidget();
    for (int i = 0; i < presses && window->focusWidget(); ++i) {
        QTest::keyClick(window->focusWidget(), forward ? Qt::Key_Tab : Qt::Key_Backtab,
                        forward ? Qt::NoModifier : Qt::ShiftModifier);
        QWidget* now = window->focusWidget();
        const QString name = ControlName(now);
        if (order.isEmpty() || order.back() != name) order << name;
        if (now == start) break;
    }
    return order.join(", ").toStdString();
}

}  // namespace telvo::ui::testing

#include "platform/ui/onscreen.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <limits>

namespace telvo::ui {

namespace {

// Squared distance from a point to the nearest pixel of a rectangle.
long long distance2(const QRect& r, const QPoint& p) {
    const long long dx = p.x() < r.left() ? r.left() - p.x() : p.x() > r.right() ? p.x() - r.right() : 0;
    const long long dy = p.y() < r.top() ? r.top() - p.y() : p.y() > r.bottom() ? p.y() - r.bottom() : 0;
    return dx * dx + dy * dy;
}

// start, moved so that [start, start + length) lies in [low, high), as far as
// it can; low wins when the length is larger than the room.
int fit(int start, int length, int low, int high) { return std::max(low, std::min(start, high - length)); }

}  // namespace

QRect workAreaFor(const QList<ScreenArea>& screens, const QPoint& point) {
    const ScreenArea* best = nullptr;
    long long bestDistance = std::numeric_limits<long long>::max();
    for (const ScreenArea& s : screens) {
        const long long d = distance2(s.screen, point);
        if (d < bestDistance) best = &s, bestDistance = d;
    }
    if (!best) return {};
    return best->available.isValid() ? best->available : best->screen;
}

QPoint menuPlace(const QRect& area, const QPoint& pointer, const QSize& size) {
    const int right = area.x() + area.width(), bottom = area.y() + area.height();
    int x = pointer.x(), y = pointer.y();
    if (x + size.width() > right) x = pointer.x() - size.width();
    if (y + size.height() > bottom) y = pointer.y() - size.height();
    return {fit(x, size.width(), area.x(), right), fit(y, size.height(), area.y(), bottom)};
}

QPoint windowPlace(const QRect& area, const QPoint& topLeft, const QSize& size) {
    return {fit(topLeft.x(), size.width(), area.x(), area.x() + area.width()),
            fit(topLeft.y(), size.height(), area.y(), area.y() + area.height())};
}

QList<ScreenArea> currentScreens() {
    QList<ScreenArea> screens;
    for (const QScreen* s : QGuiApplication::screens()) screens.append({s->geometry(), s->availableGeometry()});
    return screens;
}

QRect workAreaAt(const QPoint& point) { return workAreaFor(currentScreens(), point); }

void popupOnScreen(QMenu* menu, const QPoint& pointer) {
    const QRect area = workAreaAt(pointer);
    if (area.isEmpty()) return menu->popup(pointer);
    menu->ensurePolished();
    menu->popup(menuPlace(area, pointer, menu->sizeHint()));
}

void keepOnScreen(QWidget* window) {
    window = window->window();
    // The frame the window manager adds counts, where it is known.
    const QRect frame = window->frameGeometry();
    const QRect area = workAreaAt(frame.center());
    if (area.isEmpty()) return;
    const QPoint at = windowPlace(area, frame.topLeft(), frame.size());
    if (at != frame.topLeft()) window->move(at);
}

namespace {

class FirstShowPlacer : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
        auto* w = static_cast<QWidget*>(watched);
        const Qt::WindowType type = w->windowType();
        if (!w->isWindow() || (type != Qt::Window && type != Qt::Dialog) || w->property(kPlaced).toBool())
            return false;
        w->setProperty(kPlaced, true);
        if (w->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) return false;
        // The layout has set the window's size by now; the window system
        // has not placed it yet.
        const QRect frame = w->frameGeometry();
        const QRect area = workAreaAt(frame.center());
        if (area.isEmpty()) return false;
        const QSize border = frame.size() - w->size();
        const QSize fits = (area.size() - border).boundedTo(w->size()).expandedTo(w->minimumSize());
        if (fits != w->size()) w->resize(fits);
        keepOnScreen(w);
        return false;
    }

private:
    static constexpr const char* kPlaced = "telvoPlacedOnScreen";
};

}  // namespace

void keepWindowsOnScreen(bool on) {
    static QPointer<FirstShowPlacer> placer;
    if (!on) {
        delete placer.data();
        return;
    }
    if (placer || !qApp) return;
    placer = new FirstShowPlacer(qApp);
    qApp->installEventFilter(placer);
}

}  // namespace telvo::ui

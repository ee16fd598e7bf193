#include "platform/ui/onscreen.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QLayout>
#include <QMainWindow>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QWidget>
#include <QWindow>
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

namespace {

QList<ScreenArea>& screensInUse() {
    static QList<ScreenArea> screens;
    return screens;
}

}  // namespace

void useScreens(const QList<ScreenArea>& screens) { screensInUse() = screens; }

QList<ScreenArea> currentScreens() {
    if (!screensInUse().isEmpty()) return screensInUse();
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

namespace {

// A window the window manager frames: a title bar and borders.
bool framed(const QWidget* w) {
    const Qt::WindowType type = w->windowType();
    return w->isWindow() && (type == Qt::Window || type == Qt::Dialog || type == Qt::Tool) &&
           !(w->windowFlags() & Qt::FramelessWindowHint);
}

QMargins frameAsKnown(const QWidget* w) {
    const QRect f = w->frameGeometry(), g = w->geometry();
    return {g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom()};
}

// Whether the window system has framed the window: its frame is its own.
bool frameKnown(const QWidget* w) {
    const QWindow* handle = w->windowHandle();
    return !framed(w) || (handle && handle->isExposed() && !frameAsKnown(w).isNull());
}

QMargins widest(const QMargins& a, const QMargins& b) {
    return {std::max(a.left(), b.left()), std::max(a.top(), b.top()), std::max(a.right(), b.right()),
            std::max(a.bottom(), b.bottom())};
}

QFont titleFont() {
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    return font;
}

// A usual window manager's title bar: as high as the style's, and never
// less than the title's text with some room.
int titleBarHeight(const QWidget* w) {
    QStyleOptionTitleBar option;
    option.initFrom(w);
    const int style = w->style()->pixelMetric(QStyle::PM_TitleBarHeight, &option, w);
    return std::max(style, QFontMetrics(titleFont()).height() + 14);
}

constexpr int kBorder = 4;

}  // namespace

QMargins windowFrameOf(const QWidget* window) {
    window = window->window();
    if (frameKnown(window)) return frameAsKnown(window);
    QMargins frame = widest(frameAsKnown(window), {kBorder, titleBarHeight(window) + kBorder, kBorder, kBorder});
    for (const QWidget* other : QApplication::topLevelWidgets())
        if (other != window && other->isVisible() && framed(other) && frameKnown(other))
            frame = widest(frame, frameAsKnown(other));
    return frame;
}

int titleBarWidth(const QWidget* window, const QString& title) {
    if (title.isEmpty()) return 0;
    // The icon at the left, minimize, maximize and close at the right.
    const int bar = titleBarHeight(window->window());
    return QFontMetrics(titleFont()).horizontalAdvance(title) + 4 * bar + 2 * kBorder + 16;
}

namespace {

// A window's position is where its frame's top left goes: where the frame
// is, or, before the window manager has framed it, where it will put it.
QRect framedAt(const QWidget* window, const QMargins& frame) {
    return {window->pos(), window->size().grownBy(frame)};
}

// Moves a window's frame to at. Before the window manager has framed it, a
// window moved after it was created is placed by its client area.
void moveFrameTo(QWidget* window, const QPoint& at, const QMargins& frame) {
    if (frameKnown(window)) return window->move(at);
    const QPoint clientAt = at + QPoint(frame.left(), frame.top());
    window->move(clientAt - (window->geometry().topLeft() - window->pos()));
}

}  // namespace

void keepOnScreen(QWidget* window, const QRect& area) {
    window = window->window();
    if (area.isEmpty()) return;
    const QMargins frame = windowFrameOf(window);
    const QRect wanted = framedAt(window, frame);
    const QPoint at = windowPlace(area, wanted.topLeft(), wanted.size());
    if (at != wanted.topLeft()) moveFrameTo(window, at, frame);
}

void keepOnScreen(QWidget* window) {
    window = window->window();
    keepOnScreen(window, workAreaAt(framedAt(window, windowFrameOf(window)).center()));
}

namespace {

class FirstShowPlacer : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::Show && type != QEvent::Move && type != QEvent::Resize && type != QEvent::Hide &&
            type != QEvent::WindowActivate)
            return false;
        if (!watched->isWidgetType()) return false;
        auto* w = static_cast<QWidget*>(watched);
        if (!w->isWindow()) return false;
        if (type != QEvent::Show) {
            FollowFrame(w, type);
            return false;
        }
        if (!framed(w) || w->property(kShowing).toBool()) return false;
        const bool first = !w->property(kPlaced).toBool();
        w->setProperty(kPlaced, true);
        // The window's own show handling first: a window that sizes or
        // places itself as it shows is placed as it will show.
        QPointer<QWidget> alive(w);
        w->setProperty(kShowing, true);
        QCoreApplication::sendEvent(w, event);
        if (!alive) return true;
        w->setProperty(kShowing, false);
        if (w->isVisible()) Place(w, first);
        return true;
    }

private:
    static constexpr const char* kPlaced = "telvoPlacedOnScreen";
    static constexpr const char* kShowing = "telvoShowingOnScreen";

    // At the first show the whole placing; at a later one the window stays
    // where the user put it, as far as it lies whole on the work area.
    void Place(QWidget* w, bool first) {
        if (w->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) return;
        const QMargins frame = windowFrameOf(w);
        const QRect area = workAreaAt(framedAt(w, frame).center());
        if (area.isEmpty()) return;
        if (!first) {
            fitInto(w, area, frame);
            framing_.removeAll(nullptr);
            if (!frameKnown(w) && !framing_.contains(w)) framing_.append(w);
            return;
        }
        const QSize border(frame.left() + frame.right(), frame.top() + frame.bottom());
        const QSize room = area.size() - border;
        QSize size = w->size();
        // Wide enough for its title, as far as the area allows. A main
        // window keeps the size the user gave it, whatever its title says.
        const int titled = qobject_cast<QMainWindow*>(w) ? 0 : std::min(titleBarWidth(w, w->windowTitle()), room.width());
        if (w->windowType() == Qt::Dialog && w->minimumWidth() < titled) KeepWidth(w, titled);
        if (titled > size.width()) {
            size.setWidth(titled);
            if (w->maximumWidth() < titled) w->setMaximumWidth(titled);
        }
        size = size.boundedTo(room).expandedTo(w->minimumSize());
        if (size != w->size()) w->resize(size);
        // A window the program did not place goes over the window it
        // belongs to, else to the middle of the area, as dialogs do; left to
        // the window manager, it may come up anywhere (centred over a bar at
        // the screen's edge).
        if (!w->testAttribute(Qt::WA_Moved)) {
            const QWidget* over = w->parentWidget() ? w->parentWidget()->window() : nullptr;
            const QRect around = over && over->isVisible() ? over->frameGeometry() : area;
            const QSize framed = size.grownBy(frame);
            moveFrameTo(w, around.center() - QPoint(framed.width() / 2, framed.height() / 2), frame);
            w->setAttribute(Qt::WA_Moved, false);  // not a place of the program's
        }
        keepOnScreen(w, area);
        framing_.removeAll(nullptr);
        if (!frameKnown(w)) framing_.append(w);
    }

    // A dialog never narrower than width: its minimum, or, where its layout
    // sets its minimum each time, an empty item as wide in that layout.
    static void KeepWidth(QWidget* w, int width) {
        QLayout* layout = w->layout();
        const QLayout::SizeConstraint c = layout ? layout->sizeConstraint() : QLayout::SetDefaultConstraint;
        if (c == QLayout::SetDefaultConstraint || c == QLayout::SetNoConstraint || c == QLayout::SetMaximumSize) {
            w->setMinimumWidth(width);
            return;
        }
        const QMargins m = layout->contentsMargins();
        layout->addItem(new QSpacerItem(width - m.left() - m.right(), 0, QSizePolicy::Fixed, QSizePolicy::Fixed));
        layout->activate();
    }

    // Once the window manager has framed a window placed before, the frame
    // may be larger than the room kept for it.
    void FollowFrame(QWidget* w, QEvent::Type type) {
        const auto at = std::find(framing_.begin(), framing_.end(), w);
        if (at == framing_.end()) return;
        if (type == QEvent::Hide) {
            framing_.erase(at);
            return;
        }
        if (!frameKnown(w)) return;
        framing_.erase(at);
        const QMargins frame = windowFrameOf(w);
        fitInto(w, workAreaAt(framedAt(w, frame).center()), frame);
    }

    // No larger than the area leaves room for, never below its minimum
    // size, and moved in whole.
    static void fitInto(QWidget* w, const QRect& area, const QMargins& frame) {
        if (area.isEmpty()) return;
        const QSize room = area.size() - QSize(frame.left() + frame.right(), frame.top() + frame.bottom());
        const QSize size = w->size().boundedTo(room).expandedTo(w->minimumSize());
        if (size != w->size()) w->resize(size);
        keepOnScreen(w, area);
    }

    QList<QPointer<QWidget>> framing_;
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

/*
 * Captures the whole screen, the foreground window or its client area on X11 through Qt's own Xlib
 * connection, then draws the pointer's cursor onto the picture. Capture syncs the connection
 * first. If the caller's window sits inside a viewable frame, Capture polls every 10 ms until the
 * frame is gone or frameMs_ has passed, then grabs; otherwise it grabs at once. Only one capture
 * waits at a time: waiting_ holds its callback, and a new Capture answers it with an empty result
 * first. Grab cuts the root picture to the foreground window, which is found from
 * _NET_ACTIVE_WINDOW or else the input focus.
 */
#include "snip/x11capture.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <memory>
#include <utility>
#include <qguiapplication_platform.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace telvo::snip {
namespace {

// Qt's own connection: our requests are ordered after the ones Qt has sent
// (the unmap of our window among them).
Display* QtDisplay() {
    // Without an application or an X11 native interface this gives nullptr, which callers turn
    // into kNoCaptureService or no result.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

// One 32-bit-format property of a window, as longs; empty when missing.
std::vector<long> LongProperty(Display* display, Window window, const char* name, Atom type, long count) {
    std::vector<long> values;
    // The atom is only looked up, never created: if the server has never interned it, no window
    // can carry the property, so this returns empty without reading.
    const Atom property = XInternAtom(display, name, True);
    if (property == None) return values;
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // count is in 32-bit units; a property of another type or format leaves values empty.
    if (XGetWindowProperty(display, window, property, 0, count, False, type, &actualType, &actualFormat, &items,
                           &after, &data) == Success &&
        actualType == type && actualFormat == 32 && data) {
        const auto* longs = reinterpret_cast<const long*>(data);  // format 32 comes as longs
        values.assign(longs, longs + items);
    }
    if (data) XFree(data);
    return values;
}

Window ForegroundWindow(Display* display) {
    const Window root = DefaultRootWindow(display);
    const std::vector<long> active = LongProperty(display, root, "_NET_ACTIVE_WINDOW", XA_WINDOW, 1);
    // A zero window in _NET_ACTIVE_WINDOW means none is active, so the input focus decides.
    if (!active.empty() && active[0] != 0) return static_cast<Window>(active[0]);
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    // Focus on PointerRoot or the root names no particular window.
    if (focus == None || focus == PointerRoot || focus == root) return None;
    return focus;
}

// The child of the root that holds window: a reparenting window manager's
// frame, or the window itself.
Window TopLevel(Display* display, Window window) {
    const Window root = DefaultRootWindow(display);
    // The walk stops after 32 parents; a deeper chain or a failed query gives None, and Capture
    // then grabs without waiting.
    for (int depth = 0; depth < 32; ++depth) {
        Window rootReturn = None, parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &rootReturn, &parent, &children, &count)) return None;
        if (children) XFree(children);
        // A client reparented into frame F, whose parent is the root, returns F.
        if (parent == root || parent == None) return window;
        window = parent;
    }
    return None;
}

bool Viewable(Display* display, Window window) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

QRect RootRect(Display* display) {
    XWindowAttributes root{};
    // If the call fails, root keeps zero width and height, so the rectangle is empty.
    XGetWindowAttributes(display, DefaultRootWindow(display), &root);
    return QRect(0, 0, root.width, root.height);
}

}  // namespace

std::optional<QRect> X11Capturer::ForegroundRect(bool withFrame) {
    Display* display = QtDisplay();
    if (!display) return std::nullopt;
    const Window window = ForegroundWindow(display);
    if (window == None) return std::nullopt;
    // A window that went away since gives an X error, which Qt's Xlib
    // handler drops; the failed call says "none".
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return std::nullopt;
    int x = 0, y = 0;
    Window child = None;
    if (!XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child))
        return std::nullopt;
    // x and y are the window's inside corner in root coordinates, so the rectangle excludes any
    // frame.
    QRect rect(x, y, attributes.width, attributes.height);
    if (withFrame) {
        const std::vector<long> frame = LongProperty(display, window, "_NET_FRAME_EXTENTS", XA_CARDINAL, 4);
        // With the window at 100,130 300x200 and extents 5,5,20,5, this gives 95,110 310x225.
        if (frame.size() == 4) rect.adjust(-frame[0], -frame[2], frame[1], frame[3]);  // left, right, top, bottom
    }
    return rect;
}

std::optional<CursorImage> X11Capturer::Cursor() {
    Display* display = QtDisplay();
    int eventBase = 0, errorBase = 0;
    // Without XFixes no cursor is read, and Grab leaves the picture without one.
    if (!display || !XFixesQueryExtension(display, &eventBase, &errorBase)) return std::nullopt;
    XFixesCursorImage* cursor = XFixesGetCursorImage(display);
    if (!cursor) return std::nullopt;
    CursorImage result;
    result.image = QImage(cursor->width, cursor->height, QImage::Format_ARGB32_Premultiplied);
    // Each pixel sits in the low 32 bits of an unsigned long.
    for (int y = 0; y < cursor->height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(result.image.scanLine(y));
        for (int x = 0; x < cursor->width; ++x)
            line[x] = static_cast<QRgb>(cursor->pixels[y * cursor->width + x] & 0xFFFFFFFFu);
    }
    // The pointer's spot on the root; the hot spot is the point inside the image that sits there.
    result.position = QPoint(cursor->x, cursor->y);
    result.hotSpot = QPoint(cursor->xhot, cursor->yhot);
    XFree(cursor);
    return result;
}

qreal X11Capturer::DevicePixelRatio() const {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

// frameMs_ caps how long a capture waits for the frame.
X11Capturer::X11Capturer(int frameMs) : frameMs_(frameMs) { framePoll_.setInterval(10); }

void X11Capturer::Capture(CaptureKind kind, QWidget* ownWindow, std::function<void(CaptureResult)> done) {
    // The previous poll's lambda is dropped before its callback is answered, so a late timeout
    // cannot answer it a second time.
    framePoll_.stop();
    framePoll_.disconnect();
    // A capture still waiting for its frame gives way, capturing nothing.
    if (auto waiting = std::exchange(waiting_, nullptr)) waiting({});
    Display* display = QtDisplay();
    if (!display || !QGuiApplication::primaryScreen()) {
        done({{}, kNoCaptureService});
        return;
    }
    // Our window is hidden by the caller. The round trip orders the grab
    // after its unmap; a frame around it goes when the window manager gets
    // to it.
    XSync(display, False);
    // A widget without a native window gives 0, which equals None, and the grab happens at once.
    const Window own = ownWindow ? static_cast<Window>(ownWindow->internalWinId()) : None;
    const Window frame = own != None ? TopLevel(display, own) : None;
    // frame == own means no window manager reparented the window; a frame that is not viewable is
    // already gone.
    if (frame == None || frame == own || !Viewable(display, frame)) {
        done(Grab(kind));
        return;
    }
    auto waited = std::make_shared<QElapsedTimer>();
    waited->start();
    waiting_ = std::move(done);
    QObject::connect(&framePoll_, &QTimer::timeout, [this, display, frame, kind, waited] {
        // With frameMs_ 300 and a frame that stays, polling ends at about 300 ms and the grab
        // shows the frame.
        if (Viewable(display, frame) && waited->elapsed() < frameMs_) return;
        framePoll_.stop();
        framePoll_.disconnect();
        // The exchange clears waiting_ before the call, so each callback runs exactly once.
        if (auto finish = std::exchange(waiting_, nullptr)) finish(Grab(kind));
    });
    framePoll_.start();
}

CaptureResult X11Capturer::Grab(CaptureKind kind) {
    Display* display = QtDisplay();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!display || !screen) return {{}, kNoCaptureService};
    QRect area = RootRect(display);
    if (kind != CaptureKind::Screen) {
        const std::optional<QRect> window = ForegroundRect(kind == CaptureKind::Window);
        if (!window) return {};
        // The intersection clamps a window that is partly off the root; a window wholly outside
        // gives an empty area and no picture.
        area &= *window;
        if (area.isEmpty()) return {};
    }
    QImage picture = screen->grabWindow(DefaultRootWindow(display), 0, 0, -1, -1).toImage();
    // A ratio of 1 makes the picture's pixels match root coordinates, so the cut below uses area
    // unchanged.
    picture.setDevicePixelRatio(1.0);
    if (picture.isNull()) return {{}, kNoCaptureService};
    if (area != QRect(QPoint(0, 0), picture.size())) picture = picture.copy(area);
    // Any other format becomes RGB32, so the result is always one of these two 32-bit formats.
    if (picture.format() != QImage::Format_RGB32 && picture.format() != QImage::Format_ARGB32_Premultiplied)
        picture = picture.convertToFormat(QImage::Format_RGB32);
    // The cursor is drawn after the cut, and area's top-left shifts its root position into the cut
    // picture.
    if (const std::optional<CursorImage> cursor = Cursor()) DrawCursor(picture, *cursor, area.topLeft());
    return {picture, {}};
}

}  // namespace telvo::snip

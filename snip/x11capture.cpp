#include "snip/x11capture.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <qguiapplication_platform.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace telvo::snip {
namespace {

// Qt's own connection: our requests are ordered after the ones Qt has sent
// (the unmap of our window among them).
Display* QtDisplay() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

// One 32-bit-format property of a window, as longs; empty when missing.
std::vector<long> LongProperty(Display* display, Window window, const char* name, Atom type, long count) {
    std::vector<long> values;
    const Atom property = XInternAtom(display, name, True);
    if (property == None) return values;
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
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
    if (!active.empty() && active[0] != 0) return static_cast<Window>(active[0]);
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus == None || focus == PointerRoot || focus == root) return None;
    return focus;
}

QRect RootRect(Display* display) {
    XWindowAttributes root{};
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
    QRect rect(x, y, attributes.width, attributes.height);
    if (withFrame) {
        const std::vector<long> frame = LongProperty(display, window, "_NET_FRAME_EXTENTS", XA_CARDINAL, 4);
        if (frame.size() == 4) rect.adjust(-frame[0], -frame[2], frame[1], frame[3]);  // left, right, top, bottom
    }
    return rect;
}

std::optional<CursorImage> X11Capturer::Cursor() {
    Display* display = QtDisplay();
    int eventBase = 0, errorBase = 0;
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
    result.position = QPoint(cursor->x, cursor->y);
    result.hotSpot = QPoint(cursor->xhot, cursor->yhot);
    XFree(cursor);
    return result;
}

qreal X11Capturer::DevicePixelRatio() const {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

void X11Capturer::Capture(CaptureKind kind, QWidget* ownWindow, std::function<void(CaptureResult)> done) {
    (void)ownWindow;  // hidden by the caller: the round trip below lets the server unmap it first
    Display* display = QtDisplay();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!display || !screen) {
        done({{}, kNoCaptureService});
        return;
    }
    XSync(display, False);
    QRect area = RootRect(display);
    if (kind != CaptureKind::Screen) {
        const std::optional<QRect> window = ForegroundRect(kind == CaptureKind::Window);
        if (!window) {
            done({});
            return;
        }
        area &= *window;
        if (area.isEmpty()) {
            done({});
            return;
        }
    }
    QImage picture = screen->grabWindow(DefaultRootWindow(display), 0, 0, -1, -1).toImage();
    picture.setDevicePixelRatio(1.0);
    if (picture.isNull()) {
        done({{}, kNoCaptureService});
        return;
    }
    if (area != QRect(QPoint(0, 0), picture.size())) picture = picture.copy(area);
    if (picture.format() != QImage::Format_RGB32 && picture.format() != QImage::Format_ARGB32_Premultiplied)
        picture = picture.convertToFormat(QImage::Format_RGB32);
    if (const std::optional<CursorImage> cursor = Cursor()) DrawCursor(picture, *cursor, area.topLeft());
    done({picture, {}});
}

}  // namespace telvo::snip

#pragma once
// Captures on an X11 display: the root window's pixels through Qt's xcb
// platform (no compositing extension), cut to the foreground window, with
// the cursor from XFixes drawn in.
//
// The foreground window is the window manager's _NET_ACTIVE_WINDOW, else
// the input focus. Its whole rectangle adds the frame the window manager
// announces in _NET_FRAME_EXTENTS; its client area is the window's own
// rectangle. Everything is in device pixels.

#include <QTimer>
#include <optional>

#include "snip/capture.h"

namespace telvo::snip {

class X11Capturer : public Capturer {
public:
    // A window manager takes our window's frame away after our window:
    // the grab waits for that, at most frameMs.
    explicit X11Capturer(int frameMs = 1000);

    void Capture(CaptureKind kind, QWidget* ownWindow, std::function<void(CaptureResult)> done) override;
    qreal DevicePixelRatio() const override;

    // The parts, for tests.
    // The foreground window's rectangle on the screen; nullopt when there
    // is none or it is not shown.
    static std::optional<QRect> ForegroundRect(bool withFrame);
    static std::optional<CursorImage> Cursor();

private:
    static CaptureResult Grab(CaptureKind kind);

    int frameMs_;
    QTimer framePoll_;
    std::function<void(CaptureResult)> waiting_;
};

}  // namespace telvo::snip

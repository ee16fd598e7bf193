#pragma once
// TelvoSnip's captures, apart from its window: what a grab gives, the
// sources that make one (X11 through the root window, Wayland through the
// desktop's screenshot portal), and the picture rules the window applies
// (selections, the cursor, saving as a bitmap).
//
//   std::unique_ptr<snip::Capturer> grab = snip::MakeCapturer();
//   grab->Capture(snip::CaptureKind::Screen, [](snip::CaptureResult r) {
//       if (!r.error.isEmpty()) show(r.error); else if (!r.image.isNull()) use(r.image);
//   });
//
// A capture answers exactly once, possibly before Capture returns. An empty
// image with no error means nothing was captured (no foreground window, the
// user cancelled the portal's question): the earlier picture stays.

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace telvo::snip {

enum class CaptureKind { Screen, Window, ClientArea };

inline constexpr const char* kNeedsX11ForWindow = "Capturing a single window needs an X11 session.";
inline constexpr const char* kNoCaptureService = "Screen capture needs X11 or the desktop's screenshot portal.";

struct CaptureResult {
    QImage image;   // device pixels, devicePixelRatio 1
    QString error;  // shown to the user when not empty
};

class Capturer {
public:
    virtual ~Capturer() = default;
    // ownWindow is hidden by the caller; a capturer that reads the screen
    // makes sure the display server has taken it away first.
    virtual void Capture(CaptureKind kind, QWidget* ownWindow, std::function<void(CaptureResult)> done) = 0;
    // Device pixels per logical pixel of the captured screen: the factor a
    // selection made on the shown picture is scaled by.
    virtual qreal DevicePixelRatio() const { return 1.0; }
};

// X11 when the application runs on xcb, else the screenshot portal on the
// session bus.
std::unique_ptr<Capturer> MakeCapturer();

// The mouse cursor as the display server reports it.
struct CursorImage {
    QImage image;  // premultiplied ARGB
    QPoint position;  // pointer on the screen, device pixels
    QPoint hotSpot;
};

// Draws the cursor into picture at its screen position less origin (the
// picture's top-left on the screen) and less the hot spot.
void DrawCursor(QImage& picture, const CursorImage& cursor, QPoint origin);

// The rectangle of a drag from start to end on the shown picture (logical
// pixels), corners ordered, scaled to device pixels and kept inside the
// picture. Empty when the drag has no width or no height.
QRect SelectionRect(QPoint start, QPoint end, qreal devicePixelRatio, QSize pictureSize);

// Where the save dialog starts before a picture was saved: the user's
// pictures folder, else the home folder.
QString PicturesFolder();

// The name the save dialog's default extension gives: ".bmp" added when the
// file name has no extension.
QString BitmapFileName(const QString& chosen);

// Writes picture as a Windows bitmap through a new file in the same folder
// renamed into place; the error text, or an empty string.
QString SaveBitmap(const QImage& picture, const QString& path);

}  // namespace telvo::snip

/*
 * Picks a capture source for the running platform and holds the picture rules the window uses:
 * drawing the cursor into a grab, turning a drag into a device-pixel rectangle, choosing the save
 * dialog's starting folder and file name, and writing a bitmap. The functions share no state.
 * SelectionRect takes logical coordinates and returns a rectangle clipped to the picture.
 * SaveBitmap returns an empty string when the write succeeded.
 */
#include "snip/capture.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>
#include <QStandardPaths>
#include <cmath>

#include "snip/portalcapture.h"
#include "snip/x11capture.h"

namespace telvo::snip {

std::unique_ptr<Capturer> MakeCapturer() {
    // xcb is Qt's X11 platform plugin; every other platform, Wayland included, gets the portal
    // capturer.
    if (QGuiApplication::platformName() == "xcb") return std::make_unique<X11Capturer>();
    return std::make_unique<PortalCapturer>();
}

void DrawCursor(QImage& picture, const CursorImage& cursor, QPoint origin) {
    // A null picture or a cursor with no image draws nothing.
    if (picture.isNull() || cursor.image.isNull()) return;
    QPainter painter(&picture);
    // Screen position is moved into picture coordinates by origin and back by the hot spot:
    // pointer (500, 300), origin (400, 200) and hot spot (4, 4) put the image's top-left at (96,
    // 96).
    painter.drawImage(cursor.position - origin - cursor.hotSpot, cursor.image);
}

QRect SelectionRect(QPoint start, QPoint end, qreal devicePixelRatio, QSize pictureSize) {
    // Rounds to nearest, so at ratio 1.5 a logical 3 becomes lround(4.5) = 5.
    const auto device = [devicePixelRatio](int v) { return static_cast<int>(std::lround(v * devicePixelRatio)); };
    const int left = device(std::min(start.x(), end.x()));
    const int right = device(std::max(start.x(), end.x()));
    const int top = device(std::min(start.y(), end.y()));
    const int bottom = device(std::max(start.y(), end.y()));
    // Corners are ordered first, so width and height are never negative: a drag from (10, 20) to
    // (4, 8) at ratio 2 gives left 8, right 20, top 16, bottom 40, that is QRect(8, 16, 12, 24).
    const QRect picked(left, top, right - left, bottom - top);
    // A click with no movement gives zero width and returns the empty rectangle.
    if (picked.isEmpty()) return {};
    // The intersection trims a drag that ran past the picture's edges; it is empty when the drag
    // lies wholly outside.
    return picked & QRect(QPoint(0, 0), pictureSize);
}

QString PicturesFolder() {
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // Home is used when the pictures location is unknown or is not an existing folder.
    return !pictures.isEmpty() && QFileInfo(pictures).isDir() ? pictures : QDir::homePath();
}

QString BitmapFileName(const QString& chosen) {
    // An empty name, or one with any suffix at all, passes through: "shot.png" stays, "shot"
    // becomes "shot.bmp".
    if (chosen.isEmpty() || !QFileInfo(chosen).suffix().isEmpty()) return chosen;
    return chosen + ".bmp";
}

QString SaveBitmap(const QImage& picture, const QString& path) {
    // Straight into the new file: through a memory buffer the encoder takes
    // several times as long.
    QSaveFile file(path);
    // QSaveFile writes to a temporary file; the target only changes when commit succeeds.
    if (!file.open(QIODevice::WriteOnly)) return QString("Cannot create \"%1\": %2").arg(path, file.errorString());
    QImageWriter writer(&file, "BMP");
    // No alpha channel: a screen has none, and 24-bit bitmaps are what every
    // reader takes.
    if (!writer.write(picture.convertToFormat(QImage::Format_RGB32))) {
        // Dropping the temporary file leaves any existing file at path as it was.
        file.cancelWriting();
        return QString("Cannot write \"%1\": %2").arg(path, writer.errorString());
    }
    if (!file.commit()) return QString("Cannot write \"%1\": %2").arg(path, file.errorString());
    return {};
}

}  // namespace telvo::snip

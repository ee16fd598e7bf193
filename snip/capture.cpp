#include "snip/capture.h"

#include <QBuffer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <cmath>
#include <stdexcept>

#include "platform/folders.h"
#include "snip/portalcapture.h"
#include "snip/x11capture.h"

namespace telvo::snip {

std::unique_ptr<Capturer> MakeCapturer() {
    if (QGuiApplication::platformName() == "xcb") return std::make_unique<X11Capturer>();
    return std::make_unique<PortalCapturer>();
}

void DrawCursor(QImage& picture, const CursorImage& cursor, QPoint origin) {
    if (picture.isNull() || cursor.image.isNull()) return;
    QPainter painter(&picture);
    painter.drawImage(cursor.position - origin - cursor.hotSpot, cursor.image);
}

QRect SelectionRect(QPoint start, QPoint end, qreal devicePixelRatio, QSize pictureSize) {
    const auto device = [devicePixelRatio](int v) { return static_cast<int>(std::lround(v * devicePixelRatio)); };
    const int left = device(std::min(start.x(), end.x()));
    const int right = device(std::max(start.x(), end.x()));
    const int top = device(std::min(start.y(), end.y()));
    const int bottom = device(std::max(start.y(), end.y()));
    const QRect picked(left, top, right - left, bottom - top);
    if (picked.isEmpty()) return {};
    return picked & QRect(QPoint(0, 0), pictureSize);
}

QString BitmapFileName(const QString& chosen) {
    if (chosen.isEmpty() || !QFileInfo(chosen).suffix().isEmpty()) return chosen;
    return chosen + ".bmp";
}

QString SaveBitmap(const QImage& picture, const QString& path) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // No alpha channel: a screen has none, and 24-bit bitmaps are what every
    // reader takes.
    if (!picture.convertToFormat(QImage::Format_RGB32).save(&buffer, "BMP"))
        return QString("Cannot write \"%1\" as a bitmap.").arg(path);
    try {
        platform::WriteFileAtomic(path.toStdString(), bytes.toStdString());
    } catch (const std::runtime_error& e) {
        return QString::fromStdString(e.what());
    }
    return {};
}

}  // namespace telvo::snip

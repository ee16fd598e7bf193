#pragma once
// Captures through the desktop's screenshot portal (Wayland sessions): the
// Screenshot call of org.freedesktop.portal.Screenshot, answered later by a
// Response signal on the request object that names a PNG file. The file is
// read and removed. Only the whole screen can be asked for.

#include <QDBusConnection>
#include <QObject>
#include <QTimer>
#include <QVariantMap>

#include "snip/capture.h"

namespace telvo::snip {

inline constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
inline constexpr const char* kPortalNoPicture = "The desktop's screenshot portal gave no picture.";

class PortalCapturer : public QObject, public Capturer {
    Q_OBJECT
public:
    // The session bus unless another is given; answerMs bounds the wait for
    // the portal's answer.
    explicit PortalCapturer(QDBusConnection bus = QDBusConnection::sessionBus(), int answerMs = 120000);
    ~PortalCapturer() override;

    void Capture(CaptureKind kind, QWidget* ownWindow, std::function<void(CaptureResult)> done) override;
    qreal DevicePixelRatio() const override;

private slots:
    void onResponse(uint response, const QVariantMap& results);

private:
    void Watch(const QString& requestPath);
    void Unwatch();
    void Finish(CaptureResult result);

    QDBusConnection bus_;
    QTimer answerTimer_;
    QString requestPath_;
    std::function<void(CaptureResult)> done_;
    int requests_ = 0;
};

}  // namespace telvo::snip

/*
 * Asks the screenshot portal over D-Bus for a whole-screen picture and turns its later answer into
 * one CaptureResult. Capture stores the callback in done_, watches the request path built from the
 * bus name and a token, starts the answer timer, then sends the call. A call error, the Response
 * signal or the timer each end in Finish, which stops the timer, drops the watch and hands the
 * callback its result once. One capture waits at a time: a new Capture ends the waiting one with
 * an empty result.
 */
#include "snip/portalcapture.h"

#include <QDBusError>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QUrl>

namespace telvo::snip {
namespace {

constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";

// Errors that mean the portal is missing or the bus is gone, as against a request the portal
// refused; these become the generic no-service message.
bool NoPortal(const QDBusError& error) {
    switch (error.type()) {
        case QDBusError::ServiceUnknown:
        case QDBusError::UnknownObject:
        case QDBusError::UnknownInterface:
        case QDBusError::UnknownMethod:
        case QDBusError::Disconnected:
            return true;
        default:
            return false;
    }
}

}  // namespace

PortalCapturer::PortalCapturer(QDBusConnection bus, int answerMs) : bus_(std::move(bus)) {
    answerTimer_.setSingleShot(true);
    answerTimer_.setInterval(answerMs);
    // With no answer within answerMs the capture ends with the no-picture error.
    connect(&answerTimer_, &QTimer::timeout, this, [this] { Finish({{}, kPortalNoPicture}); });
}

// Drops the signal match so Response is no longer delivered to this object once destroyed.
PortalCapturer::~PortalCapturer() { Unwatch(); }

qreal PortalCapturer::DevicePixelRatio() const {
    QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen the picture is treated as unscaled.
    return screen ? screen->devicePixelRatio() : 1.0;
}

void PortalCapturer::Capture(CaptureKind kind, QWidget*, std::function<void(CaptureResult)> done) {
    if (kind != CaptureKind::Screen) {
        done({{}, kNeedsX11ForWindow});
        return;
    }
    if (!bus_.isConnected()) {
        done({{}, kNoCaptureService});
        return;
    }
    if (done_) Finish({});  // a capture still waiting gives way
    done_ = std::move(done);
    // The request object's path follows from our name and the token, so the
    // answer is watched before the call can bring it.
    const QString token = QString("telvosnip%1").arg(++requests_);
    // A unique name such as ":1.42" becomes "1_42": the colon is dropped and dots turn into
    // underscores, matching the portal's request path.
    QString sender = bus_.baseService().mid(1);
    sender.replace('.', '_');
    Watch(QString("%1/request/%2/%3").arg(kPortalPath, sender, token));
    // The timer starts before the call is sent, so a portal that never answers still ends the
    // capture.
    answerTimer_.start();

    QDBusMessage call =
        QDBusMessage::createMethodCall(kPortalService, kPortalPath, "org.freedesktop.portal.Screenshot", "Screenshot");
    // interactive false asks for the screen without the portal's own dialog; the empty string sent
    // before the options names no parent window.
    const QVariantMap options{{"handle_token", token}, {"interactive", false}, {"modal", false}};
    call << QString() << options;
    // Parented to this object, and deleted after its reply arrives.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        // The reply may arrive after the signal or the timer already finished the capture; then
        // nothing is left to do.
        if (!done_) return;
        // A successful reply only carries the request path; the picture comes later with Response.
        if (reply.isError())
            Finish({{}, NoPortal(reply.error()) ? QString(kNoCaptureService) : reply.error().message()});
    });
}

void PortalCapturer::Watch(const QString& requestPath) {
    Unwatch();
    requestPath_ = requestPath;
    // An empty service matches the signal from any sender on that path.
    bus_.connect(QString(), requestPath_, kRequestInterface, "Response", this,
                 SLOT(onResponse(uint, QVariantMap)));
}

void PortalCapturer::Unwatch() {
    // An empty path means nothing is watched, so Unwatch may run any number of times.
    if (requestPath_.isEmpty()) return;
    bus_.disconnect(QString(), requestPath_, kRequestInterface, "Response", this,
                    SLOT(onResponse(uint, QVariantMap)));
    requestPath_.clear();
}

void PortalCapturer::onResponse(uint response, const QVariantMap& results) {
    if (!done_) return;
    if (response == 1) {  // the user said no
        Finish({});
        return;
    }
    // The portal's codes are 0 for success, 1 for cancelled by the user, and others for any other
    // ending.
    const QUrl uri(results.value("uri").toString());
    // Anything but success with a local file URI counts as no picture.
    if (response != 0 || !uri.isLocalFile()) {
        Finish({{}, kPortalNoPicture});
        return;
    }
    const QString file = uri.toLocalFile();
    QImage picture(file);
    // The portal's file is removed right after loading, whether or not it decoded.
    QFile::remove(file);
    if (picture.isNull()) {
        Finish({{}, kPortalNoPicture});
        return;
    }
    // Device pixels at ratio 1, as CaptureResult requires.
    picture.setDevicePixelRatio(1.0);
    Finish({picture, {}});
}

void PortalCapturer::Finish(CaptureResult result) {
    answerTimer_.stop();
    Unwatch();
    // std::exchange clears done_ before the call, so a callback that starts another Capture finds
    // none waiting, and a later Finish with done_ empty does nothing.
    if (auto done = std::exchange(done_, nullptr)) done(std::move(result));
}

}  // namespace telvo::snip

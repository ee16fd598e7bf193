/*
 * Wraps a QSystemTrayIcon. The list of images and the index current_ decide what is shown,
 * showCurrent pushes that image to the tray, and timer_ calls advance to step the cycle.
 * Activations from the tray pass through handleActivation, where clickTimer_ holds back a single
 * click so that a double click can cancel it. Balloons go to the system tray when it is available
 * and shown; otherwise they go to a PopupWindow created on first use, which receives the stored
 * placer whether it was set before or after creation.
 */
#include "platform/ui/qtsetup.h"
#include "platform/ui/tray.h"

#include <QApplication>
#include <QStyle>
#include <algorithm>

namespace telvo::ui {

// An empty trayAvailable falls back to asking QSystemTrayIcon. tray_ has this object as its
// parent, so Qt deletes it with this object.
TrayIcon::TrayIcon(QObject* parent, std::function<bool()> trayAvailable)
    : QObject(parent),
      trayAvailable_(trayAvailable ? std::move(trayAvailable) : [] { return QSystemTrayIcon::isSystemTrayAvailable(); }),
      tray_(new QSystemTrayIcon(this)) {
    connect(&timer_, &QTimer::timeout, this, &TrayIcon::advance);
    // Single-shot, so one held-back click emits clicked exactly once.
    clickTimer_.setSingleShot(true);
    connect(&clickTimer_, &QTimer::timeout, this, &TrayIcon::clicked);
    connect(tray_, &QSystemTrayIcon::activated, this, &TrayIcon::handleActivation);
    connect(tray_, &QSystemTrayIcon::messageClicked, this, &TrayIcon::balloonClicked);
}

TrayIcon::~TrayIcon() = default;

bool TrayIcon::available() const { return trayAvailable_(); }

// An interval of 0 shows the one image with no cycle.
void TrayIcon::setIcon(const QIcon& icon) { setImages({icon}, 0); }

void TrayIcon::setImages(const QList<QIcon>& images, int intervalMs) {
    // Stopped first, so a timeout from the old cycle cannot advance the new list; the index
    // restarts at 0, or at -1 for an empty list.
    timer_.stop();
    images_ = images;
    current_ = images_.isEmpty() ? -1 : 0;
    showCurrent();
    if (images_.size() > 1 && intervalMs > 0) timer_.start(intervalMs);
}

void TrayIcon::advance() {
    if (images_.isEmpty()) return;
    // Wraps around: with three images, index 2 goes to 0.
    current_ = (current_ + 1) % static_cast<int>(images_.size());
    showCurrent();
}

// Index -1 clears the tray image with an empty icon.
void TrayIcon::showCurrent() { tray_->setIcon(current_ >= 0 ? images_[current_] : QIcon()); }

void TrayIcon::setToolTip(const QString& tip) { tray_->setToolTip(tip); }
QString TrayIcon::toolTip() const { return tray_->toolTip(); }
void TrayIcon::setContextMenu(QMenu* menu) { tray_->setContextMenu(menu); }

void TrayIcon::show() {
    // visible_ records the request even when there is no tray to show.
    visible_ = true;
    if (available()) tray_->show();
}

void TrayIcon::hide() {
    visible_ = false;
    tray_->hide();
}

// Created on first use with any placer stored earlier. Its clicked signal is forwarded as
// balloonClicked, so callers handle both kinds of balloon alike.
PopupWindow* TrayIcon::popup() {
    if (!popup_) {
        popup_ = std::make_unique<PopupWindow>();
        if (placer_) popup_->setPlacer(placer_);
        connect(popup_.get(), &PopupWindow::clicked, this, &TrayIcon::balloonClicked);
    }
    return popup_.get();
}

void TrayIcon::setPopupPlacer(PopupWindow::Placer placer) {
    placer_ = std::move(placer);
    if (popup_) popup_->setPlacer(placer_);
}

void TrayIcon::showBalloon(const QString& title, const QString& text, BalloonIcon icon, int timeoutSecs) {
    // Seconds become milliseconds, capped at 3600 s: 30 gives 30000, 5000 gives 3600000. Zero or
    // less gives 0.
    const int ms = timeoutSecs > 0 ? std::min(timeoutSecs, 3600) * 1000 : 0;
    // Keeps the index inside the four-entry tables below; for example, 7 becomes 3 and -1 becomes
    // 0.
    const int kind = std::clamp(static_cast<int>(icon), 0, 3);
    if (available() && tray_->isVisible()) {
        const QSystemTrayIcon::MessageIcon kinds[] = {QSystemTrayIcon::NoIcon, QSystemTrayIcon::Information,
                                                      QSystemTrayIcon::Warning, QSystemTrayIcon::Critical};
        tray_->showMessage(title, text, kinds[kind], ms);
        return;
    }
    QIcon pic;
    // Standard icons are taken only when a QApplication exists, and NoIcon gets no picture at all,
    // so the SP_CustomBase slot is never read.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        const QStyle::StandardPixmap pix[] = {QStyle::SP_CustomBase, QStyle::SP_MessageBoxInformation,
                                              QStyle::SP_MessageBoxWarning, QStyle::SP_MessageBoxCritical};
        if (kind != NoIcon) pic = standardIcon(pix[kind]);
    }
    PopupWindow* p = popup();
    p->setMessage(title, text, pic);
    p->popUp(ms);
}

void TrayIcon::handleActivation(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
        case QSystemTrayIcon::Trigger:
            // A second Trigger within the delay restarts the timer rather than queuing another
            // click.
            if (clickDelayMs_ > 0) clickTimer_.start(clickDelayMs_);
            else emit clicked();
            break;
        case QSystemTrayIcon::DoubleClick:
            clickTimer_.stop();
            emit doubleClicked();
            break;
        case QSystemTrayIcon::MiddleClick: emit middleClicked(); break;
        case QSystemTrayIcon::Context: emit contextMenuRequested(); break;
        default: break;
    }
}

}  // namespace telvo::ui

#pragma once
// The notification-area icon: one image or a cycle of images, a tool tip,
// balloons and mouse signals. Where the desktop has no tray, available()
// says so and balloons appear in a PopupWindow instead.
//
//   ui::TrayIcon tray;
//   tray.setImages({countIcon, newMailIcon}, 1500);   // cycles
//   tray.setToolTip("3 messages in Work");
//   tray.showBalloon("TelvoPop - Mail Info", text, ui::TrayIcon::Information, 30);
//   connect(&tray, &ui::TrayIcon::doubleClicked, ...);

#include <QIcon>
#include <QList>
#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>
#include <functional>
#include <memory>

#include "platform/ui/popup.h"

class QMenu;

namespace telvo::ui {

class TrayIcon : public QObject {
    Q_OBJECT
public:
    enum BalloonIcon { NoIcon = 0, Information = 1, Warning = 2, Error = 3 };

    // trayAvailable: whether the desktop has a tray (tests fix it).
    explicit TrayIcon(QObject* parent = nullptr, std::function<bool()> trayAvailable = {});
    ~TrayIcon() override;

    bool available() const;

    // One image, shown without cycling.
    void setIcon(const QIcon& icon);
    // The images to cycle through every intervalMs; one image (or an
    // interval of 0) shows the first without cycling.
    void setImages(const QList<QIcon>& images, int intervalMs);
    const QList<QIcon>& images() const { return images_; }
    int currentImage() const { return current_; }
    bool cycling() const { return timer_.isActive(); }
    // The next image of the cycle (what the timer does).
    void advance();

    void setToolTip(const QString& tip);
    QString toolTip() const;
    void setContextMenu(QMenu* menu);

    void show();
    void hide();
    bool isVisible() const { return visible_; }

    // A balloon at the icon, or in the pop-up window without a tray.
    void showBalloon(const QString& title, const QString& text, BalloonIcon icon, int timeoutSecs);
    // The pop-up window balloons use without a tray (made on first use).
    PopupWindow* popup();
    void setPopupPlacer(PopupWindow::Placer placer);

    // With a delay, a single click is reported only once the double-click
    // time has passed without a second click (0: at once).
    void setDoubleClickDelay(int ms) { clickDelayMs_ = ms; }
    // What the tray reports, also for tests.
    void handleActivation(QSystemTrayIcon::ActivationReason reason);

signals:
    void clicked();
    void doubleClicked();
    void middleClicked();
    void contextMenuRequested();
    void balloonClicked();

private:
    void showCurrent();

    std::function<bool()> trayAvailable_;
    QSystemTrayIcon* tray_;
    QList<QIcon> images_;
    int current_ = -1;
    QTimer timer_;
    QTimer clickTimer_;
    int clickDelayMs_ = 0;
    bool visible_ = false;
    std::unique_ptr<PopupWindow> popup_;
    PopupWindow::Placer placer_;
};

}  // namespace telvo::ui

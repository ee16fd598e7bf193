#pragma once
// TelvoPop's small dialogs: the start-up password, "No Accounts defined",
// the legend of the status images, and the "Email Info" pop-up.

#include <QDialog>
#include <QFrame>
#include <QPropertyAnimation>
#include <QTimer>
#include <functional>
#include <vector>

#include "notifier/engine.h"

class QLineEdit;
class QTabWidget;
class QTreeWidget;
class QPushButton;
class QLabel;

namespace telvo::notifier::ui {

class TfrmPassword final : public QDialog {
    Q_OBJECT
public:
    explicit TfrmPassword(const QString& fontFamily, QWidget* parent = nullptr);
    QString Password() const;
    QLineEdit* edPassword;

signals:
    void shown();  // the window hides the main window then

protected:
    void showEvent(QShowEvent* event) override;
};

class TfrmNoAccounts final : public QDialog {
    Q_OBJECT
public:
    explicit TfrmNoAccounts(const QColor& color, QWidget* parent = nullptr);
};

class TfrmLegend final : public QDialog {
    Q_OBJECT
public:
    TfrmLegend(const std::vector<QIcon>& listImages, const QString& fontFamily, QWidget* parent = nullptr);
};

// "Email Info": a borderless pop-up at the bottom right of the work area
// that fades in, never takes the focus and closes on any click.
class TfrmInfo final : public QFrame {
    Q_OBJECT
public:
    struct Buttons {
        QAction* runClient;
        QAction* showMessages;
        QAction* markViewed;
    };
    TfrmInfo(Notifier& engine, const std::vector<QIcon>& listImages, const std::vector<QIcon>& accountImages,
             Buttons buttons, const QColor& color, const QString& fontFamily, QWidget* parent = nullptr);
    ~TfrmInfo() override;

    // Fills both pages (onlyWithMail: the summary lists accounts with messages).
    void Fill(bool onlyWithMail, const std::string& kb);
    // Shown fully transparent, placed, then faded in; AdvInfoDelay > 0
    // closes it after that many seconds.
    void Popup();
    bool AutoCloseActive() const { return autoClose_.isActive(); }

    QTabWidget* pgInfo;
    QTreeWidget* lvInfo;
    QTreeWidget* lvInfoSummary;

signals:
    void closedInfo();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Notifier& engine_;
    std::vector<QIcon> listImages_, accountImages_;
    QTimer autoClose_;
    QPropertyAnimation fade_;
    bool closing_ = false;
};

}  // namespace telvo::notifier::ui

#pragma once
// The reminder window: the due reminders of one reminder engine, with
// dismiss, snooze and open. It is the engine's window (IReminderWindow):
// the engine makes it when a reminder comes, refreshes it and closes it.
// It stays above other windows, shows itself without taking the focus and
// stays inside its screen's work area.
//
//   InstallReminderWindow(store.Reminders());

#include <QIcon>
#include <QRect>
#include <QWidget>
#include <vector>

#include "calendar/reminderchoices.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTimer;
class QTreeWidget;

namespace telvo::ui::scheduler {

// The window's bell.
QIcon ReminderBellIcon();

// `frame` moved the least so that it lies inside `area` on both axes (its
// top-left corner when it is larger).
QRect ClampIntoArea(const QRect& frame, const QRect& area);

class ReminderWindow : public QWidget, public calendar::IReminderWindow {
    Q_OBJECT
public:
    explicit ReminderWindow(calendar::TSchedulerReminders& engine, QWidget* parent = nullptr);
    ~ReminderWindow() override;

    // IReminderWindow
    void Show() override;
    void Close() override;
    bool IsShowing() const override { return isVisible(); }
    void Flash() override;
    void SaveSelection() override;
    void RebuildAndRestoreSelection() override;
    void UpdateLayout() override;

    // The work area it is kept in; by default its screen's.
    void SetWorkArea(const QRect& area) { workArea_ = area; }
    std::vector<calendar::TSchedulerReminder*> Selected() const;

    static constexpr int kClientWidth = 456, kClientHeight = 294, kResourceWidth = 120;
    // Where it first appears; kept inside the work area.
    static constexpr int kDesignedLeft = 481, kDesignedTop = 735;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void UpdateColumns();
    void FillList();
    void UpdateControls();
    void UpdateDueTimes();
    void ShowCaption();
    void Snooze();
    void Dismiss();
    void DismissAll();
    void OpenItem();
    void KeepInsideWorkArea();
    void RestoreColumns();
    void RememberMetrics();
    bool IsLocked() const;
    bool ShowResources() const;
    calendar::TSchedulerReminder* ReminderOfRow(int row) const;

    calendar::TSchedulerReminders& engine_;
    calendar::SnoozeChoices choices_;
    std::vector<calendar::TSchedulerReminderFormItem> saved_;
    bool selectionSaved_ = false;
    bool shown_ = false;
    bool closing_ = false;
    bool clamping_ = false;
    QRect workArea_;

    QLabel* pbImage_;
    QLabel* lbEventCaption_;
    std::string caption_;  // the selected event's, whole
    QLabel* lbEventStartTime_;
    QTreeWidget* lvItems_;
    QPushButton *btnDismissAll_, *btnOpenItem_, *btnDismiss_, *btnSnooze_;
    QComboBox* cbSnoozeTime_;
    QTimer* tmUpdate_;
};

// Makes every reminder window of `engine` one of these.
void InstallReminderWindow(calendar::TSchedulerReminders& engine);

}  // namespace telvo::ui::scheduler

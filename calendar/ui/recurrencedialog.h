#pragma once
// The recurrence dialog over an event editor's working copy, and the
// question whether an occurrence or its whole series is meant. The rules
// live in calendar/recurrenceeditor.h; these windows bind boxes to them.
//
//   bool modified = false;
//   if (ShowRecurrenceEditor(copy, {.callerDeletesExceptions = true}, this, &modified)) ...
//   bool occurrence;
//   if (ShowRecurrenceSelection(event, SelectionKind::Delete, this, occurrence)) ...

#include <QComboBox>
#include <QDialog>

#include "calendar/event.h"
#include "calendar/recurrenceeditor.h"
#include "calendar/ui/gotodate.h"

class QCheckBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTimeEdit;
class QWidget;

namespace telvo::ui {
class TimeEdit;
}

namespace telvo::ui::scheduler {

struct RecurrenceEditorOptions {
    bool readOnly = false;
    // The caller deletes the exceptions of a removed series itself.
    bool callerDeletesExceptions = false;
    bool warnAboutExceptions = false;
    bool use24Hour = CalendarUses24Hour();
};

// An editable duration list that puts typed text into words when it opens.
class DurationBox : public QComboBox {
    Q_OBJECT
public:
    explicit DurationBox(QWidget* parent = nullptr);
    void showPopup() override;
};

class RecurrenceDialog : public QDialog {
    Q_OBJECT
public:
    // Result of "Remove recurrence".
    static constexpr int Removed = 3;

    RecurrenceDialog(calendar::TSchedulerEvent& copy, const RecurrenceEditorOptions& options,
                     QWidget* parent = nullptr);
    bool Modified() const { return modified_; }
    calendar::RecurrenceFormValues Values() const;

    void accept() override;
    void reject() override;
    void done(int result) override;

private:
    void Build();
    void Show(const calendar::RecurrenceFormValues& v);
    void ChooseKind(int kind);
    void RangeInLine();
    void EndDateFromCount();
    void CountFromEndDate();
    void NumberLeft(QLineEdit* box);
    bool DurationValidated();
    void StartTimeChanged();
    void EndTimeChanged();
    void StartDayChanged();
    void Remove();
    void Changed() { modified_ = true; }
    void Focus(calendar::RecurrenceControl control);
    // Runs a step that writes the boxes into a copy; shows its failure.
    template <typename F> bool Guarded(F step);

    calendar::TSchedulerEvent& copy_;
    RecurrenceEditorOptions options_;
    bool modified_ = false;
    bool loading_ = false;
    TDateTime originalStart_ = 0, originalFinish_ = 0;
    int lastDurationMinutes_ = 0;

    QGroupBox *gbTime_, *gbPattern_, *gbRange_;
    TimeEdit *teStart_, *teEnd_;
    DurationBox* cbDuration_;
    QRadioButton *rbDaily_, *rbWeekly_, *rbMonthly_, *rbYearly_;
    QStackedWidget* panels_;
    QRadioButton *rbEvery_, *rbEveryWeekday_;
    QLineEdit* meDay_;
    QLineEdit* meNumOfWeek_;
    QCheckBox* cbDayOfWeek_[7];
    int dayOfBox_[7];  // 0 Sunday .. 6 Saturday
    QRadioButton *rbDay_, *rbThe_;
    QLineEdit *meNumOfDay_, *meNumMonth_, *meNumMonth1_;
    QComboBox *cbWeek_, *cbDay_;
    QRadioButton *rbEvery1_, *rbThe1_;
    QComboBox *cbMonths_, *cbWeek1_, *cbDay1_, *cbMonths1_;
    QLineEdit* meDayOfMonth_;
    QDateEdit* deStart_;
    QRadioButton *rbNoEndDate_, *rbEndAfter_, *rbEndBy_;
    QLineEdit* meEndAfter_;
    QDateEdit* deEndBy_;
    QPushButton *btnOk_, *btnCancel_, *btnRemove_;
};

// Shows the dialog over `copy`: true for OK. Nothing happens without a store.
bool ShowRecurrenceEditor(calendar::TSchedulerEvent& copy, const RecurrenceEditorOptions& options,
                          QWidget* parent, bool* modified = nullptr);

enum class SelectionKind { Open = 0, Delete = 1 };

class RecurrenceSelectionDialog : public QDialog {
    Q_OBJECT
public:
    RecurrenceSelectionDialog(const QString& caption, SelectionKind kind, QWidget* parent = nullptr);
    bool Occurrence() const;
    static constexpr int kMessageHeight = 44;
    static constexpr int kMessageWidth = 300;
    void done(int result) override;

private:
    QLabel* lbMessage_;
    QRadioButton *rbOccurrence_, *rbSeries_;
    QWidget* pnlControls_;
};

bool ShowRecurrenceSelection(const calendar::TSchedulerEvent& event, SelectionKind kind, QWidget* parent,
                             bool& occurrence);

}  // namespace telvo::ui::scheduler

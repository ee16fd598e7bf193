// One event's life through the windows, over the events table on a fake
// clock: edited, made weekly, reminded, snoozed and dismissed.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QCheckBox>
#include <QTimer>
#include <QTreeWidget>

#include "calendar/tests/dbfixtures.h"
#include "calendar/timers.h"
#include "calendar/ui/eventeditor.h"
#include "calendar/ui/recurrencedialog.h"
#include "calendar/ui/reminderwindow.h"
#include "platform/ui/tests/ui_test_app.h"

namespace telvo::ui::scheduler {
namespace eventflow_test {

using namespace telvo::calendar;
using calendar::testing::At;
using calendar::testing::Stamp;

TEST(EventFlow, EditedMadeWeeklyRemindedSnoozedAndDismissed) {
    test::ensureApp();
    calendar::testing::EventsTable et;
    et.Open();
    // The timers run off this fake clock, so reminders fire only when the test advances it.
    auto clock = std::make_shared<FakeClock>(At(2026, 3, 2, 8, 0));  // a Monday
    ManualTimers timers(*clock);
    TSchedulerDBStorage store(et.table, EventsTableBinding(), &timers);
    store.SetClock(clock);
    // Due reminders bring up a ReminderWindow, which the test finds through
    // store.Reminders().Window().
    InstallReminderWindow(store.Reminders());
    // Starts 2 March at 09:00.
    calendar::testing::AddEvent(store, "Appointment", At(2026, 3, 2, 9));
    timers.AdvanceMs(60);

    {  // Edited: a subject, a reminder 15 minutes ahead, then weekly.
        TSchedulerControlEvent copy(store.Events(0));
        // No contact book is given to this editor.
        CustomizedEventEditor editor(copy, nullptr);
        editor.findChild<QComboBox*>("Subject2")->setEditText("Team meeting");
        editor.findChild<QCheckBox*>("cbReminder")->setChecked(true);
        // 15 minutes before the 09:00 start is 08:45.
        editor.findChild<QSpinBox*>("seReminder")->setValue(15);
        QTimer::singleShot(0, [] {
            if (auto* d = qobject_cast<RecurrenceDialog*>(QApplication::activeModalWidget())) d->accept();
        });
        editor.findChild<QPushButton*>("btnRecurrence")->click();
        editor.accept();
        ASSERT_EQ(editor.result(), QDialog::Accepted);
    }
    timers.AdvanceMs(60);
    ASSERT_EQ(store.EventCount(), 1);
    TSchedulerEvent* series = store.Events(0);
    EXPECT_EQ(series->Caption(), "Team meeting");
    EXPECT_EQ(series->EventType(), etPattern);
    EXPECT_EQ(series->RecurrenceInfo().RecurrenceKind(), rkWeekly);

    // The first Monday reminds at 08:45.
    timers.AdvanceTo(At(2026, 3, 2, 8, 44));
    // One minute before 08:45, nothing is due yet.
    EXPECT_EQ(store.Reminders().Count(), 0);
    timers.AdvanceTo(At(2026, 3, 2, 8, 45));
    auto* window = dynamic_cast<ReminderWindow*>(store.Reminders().Window());
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(store.Reminders().Count(), 1);
    auto* list = window->findChild<QTreeWidget*>("lvItems");
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "Team meeting");
    // Snoozed 5 minutes before the start: back at 08:55.
    list->topLevelItem(0)->setSelected(true);
    // The default choice: 5 minutes before the 09:00 start is 08:55.
    EXPECT_EQ(window->findChild<QComboBox*>("cbSnoozeTime")->currentText(), "5 minutes before start");
    window->findChild<QPushButton*>("btnSnooze")->click();
    timers.AdvanceMs(60);
    // Snoozing takes the reminder off the list until 08:55.
    EXPECT_EQ(store.Reminders().Count(), 0);
    timers.AdvanceTo(At(2026, 3, 2, 8, 55));
    ASSERT_EQ(store.Reminders().Count(), 1);
    // Dismissed: the next reminder is next Monday's.
    window = dynamic_cast<ReminderWindow*>(store.Reminders().Window());
    ASSERT_NE(window, nullptr);
    list = window->findChild<QTreeWidget*>("lvItems");
    list->topLevelItem(0)->setSelected(true);
    window->findChild<QPushButton*>("btnDismiss")->click();
    timers.AdvanceMs(60);
    EXPECT_EQ(store.Reminders().Count(), 0);
    // Dismissing ends this occurrence's reminder; the weekly series next reminds on 9 March at
    // 08:45.
    timers.AdvanceTo(At(2026, 3, 9, 8, 44));
    EXPECT_EQ(store.Reminders().Count(), 0);
    timers.AdvanceTo(At(2026, 3, 9, 8, 45));
    EXPECT_EQ(store.Reminders().Count(), 1);
    store.Reminders().CloseWindow();

    // What the table holds, read back by a second store.
    xbase::Table again(calendar::testing::QuickLocks());
    again.Open(et.dir.path.string(), "events");
    TSchedulerDBStorage reread(again);
    ASSERT_EQ(reread.EventCount(), 1);
    EXPECT_EQ(reread.Events(0)->Caption(), "Team meeting");
    EXPECT_EQ(reread.Events(0)->EventType(), etPattern);
}

}  // namespace eventflow_test
}  // namespace telvo::ui::scheduler

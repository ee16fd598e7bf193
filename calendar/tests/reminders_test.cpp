// Reminders on a fake clock and manual timers: when they come, snooze,
// dismiss, recurring series and changes made meanwhile.

#include <gtest/gtest.h>

#include <algorithm>

#include "helpers.h"

namespace telvo::calendar {
namespace reminders_test {

using testing::At;
using testing::Stamp;

// Turns a count of seconds into date-time units through kOneSecond, for offsets inside a minute.
TDateTime Sec(int s) { return s * kOneSecond; }

// The fixture counts every alert through OnAlertReminder. It settles once in the constructor, so
// the scan that starts with the store has run before any event is added.
struct ReminderFixture : testing::StoreFixture {
    explicit ReminderFixture(TDateTime now) : StoreFixture(now) {
        reminders().OnAlertReminder = [this](TSchedulerReminder*, bool&) { ++alerts; };
        Settle();
    }
    TSchedulerReminders& reminders() { return store->Reminders(); }
    // Posts a single event lasting 30 minutes with a reminder the given number of minutes before
    // it starts, settles so the scan sees it, and returns the event at the last index.
    TSchedulerEvent* AddWithReminder(const std::string& caption, TDateTime start, int minutesBefore = 15) {
        TSchedulerEvent* e = store->CreateEvent();
        e->SetCaption(caption);
        e->SetReminderMinutesBeforeStart(minutesBefore);
        e->SetStart(start);
        e->SetFinish(start + 30 * kOneMinute);
        e->SetReminder(true);
        e->Post();
        Settle();
        return store->Events(store->EventCount() - 1);
    }
    // Builds an endless daily pattern and sets its 15-minute reminder between BeginEditing and
    // EndEditing. It then settles and returns the pattern itself, not an occurrence.
    TSchedulerEvent* AddDailyWithReminder(const std::string& caption, TDateTime start) {
        TSchedulerEvent* p = AddPattern(caption, start, start + 30 * kOneMinute,
                                        {.OccurrenceCount = -1, .DayType = 1, .Periodicity = 1});
        p->BeginEditing();
        p->SetReminderMinutesBeforeStart(15);
        p->SetReminder(true);
        p->EndEditing();
        Settle();
        return p;
    }
    // Lets the 50 ms start scan after a change run.
    void Settle() { timers.AdvanceMs(60); }
    // Fires every manual timer that is due up to t.
    void AdvanceTo(TDateTime t) { timers.AdvanceTo(t); }
    // Counts how often OnAlertReminder ran, so a test can tell a new alert from a reminder that
    // stays due.
    int alerts = 0;
};

// The check timer starts at 30 s. At 10:09:45 the next check is set to exactly 10:10, with an
// interval of at most 30 s, so the reminder comes on time rather than at the next 30-second tick.
// The due text "15 minutes" is the time left until the 10:25 start.
TEST(Reminders, ChecksEveryThirtySecondsThenExactlyOnTime) {
    ReminderFixture f(At(2026, 3, 2, 10));
    f.AddWithReminder("Call", At(2026, 3, 2, 10, 25));  // reminder at 10:10
    EXPECT_FALSE(f.reminders().IsWindowShowing());
    EXPECT_EQ(f.reminders().CheckTimer()->Interval(), 30000);
    f.AdvanceTo(At(2026, 3, 2, 10, 9) + Sec(45));
    EXPECT_FALSE(f.reminders().IsWindowShowing());
    EXPECT_EQ(Stamp(f.reminders().NextCheckTime()), "2026-03-02T10:10");
    EXPECT_LE(f.reminders().CheckTimer()->Interval(), 30000);
    f.AdvanceTo(At(2026, 3, 2, 10, 10));
    EXPECT_TRUE(f.reminders().IsWindowShowing());
    ASSERT_EQ(f.reminders().Count(), 1);
    EXPECT_EQ(f.alerts, 1);
    EXPECT_EQ(f.reminders().GetWindowCaption(), "1 Reminder");
    EXPECT_EQ(f.reminders().GetDueTimeText(f.reminders().DueReminders(0), f.clock->Now()), "15 minutes");
    // Once due it stays one reminder, however often the checks run.
    f.AdvanceTo(At(2026, 3, 2, 10, 12));
    EXPECT_EQ(f.reminders().Count(), 1);
    EXPECT_EQ(f.alerts, 1);
}

TEST(Reminders, SnoozeMovesTheReminderToTheWholeMinute) {
    ReminderFixture f(At(2026, 3, 2, 9, 59));
    TSchedulerEvent* e = f.AddWithReminder("Call", At(2026, 3, 2, 10, 15));
    // At 10:00:40 the reminder set for 10:00 is due. A 5-minute snooze then lands at 10:05, not
    // 10:05:40.
    f.AdvanceTo(At(2026, 3, 2, 10, 0) + Sec(40));
    ASSERT_EQ(f.reminders().Count(), 1);
    f.reminders().DueReminders(0)->Snooze(5 * kOneMinute);
    EXPECT_EQ(Stamp(e->ReminderDate()), "2026-03-02T10:05");
    f.Settle();
    // Settling drops the snoozed reminder from the list, and the second alert at 10:05 shows that
    // it came back.
    EXPECT_EQ(f.reminders().Count(), 0);
    EXPECT_FALSE(f.reminders().IsWindowShowing());
    f.AdvanceTo(At(2026, 3, 2, 10, 5));
    ASSERT_EQ(f.reminders().Count(), 1);
    EXPECT_EQ(f.alerts, 2);

    // "15 minutes before start" when the start is 10 minutes away: nothing.
    f.reminders().DueReminders(0)->Snooze(-15 * kOneMinute);
    // A negative span counts back from the start: 10:15 − 15 min = 10:00, which is before now
    // (10:05), so the reminder date stays as it was.
    EXPECT_EQ(Stamp(e->ReminderDate()), "2026-03-02T10:05");
}

// Both events start within 15 minutes of 10:00, so both are due at 10:01. Dismissing clears the
// event's Reminder flag at once, but the list only shrinks after settling.
TEST(Reminders, DismissTurnsASimpleReminderOff) {
    ReminderFixture f(At(2026, 3, 2, 10));
    TSchedulerEvent* a = f.AddWithReminder("A", At(2026, 3, 2, 10, 5));
    f.AddWithReminder("B", At(2026, 3, 2, 10, 10));
    f.AdvanceTo(At(2026, 3, 2, 10, 1));
    ASSERT_EQ(f.reminders().Count(), 2);
    EXPECT_EQ(f.reminders().GetWindowCaption(), "2 Reminders");
    f.reminders().DueReminders(0)->Dismiss();
    EXPECT_FALSE(a->Reminder());
    f.Settle();
    EXPECT_EQ(f.reminders().Count(), 1);
    f.reminders().DismissAll();
    f.Settle();
    EXPECT_EQ(f.reminders().Count(), 0);
    EXPECT_FALSE(f.reminders().IsWindowShowing());
}

// Dismissing an occurrence of a series records the day in the pattern's DismissedDay and keeps the
// pattern's Reminder flag on. Nothing more comes that day, and the next day's 9:00 occurrence is
// reminded at 8:45.
TEST(Reminders, DismissedSeriesIsQuietUntilMidnight) {
    ReminderFixture f(At(2026, 3, 2, 8, 44));
    TSchedulerEvent* p = f.AddDailyWithReminder("Standup", At(2026, 3, 2, 9));
    f.AdvanceTo(At(2026, 3, 2, 8, 45));
    ASSERT_EQ(f.reminders().Count(), 1);
    EXPECT_EQ(Stamp(f.reminders().DueReminders(0)->Event()->Start()), "2026-03-02T09:00");
    f.reminders().DueReminders(0)->Dismiss();
    EXPECT_EQ(p->RecurrenceInfo().DismissedDay(), At(2026, 3, 2));
    EXPECT_TRUE(p->Reminder());
    f.Settle();
    f.AdvanceTo(At(2026, 3, 2, 23, 59));
    EXPECT_EQ(f.reminders().Count(), 0);
    f.AdvanceTo(At(2026, 3, 3, 8, 45));
    ASSERT_EQ(f.reminders().Count(), 1);
    EXPECT_EQ(Stamp(f.reminders().DueReminders(0)->Event()->Start()), "2026-03-03T09:00");
}

// Snoozing an occurrence writes the new time onto the pattern: 8:46 + 10 min = 8:56. DismissedDay
// keeps the day before, so the same day's occurrence comes again at 8:56.
TEST(Reminders, SnoozedSeriesWritesThePattern) {
    ReminderFixture f(At(2026, 3, 2, 8, 44));
    TSchedulerEvent* p = f.AddDailyWithReminder("Standup", At(2026, 3, 2, 9));
    f.AdvanceTo(At(2026, 3, 2, 8, 46));
    ASSERT_EQ(f.reminders().Count(), 1);
    f.reminders().DueReminders(0)->Snooze(10 * kOneMinute);
    EXPECT_EQ(Stamp(p->ReminderDate()), "2026-03-02T08:56");
    EXPECT_EQ(p->RecurrenceInfo().DismissedDay(), At(2026, 3, 1));
    f.Settle();
    EXPECT_EQ(f.reminders().Count(), 0);
    f.AdvanceTo(At(2026, 3, 2, 8, 56));
    EXPECT_EQ(f.reminders().Count(), 1);
}

// A daily series from Monday 5 January, seen at noon on 3 March, gives one reminder, for today's
// 9:00 occurrence. Its index 57 is the day count, 26 days to 31 January plus 31 to 3 March, and it
// is three hours overdue.
TEST(Reminders, OverdueSeriesShowsOneReminder) {
    // Series since January whose reminders were never dismissed.
    ReminderFixture f(At(2026, 3, 3, 12));  // a Tuesday
    f.AddDailyWithReminder("Pills", At(2026, 1, 5, 9));
    ASSERT_EQ(f.reminders().Count(), 1);
    EXPECT_EQ(Stamp(f.reminders().DueReminders(0)->Event()->Start()), "2026-03-03T09:00");
    EXPECT_EQ(f.reminders().DueReminders(0)->Event()->RecurrenceIndex(), 57);
    EXPECT_EQ(f.reminders().GetDueTimeText(f.reminders().DueReminders(0), f.clock->Now()), "3 hours overdue");

    // This second store has a weekly series on Mondays. Only the Monday 2 March occurrence, 27
    // hours past, is due, and its text rounds down to "1 day overdue".
    ReminderFixture g(At(2026, 3, 3, 12));
    g.AddPattern("Mondays", At(2026, 1, 5, 9), At(2026, 1, 5, 10),
                 {.OccurrenceCount = -1, .OccurDays = 0x02, .Periodicity = 1, .RecurrenceKind = rkWeekly});
    TSchedulerEvent* p = g.store->Events(0);
    p->SetReminder(true);
    g.Settle();
    ASSERT_EQ(g.reminders().Count(), 1);  // the latest missed one only
    EXPECT_EQ(Stamp(g.reminders().DueReminders(0)->Event()->Start()), "2026-03-02T09:00");
    EXPECT_EQ(g.reminders().GetDueTimeText(g.reminders().DueReminders(0), g.clock->Now()), "1 day overdue");
}

// Changing the caption of an event with a due reminder replaces the reminder, which is why a
// second alert is counted.
TEST(Reminders, ChangesMadeMeanwhileReplaceOrRemoveReminders) {
    ReminderFixture f(At(2026, 3, 2, 10));
    TSchedulerEvent* e = f.AddWithReminder("Call", At(2026, 3, 2, 10, 10));
    ASSERT_EQ(f.reminders().Count(), 1);
    e->SetCaption("Call Ann");
    f.Settle();
    ASSERT_EQ(f.reminders().Count(), 1);
    EXPECT_EQ(f.alerts, 2);  // a new reminder for the changed event
    EXPECT_EQ(f.reminders().DueReminders(0)->Event()->Caption(), "Call Ann");

    // Moved later inside a batch of other work: gone once the batch closes.
    f.store->BeginUpdate();
    f.Add("other", At(2026, 3, 3, 9), At(2026, 3, 3, 10));
    // The move to 16:00 puts the reminder at 15:45, which is no longer due at 10:00.
    e->MoveTo(At(2026, 3, 2, 16));
    f.store->EndUpdate();
    f.Settle();
    EXPECT_EQ(f.reminders().Count(), 0);
    EXPECT_FALSE(f.reminders().IsWindowShowing());
    // Deleting the event whose reminder is already gone leaves the list empty.
    e->Delete();
    f.Settle();
    EXPECT_EQ(f.reminders().Count(), 0);
}

// The due time counts whole minutes cut toward zero: 4:59 ahead is "4
// minutes", under a minute either way is "Now".
TEST(Reminders, DueTimeCountsWholeMinutesCutTowardZero) {
    // The 30-minute reminder is due at once at 9:40. The cases below then ask for its text at
    // chosen times, without moving the clock.
    ReminderFixture f(At(2026, 3, 2, 9, 40));
    f.AddWithReminder("Dentist", At(2026, 3, 2, 10, 0), 30);
    ASSERT_EQ(f.reminders().Count(), 1);
    TSchedulerReminder* r = f.reminders().DueReminders(0);
    const TDateTime start = At(2026, 3, 2, 10, 0);
    // At 59:59 ahead the text is still minutes; exactly 60 minutes ahead becomes "1 hour".
    const std::pair<TDateTime, const char*> cases[] = {
        {start - 4 * kOneMinute - Sec(59), "4 minutes"},
        {start - 5 * kOneMinute, "5 minutes"},
        {start - Sec(61), "1 minute"},
        {start - Sec(59), "Now"},
        {start + Sec(59), "Now"},
        {start + 4 * kOneMinute + Sec(59), "4 minutes overdue"},
        {start - 59 * kOneMinute - Sec(59), "59 minutes"},
        {start - 60 * kOneMinute, "1 hour"},
    };
    for (const auto& [now, text] : cases) EXPECT_EQ(f.reminders().GetDueTimeText(r, now), text) << Stamp(now);
}

// Reminders and their list hold records of the reminded events; the
// working copy is made only when the window opens one or a reminder is
// snoozed or dismissed.
TEST(Reminders, HoldRecordsUntilOpened) {
    // At 9:16 three reminders are due: Standup (9:00, overdue), Pills (9:30, reminder at 9:15) and
    // Call (8:55, overdue).
    ReminderFixture f(At(2026, 3, 2, 8, 44));
    f.AddDailyWithReminder("Standup", At(2026, 3, 2, 9));
    f.AddDailyWithReminder("Pills", At(2026, 3, 2, 9, 30));
    f.AddWithReminder("Call", At(2026, 3, 2, 8, 55));
    f.AdvanceTo(At(2026, 3, 2, 9, 16));
    auto& r = f.reminders();
    ASSERT_EQ(r.Count(), 3);
    for (const auto& e : r.ReminderEventList().Items) EXPECT_FALSE(e.IsMade());
    std::vector<std::string> due;
    for (int i = 0; i < r.Count(); ++i) {
        const TSchedulerListEntry& e = r.DueReminders(i)->Entry();
        EXPECT_FALSE(e.IsMade());
        due.push_back(e.Caption() + "@" + Stamp(e.Start()) + " " + r.GetDueTimeText(r.DueReminders(i), f.clock->Now()));
    }
    // The test sorts the texts because it does not check the order of DueReminders.
    std::sort(due.begin(), due.end());
    EXPECT_EQ(due, (std::vector<std::string>{"Call@2026-03-02T08:55 21 minutes overdue",
                                             "Pills@2026-03-02T09:30 14 minutes",
                                             "Standup@2026-03-02T09:00 16 minutes overdue"}));
    // A later check keeps the same reminders, still records.
    f.AdvanceTo(At(2026, 3, 2, 9, 17));
    ASSERT_EQ(r.Count(), 3);
    for (int i = 0; i < r.Count(); ++i) EXPECT_FALSE(r.DueReminders(i)->Entry().IsMade());
    // Opened: the working copy of that occurrence.
    TSchedulerReminder* standup = nullptr;
    // Finds the Standup reminder by its caption, since the list order is not fixed.
    for (int i = 0; i < r.Count(); ++i)
        if (r.DueReminders(i)->Entry().Caption() == "Standup") standup = r.DueReminders(i);
    ASSERT_NE(standup, nullptr);
    // Calling Event() on the reminder is what makes the occurrence copy. It is the first
    // occurrence of the series, index 0, and after the call the entry reports IsMade.
    EXPECT_EQ(standup->Event()->EventType(), etOccurrence);
    EXPECT_EQ(standup->Event()->RecurrenceIndex(), 0);
    EXPECT_TRUE(standup->Entry().IsMade());
    // Dismissing an occurrence turns off the Reminder flag on the occurrence copy, and one
    // reminder leaves the list after settling.
    standup->Dismiss();
    EXPECT_FALSE(standup->Event()->Reminder());
    f.Settle();
    EXPECT_EQ(r.Count(), 2);
}

// The batch creates 300 endless series started in 2001, with starts spread over seven days and
// daily and weekly kinds alternating, so the reminder list must not grow with 25 years of past
// occurrences.
TEST(Reminders, ManyEndlessSeriesKeepAShortList) {
    ReminderFixture f(At(2026, 3, 2, 12));
    f.store->BeginUpdate();
    for (int i = 0; i < 300; ++i) {
        TSchedulerEvent* p = f.store->CreateEvent();
        p->SetCaption("series " + std::to_string(i));
        p->SetStart(At(2001, 1, 1, 9) + i % 7);
        p->SetFinish(At(2001, 1, 1, 10) + i % 7);
        p->SetEventType(etPattern);
        p->RecurrenceInfo().SetOccurrenceCount(-1);
        p->RecurrenceInfo().SetRecurrenceKind(i % 2 ? rkWeekly : rkDaily);
        p->RecurrenceInfo().SetDayType(1);
        p->RecurrenceInfo().SetOccurDays(0x3E);
        p->SetReminder(true);
    }
    f.store->EndUpdate();
    f.Settle();
    const auto& list = f.reminders().ReminderEventList();
    // Per series: the latest past reminder and those of the next two weeks.
    EXPECT_LE(list.Count(), 300u * 17);
    EXPECT_GE(list.Count(), 300u * 10);
    for (const auto& e : list.Items) {
        // No listed occurrence starts earlier than 20 February, about ten days before now.
        EXPECT_GE(e->Start(), At(2026, 2, 20));
        if (e->Pattern()->RecurrenceInfo().RecurrenceKind() == rkDaily) {
            // For daily series the recurrence index equals the number of whole days between the
            // occurrence start and the pattern start.
            EXPECT_EQ(e->RecurrenceIndex(),
                      static_cast<int>(std::trunc(e->Start()) - std::trunc(e->Pattern()->Start())));
        }
    }
    // Only one reminder per series is due, the latest missed one.
    EXPECT_EQ(f.reminders().Count(), 300);
}

}  // namespace reminders_test
}  // namespace telvo::calendar

namespace telvo::calendar {
namespace reminders_test {

using testing::At;

// With ReminderByResource on, an event on two resources yields two reminders that are dismissed
// and snoozed one by one.
TEST(Reminders, OneReminderPerResourceWhenAskedFor) {
    testing::StoreFixture f(At(2026, 3, 2, 10));
    auto& r = f.store->Reminders();
    r.ReminderByResource = true;
    TSchedulerEvent* e = f.Add("Review", At(2026, 3, 2, 10, 20), At(2026, 3, 2, 11));
    e->SetResourceID(Variant(std::vector<Variant>{Variant(1), Variant(2)}));
    e->SetReminder(true);
    ASSERT_EQ(e->GetReminderResources().Resources.size(), 2u);
    f.timers.AdvanceTo(At(2026, 3, 2, 10, 5));
    ASSERT_EQ(r.Count(), 2);
    TSchedulerReminder* first = r.DueReminders(0);
    const int64_t firstResource = first->ResourceID().ToInt();
    // Dismissing one resource's reminder leaves the other, and leaves the event's Reminder flag
    // on.
    first->Dismiss();
    f.timers.AdvanceMs(60);
    ASSERT_EQ(r.Count(), 1);
    EXPECT_NE(r.DueReminders(0)->ResourceID().ToInt(), firstResource);
    EXPECT_TRUE(e->Reminder());
    // The remaining reminder, snoozed from 10:05, is due again at 10:15.
    r.DueReminders(0)->Snooze(10 * kOneMinute);
    f.timers.AdvanceMs(60);
    EXPECT_EQ(r.Count(), 0);
    f.timers.AdvanceTo(At(2026, 3, 2, 10, 15));
    EXPECT_EQ(r.Count(), 1);
}

// A weekly Monday series starting 2 March gives index 0 for the 2nd, 1 for the 9th and 2 for the
// 16th.
TEST(OccurrenceWalk, DistancesToTheNearestOccurrences) {
    const SeriesSpec s{At(2026, 3, 2, 9), At(2026, 3, 2, 10),
                       {.OccurrenceCount = -1, .OccurDays = 0x02, .Periodicity = 1, .RecurrenceKind = rkWeekly}};
    TSchedulerOccurrenceCalculator c(s, s.originStart, At(2026, 12, 31));
    TDateTime back = kMaxDateTime, forward = kMaxDateTime;
    // Seen from Wednesday 11 March to Friday 20 March, the Monday of the
    // 16th being a deleted occurrence.
    c.GetDistances(At(2026, 3, 11), At(2026, 3, 20), [](int i) { return i == 2; }, back, forward);
    EXPECT_NEAR(back, At(2026, 3, 20) - At(2026, 3, 9, 9), 1e-9);
    EXPECT_NEAR(forward, At(2026, 3, 23, 9) - At(2026, 3, 11), 1e-9);
}

}  // namespace reminders_test
}  // namespace telvo::calendar

namespace telvo::calendar {
namespace reminders_test {

using testing::At;

// The reminder's copy outlives the series deleted under it.
TEST(Reminders, ShownReminderOfADeletedSeriesIsHarmless) {
    // The custom field exists before the series is made, so the reminder's copy has that column to
    // ask about after the pattern is deleted.
    testing::StoreFixture f(At(2026, 3, 2, 8, 44));
    f.store->AddCustomField("PRIORITY");
    TSchedulerEvent* p = f.AddPattern("Standup", At(2026, 3, 2, 9), At(2026, 3, 2, 9, 30),
                                      {.OccurrenceCount = -1, .DayType = 1, .Periodicity = 1});
    p->SetReminder(true);
    f.timers.AdvanceTo(At(2026, 3, 2, 8, 46));
    auto& r = f.store->Reminders();
    ASSERT_EQ(r.Count(), 1);
    TSchedulerReminder* shown = r.DueReminders(0);
    // After the delete, the shown reminder still answers with its caption and an empty custom
    // field. Snoozing and dismissing it afterwards leave neither reminders nor records behind.
    p->Delete();
    EXPECT_TRUE(shown->Event()->GetCustomFieldValueByName("PRIORITY").IsNullOrEmpty());
    EXPECT_EQ(shown->Event()->Caption(), "Standup");
    shown->Snooze(5 * kOneMinute);
    shown->Dismiss();
    f.timers.AdvanceMs(60);
    EXPECT_EQ(r.Count(), 0);
    EXPECT_EQ(f.store->RecordCount(), 0);
}

}  // namespace reminders_test
}  // namespace telvo::calendar

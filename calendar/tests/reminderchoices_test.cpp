// The reminder window's choices on a fake clock: what snoozing offers for a
// selection and where it moves the reminders.

#include "calendar/reminderchoices.h"

#include <gtest/gtest.h>

#include "helpers.h"

namespace telvo::calendar {
namespace reminderchoices_test {

using testing::At;
using testing::Stamp;

// Copies each item's text in list order, so the tests can compare labels by position and check the
// first and last entries.
std::vector<std::string> Texts(const SnoozeChoices& c) {
    std::vector<std::string> out;
    for (const auto& i : c.items) out.push_back(i.text);
    return out;
}

// Every case uses 10:00 as now. A start 12 minutes ahead yields three "before start" entries, for
// 10, 5 and 0 minutes, ahead of the intervals, so 15 + 3 = 18 items. An hour ahead yields four. A
// start already past or exactly now yields none, and so does a selection of two rows even with the
// start an hour away. In those cases the chosen entry is "10 minutes".
TEST(SnoozeChoices, ByStartAndSelection) {
    const TDateTime now = At(2026, 3, 2, 10, 0);
    struct Case {
        const char* name;
        int selected;
        TDateTime start;
        std::vector<std::string> first;
        std::string chosen;
        int beforeStart;
    } cases[] = {
        {"12 minutes ahead", 1, At(2026, 3, 2, 10, 12),
         {"10 minutes before start", "5 minutes before start", "0 hours before start", "5 minutes"},
         "5 minutes before start", 3},
        {"an hour ahead", 1, At(2026, 3, 2, 11, 0),
         {"15 minutes before start", "10 minutes before start", "5 minutes before start", "0 hours before start"},
         "5 minutes before start", 4},
        {"3 minutes ahead", 1, At(2026, 3, 2, 10, 3), {"0 hours before start", "5 minutes"}, "5 minutes", 1},
        {"started", 1, At(2026, 3, 2, 9, 30), {"5 minutes", "10 minutes"}, "10 minutes", 0},
        {"starts now", 1, now, {"5 minutes", "10 minutes"}, "10 minutes", 0},
        {"two rows", 2, At(2026, 3, 2, 11, 0), {"5 minutes", "10 minutes"}, "10 minutes", 0},
    };
    // For each case the test checks the leading labels, the total of 15 intervals plus the
    // before-start entries, the last label, the chosen label and the reported count.
    for (const Case& c : cases) {
        const SnoozeChoices s = MakeSnoozeChoices(c.selected, c.start, now);
        const auto texts = Texts(s);
        // This assert stops the prefix slice below from running past the end of a list shorter
        // than expected.
        ASSERT_GE(texts.size(), c.first.size()) << c.name;
        EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + static_cast<long>(c.first.size())), c.first)
            << c.name;
        EXPECT_EQ(texts.size(), 15u + static_cast<size_t>(c.beforeStart)) << c.name;
        EXPECT_EQ(texts.back(), "2 weeks") << c.name;
        EXPECT_EQ(s.items[static_cast<size_t>(s.chosen)].text, c.chosen) << c.name;
        EXPECT_EQ(s.beforeStartCount, c.beforeStart) << c.name;
    }
    // With two rows there are no before-start entries, and index -1 is expected to give five
    // minutes as a fraction of a day, 5 / 1440.
    EXPECT_DOUBLE_EQ(SnoozeSpan(MakeSnoozeChoices(2, now, now), -1), 5.0 / 1440.0);
}

// The constructor first moves the manual timers 60 ms on. Add then posts an event with a 15-minute
// reminder and moves 60 ms again, so the store's scan after each change has run before the test
// goes on.
struct WindowFixture : testing::StoreFixture {
    explicit WindowFixture(TDateTime now) : StoreFixture(now) { timers.AdvanceMs(60); }
    TSchedulerEvent* Add(const std::string& caption, TDateTime start) {
        TSchedulerEvent* e = store->CreateEvent();
        e->SetCaption(caption);
        e->SetReminderMinutesBeforeStart(15);
        e->SetStart(start);
        e->SetFinish(start + 30 * kOneMinute);
        e->SetReminder(true);
        e->Post();
        timers.AdvanceMs(60);
        // Returns the event at the highest index, which the test takes to be the one just posted.
        return store->Events(store->EventCount() - 1);
    }
    std::vector<TSchedulerReminder*> All() {
        std::vector<TSchedulerReminder*> out;
        // Takes a snapshot of the due reminders into a vector, because snoozing or dismissing
        // changes the store's list once the timers run.
        for (int i = 0; i < store->Reminders().Count(); ++i) out.push_back(store->Reminders().DueReminders(i));
        return out;
    }
};

// Call starts at 10:12 and Lunch at 10:14, both with 15-minute reminders, so both reminders are
// due by 10:00:30.
TEST(SnoozeChoices, BeforeStartForOneIntervalForTwo) {
    WindowFixture f(At(2026, 3, 2, 10, 0));
    f.store->Reminders().SetActive(true);
    TSchedulerEvent* call = f.Add("Call", At(2026, 3, 2, 10, 12));
    f.Add("Lunch", At(2026, 3, 2, 10, 14));
    f.timers.AdvanceTo(At(2026, 3, 2, 10, 0) + 30 * kOneSecond);
    ASSERT_EQ(f.store->Reminders().Count(), 2);
    {  // One row, "5 minutes before start": due again at 10:07.
        auto one = std::vector<TSchedulerReminder*>{f.store->Reminders().DueReminders(0)};
        ASSERT_EQ(one[0]->Entry().Caption(), "Call");
        // For one row the chosen entry is "5 minutes before start", which gives 10:12 − 5 min =
        // 10:07.
        const SnoozeChoices s = MakeSnoozeChoices(1, one[0]->Entry().Start(), f.clock->Now());
        SnoozeSelected(one, s, s.chosen);
        EXPECT_EQ(Stamp(call->ReminderDate()), "2026-03-02T10:07");
    }
    // The snoozed reminder only leaves the list after the timers run again.
    f.timers.AdvanceMs(60);
    ASSERT_EQ(f.store->Reminders().Count(), 1);
    f.timers.AdvanceTo(At(2026, 3, 2, 10, 7));
    ASSERT_EQ(f.store->Reminders().Count(), 2);
    // Two rows: both by the chosen interval, "10 minutes".
    const auto both = f.All();
    // With two rows the chosen entry is the "10 minutes" interval, counted from 10:07, so both
    // events are due again at 10:17.
    const SnoozeChoices s = MakeSnoozeChoices(2, both[0]->Entry().Start(), f.clock->Now());
    SnoozeSelected(both, s, s.chosen);
    f.timers.AdvanceMs(60);
    EXPECT_EQ(f.store->Reminders().Count(), 0);
    EXPECT_EQ(Stamp(f.store->Events(0)->ReminderDate()), "2026-03-02T10:17");
    EXPECT_EQ(Stamp(f.store->Events(1)->ReminderDate()), "2026-03-02T10:17");
    f.timers.AdvanceTo(At(2026, 3, 2, 10, 17));
    ASSERT_EQ(f.store->Reminders().Count(), 2);
    // Dismissing both rows empties the list once the timers run, and turns the reminder flag off
    // on the events.
    DismissSelected(f.All());
    f.timers.AdvanceMs(60);
    EXPECT_EQ(f.store->Reminders().Count(), 0);
    EXPECT_FALSE(f.store->Events(0)->Reminder());
}

TEST(ReminderWindowText, ShortenedToTheLabel) {
    // The width function counts bytes, so each limit below is a byte count that includes the three
    // dots.
    const auto width = [](const std::string& s) { return static_cast<int>(s.size()); };
    EXPECT_EQ(ShortenToWidth("Lunch", 10, width), "Lunch");
    EXPECT_EQ(ShortenToWidth("Quarterly planning", 10, width), "Quarter...");
    // Cut at character boundaries: "é" is two bytes.
    const std::string cut = ShortenToWidth("caf\xc3\xa9s du monde", 8, width);
    EXPECT_EQ(cut, "caf\xc3\xa9...");
    // A limit smaller than the dots still returns the dots alone.
    EXPECT_EQ(ShortenToWidth("abc", 1, width), "...");
}

}  // namespace reminderchoices_test
}  // namespace telvo::calendar

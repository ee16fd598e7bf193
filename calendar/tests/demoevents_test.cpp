// The demo events table opens into the table-bound store with every kind of
// event the views draw.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "calendar/dbstorage.h"
#include "calendar/demoevents.h"
#include "helpers.h"

namespace telvo::calendar {
namespace demoevents_test {

using Folder = testing::TempFolder;

// The demo folder holds events, resources and a holiday file; the store must load 400 events and
// the tallies must show series, deleted and changed occurrences, all-day events, reminders and
// holiday entries.
TEST(DemoEvents, OpensWithSeriesAllDayRemindersAndHolidays) {
    Folder dir;
    MakeDemoEventsTable(dir.path.string(), 400, 7);
    xbase::Table events, resources;
    events.Open(dir.path.string(), "events");
    resources.Open(dir.path.string(), "resource");
    TSchedulerDBStorage store(events);
    store.SetResourceTable(&resources, "RESID", "RESNAME", "RESIMAGE");
    ASSERT_EQ(store.EventCount(), 400);
    // Three resources, the second named "Work".
    ASSERT_EQ(store.Resources().Items.size(), 3u);
    EXPECT_EQ(store.Resources().Items[1].Name, "Work");

    THolidays holidays;
    ASSERT_TRUE(holidays.LoadFromFile(dir / "Holidays.hol"));
    EXPECT_TRUE(holidays.IsHoliday(EncodeDate(2026, 3, 20)));

    // One tally per kind; linked counts exceptions and changed occurrences whose Pattern()
    // resolves.
    int patterns = 0, deleted = 0, changed = 0, allDay = 0, reminders = 0, holidayEvents = 0, linked = 0;
    for (int i = 0; i < store.EventCount(); ++i) {
        TSchedulerEvent* e = store.Events(i);
        switch (e->EventType()) {
            case etPattern: ++patterns; break;
            case etException: ++deleted; break;
            case etCustom: ++changed; break;
            default: break;
        }
        // The comparison adds 0 or 1.
        if (e->EventType() == etException || e->EventType() == etCustom) linked += e->Pattern() != nullptr;
        allDay += e->AllDayEvent();
        reminders += e->Reminder();
        // All-day events that start on a holiday and carry this label colour.
        holidayEvents += e->AllDayEvent() && holidays.IsHoliday(e->Start()) && e->LabelColor() == 0x80FFFF;
    }
    EXPECT_GT(patterns, 5);
    EXPECT_GT(deleted, 0);
    EXPECT_GT(changed, 0);
    EXPECT_EQ(linked, deleted + changed);  // every exception finds its series
    EXPECT_GT(allDay, 20);
    EXPECT_GT(reminders, 20);
    EXPECT_GT(holidayEvents, 0);

    // The span is around the day asked for, and the series expand there.
    TSchedulerFilteredEventList list;
    // Two weeks, 23 February to 9 March; series expand there into over 100 entries.
    store.GetEvents(list, EncodeDate(2026, 2, 23), EncodeDate(2026, 3, 9));
    EXPECT_GT(list.Count(), 100u);
}

// Seed 42 twice gives equal tables; seed 43 gives a different one.
TEST(DemoEvents, TheSameSeedGivesTheSameEvents) {
    Folder a, b, c;
    MakeDemoEventsTable(a.path.string(), 200, 42);
    MakeDemoEventsTable(b.path.string(), 200, 42);
    MakeDemoEventsTable(c.path.string(), 200, 43);
    // Each snapshot row is flattened to "id|value|value…" so whole tables compare as vectors of
    // strings.
    auto rows = [](const Folder& f) {
        xbase::Table t;
        t.Open(f.path.string(), "events");
        TSchedulerDBStorage store(t);
        std::vector<std::string> out;
        for (const auto& r : store.Rows().Snapshot()) {
            std::string line = r.id.ToString();
            for (const auto& v : r.values) line += "|" + v.ToString();
            out.push_back(line);
        }
        return out;
    };
    const auto ra = rows(a);
    EXPECT_EQ(ra, rows(b));
    EXPECT_NE(ra, rows(c));
}

}  // namespace demoevents_test
}  // namespace telvo::calendar

/*
 * Builds the demo calendar data: a fixed "now", a hand-made week of events and series with
 * holidays, a large repeatable set of generated events, and a store backed by tables in a
 * temporary folder. DemoStore inherits DemoTables before TSchedulerDBStorage, so the folder and
 * tables exist before the storage is built over them and are removed only after it. The store runs
 * on a fake clock set to DemoNow() and loads its holidays into a THolidays object that the caller
 * owns and must keep alive as long as the store.
 */
#include "calendar/ui/demo/scheduler_data.h"

#include <QTemporaryDir>
#include <cstdint>
#include <stdexcept>

#include "calendar/dbstorage.h"
#include "calendar/demoevents.h"
#include "calendar/recurrence.h"
#include "xbase/xbase.h"

namespace telvo::ui::scheduler::demo {

using namespace telvo::calendar;

// Every demo clock and sample date is derived from this one fixed moment.
TDateTime DemoNow() { return EncodeDateTime(2026, 3, 4, 10, 15, 0); }

namespace {

// A reminder of -1 means no reminder, and 0 means a reminder at the start time. The event is
// fetched again by the ID of the store's last record after Post.
TSchedulerEvent* Add(TCustomSchedulerStorage& store, const char* caption, TDateTime start, TDateTime finish,
                     int32_t label = clDefault, int state = 2, bool allDay = false, int reminder = -1,
                     const char* location = "") {
    TSchedulerEvent* e = store.CreateEvent();
    e->SetCaption(caption);
    e->SetStart(start);
    e->SetFinish(finish);
    e->SetLabelColor(label);
    e->SetState(state);
    e->SetLocation(location);
    if (allDay) e->SetAllDayEvent(true);
    if (reminder >= 0) {
        e->SetReminderMinutesBeforeStart(reminder);
        e->SetReminder(true);
    }
    e->Post();
    return store.GetEventByID(store.GetRecordID(store.RecordCount() - 1));
}

TSchedulerEvent* AddSeries(TCustomSchedulerStorage& store, const char* caption, TDateTime start, TDateTime finish,
                           RecurrencePatternRecord pattern, int32_t label = clDefault, bool reminder = false) {
    TSchedulerEvent* e = store.CreateEvent();
    e->SetCaption(caption);
    e->SetStart(start);
    e->SetFinish(finish);
    e->SetLabelColor(label);
    e->SetState(2);
    e->SetEventType(etPattern);
    // The pattern's other fields come from the argument; DismissedDay is taken from the new
    // event's own recurrence data.
    pattern.DismissedDay = e->RecurrenceInfo().GetData().DismissedDay;
    e->SetRecurrenceData(pattern.ToBytes());
    if (reminder) {
        e->SetReminderMinutesBeforeStart(10);
        e->SetReminder(true);
    }
    e->Post();
    return store.GetEventByID(store.GetRecordID(store.RecordCount() - 1));
}

TDateTime At(TDateTime day, int h, int m = 0) { return day + EncodeTime(h, m, 0); }

}  // namespace

void FillSampleEvents(TCustomSchedulerStorage& store, THolidays& holidays, TDateTime now) {
    const TDateTime today = DateOf(now);
    // Steps back to the first day of the current week: if DayOfTheWeek gives 3, monday is today -
    // 2.
    const TDateTime monday = today - (DayOfTheWeek(today) - 1);
    // Weekday stand-up: a series; Wednesday's moved, Thursday's dropped.
    TSchedulerEvent* standup = AddSeries(store, "Team stand-up", At(monday - 28, 9), At(monday - 28, 9, 15),
                                         {.OccurrenceCount = -1, .DayType = 0, .OccurDays = 0x3E, .Periodicity = 1,
                                          .RecurrenceKind = 1},
                                         0xE0A060, true);
    if (standup) {
        // Through a view's list, as a user would: a moved and a deleted occurrence.
        TSchedulerCachedEventList week;
        // Loads the occurrences from monday + 2 to monday + 4, the only days that are changed
        // below.
        week.Refresh(&store, monday + 2, monday + 4);
        std::vector<std::shared_ptr<TSchedulerControlEvent>> moved, dropped;
        for (const auto* e : week.VisibleEvents()) {
            // Skips everything that is not the stand-up series or one of its occurrences.
            if (!e->IsSourceEvent(standup) && e->Pattern() != standup) continue;
            // Occurrences are collected first and changed only after the loop, so the list being
            // walked does not change under it.
            if (DateOf(e->Start()) == monday + 2) moved.push_back(*e);
            if (DateOf(e->Start()) == monday + 3) dropped.push_back(*e);
        }
        for (const auto& c : moved) {
            // The moved occurrence stays on its own day and starts at 9:30.
            c->MoveTo(At(monday + 2, 9, 30));
            week.PostEvent(c.get());
        }
        for (const auto& c : dropped) week.DeleteEvent(c.get());
    }
    AddSeries(store, "Gym", At(monday - 14, 18), At(monday - 14, 19, 30),
              {.OccurrenceCount = -1, .DayType = 0, .OccurDays = 0x0A, .Periodicity = 1, .RecurrenceKind = 1},
              0x7CC87C);
    AddSeries(store, "Rent due", monday - 3, monday - 2,
              {.OccurrenceCount = -1, .DayNumber = 1, .DayType = 0, .Periodicity = 1, .RecurrenceKind = 2});
    Add(store, "Budget review", At(monday, 10), At(monday, 11, 30), 0x7C7CE0, 2, false, 15, "Room 4");
    Add(store, "Lunch with Dana", At(monday, 12, 30), At(monday, 13, 30), 0x7CC87C, 1);
    Add(store, "Design workshop", At(monday + 1, 13), At(monday + 1, 16), 0xE0A060, 2, false, 30, "Lab");
    Add(store, "Call supplier", At(monday + 1, 14), At(monday + 1, 14, 30), 0x70E0F0, 0);
    Add(store, "Dentist", At(monday + 2, 11), At(monday + 2, 12), clDefault, 3, false, 60);
    Add(store, "Quarter planning", At(monday + 2, 14), At(monday + 2, 17), 0x60B0F0);
    Add(store, "1:1 Sam", At(monday + 2, 15), At(monday + 2, 15, 30));
    // Runs past midnight into the next day.
    Add(store, "Release night", At(monday + 3, 22), At(monday + 4, 1, 30), 0x7C7CE0);
    Add(store, "Trade fair", monday + 4, monday + 7, 0xD8D060, 3, true);
    // The trailing 0 sets a reminder at the start time.
    Add(store, "Mia's birthday", monday + 5, monday + 6, 0xD090C0, 0, true, 0);
    Add(store, "Conference", monday + 9, monday + 12, 0xD8D060, 3, true, -1, "Lyon");
    Add(store, "Interview", At(monday + 8, 10), At(monday + 8, 11), 0x80C0C0, 2, false, 15);
    Add(store, "Board meeting", At(monday + 15, 9), At(monday + 15, 12), 0x7C7CE0, 2, false, 30);
    Add(store, "Holiday trip", monday + 22, monday + 27, 0xB4B4B4, 3, true);
    // Six 20-minute calls, one every hour from 9:00 to 14:00, all on the same day.
    for (int i = 0; i < 6; ++i)
        Add(store, "Short call", At(monday + 17, 9 + i), At(monday + 17, 9 + i, 20), 0x70E0F0, 2);

    // The fixed holidays fall in the demo year, and Spring Day is placed relative to the current
    // week.
    const int year = DecodeDate(today).year;
    holidays.Locations = {{"Sample", true,
                           {{"Spring Day", monday + 18, true},
                            {"New Year's Day", EncodeDate(year, 1, 1), true},
                            {"Midsummer", EncodeDate(year, 6, 21), true},
                            {"Christmas Day", EncodeDate(year, 12, 25), true}}}};
    store.SetHolidays(&holidays);
}

// The seed is fixed, so every run makes the same events; the arithmetic wraps modulo 2^32 because
// seed is a uint32_t.
void FillManyEvents(TCustomSchedulerStorage& store, TDateTime now, int count) {
    const TDateTime first = DateOf(now) - 21;
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    static const int32_t labels[] = {clDefault, 0x7C7CE0, 0xE0A060, 0x7CC87C, 0x60B0F0};
    // BeginUpdate and EndUpdate bracket the whole batch of inserts.
    store.BeginUpdate();
    for (int i = 0; i < count; ++i) {
        // next() % 49 gives 0 to 48, so days run from 21 days before today to 27 days after it.
        const TDateTime day = first + static_cast<int>(next() % 49);
        // A start on the quarter hour from 7:00 to 18:45; for example, a remainder of 3 gives 420
        // + 45 = 465 minutes, which is 7:45.
        const int startMinute = 7 * 60 + static_cast<int>(next() % (12 * 4)) * 15;
        // Lengths run from 15 to 120 minutes.
        const int length = 15 * (1 + static_cast<int>(next() % 8));
        TSchedulerEvent* e = store.CreateEvent();
        e->SetCaption("Event " + std::to_string(i));
        e->SetStart(day + startMinute / 1440.0);
        e->SetFinish(day + (startMinute + length) / 1440.0);
        e->SetLabelColor(labels[next() % 5]);
        // Every fiftieth event, counting from the first, is all-day.
        if (i % 50 == 0) e->SetAllDayEvent(true);
        e->Post();
    }
    store.EndUpdate();
}

namespace {

// The folder and tables under a demo store; a base class, so they are there
// before the store reads them and go after it.
struct DemoTables {
    DemoTables() {
        // Without a usable folder no tables can be written, so construction fails by throwing.
        if (!dir.isValid()) throw std::runtime_error("no temporary folder for the demo events");
        const std::string folder = dir.path().toStdString();
        // The table files are written into the folder first, then opened.
        MakeDemoEventsTable(folder, kDemoEventCount, kDemoSeed, DemoNow());
        events.Open(folder, "events");
        resources.Open(folder, "resource");
    }
    std::string HolidaysFile() const { return dir.filePath("Holidays.hol").toStdString(); }

    QTemporaryDir dir;  // removed with the store
    xbase::Table events, resources;
};

class DemoStore : private DemoTables, public TSchedulerDBStorage {
public:
    // The events table already exists here, because the DemoTables base is constructed first.
    explicit DemoStore(THolidays& holidays) : TSchedulerDBStorage(events) {
        SetClock(std::make_shared<FakeClock>(DemoNow()));
        SetResourceTable(&resources, "RESID", "RESNAME", "RESIMAGE");
        // The holidays are loaded into the caller's object, and the store keeps a pointer to it.
        holidays.LoadFromFile(HolidaysFile());
        SetHolidays(&holidays);
    }
};

}  // namespace

std::unique_ptr<TCustomSchedulerStorage> MakeDemoStore(THolidays& holidays) {
    return std::make_unique<DemoStore>(holidays);
}

}  // namespace telvo::ui::scheduler::demo

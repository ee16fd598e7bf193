/*
 * Builds a repeatable set of demo calendar files: a resource table with three calendars, a UTF-16
 * holiday list and an events table filled from a seeded generator. MakeDemoEventsTable picks a
 * span of days around the given date. It writes the resource table and the holiday file first,
 * then the holidays inside the span as all-day events, then random events until the count is
 * reached. Writer holds both the generator and the open events table, so every random draw and
 * every appended record passes through it, and the order of the draws fixes the result for a seed.
 */
#include "calendar/demoevents.h"

#include <cmath>
#include <fstream>
#include <random>
#include <stdexcept>

#include "calendar/recurrence.h"
#include "calendar/scheduler.h"
#include "common/text.h"
#include "xbase/xbase.h"

namespace telvo::calendar {

namespace {

// Looks the definition up by alias among xbase's pristine tables; an unknown alias throws rather
// than returning anything.
const xbase::TableDef& PristineDef(const char* alias) {
    for (const auto& p : xbase::PristineTables())
        if (p.alias == alias) return p.def;
    throw xbase::Error(std::string("no pristine table ") + alias);
}

struct Holiday {
    int month, day;
    const char* name;
};
constexpr Holiday kHolidays[] = {
    {1, 1, "New Year's Day"}, {2, 14, "Valentine's Day"}, {3, 20, "Spring Day"},
    {5, 1, "Labour Day"},     {6, 21, "Midsummer"},       {9, 15, "Harvest Day"},
    {10, 31, "Halloween"},    {12, 25, "Christmas Day"},  {12, 26, "Boxing Day"},
};

const char* const kCaptions[] = {"Team meeting", "Dentist",        "Lunch with Ann", "Project review",
                                 "Gym",          "Call supplier",  "Budget planning", "School run",
                                 "Book club",    "Flight to Oslo", "1:1 with Sam",   "Quarterly report"};
// The two empty entries give two chances in six that an event has no location.
const char* const kLocations[] = {"", "Room 1", "Main St 12", "Online", "Head office", ""};
const int32_t kLabels[] = {clDefault, 0x8080FF, 0x80FF80, 0xFF8080, 0x80FFFF, 0xFF80FF};

// Writes one line per holiday and year, such as "Christmas Day,2026/12/25", under a "[Demo]"
// header, for every year from firstYear to lastYear inclusive; trunc replaces any existing file.
void WriteHolidays(const std::string& path, int firstYear, int lastYear) {
    std::string utf8 = "[Demo]\r\n";
    for (int y = firstYear; y <= lastYear; ++y)
        for (const auto& h : kHolidays)
            utf8 += std::string(h.name) + "," + std::to_string(y) + "/" + std::to_string(h.month) + "/" +
                    std::to_string(h.day) + "\r\n";
    std::string utf16 = "\xFF\xFE";  // little-endian with its mark, as the file is kept
    for (char c : utf8) {  // the names are ASCII
        // Each byte becomes a low byte followed by a zero high byte, which is valid UTF-16LE only
        // for characters below 128.
        utf16.push_back(c);
        utf16.push_back('\0');
    }
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << utf16;
    if (!f.flush()) throw xbase::Error(path + ": cannot be written");
}

class Writer {
public:
    // Creates an empty events table from the pristine definition, then opens it for appending.
    Writer(const std::string& path, uint32_t seed) : rng_(seed) {
        xbase::Table::Create(path, PristineDef("events"));
        t_.Open(path, false);  // ours alone while it is written
    }

    // Returns 0 to n-1 by modulo, so n must be nonzero. Each call uses one draw, so adding or
    // reordering calls changes every later event for the same seed.
    uint32_t Next(uint32_t n) { return static_cast<uint32_t>(rng_() % n); }
    // Four 32-bit draws make the two 64-bit halves, so the IDs repeat with the seed like
    // everything else.
    std::string NewID() {
        const uint64_t a = (uint64_t(rng_()) << 32) | rng_();
        const uint64_t b = (uint64_t(rng_()) << 32) | rng_();
        return GuidText(a, b);
    }

    // The defaults describe a plain timed event: enabled, no recurrence index, the first demo
    // calendar, a 15-minute reminder length and state 2.
    struct Event {
        std::string id, parentID, caption, location, message;
        int type = etNone;
        TDateTime start = 0, finish = 0;
        int32_t options = eoEnabled;
        int32_t recIndex = -1;
        std::string recInfo;
        int32_t resource = kDemoCalendarIDs[0];
        int32_t remMinutes = 15;
        int state = 2;
        int32_t label = clDefault;
    };

    // Optional fields (parent, recurrence data, reminder, message) are only set when present, so
    // otherwise they stay empty in the record. REMDATE is the start moved back by remMinutes in
    // days: 15 minutes before 10:00 gives 09:45.
    void Write(const Event& e) {
        t_.Append();
        t_.Field("ID").SetString(e.id);
        if (!e.parentID.empty()) t_.Field("PARENTID").SetString(e.parentID);
        t_.Field("FLDTYPE").SetInteger(e.type);
        t_.Field("START").SetDateTime(e.start);
        t_.Field("FINISH").SetDateTime(e.finish);
        t_.Field("OPTIONS").SetInteger(e.options);
        t_.Field("CAPTION").SetString(e.caption);
        t_.Field("RECINDEX").SetInteger(e.recIndex);
        if (!e.recInfo.empty()) t_.Field("RECINFO").SetBytes(e.recInfo);
        t_.Field("RESID").SetInteger(e.resource);
        t_.Field("LOCATION").SetString(e.location);
        if (e.options & eoReminder) {
            t_.Field("REMDATE").SetDateTime(AddDays(e.start, -e.remMinutes / 1440.0));
            t_.Field("REMMINUTES").SetInteger(e.remMinutes);
        }
        t_.Field("STATE").SetInteger(e.state);
        t_.Field("LABELCOL").SetInteger(e.label);
        t_.Field("UNIQUE_ID").SetString("000000000000000000");
        t_.Field("PRIORITY").SetString("Normal");
        t_.Field("COMPLETED").SetBoolean(false);
        if (!e.message.empty()) t_.Field("MESS").SetString(e.message);
        t_.Post();
    }

private:
    std::mt19937 rng_;  // the same numbers everywhere for one seed
    xbase::Table t_;
};

}  // namespace

void MakeDemoEventsTable(const std::string& folder, int count, uint32_t seed, TDateTime around) {
    const std::string dir = IncludeTrailingPathDelimiter(folder);
    const int64_t middle = static_cast<int64_t>(std::trunc(around));
    // About 25 events a day, never fewer than six weeks.
    const int span = std::max(42, count / 25);
    // Centres the span on the given day: a count of 2000 gives a span of 80, running from 40 days
    // before to 39 after; the minimum of 42 gives 21 before and 20 after.
    const int64_t firstDay = middle - span / 2, lastDay = firstDay + span - 1;
    int firstYear, lastYear, m, d;
    DayToYMD(firstDay, firstYear, m, d);
    // Only the years are kept, so a span that crosses a year boundary gets holidays for both
    // years.
    DayToYMD(lastDay, lastYear, m, d);

    {
        // The block ends r's lifetime before the other files are written. Each calendar takes its
        // ID from kDemoCalendarIDs and an image index equal to its position.
        xbase::Table::Create(dir + "resource.dbf", PristineDef("resource"));
        xbase::Table r;
        r.Open(dir + "resource.dbf", false);
        const char* const names[] = {"Home", "Work", "Family"};
        const char* const colours[] = {"#3A87AD", "#D9534F", "#5CB85C"};
        for (int i = 0; i < 3; ++i) {
            r.Append();
            r.Field("RESID").SetInteger(kDemoCalendarIDs[i]);
            r.Field("RESCOLOR").SetString(colours[i]);
            r.Field("RESIMAGE").SetInteger(i);
            r.Field("RESNAME").SetString(names[i]);
            r.Field("ACTIVE").SetBoolean(true);
            r.Post();
        }
    }
    WriteHolidays(dir + "Holidays.hol", firstYear, lastYear);

    Writer w(dir + "events.dbf", seed);
    int written = 0;
    // Holidays come first and count toward count, so a small count can be filled by holidays
    // alone; they use random draws only for their IDs.
    for (int y = firstYear; y <= lastYear && written < count; ++y)
        for (const auto& h : kHolidays) {
            const int64_t day = YMDToDay(y, h.month, h.day);
            // Both ends of the span are inclusive.
            if (day < firstDay || day > lastDay || written >= count) continue;
            Writer::Event e;
            e.id = w.NewID();
            e.caption = h.name;
            e.start = static_cast<double>(day);
            e.finish = e.start + 1;
            e.options = eoEnabled | eoAllDayEvent;
            e.state = 0;
            e.label = 0x80FFFF;
            w.Write(e);
            ++written;
        }

    while (written < count) {
        Writer::Event e;
        e.id = w.NewID();
        const int64_t day = firstDay + w.Next(static_cast<uint32_t>(span));
        e.caption = kCaptions[w.Next(std::size(kCaptions))];
        e.location = kLocations[w.Next(std::size(kLocations))];
        e.resource = kDemoCalendarIDs[w.Next(3)];
        e.label = kLabels[w.Next(std::size(kLabels))];
        e.state = static_cast<int>(w.Next(4));
        if (w.Next(8) == 0) e.message = "Bring the notes from last time.\r\nAsk about the schedule.";
        // Starts fall from 07:00 to 18:30 in half-hour steps: a draw of 5 gives 420 + 150 = 570
        // minutes, which is 09:30. Lengths run from 30 to 180 minutes in 30-minute steps.
        const TDateTime startTime = (7 * 60 + 30 * w.Next(24)) / 1440.0;
        const TDateTime length = (30 + 30 * w.Next(6)) / 1440.0;
        // A draw out of 100 picks the kind: 0 to 5 a series, 6 to 15 all-day, 16 to 30 timed with
        // a reminder, and the rest plain timed events.
        const uint32_t kind = w.Next(100);
        if (kind < 6) {
            // A series; its first occurrence is the pattern's own time.
            RecurrencePatternRecord p;
            // Each series has 5 to 30 occurrences. It is weekly on the start's weekday, daily
            // every one or two days, or monthly on the start's day of the month.
            p.OccurrenceCount = static_cast<int32_t>(5 + w.Next(26));
            switch (w.Next(3)) {
                case 0:
                    p.RecurrenceKind = rkWeekly;
                    p.OccurDays = static_cast<uint8_t>(1u << DayOfWeek0(day));
                    if (w.Next(2)) p.OccurDays |= 0x2A;  // Monday, Wednesday, Friday too
                    break;
                case 1:
                    p.RecurrenceKind = rkDaily;
                    p.Periodicity = static_cast<int32_t>(1 + w.Next(2));
                    break;
                default: {
                    int yy, mm, dd;
                    DayToYMD(day, yy, mm, dd);
                    p.RecurrenceKind = rkMonthly;
                    p.DayNumber = dd;
                }
            }
            e.type = etPattern;
            e.start = AddDays(static_cast<double>(day), startTime);
            e.finish = AddDays(e.start, length);
            e.recInfo = p.ToBytes();
            w.Write(e);
            ++written;
            // Now and then one occurrence deleted and one moved.
            for (int type : {etException, etCustom}) {
                // Each extra record appears with one chance in three. The count check comes first,
                // so once the table is full no further draw is taken.
                if (written >= count || w.Next(3) != 0) continue;
                // The copy keeps the series' caption, times and other fields, drops the recurrence
                // data and points to the pattern through PARENTID.
                Writer::Event x = e;
                x.id = w.NewID();
                x.parentID = e.id;
                x.type = type;
                x.recInfo.clear();
                x.recIndex = type == etException ? 1 : 2;
                if (type == etCustom) {
                    x.caption = e.caption + " (moved)";
                    // Where the third occurrence would be, an hour later.
                    const TDateTime step = p.RecurrenceKind == rkDaily ? 2.0 * p.Periodicity
                                           : p.RecurrenceKind == rkWeekly ? 7.0 : 0.0;
                    // The step is two periods for a daily series (every 2 days gives 4) and 7 for
                    // a weekly one. A monthly series uses 0, so its moved copy stays on the first
                    // occurrence's day, one hour later.
                    x.start = AddDays(AddDays(e.start, step > 0 ? step : 0), 1.0 / 24);
                    x.finish = AddDays(x.start, length);
                }
                w.Write(x);
                ++written;
            }
            // Skips the single-event write below; the series and its extra records are already
            // counted.
            continue;
        }
        if (kind < 16) {
            e.start = static_cast<double>(day);
            // Finish falls at the midnight after the start day. One time in four it falls 0 to 2
            // days later still, so all-day events last one to three days.
            e.finish = e.start + 1 + (w.Next(4) == 0 ? w.Next(3) : 0);
            e.options |= eoAllDayEvent;
            e.state = 0;
        } else {
            e.start = AddDays(static_cast<double>(day), startTime);
            e.finish = AddDays(e.start, length);
            if (kind < 31) {
                e.options |= eoReminder;
                e.remMinutes = static_cast<int32_t>(5 + 5 * w.Next(6));
            }
        }
        w.Write(e);
        ++written;
    }
}

}  // namespace telvo::calendar

#pragma once
// iCalendar (".ics") files: events read into simple items (a series with its
// pattern and the occurrences that differ), items written back as a small
// calendar: single events in UTC, series on the wall clock of their zone
// (its TZID and VTIMEZONE written with them), all-day events as dates.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "calendar/recurrence.h"
#include "common/datetime.h"

namespace telvo::calendar {

class TSchedulerEvent;

struct riCalItem;

// An occurrence of a series that differs from its pattern: deleted (no
// item) or changed (the item holds its own values).
struct riCalOccurrence {
    int32_t Index = -1;          // 0-based, as the pattern numbers them
    TDateTime OriginalStart = 0;  // where the pattern puts it (local time)
    std::shared_ptr<riCalItem> Changed;
};

struct riCalItem {
    std::string Uid, StartText, FinishText, LastModifiedText, DtStampText, CreatedText;
    TDateTime Start = 0, Finish = 0, LastModified = 0, DtStamp = 0, Created = 0;
    std::string CalName, Summary, Classification, Description, RRule, Organizer, Location;
    std::string Sequence, Status, Transp, TzOffsetFrom, TzOffsetTo, TzName;
    // Whole days (VALUE=DATE in the file): a date start with a date end, a
    // duration of whole days or neither. Start and Finish are then local
    // midnights, Finish past the last day (or a moment after the start when
    // the file gives no end: the event lasts the one day).
    bool AllDay = false;

    // A series: its pattern (EndDate without the store's bias), starting at
    // Start, with the occurrences that differ from it in occurrence order.
    bool Recurring = false;
    RecurrencePatternRecord Pattern;
    std::vector<riCalOccurrence> Exceptions;
    // The week start and work days its pattern is read with.
    CalendarLocale Locale;
    // The zone whose wall clock a series keeps (that of its DTSTART: its
    // TZID, or UTC) and its first occurrence on that clock; the pattern runs
    // from ZoneStart. None: the series keeps local time, where Start and
    // Finish are its first occurrence.
    std::shared_ptr<const TimeZone> Zone;
    TDateTime ZoneStart = 0, ZoneFinish = 0;

    // The values of an event to write.
    static riCalItem FromEvent(const TSchedulerEvent& e);
};

// Where the wall clock of a named zone comes from. Each reader and writer
// takes its own (the system's when given none), so readers on two threads
// convert their zones independently; tests pass a fixed one.
class ITimeZones {
public:
    virtual ~ITimeZones() = default;
    // The rules of a named zone; nullptr for a name it does not know.
    virtual std::shared_ptr<const TimeZone> Zone(const std::string& tzid) const = 0;
    // The zone of local times; a series without a zone of its own keeps its
    // wall clock, and is written with its name when it has one.
    virtual const TimeZone& Local() const = 0;

    // Wall time of zone tzid to UTC; false for a zone it does not know.
    bool ZoneToUtc(const std::string& tzid, TDateTime local, TDateTime& utc) const;
    TDateTime UtcToLocal(TDateTime utc) const { return telvo::UtcToLocal(utc, Local()); }
    TDateTime LocalToUtc(TDateTime local) const { return telvo::LocalToUtc(local, Local()); }
};

// Named zones from the suite's zone layer (IANA names, and Windows zone IDs
// through CLDR's table) and the process's own zone. With a zone folder, a
// name is first looked up there as "<name>.ics", a calendar holding its
// VTIMEZONE.
class SystemTimeZones final : public ITimeZones {
public:
    explicit SystemTimeZones(std::string zoneFolder = {}) : zoneFolder_(std::move(zoneFolder)) {}
    std::shared_ptr<const TimeZone> Zone(const std::string& tzid) const override;
    const TimeZone& Local() const override;  // the suite's current zone

private:
    std::string zoneFolder_;
};

// The system's zones without a folder; holds no state, so threads share it.
const ITimeZones& SystemZones();

// One occurrence of a series.
struct riCalOccurrenceTime {
    int32_t Index = 0;
    TDateTime Utc = 0;             // its start
    TDateTime Start = 0, Finish = 0;  // local time
};
// The occurrences of a series that start up to last (local time), as its
// pattern puts them on its zone's wall clock, deleted ones included.
std::vector<riCalOccurrenceTime> SeriesOccurrences(const riCalItem& item, TDateTime last, const ITimeZones& zones);

// What a parse met besides the items, for the import dialog.
struct TiCalReport {
    // Why the file could not be read ("File not Found: <name>"); empty when it was.
    std::string FileError;
    int Events = 0;               // items read (series included)
    int Series = 0;               // of them, series imported with their pattern
    int FirstOccurrenceOnly = 0;  // of them, series whose rule the pattern cannot give
    int ChangedOccurrences = 0;   // events attached to their series
    struct Skipped {
        int line;  // 0-based line of the BEGIN:VEVENT
        std::string reason;
    };
    // Also the events outside any calendar (after its END:VCALENDAR), not read.
    std::vector<Skipped> SkippedEvents;
    std::vector<std::string> UnknownZones;  // read as local time
};

class TiCalPackage {
public:
    // Reads the file; a missing file leaves the package empty and its
    // report's FileError saying so, for the window to show. zones: what its
    // times are converted with (none: the system's).
    static std::unique_ptr<TiCalPackage> CreateFromFile(const std::string& fileName, bool parse,
                                                        std::shared_ptr<const ITimeZones> zones = nullptr);
    // Takes the lines; parses when asked.
    static std::unique_ptr<TiCalPackage> CreateFromList(const std::vector<std::string>& lines, bool parse,
                                                        std::shared_ptr<const ITimeZones> zones = nullptr);
    static std::unique_ptr<TiCalPackage> CreateFromText(const std::string& text, bool parse,
                                                        std::shared_ptr<const ITimeZones> zones = nullptr);

    // Fills the items from every calendar of the text. An event whose start,
    // end or duration cannot be read is skipped and reported; the others
    // are still read.
    void Parse();
    // Called now and then while parsing, with the lines read and the lines
    // there are; it may throw to stop the parse.
    std::function<void(size_t done, size_t total)> OnProgress;
    // The week start and work days rules are read with; each item keeps them.
    CalendarLocale Locale;
    // The zones times are converted with; none: the system's.
    std::shared_ptr<const ITimeZones> Zones;
    const TiCalReport& Report() const { return report_; }
    // The items with the 0-based line of their BEGIN:VEVENT. The caller owns
    // the items (the package hands them out as shared pointers).
    struct Entry {
        int line;
        std::shared_ptr<riCalItem> item;
    };
    std::vector<Entry>& GetItems() { return items_; }
    int ItemCount() const { return itemCount_; }
    const std::string& CalName() const { return calName_; }
    const std::vector<std::string>& Lines() const { return lines_; }
    // Lets go of the lines once parsed (a large file's take more memory
    // than its events).
    void ReleaseLines() { std::vector<std::string>().swap(lines_); }

    // Writes the items as a calendar file (CR LF line ends, folded, escaped;
    // all-day events as dates, other single events in UTC, series with the
    // TZID and VTIMEZONE of their zone, the local one when they have none,
    // and in wall-clock time only when that zone has no name); zones: where
    // local times are taken from (none: the system's).
    static void SaveToFile(const std::vector<std::shared_ptr<riCalItem>>& items, const std::string& fileName,
                           const ITimeZones* zones = nullptr);
    static std::string SaveToText(const std::vector<std::shared_ptr<riCalItem>>& items,
                                  const ITimeZones* zones = nullptr);

private:
    std::vector<std::string> lines_;
    std::vector<Entry> items_;
    int itemCount_ = 0;
    std::string calName_;
    TiCalReport report_;
};

}  // namespace telvo::calendar

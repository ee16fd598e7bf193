#pragma once
// Events in and out of the store: an iCalendar file imported into a
// calendar in one store batch (series with their deleted and changed
// occurrences), every stored event exported to iCalendar, and the stored
// events written as a spreadsheet, text, HTML or XML file. The mail
// program's calendar exchange is not there on Linux and says so.
//
//   auto package = TiCalPackage::CreateFromFile(name, true);   // on a worker
//   ICalImportResult r = ImportICalendarItems(store, *package, resourceID);
//   ExportICalendarFile(store, "out.ics");
//   ExportEventsFile(store, "out.xls", EventExportFormat::Excel);

#include <string>

#include "calendar/ical.h"
#include "calendar/storage.h"
#include "platform/prompts.h"

namespace telvo::calendar {

struct ICalImportResult {
    int events = 0;             // stored events made (a series counts once)
    int series = 0;             // of them, series with their pattern
    int changedOccurrences = 0;
    int deletedOccurrences = 0;
    TDateTime earliest = 0;     // earliest start, or `now` when all start later
};

// Posts the package's items to the store as new events of `resource`, all
// in one batch.
ICalImportResult ImportICalendarItems(TCustomSchedulerStorage& store, TiCalPackage& package, const Variant& resource);
// One item (a series with its changed and deleted occurrences), counted
// into r; r.earliest starts at the store's now.
void ImportICalendarItem(TCustomSchedulerStorage& store, const riCalItem& item, const Variant& resource,
                         ICalImportResult& r);

// What the import dialog's summary box says of a read file.
std::string ICalImportSummary(const TiCalReport& report, const ICalImportResult& result);

// Every stored event once: a series with its pattern, its deleted and
// changed occurrences; an occurrence never on its own. Replaced by rename.
void ExportICalendarFile(TCustomSchedulerStorage& store, const std::string& fileName,
                         const ITimeZones* zones = nullptr);

enum class EventExportFormat { Excel, Text, Html, Xml };
// The extension the format's file gets by default.
const char* DefaultExtension(EventExportFormat format);
// Every stored event once under "Event %d", a series with its pattern in
// words: Subject, Start, Finish, All day, Location, Calendar, Show time as,
// Reminder, Recurrence, Message. Excel is an Excel 2003 XML spreadsheet.
void ExportEventsFile(TCustomSchedulerStorage& store, const std::string& fileName, EventExportFormat format);
std::string ExportEventsText(TCustomSchedulerStorage& store, EventExportFormat format);

// The mail program's calendar commands: each opens and closes the store's
// update bracket, tells prompts once that it could not connect and changes
// nothing.
enum class OutlookCommand { Import, Export, CalendarWithOutlook, OutlookWithCalendar };
void RunOutlookCommand(TCustomSchedulerStorage& store, OutlookCommand command,
                       const platform::UserPrompts& prompts);
inline constexpr const char* kOutlookMissing = "Could not connect to Outlook. Please make sure Outlook is installed";

}  // namespace telvo::calendar

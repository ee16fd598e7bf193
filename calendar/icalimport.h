#pragma once
// An iCalendar file imported into a table-bound store's table as one unit,
// off the store's thread: the events are written through a table of the
// import's own, hidden from every reader until all of them are there, then
// shown together, or taken out again when the import stops half way. The
// store then adopts the new records a few at a time.
//
//   ICalTableImport import(store);                 // on the store's thread
//   // on a worker:
//   ICalImportResult r = import.Write(*package, resource, progress);
//   import.Show(&calendars);                       // or import.Drop()
//   // on the store's thread, a step at a time:
//   store.Adopt(import.Records());
//   while (store.AdoptSome(2000) > 0) ...

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "calendar/dbstorage.h"
#include "calendar/exchange.h"
#include "calendar/ical.h"

namespace telvo::calendar {

class ICalTableImport {
public:
    // Takes from the store what its records need (table, columns, custom
    // fields, clock, reminder defaults, week rules, time bias); the store
    // is not touched again.
    explicit ICalTableImport(TSchedulerDBStorage& store);
    ~ICalTableImport();
    ICalTableImport(const ICalTableImport&) = delete;
    ICalTableImport& operator=(const ICalTableImport&) = delete;

    // Record rules of a new event record, run on the import's own table
    // (so on the import's thread).
    std::function<void(xbase::Table&)> AfterAppend;
    std::function<void(xbase::Table&)> BeforePost;

    // Called with how much is done out of how much; it may throw to stop
    // (what was written stays hidden until Drop).
    using Progress = std::function<void(size_t done, size_t total)>;

    // Writes the package's events hidden, as the store would post them
    // (new GUID keys, the series' occurrences after their series), and lets
    // go of each item once written. Throws xbase::Error when the table
    // refuses a record.
    ICalImportResult Write(TiCalPackage& package, const Variant& resource, const Progress& progress = {});
    // Shows every written record in one step, with the hidden records of
    // `with` (a new calendar's) when given: a kill at any moment leaves all
    // of them shown or none. Raises, every record still hidden, when the
    // step cannot be taken (a full disk). With putDown false the records'
    // deleted flags are cleared by PutDown, which may run on another thread
    // (readers of the table take them as shown meanwhile).
    void Show(xbase::Table* with = nullptr, bool putDown = true);
    void PutDown();
    // Takes the written records out again when they were not shown;
    // nothing when none were written.
    void Drop();
    // The written records, in the order written.
    const std::vector<uint32_t>& Records() const;

private:
    struct Column {
        int field;
        int tableField;
    };
    std::string path_;
    std::string keyColumn_;
    std::vector<std::pair<int, std::string>> bound_;  // store field, table column
    std::vector<TSchedulerStorageField> customFields_;
    std::shared_ptr<const Clock> clock_;
    bool defaultReminder_ = false;
    int defaultMinutes_ = 0;
    CalendarLocale locale_;
    bool globalTime_ = false;
    std::unique_ptr<xbase::Table> table_;
    bool inTable_ = false;  // records written (hidden or shown) and not dropped
    bool open_ = false;     // and not shown yet
};

}  // namespace telvo::calendar

#include "calendar/icalimport.h"

#include <map>

#include "calendar/reminders.h"
#include "calendar/storage.h"
#include "common/text.h"

namespace telvo::calendar {

namespace {
// Items made into events at a time: each round's events live in a store of
// their own, so memory follows the file, not the events made so far.
constexpr size_t kItemsPerRound = 256;
}  // namespace

ICalTableImport::ICalTableImport(TSchedulerDBStorage& store)
    : path_(store.TableRows().Table().Path()),
      keyColumn_(store.TableRows().KeyColumn()),
      customFields_(store.CustomFields()),
      // Every event of one import is made at the moment it began.
      clock_(std::make_shared<FakeClock>(store.Now())),
      defaultReminder_(store.Reminders().DefaultReminder),
      defaultMinutes_(store.Reminders().DefaultMinutesBeforeStart()),
      locale_(store.Locale()),
      globalTime_(store.StoreUsingGlobalTime()) {
    for (int c = 0; c < store.FieldCount(); ++c) {
        const std::string& column = store.TableRows().BoundColumn(c);
        if (!column.empty()) bound_.emplace_back(c, column);
    }
}

ICalTableImport::~ICalTableImport() {
    if (!open_) return;
    try {
        Drop();
    } catch (const xbase::Error&) {
        // Left hidden: nobody sees records that were never shown.
    }
}

const std::vector<uint32_t>& ICalTableImport::Records() const {
    static const std::vector<uint32_t> none;
    return table_ ? table_->AppendSetRecords() : none;
}

ICalImportResult ICalTableImport::Write(TiCalPackage& package, const Variant& resource, const Progress& progress) {
    ICalImportResult r;
    r.earliest = clock_->Now();
    table_ = std::make_unique<xbase::Table>();
    table_->Open(path_);
    xbase::Table& t = *table_;
    const int keyField = keyColumn_.empty() ? -1 : t.FieldIndex(keyColumn_);
    std::vector<Column> columns;
    for (const auto& [field, name] : bound_) {
        const int index = t.FieldIndex(name);
        if (index >= 0) columns.push_back({field, index});
    }
    t.BeginAppendSet();
    inTable_ = open_ = true;

    auto& items = package.GetItems();
    for (size_t from = 0; from < items.size(); from += kItemsPerRound) {
        if (progress) progress(from, items.size());
        const size_t to = std::min(items.size(), from + kItemsPerRound);
        TSchedulerStorage round;
        round.SetClock(clock_);
        round.SetLocale(locale_);
        if (globalTime_) round.SetStoreUsingGlobalTime(true);
        round.Reminders().DefaultReminder = defaultReminder_;
        round.Reminders().SetDefaultMinutesBeforeStart(defaultMinutes_);
        for (const auto& f : customFields_) round.AddCustomField(f.Name, f.ValueType);
        {
            round.BeginUpdate();
            struct End {
                TSchedulerStorage& s;
                ~End() { s.EndUpdate(); }
            } end{round};
            for (size_t i = from; i < to; ++i) {
                ImportICalendarItem(round, *items[i].item, resource, r);
                items[i].item.reset();
            }
        }
        // Keys as the table-bound store makes them; a series' occurrences
        // name their series by it.
        IRowStore& rows = round.Rows();
        std::map<int64_t, std::string> keys;
        for (int k = 0; k < rows.RecordCount(); ++k) keys[rows.RecordID(k).ToInt()] = NewGuidText();
        for (int k = 0; k < rows.RecordCount(); ++k) {
            t.Append();
            if (AfterAppend) AfterAppend(t);
            if (keyField >= 0) WriteFieldValue(t.Field(keyField), Variant(keys[rows.RecordID(k).ToInt()]));
            // Only the values given, so the record rules' defaults stay where there is none.
            for (const Column& c : columns) {
                Variant v = rows.GetValue(k, c.field);
                if (c.field == fiParentID && v.IsNumber()) {
                    const auto key = keys.find(v.ToInt());
                    if (key != keys.end()) v = Variant(key->second);
                }
                if (!v.IsNullOrEmpty()) WriteFieldValue(t.Field(c.tableField), v);
            }
            if (BeforePost) BeforePost(t);
            t.Post();
        }
    }
    if (progress) progress(items.size(), items.size());
    return r;
}

void ICalTableImport::Show(xbase::Table* with, bool putDown) {
    if (!table_) return;
    xbase::Table::ShowAppendSets({table_.get(), with}, putDown);
    open_ = false;
}

void ICalTableImport::PutDown() { xbase::Table::PutDownShows(path_); }

void ICalTableImport::Drop() {
    if (!inTable_) return;
    inTable_ = open_ = false;
    table_->DropAppendSet();
}

}  // namespace telvo::calendar

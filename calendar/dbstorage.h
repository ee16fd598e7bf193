#pragma once
// The event store bound column by column to a shared xBase table.
//
//   xbase::Table events;  events.Open(dataFolder, "events");
//   TSchedulerDBStorage store(events);            // the "events" binding
//   store.OnBeforePost = [&](xbase::Table&) { dm.TableEventsBeforePost(); };
//   ...                                           // other processes post
//   store.Refresh();                              // their changes arrive
//
// Several processes may hold stores on one table: each post locks its record
// for the moment, and Refresh reads what the others changed. A post the
// table refuses is reported to the listeners (StoreError), for the window
// to show; the stored event keeps the values on disk and a working copy
// keeps its edits.

#include <memory>
#include <string>
#include <vector>

#include "calendar/storage.h"
#include "calendar/xbaserowstore.h"
#include "xbase/xbase.h"

namespace telvo::calendar {

// A store property and the table column that holds it.
struct TDBFieldBinding {
    int field;           // a FieldIndex; kIDField for the key
    const char* column;
};
inline constexpr int kIDField = -1;

struct TDBCustomFieldBinding {
    const char* name;       // the custom field, and its column
    const char* valueType;
};

struct TDBStorageBinding {
    std::vector<TDBFieldBinding> fields;
    std::vector<TDBCustomFieldBinding> customFields;
};

// The calendar window's "events" table: the key, seventeen properties and
// five custom fields.
const TDBStorageBinding& EventsTableBinding();

class TSchedulerDBStorage : public TCustomSchedulerStorage {
public:
    // table: open, and the caller's for as long as the store lives. Reads
    // every record; throws xbase::Error when they cannot be read.
    explicit TSchedulerDBStorage(xbase::Table& table,
                                 const TDBStorageBinding& binding = EventsTableBinding(),
                                 ITimerFactory* timers = nullptr);

    // New events get a new GUID text ("{...}", 38 characters) as key; off:
    // one above the largest numeric key.
    bool GenerateGUIDForID() const { return guidIDs_; }
    void SetGenerateGUIDForID(bool on);
    // Refresh re-reads only what other processes changed (each event
    // announced on its own); off: every record is read again and the
    // events are built anew.
    bool SmartRefresh = true;
    void Refresh();
    // Records an import added to the table, read in steps (each announced
    // added); AdoptSome answers how many are left.
    void Adopt(const std::vector<uint32_t>& recnos) {
        rows().Adopt(recnos);
        ReserveEvents(recnos.size());
    }
    size_t AdoptSome(size_t count) { return rows().AdoptSome(count); }

    // Adds a custom field bound to the column of that name (any case) and
    // reads it.
    int BindCustomField(const std::string& name, const std::string& valueType = "String");

    // Resources from a table's ID, name and image-index columns. The items
    // are read at once and at each RefreshResources; an item keeps its
    // visibility across a refresh.
    void SetResourceTable(xbase::Table* table, std::string idColumn, std::string nameColumn,
                          std::string imageColumn);
    void RefreshResources();

    // Record rules, run on the table: after the append of a new event's
    // record, and before each post.
    std::function<void(xbase::Table&)> OnAfterAppend;
    std::function<void(xbase::Table&)> OnBeforePost;

    // What the last refused post said, and how many were refused.
    const std::string& LastPostError() const { return rows().LastError(); }
    int PostFailures() const { return rows().WriteFailures(); }
    TXBaseRowStore& TableRows() { return rows(); }

protected:
    // Every bound column must be in the table; a missing one is reported
    // to the listeners (StoreError) and no event is added.
    bool CheckRequiredFields() override;

private:
    TXBaseRowStore& rows() const { return *rowStore_; }

    TXBaseRowStore* rowStore_;
    bool guidIDs_ = false;
    xbase::Table* resourceTable_ = nullptr;
    std::string resID_, resName_, resImage_;
};

}  // namespace telvo::calendar

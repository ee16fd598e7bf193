#pragma once
// The records under an event store: one column per field, a key per record.
// The in-memory form lives here; a table-bound form implements the same
// interface over a table.

#include <functional>
#include <string>
#include <vector>

#include "calendar/variant.h"

namespace telvo::calendar {

class IRowStore {
public:
    virtual ~IRowStore() = default;

    virtual int RecordCount() const = 0;
    virtual int ColumnCount() const = 0;
    // Appends an empty record with a new key; returns its index.
    virtual int AppendRecord() = 0;
    virtual Variant RecordID(int record) const = 0;
    // Out-of-range records and columns read Null and ignore writes.
    virtual Variant GetValue(int record, int column) const = 0;
    virtual void SetValue(int record, int column, const Variant& value) = 0;
    // Indexes in any order, duplicates allowed. Returns the records
    // deleted (ascending, as they were numbered before).
    virtual std::vector<int> DeleteRecords(std::vector<int> records) = 0;
    virtual void Clear() = 0;
    virtual void InsertColumn(int column) = 0;
    virtual void RemoveColumn(int column) = 0;

    // Changes made between BeginUpdate and the outermost EndUpdate are
    // announced once, at that EndUpdate.
    virtual void BeginUpdate() = 0;
    virtual void EndUpdate() = 0;
    virtual bool InUpdate() const = 0;
    std::function<void()> OnChanged;
    // Finer notices, when set: a record appended or written; records about
    // to be deleted (ascending), while they can still be read; and the end of
    // the outermost update that held such notices (at once for a deletion
    // outside an update). A row store that cannot say which records changed
    // calls OnChanged instead.
    std::function<void(int record, bool appended)> OnRecordChanged;
    std::function<void(const std::vector<int>& records)> OnRecordsDeleted;
    std::function<void()> OnUpdateEnded;
    // A write the rows refused, in words for the user; the rows show nothing.
    std::function<void(const std::string& message)> OnWriteFailed;

    // The owner's own calls. What the owner writes, appends, deletes,
    // clears, restores or reshapes while one of these lives is not announced
    // back to it: it accounts for its own writes. What the rows find on their
    // own meanwhile (a record rule's change, a refused write, another
    // process's change) is announced as ever.
    //
    //   { IRowStore::OwnerCall own(rows);  rows.SetValue(r, c, v); }
    class OwnerCall {
    public:
        explicit OwnerCall(IRowStore& rows) : rows_(rows) { ++rows_.ownerCalls_; }
        ~OwnerCall() { --rows_.ownerCalls_; }
        OwnerCall(const OwnerCall&) = delete;
        OwnerCall& operator=(const OwnerCall&) = delete;

    private:
        IRowStore& rows_;
    };

    // Whole rows for the stream form: key and values.
    struct Row {
        Variant id;
        std::vector<Variant> values;
    };
    virtual std::vector<Row> Snapshot() const = 0;
    virtual void Restore(const std::vector<Row>& rows) = 0;

    // Writes the rows refused so far (a locked or vanished record, a full
    // disk); rows kept in memory never refuse one.
    int WriteFailures() const { return writeFailures_; }

protected:
    // Notices for the implementations, held while an update is open: a
    // record appended or written (OnRecordChanged, else OnChanged), a whole
    // change, and the end of the outermost update.
    void RecordChanged(int record, bool appended);
    void Changed();
    void AnnounceUpdateEnd();
    // The same for a write the caller asked for: silent for the owner's.
    void Written(int record, bool appended) {
        if (!OwnerCalling()) RecordChanged(record, appended);
    }
    void Reshaped() {
        if (!OwnerCalling()) Changed();
    }
    bool OwnerCalling() const { return ownerCalls_ > 0; }

    int writeFailures_ = 0;
    int updateLevel_ = 0;
    bool pending_ = false;
    bool recordsPending_ = false;

private:
    int ownerCalls_ = 0;
};

class TMemoryRowStore final : public IRowStore {
public:
    explicit TMemoryRowStore(int columns = 0) : columns_(columns) {}

    int RecordCount() const override { return static_cast<int>(rows_.size()); }
    int ColumnCount() const override { return columns_; }
    int AppendRecord() override;
    Variant RecordID(int record) const override;
    Variant GetValue(int record, int column) const override;
    void SetValue(int record, int column, const Variant& value) override;
    std::vector<int> DeleteRecords(std::vector<int> records) override;
    void Clear() override;
    void InsertColumn(int column) override;
    void RemoveColumn(int column) override;
    void BeginUpdate() override { ++updateLevel_; }
    void EndUpdate() override;
    bool InUpdate() const override { return updateLevel_ > 0; }
    std::vector<Row> Snapshot() const override { return rows_; }
    void Restore(const std::vector<Row>& rows) override;

private:
    int columns_;
    std::vector<Row> rows_;
    int64_t nextID_ = 1;
};

}  // namespace telvo::calendar

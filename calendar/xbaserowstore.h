#pragma once
// Event-store rows kept in an xBase table that other processes share.
//
//   xbase::Table t;  t.Open(folder, "events");
//   TXBaseRowStore rows(t, "ID", kBuiltInFieldCount);
//   rows.BindColumn(fiStart, "START");   // ... one column per store field
//   rows.Load();
//
// Every record is read once into memory; reads never touch the disk. Writes
// made inside BeginUpdate/EndUpdate reach the table at the outermost
// EndUpdate, one post per record (outside an update, at once). A record is
// addressed by its record number, so a record deleted by another process
// refuses the write instead of shifting it onto a neighbour. A write the
// table refuses (a held lock, a vanished record, a full disk) leaves the
// record as it is on disk, counts in WriteFailures and is reported through
// OnWriteFailed.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/rowstore.h"
#include "xbase/xbase.h"

namespace telvo::calendar {

// A value into a field in the field's own type, as the rows write it: a
// value the type cannot hold (text in a number field) becomes Null.
void WriteFieldValue(const xbase::FieldRef& f, const Variant& v);

class TXBaseRowStore final : public IRowStore {
public:
    // table: open, and the caller's; idColumn: where record keys live
    // (empty or absent: the keys live in memory only).
    TXBaseRowStore(xbase::Table& table, std::string idColumn, int columns);

    // Binds a store column to a table column by name, in any case. A name
    // the table lacks is remembered (MissingColumns) and reads Null; an
    // unbound column keeps its values in memory only. Reads the column.
    void BindColumn(int column, std::string_view tableColumn);
    const std::string& BoundColumn(int column) const;
    // Where record keys live; empty when in memory only.
    const std::string& KeyColumn() const { return id_.name; }
    // Bound names the table does not have, the key column first.
    std::vector<std::string> MissingColumns() const;

    // Reads every record again (an update of the whole rows).
    void Load();
    // Re-reads the table and announces each record another process added,
    // changed or deleted since this store last read it.
    void Refresh();
    // Records another writer added (an import), read a few at a time so the
    // caller stays free between steps: Adopt takes their numbers, each
    // AdoptSome reads up to `count` more, announces them added and answers
    // how many are left. A Load or Refresh meanwhile reads the rest itself.
    void Adopt(const std::vector<uint32_t>& recnos);
    size_t AdoptSome(size_t count);

    // The key of an appended record; none: one above the largest numeric key.
    std::function<Variant()> NewID;
    // Record rules: on the table positioned on the new record after its
    // append, and on the record about to be posted.
    std::function<void(xbase::Table&)> AfterAppend;
    std::function<void(xbase::Table&)> BeforePost;
    // What the last refused write said.
    const std::string& LastError() const { return lastError_; }
    // The table's record number of a row (0: not written yet).
    uint32_t RecNo(int record) const;
    xbase::Table& Table() { return table_; }

    int RecordCount() const override { return static_cast<int>(rows_.size()); }
    int ColumnCount() const override { return static_cast<int>(bound_.size()); }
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
    std::vector<Row> Snapshot() const override;
    void Restore(const std::vector<Row>& rows) override;

private:
    // One bound column's values for every row as on disk, each in the
    // column's own type: a Variant per value would take several times the
    // memory, and filling that memory is most of the cost of opening a
    // large table.
    struct Column {
        enum class Kind : uint8_t { Int, Bool, Real, Date, Text };
        Kind kind = Kind::Text;
        std::vector<int64_t> ints;  // Int, Bool
        std::vector<double> reals;  // Real, Date
        // Text values one after another in one buffer: a string each
        // would take an allocation for most keys and captions.
        struct Span {
            size_t off = 0;
            uint32_t len = 0;
        };
        std::vector<Span> spans;
        std::string pool;
        std::vector<uint8_t> nulls;
        void Reset(const xbase::FieldDef& def, size_t rows);
        // Room for that many rows in the vectors of its kind.
        void Reserve(size_t rows);
        Variant Get(size_t row) const;
        void Push(const xbase::FieldRef& f);
        void PushNull();
        void Set(size_t row, const xbase::FieldRef& f);
        void SetText(size_t row, std::string_view v);
        void Erase(const std::vector<int>& sorted);
    };
    struct Binding {
        std::string name;  // as bound
        int field = -1;    // in the table, -1 when it has none of that name
        Column values;     // when it has
    };
    struct Cached {
        uint32_t recno = 0;  // 0: appended here, not posted yet
        Variant id;
        // Every column while writes wait for the post, and which they touch.
        std::unique_ptr<std::vector<Variant>> unposted;
        std::vector<bool> touched;
        // Values of columns the table does not hold.
        std::unique_ptr<std::vector<Variant>> memoryOnly;
        bool queued = false;  // listed in dirty_
    };

    bool OnDisk(size_t column) const { return bound_[column].field >= 0; }
    Variant Stored(size_t row, size_t column) const;
    Variant ReadKey();
    // The table's current record into a row, each bound column.
    void StoreRecord(size_t row);
    bool SameAsRecord(size_t row);
    void Flush();
    void PostRow(size_t row);
    void Failed(const std::vector<std::string>& errors);
    // Drops rows (ascending), telling the store first unless it asked.
    void RemoveRows(const std::vector<int>& sorted, bool announce);
    Variant NextKey();
    void NoteKey(const Variant& id);
    int PushRow(uint32_t recno, Variant id);

    xbase::Table& table_;
    Binding id_;
    std::vector<Binding> bound_;
    std::vector<Cached> rows_;
    std::vector<int> dirty_;  // rows with writes to post
    std::vector<uint32_t> adopting_;  // records still to adopt
    size_t adopted_ = 0;
    int64_t nextKey_ = 1;
    bool writesPending_ = false;
    std::string lastError_;
};

}  // namespace telvo::calendar

/*
 * Keeps an in-memory copy of an xbase table's records as rows of Variants. Each store column is
 * either bound to a table field and cached column-wise in typed arrays, or kept per row in memory
 * only. Load and Refresh read the table in record order, and AdoptSome takes queued record numbers
 * a few at a time. Every row keeps its record number, which is 0 until the row is first posted,
 * and its key. Edits go into a per-row unposted copy and are queued in dirty_. Flush, run by the
 * outermost EndUpdate, posts them through PostRow, reads back what the table stored and reports
 * changed rows or failures.
 */
#include "calendar/xbaserowstore.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "calendar/memory.h"
#include "common/text.h"

namespace telvo::calendar {

namespace {

using xbase::FieldType;

// Maps one field to the Variant kind for its type. A Null field gives Null whatever its type.
Variant ReadField(const xbase::FieldRef& f) {
    if (f.IsNull()) return Variant::Null();
    const xbase::FieldDef& d = f.Def();
    switch (d.type) {
        case FieldType::Character: return Variant(f.AsString());
        case FieldType::Numeric:
        case FieldType::Float:
            // A Numeric or Float field with no decimals reads as a whole number, so a field 5 wide
            // with 0 decimals holding 42 gives Int 42, not 42.0.
            if (d.decimals == 0) return Variant(f.AsInteger());
            return Variant(f.AsDouble());
        case FieldType::Integer: return Variant(f.AsInteger());
        case FieldType::Double: return Variant(f.AsDouble());
        case FieldType::Date:
        case FieldType::DateTime: return Variant::Date(f.AsDateTime());
        case FieldType::Logical: return Variant(f.AsBoolean());
        case FieldType::Memo:
        case FieldType::General: return Variant(f.AsBytes());
    }
    // Reached only for a field type the switch does not list.
    return Variant::Null();
}

}  // namespace

// Each column takes the value in its own type; a value that does not fit the
// type (text in a number column) is stored as Null rather than as a guess.
void WriteFieldValue(const xbase::FieldRef& f, const Variant& v) {
    // Arrays have no column form, so they are stored as Null like an absent value.
    if (v.IsNullOrEmpty() || v.IsArray()) {
        f.SetNull();
        return;
    }
    const xbase::FieldDef& d = f.Def();
    switch (d.type) {
        case FieldType::Character: f.SetString(v.ToString()); return;
        case FieldType::Memo:
        case FieldType::General: f.SetBytes(v.IsString() ? v.Bytes() : v.ToString()); return;
        case FieldType::Logical: f.SetBoolean(v.ToBool()); return;
        default: break;
    }
    const bool whole = d.type == FieldType::Integer ||
                       ((d.type == FieldType::Numeric || d.type == FieldType::Float) && d.decimals == 0);
    if (whole) {
        // Converting twice with different defaults shows whether the conversion worked: a value
        // that converts gives the same number both times, while one that fails gives 0 and then 1.
        // For example, "abc" gives a=0 and b=1, so the field is set Null.
        const int64_t a = v.ToInt(0), b = v.ToInt(1);
        if (a == b) f.SetInteger(a);
        else f.SetNull();
        return;
    }
    // The same two-default check for fractional, date and time columns. Date and DateTime take the
    // double as a date value.
    const double a = v.ToDouble(0), b = v.ToDouble(1);
    if (a != b) {
        f.SetNull();
    } else if (d.type == FieldType::Date || d.type == FieldType::DateTime) {
        f.SetDateTime(a);
    } else {
        f.SetDouble(a);
    }
}

namespace {

// Equal values, a number in whichever of the number types.
bool SameValue(const Variant& wrote, const Variant& stored) {
    // Identical alone would fail when a column changes the number's kind: Int 5 written to a
    // Double column reads back as Double 5.0, which is equal here. Bool counts as a number, so
    // true matches 1.
    if (wrote.Identical(stored)) return true;
    return wrote.IsNumber() && stored.IsNumber() && wrote.ToDouble(0) == stored.ToDouble(1);
}

// Table navigation in record order, with the caller's tag put back after.
class RecordOrder {
public:
    // Clearing the tag makes First and Next walk records by number rather than by index order; the
    // tag is kept only to be restored.
    explicit RecordOrder(xbase::Table& t) : t_(t), tag_(t.Tag()) {
        if (!tag_.empty()) t_.SetTag("");
    }
    ~RecordOrder() {
        if (tag_.empty()) return;
        // A destructor must not throw, so a failure to restore the tag is swallowed.
        try {
            t_.SetTag(tag_);
        } catch (const xbase::Error&) {
            // The tag was there when we began; a vanished index shows at the next use.
        }
    }

private:
    xbase::Table& t_;
    std::string tag_;
};

}  // namespace

// ---- columns ------------------------------------------------------------------

void TXBaseRowStore::Column::Reset(const xbase::FieldDef& def, size_t rows) {
    // The kind follows the same rules as ReadField, so cached values have the kinds a direct read
    // would give.
    switch (def.type) {
        case FieldType::Character:
        case FieldType::Memo:
        case FieldType::General: kind = Kind::Text; break;
        case FieldType::Integer: kind = Kind::Int; break;
        case FieldType::Numeric:
        case FieldType::Float: kind = def.decimals == 0 ? Kind::Int : Kind::Real; break;
        case FieldType::Double: kind = Kind::Real; break;
        case FieldType::Date:
        case FieldType::DateTime: kind = Kind::Date; break;
        case FieldType::Logical: kind = Kind::Bool; break;
    }
    ints.clear();
    reals.clear();
    spans.clear();
    pool.clear();
    // Every existing row starts Null. Only the array that matches the kind is filled; the others
    // stay empty, which Erase relies on.
    nulls.assign(rows, 1);
    if (kind == Kind::Int || kind == Kind::Bool) ints.assign(rows, 0);
    else if (kind == Kind::Text) spans.assign(rows, Span{});
    else reals.assign(rows, 0);
}

void TXBaseRowStore::Column::Reserve(size_t rows) {
    nulls.reserve(rows);
    if (kind == Kind::Int || kind == Kind::Bool) ints.reserve(rows);
    else if (kind == Kind::Text) spans.reserve(rows);
    else reals.reserve(rows);
}

Variant TXBaseRowStore::Column::Get(size_t row) const {
    // A row past the column's length reads as Null rather than failing.
    if (row >= nulls.size() || nulls[row]) return Variant::Null();
    switch (kind) {
        case Kind::Int: return Variant(ints[row]);
        case Kind::Bool: return Variant(ints[row] != 0);
        case Kind::Real: return Variant(reals[row]);
        case Kind::Date: return Variant::Date(reals[row]);
        // Text is sliced out of the shared pool by the row's offset and length.
        case Kind::Text: return Variant(std::string(pool, spans[row].off, spans[row].len));
    }
    return Variant::Null();
}

void TXBaseRowStore::Column::PushNull() {
    nulls.push_back(1);
    if (kind == Kind::Int || kind == Kind::Bool) ints.push_back(0);
    else if (kind == Kind::Text) spans.emplace_back();
    else reals.push_back(0);
}

void TXBaseRowStore::Column::Push(const xbase::FieldRef& f) {
    // Growing every array first keeps them the same length before Set writes the new last row.
    PushNull();
    Set(nulls.size() - 1, f);
}

void TXBaseRowStore::Column::Set(size_t row, const xbase::FieldRef& f) {
    const bool null = f.IsNull();
    nulls[row] = null;
    switch (kind) {
        case Kind::Int: ints[row] = null ? 0 : f.AsInteger(); break;
        // Logical values share the ints array as 0 or 1; Null reads as 0.
        case Kind::Bool: ints[row] = !null && f.AsBoolean(); break;
        case Kind::Real: reals[row] = null ? 0 : f.AsDouble(); break;
        case Kind::Date: reals[row] = null ? 0 : f.AsDateTime(); break;
        case Kind::Text: {
            const auto type = f.Def().type;
            if (null) SetText(row, {});
            else if (type == FieldType::Memo || type == FieldType::General) SetText(row, f.AsBytes());
            else SetText(row, f.AsStringView());
            break;
        }
    }
}

void TXBaseRowStore::Column::SetText(size_t row, std::string_view v) {
    // Shrinking or equal-sized text overwrites the old bytes in place. For example, "hello"
    // becoming "hi" rewrites 2 bytes at the same offset with len 2, while "hello world" is
    // appended at the pool's end.
    Span& span = spans[row];
    // A value that grows goes to the end; the old bytes stay unused until
    // the next load.
    if (v.size() > span.len) span.off = pool.size(), pool.append(v);
    else if (!v.empty()) pool.replace(span.off, v.size(), v);
    // The length is narrowed to 32 bits, which caps the size of one value.
    span.len = static_cast<uint32_t>(v.size());
}

namespace {
// Compacts v in one pass, dropping the indices in sorted, which must be ascending and unique. With
// 5 items and sorted {1,3}, items 0, 2 and 4 remain. An empty vector is left alone.
template <typename T> void EraseSorted(std::vector<T>& v, const std::vector<int>& sorted) {
    if (v.empty()) return;
    size_t out = 0, k = 0;
    for (size_t r = 0; r < v.size(); ++r) {
        // Only the next index to drop is checked, which is why sorted must be ascending.
        if (k < sorted.size() && sorted[k] == static_cast<int>(r)) {
            ++k;
            continue;
        }
        if (out != r) v[out] = std::move(v[r]);
        ++out;
    }
    v.resize(out);
}
}  // namespace

void TXBaseRowStore::Column::Erase(const std::vector<int>& sorted) {
    EraseSorted(ints, sorted);
    EraseSorted(reals, sorted);
    EraseSorted(spans, sorted);
    EraseSorted(nulls, sorted);
}

// ---- the rows -------------------------------------------------------------------

TXBaseRowStore::TXBaseRowStore(xbase::Table& table, std::string idColumn, int columns)
    : table_(table), bound_(static_cast<size_t>(std::max(columns, 0))) {
    // An empty name leaves the key unbound (-1), and ReadKey then falls back to record numbers.
    id_.name = std::move(idColumn);
    id_.field = id_.name.empty() ? -1 : table_.FieldIndex(id_.name);
}

void TXBaseRowStore::BindColumn(int column, std::string_view tableColumn) {
    // Out-of-range columns are ignored.
    if (column < 0 || column >= ColumnCount()) return;
    Binding& b = bound_[static_cast<size_t>(column)];
    b.name = std::string(tableColumn);
    b.field = b.name.empty() ? -1 : table_.FieldIndex(b.name);
    // A rebound column starts all Null for the rows already held, and an unknown field name leaves
    // it unbound and memory-only.
    if (b.field >= 0) b.values.Reset(table_.FieldDefAt(b.field), rows_.size());
}

const std::string& TXBaseRowStore::BoundColumn(int column) const {
    // The static empty string gives a reference that outlives the call for out-of-range columns.
    static const std::string none;
    if (column < 0 || column >= ColumnCount()) return none;
    return bound_[static_cast<size_t>(column)].name;
}

std::vector<std::string> TXBaseRowStore::MissingColumns() const {
    std::vector<std::string> out;
    // Reports names that were set but not found in the table, for the key as well as for the
    // columns.
    if (!id_.name.empty() && id_.field < 0) out.push_back(id_.name);
    for (const auto& b : bound_)
        if (!b.name.empty() && b.field < 0) out.push_back(b.name);
    return out;
}

uint32_t TXBaseRowStore::RecNo(int record) const {
    // 0 also marks a row not yet posted, so callers cannot tell the two apart by this value.
    if (record < 0 || record >= RecordCount()) return 0;
    return rows_[static_cast<size_t>(record)].recno;
}

Variant TXBaseRowStore::ReadKey() {
    Variant id;
    // Reads the key from the table's current record, so the table must already be positioned.
    if (id_.field >= 0) id = ReadField(table_.Field(id_.field));
    // A record without a key is known by its number.
    if (id.IsNullOrEmpty() || (id.IsString() && id.Bytes().empty()))
        id = Variant(static_cast<int64_t>(table_.RecNo()));
    return id;
}

Variant TXBaseRowStore::Stored(size_t row, size_t column) const {
    // Bound columns read the column cache; other columns read the row's memoryOnly vector, or Null
    // if the row has none.
    if (OnDisk(column)) return bound_[column].values.Get(row);
    const auto& mem = rows_[row].memoryOnly;
    return mem ? (*mem)[column] : Variant::Null();
}

// Copies the current table record into row's cached column values; the table must be on that row's
// record.
void TXBaseRowStore::StoreRecord(size_t row) {
    for (auto& b : bound_)
        if (b.field >= 0) b.values.Set(row, table_.Field(b.field));
}

bool TXBaseRowStore::SameAsRecord(size_t row) {
    // Identical compares kinds as well as values, so a key or field whose kind changed counts as a
    // change.
    if (!rows_[row].id.Identical(ReadKey())) return false;
    for (size_t c = 0; c < bound_.size(); ++c)
        if (OnDisk(c) && !bound_[c].values.Get(row).Identical(ReadField(table_.Field(bound_[c].field))))
            return false;
    return true;
}

int TXBaseRowStore::PushRow(uint32_t recno, Variant id) {
    Cached row;
    row.recno = recno;
    row.id = std::move(id);
    rows_.push_back(std::move(row));
    for (auto& b : bound_)
        if (b.field >= 0) {
            // A row with no record number has nothing on disk to read, so its bound columns start
            // Null.
            if (recno) {
                b.values.Push(table_.Field(b.field));
            } else {
                b.values.PushNull();
            }
        }
    return static_cast<int>(rows_.size()) - 1;
}

void TXBaseRowStore::NoteKey(const Variant& id) {
    const int64_t a = id.ToInt(0), b = id.ToInt(1);
    // Only keys that convert to integers count, by the same two-default check. A key of 41 raises
    // nextKey_ to 42 unless it is already higher.
    if (a == b && a >= nextKey_) nextKey_ = a + 1;
}

Variant TXBaseRowStore::NextKey() {
    // A NewID hook replaces the counter entirely, and the counter is not advanced.
    if (NewID) return NewID();
    const int64_t key = nextKey_++;
    // Text keys in a text column, so a key read back equals the one made.
    if (id_.field >= 0 && table_.FieldDefAt(id_.field).type == FieldType::Character)
        return Variant(std::to_string(key));
    return Variant(key);
}

void TXBaseRowStore::Load() {
    // All cached rows, queued edits and pending adoptions are thrown away, including edits not yet
    // flushed.
    adopting_.clear();
    rows_.clear();
    dirty_.clear();
    writesPending_ = false;
    nextKey_ = 1;
    {
        // The inner scope ends the steady read and restores the tag before Changed runs.
        xbase::SteadyRead steady(table_);
        RecordOrder order(table_);
        table_.Refresh();
        const size_t expected = table_.RecordCount();
        rows_.reserve(expected);
        for (auto& b : bound_)
            if (b.field >= 0) {
                b.values.Reset(table_.FieldDefAt(b.field), 0);
                b.values.Reserve(expected);
                // Room that is never written costs no memory; growing by
                // copies would touch it twice.
                if (b.values.kind == Column::Kind::Text) b.values.pool.reserve(expected * 32);
                PrefaultCapacity(b.values.nulls);
                PrefaultCapacity(b.values.ints);
                PrefaultCapacity(b.values.reals);
                PrefaultCapacity(b.values.spans);
            }
        PrefaultCapacity(rows_);
        // Each record gets a row in record order; NoteKey keeps nextKey_ above every integer key
        // seen.
        for (table_.First(); !table_.Eof(); table_.Next()) {
            Variant id = ReadKey();
            NoteKey(id);
            PushRow(table_.RecNo(), std::move(id));
        }
    }
    // One notice for the whole load rather than one per row.
    Changed();
}

void TXBaseRowStore::Refresh() {
    // The End guard runs EndUpdate even if a table call throws.
    BeginUpdate();
    struct End {
        TXBaseRowStore* s;
        ~End() { s->EndUpdate(); }
    } end{this};
    // Flushing first puts queued edits on disk, so comparing rows with records does not treat the
    // store's own edits as outside changes.
    Flush();
    adopting_.clear();  // this reads them all
    std::unordered_map<uint32_t, size_t> known;
    known.reserve(rows_.size());
    // Rows still at record 0 share one key, and emplace keeps only the first of them.
    for (size_t r = 0; r < rows_.size(); ++r) known.emplace(rows_[r].recno, r);
    std::vector<char> seen(rows_.size(), 0);
    std::vector<uint32_t> added;
    {
        xbase::SteadyRead steady(table_);
        RecordOrder order(table_);
        table_.Refresh();
        for (table_.First(); !table_.Eof(); table_.Next()) {
            auto it = known.find(table_.RecNo());
            if (it == known.end()) {
                added.push_back(table_.RecNo());
                continue;
            }
            const size_t r = it->second;
            seen[r] = 1;
            // Unchanged rows raise no notice.
            if (SameAsRecord(r)) continue;
            rows_[r].id = ReadKey();
            StoreRecord(r);
            RecordChanged(static_cast<int>(r), false);
        }
        // Only rows that were on disk and no longer appear are removed. The indices are ascending,
        // as RemoveRows needs.
        std::vector<int> gone;
        for (size_t r = 0; r < rows_.size(); ++r)
            if (rows_[r].recno != 0 && !seen[r]) gone.push_back(static_cast<int>(r));
        if (!gone.empty()) RemoveRows(gone, true);
        // New records are pushed after the removals, so the indices handed to RecordChanged are
        // already in the final numbering. Go positions the table because PushRow and ReadKey read
        // the current record.
        for (uint32_t recno : added) {
            table_.Go(recno);
            Variant id = ReadKey();
            NoteKey(id);
            RecordChanged(PushRow(recno, std::move(id)), true);
        }
    }
}

void TXBaseRowStore::Adopt(const std::vector<uint32_t>& recnos) {
    // A refresh may have read some of them already.
    std::unordered_set<uint32_t> known;
    known.reserve(rows_.size());
    // Record number 0 marks unposted rows, so it is left out of the known set.
    for (const auto& r : rows_)
        if (r.recno) known.insert(r.recno);
    adopting_.clear();
    adopted_ = 0;
    for (uint32_t n : recnos)
        if (n && !known.count(n)) adopting_.push_back(n);
    // Room for them all at once: growing by copies of every row and column
    // made some steps many times slower than the others.
    const size_t rows = rows_.size() + adopting_.size();
    rows_.reserve(rows);
    for (auto& b : bound_)
        if (b.field >= 0) b.values.Reserve(rows);
}

size_t TXBaseRowStore::AdoptSome(size_t count) {
    // Works through the queue in batches, inside one update, so notices for a batch come together.
    if (adopted_ < adopting_.size() && count > 0) {
        BeginUpdate();
        struct End {
            TXBaseRowStore* s;
            ~End() { s->EndUpdate(); }
        } end{this};
        RecordOrder order(table_);
        const uint32_t records = table_.RecordCount();
        for (; count > 0 && adopted_ < adopting_.size(); --count) {
            const uint32_t recno = adopting_[adopted_++];
            // A record number beyond the table's count or a record deleted since it was queued is
            // skipped but still consumed.
            if (recno > records) continue;
            table_.Go(recno);
            if (table_.IsDeleted()) continue;  // deleted meanwhile
            Variant id = ReadKey();
            NoteKey(id);
            RecordChanged(PushRow(recno, std::move(id)), true);
        }
    }
    // Once the queue is used up it is cleared, and the return value is 0.
    if (adopted_ >= adopting_.size()) {
        adopting_.clear();
        adopted_ = 0;
    }
    return adopting_.size() - adopted_;
}

int TXBaseRowStore::AppendRecord() {
    BeginUpdate();
    // A new row has no record yet (0) and takes its key at once, so it can be referred to before
    // it is posted.
    const int record = PushRow(0, NextKey());
    Cached& row = rows_.back();
    // All columns start Null, and PostRow writes only non-empty values for a new row, so table
    // defaults survive.
    row.unposted = std::make_unique<std::vector<Variant>>(bound_.size(), Variant::Null());
    row.queued = true;
    dirty_.push_back(record);
    writesPending_ = true;
    // EndUpdate flushes when no outer update is open, so a lone AppendRecord posts at once.
    Written(record, true);
    EndUpdate();
    return record;
}

Variant TXBaseRowStore::RecordID(int record) const {
    if (record < 0 || record >= RecordCount()) return Variant::Null();
    return rows_[static_cast<size_t>(record)].id;
}

Variant TXBaseRowStore::GetValue(int record, int column) const {
    if (record < 0 || record >= RecordCount() || column < 0 || column >= ColumnCount())
        return Variant::Null();
    const Cached& row = rows_[static_cast<size_t>(record)];
    // An unposted copy holds the row's pending values, and it wins over the cache.
    if (row.unposted) return (*row.unposted)[static_cast<size_t>(column)];
    return Stored(static_cast<size_t>(record), static_cast<size_t>(column));
}

void TXBaseRowStore::SetValue(int record, int column, const Variant& value) {
    if (record < 0 || record >= RecordCount() || column < 0 || column >= ColumnCount()) return;
    const auto r = static_cast<size_t>(record), c = static_cast<size_t>(column);
    // Writing the value a cell already has queues nothing and raises no notice.
    if (GetValue(record, column).Identical(value)) return;
    Cached& row = rows_[r];
    BeginUpdate();
    if (OnDisk(c)) {
        if (!row.unposted) {
            // The whole row is copied so GetValue keeps reading one consistent vector; touched
            // marks which columns PostRow actually writes.
            row.unposted = std::make_unique<std::vector<Variant>>(bound_.size());
            for (size_t k = 0; k < bound_.size(); ++k) (*row.unposted)[k] = Stored(r, k);
        }
        row.touched.resize(bound_.size(), false);
        row.touched[c] = true;
        if (!row.queued) {
            row.queued = true;
            dirty_.push_back(record);
        }
        writesPending_ = true;
    } else {
        if (!row.memoryOnly) row.memoryOnly = std::make_unique<std::vector<Variant>>(bound_.size(), Variant::Null());
        (*row.memoryOnly)[c] = value;
    }
    // Keeps the unposted copy, when there is one, in step for memory-only columns too, since
    // GetValue reads it first.
    if (row.unposted) (*row.unposted)[c] = value;
    Written(record, false);
    EndUpdate();
}

void TXBaseRowStore::PostRow(size_t r) {
    xbase::Table& t = table_;
    Cached& row = rows_[r];
    const std::vector<Variant>& values = *row.unposted;
    // A row with no record number is appended; its key is written first so the record is
    // identified by it.
    if (row.recno == 0) {
        t.Append();
        if (AfterAppend) AfterAppend(t);
        // AfterAppend runs before any store values are written, so those values overwrite whatever
        // the hook sets.
        if (id_.field >= 0) WriteFieldValue(t.Field(id_.field), row.id);
        // A new record takes only the values given, so the record rules'
        // defaults stay where the store has nothing.
        for (size_t c = 0; c < bound_.size(); ++c)
            if (OnDisk(c) && !values[c].IsNullOrEmpty()) WriteFieldValue(t.Field(bound_[c].field), values[c]);
    } else {
        t.Go(row.recno);
        // An existing record deleted on disk is reported as an error rather than edited or
        // revived.
        if (t.IsDeleted())
            throw xbase::Error(t.Path() + ": record " + std::to_string(row.recno) +
                               " was deleted by another user");
        t.Edit();
        // Only columns set through SetValue are written, so fields changed on disk by others in
        // other columns are kept.
        for (size_t c = 0; c < bound_.size() && c < row.touched.size(); ++c)
            if (row.touched[c] && OnDisk(c)) WriteFieldValue(t.Field(bound_[c].field), values[c]);
    }
    // BeforePost sees the record with the store's values already in place.
    if (BeforePost) BeforePost(t);
    t.Post();
}

void TXBaseRowStore::Flush() {
    if (!writesPending_) return;
    // Cleared before posting, so a flush started from inside a notice finds nothing to do.
    writesPending_ = false;
    // Notices wait for the end of the flush: a listener reading the rows
    // must not see them half written.
    ++updateLevel_;
    std::vector<int> work;
    work.swap(dirty_);
    // Sorting keeps the dropped list ascending for RemoveRows.
    std::sort(work.begin(), work.end());
    std::vector<std::string> errors;
    std::vector<int> dropped;
    for (int r : work) {
        if (r < 0 || r >= RecordCount()) continue;
        const auto i = static_cast<size_t>(r);
        Cached& row = rows_[i];
        // The queued flag makes a row listed twice in dirty_ post only once.
        if (!row.queued) continue;
        row.queued = false;
        try {
            PostRow(i);
            const std::vector<Variant> wrote = std::move(*row.unposted);
            row.unposted.reset();
            row.touched.clear();
            // After Post, the table is on the written record, which gives a new row its record
            // number and lets StoreRecord read back the stored values.
            row.recno = table_.RecNo();
            row.id = ReadKey();
            StoreRecord(i);
            // The record rules or another process may have changed more; a
            // number the column only gave its own type is what was written.
            bool same = true;
            // Only bound columns are compared; memory-only values were never written.
            for (size_t c = 0; c < bound_.size() && same; ++c)
                if (OnDisk(c)) same = SameValue(wrote[c], Stored(i, c));
            if (!same) RecordChanged(r, false);
        } catch (const xbase::Error& e) {
            // A failed Edit or Append is cancelled so the table is not left mid-change for the
            // next row.
            if (table_.State() == xbase::TableState::Edit || table_.State() == xbase::TableState::Append)
                table_.Cancel();
            errors.emplace_back(e.what());
            row.unposted.reset();
            row.touched.clear();
            // A new row goes; a stored one shows the record as it is on disk.
            if (row.recno == 0) dropped.push_back(r);
            else RecordChanged(r, false);
        }
    }
    // Rows the table refused are news to the store, whoever appended them.
    if (!dropped.empty()) RemoveRows(dropped, true);
    --updateLevel_;
    if (!errors.empty()) Failed(errors);
}

void TXBaseRowStore::RemoveRows(const std::vector<int>& sorted, bool announce) {
    // The listener hears before the erase, so the indices it gets still refer to the rows as they
    // were.
    if (announce && OnRecordsDeleted) OnRecordsDeleted(sorted);
    EraseSorted(rows_, sorted);
    for (auto& b : bound_)
        if (b.field >= 0) b.values.Erase(sorted);
    // Queued rows move down by the rows removed below them.
    std::vector<int> kept;
    // Queued indices shift down by the number of removed rows below them: with dirty {2,5,7} and
    // removed {3,5}, 2 stays 2, 5 is dropped and 7 becomes 5.
    for (int d : dirty_) {
        if (std::binary_search(sorted.begin(), sorted.end(), d)) continue;
        kept.push_back(d - static_cast<int>(std::lower_bound(sorted.begin(), sorted.end(), d) - sorted.begin()));
    }
    dirty_.swap(kept);
    // With a listener, recordsPending_ is set; without one, pending_ is set instead.
    if (!announce) return;
    if (!OnRecordsDeleted) pending_ = true;
    else recordsPending_ = true;
}

void TXBaseRowStore::Failed(const std::vector<std::string>& errors) {
    // The counter and lastError_ keep the last failure for later reading even with no
    // OnWriteFailed hook.
    ++writeFailures_;
    lastError_ = JoinStrings(errors, "\n");
    if (OnWriteFailed) OnWriteFailed("The changes could not be saved:\n" + lastError_);
}

std::vector<int> TXBaseRowStore::DeleteRecords(std::vector<int> records) {
    // Duplicates and out-of-range indices are dropped, so each row is deleted at most once.
    std::sort(records.begin(), records.end());
    records.erase(std::unique(records.begin(), records.end()), records.end());
    records.erase(std::remove_if(records.begin(), records.end(),
                                 [this](int r) { return r < 0 || r >= RecordCount(); }),
                  records.end());
    if (records.empty()) return records;
    BeginUpdate();
    std::vector<int> gone;
    std::vector<std::string> errors;
    for (int r : records) {
        const uint32_t recno = rows_[static_cast<size_t>(r)].recno;
        try {
            // Unposted rows exist only in memory and are dropped without touching the table, and a
            // record already deleted on disk is not deleted again. A row whose delete throws stays
            // in the store.
            if (recno != 0) {
                table_.Go(recno);
                if (!table_.IsDeleted()) table_.Delete();
            }
            gone.push_back(r);
        } catch (const xbase::Error& e) {
            errors.emplace_back(e.what());
        }
    }
    // Returns the removed indices in the numbering from before the removal. Removals the owner
    // asked for are not announced back to it.
    if (!gone.empty()) RemoveRows(gone, !OwnerCalling());
    if (!errors.empty()) {
        Failed(errors);
        // The store let go of these events already: read it all again.
        pending_ = true;
    }
    EndUpdate();
    return gone;
}

void TXBaseRowStore::Clear() {
    std::vector<int> all(rows_.size());
    for (size_t r = 0; r < all.size(); ++r) all[r] = static_cast<int>(r);
    // Whether a listener was set decides the Reshaped notice, since the hook is cleared for the
    // delete itself.
    const bool notify = OnRecordsDeleted != nullptr;
    auto saved = OnRecordsDeleted;
    // A clear replaces the rows: one whole change, not per-record notices.
    OnRecordsDeleted = nullptr;
    // With the listener cleared, RemoveRows sets pending_ instead of calling it, unless the owner
    // is calling.
    DeleteRecords(std::move(all));
    OnRecordsDeleted = std::move(saved);
    // Reshaped runs only if every row went; a partial failure leaves the Failed notice and
    // pending_.
    if (notify && rows_.empty()) Reshaped();
}

void TXBaseRowStore::InsertColumn(int column) {
    // An out-of-range position is clamped, so 10 with 4 columns appends a fifth column.
    column = std::clamp(column, 0, ColumnCount());
    bound_.insert(bound_.begin() + column, Binding{});
    for (auto& r : rows_) {
        if (r.unposted) r.unposted->insert(r.unposted->begin() + column, Variant::Null());
        if (r.memoryOnly) r.memoryOnly->insert(r.memoryOnly->begin() + column, Variant::Null());
        // A touched vector shorter than the position is left short; PostRow bounds its loop by
        // touched.size().
        if (static_cast<int>(r.touched.size()) >= column) r.touched.insert(r.touched.begin() + column, false);
    }
    Reshaped();
}

void TXBaseRowStore::RemoveColumn(int column) {
    if (column < 0 || column >= ColumnCount()) return;
    bound_.erase(bound_.begin() + column);
    for (auto& r : rows_) {
        if (r.unposted) r.unposted->erase(r.unposted->begin() + column);
        if (r.memoryOnly) r.memoryOnly->erase(r.memoryOnly->begin() + column);
        // Memory-only values and pending values shift with the columns so every later index still
        // lines up.
        if (static_cast<int>(r.touched.size()) > column) r.touched.erase(r.touched.begin() + column);
    }
    Reshaped();
}

void TXBaseRowStore::EndUpdate() {
    if (updateLevel_ == 0) return;
    // The flush runs while the level is still 1, so its notices fall inside this update and
    // AnnounceUpdateEnd comes after them. Unbalanced calls at level 0 are ignored.
    if (updateLevel_ == 1) Flush();
    if (--updateLevel_ != 0) return;
    AnnounceUpdateEnd();
}

std::vector<IRowStore::Row> TXBaseRowStore::Snapshot() const {
    std::vector<Row> out;
    out.reserve(rows_.size());
    for (int r = 0; r < RecordCount(); ++r) {
        Row row{rows_[static_cast<size_t>(r)].id, {}};
        row.values.reserve(bound_.size());
        // Values come through GetValue, so unposted edits are included.
        for (int c = 0; c < ColumnCount(); ++c) row.values.push_back(GetValue(r, c));
        out.push_back(std::move(row));
    }
    return out;
}

void TXBaseRowStore::Restore(const std::vector<Row>& rows) {
    BeginUpdate();
    for (const auto& in : rows) {
        // Rows without a key get a fresh one; NoteKey keeps later generated keys above restored
        // integer keys.
        Variant id = in.id.IsNullOrEmpty() ? NextKey() : in.id;
        NoteKey(id);
        const int record = PushRow(0, std::move(id));
        Cached& row = rows_.back();
        row.unposted = std::make_unique<std::vector<Variant>>(in.values);
        // Extra values are cut off and missing ones become Null to match the current column count.
        row.unposted->resize(bound_.size(), Variant::Null());
        // Memory-only values are also copied to memoryOnly, because the unposted copy is dropped
        // after the flush and Stored then reads memoryOnly.
        for (size_t c = 0; c < bound_.size(); ++c)
            if (!OnDisk(c) && !(*row.unposted)[c].IsNullOrEmpty()) {
                if (!row.memoryOnly) row.memoryOnly = std::make_unique<std::vector<Variant>>(bound_.size());
                (*row.memoryOnly)[c] = (*row.unposted)[c];
            }
        row.queued = true;
        dirty_.push_back(record);
        writesPending_ = true;
    }
    // Restores made by others set pending_; the owner's own call does not.
    if (!OwnerCalling()) pending_ = true;
    EndUpdate();
}

}  // namespace telvo::calendar

#include "calendar/xbaserowstore.h"

#include <algorithm>
#include <unordered_map>

#include "common/text.h"
#include "platform/hooks.h"

namespace telvo::calendar {

namespace {

using xbase::FieldType;

Variant ReadField(const xbase::FieldRef& f) {
    if (f.IsNull()) return Variant::Null();
    const xbase::FieldDef& d = f.Def();
    switch (d.type) {
        case FieldType::Character: return Variant(f.AsString());
        case FieldType::Numeric:
        case FieldType::Float:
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
    return Variant::Null();
}

// Each column takes the value in its own type; a value that does not fit the
// type (text in a number column) is stored as Null rather than as a guess.
void WriteField(const xbase::FieldRef& f, const Variant& v) {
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
        const int64_t a = v.ToInt(0), b = v.ToInt(1);
        if (a == b) f.SetInteger(a);
        else f.SetNull();
        return;
    }
    const double a = v.ToDouble(0), b = v.ToDouble(1);
    if (a != b) {
        f.SetNull();
    } else if (d.type == FieldType::Date || d.type == FieldType::DateTime) {
        f.SetDateTime(a);
    } else {
        f.SetDouble(a);
    }
}

// Table navigation in record order, with the caller's tag put back after.
class RecordOrder {
public:
    explicit RecordOrder(xbase::Table& t) : t_(t), tag_(t.Tag()) {
        if (!tag_.empty()) t_.SetTag("");
    }
    ~RecordOrder() {
        if (tag_.empty()) return;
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

TXBaseRowStore::TXBaseRowStore(xbase::Table& table, std::string idColumn, int columns)
    : table_(table), bound_(static_cast<size_t>(std::max(columns, 0))) {
    id_.name = std::move(idColumn);
    id_.field = id_.name.empty() ? -1 : table_.FieldIndex(id_.name);
}

void TXBaseRowStore::BindColumn(int column, std::string_view tableColumn) {
    if (column < 0 || column >= ColumnCount()) return;
    Binding& b = bound_[static_cast<size_t>(column)];
    b.name = std::string(tableColumn);
    b.field = b.name.empty() ? -1 : table_.FieldIndex(b.name);
}

const std::string& TXBaseRowStore::BoundColumn(int column) const {
    static const std::string none;
    if (column < 0 || column >= ColumnCount()) return none;
    return bound_[static_cast<size_t>(column)].name;
}

std::vector<std::string> TXBaseRowStore::MissingColumns() const {
    std::vector<std::string> out;
    if (!id_.name.empty() && id_.field < 0) out.push_back(id_.name);
    for (const auto& b : bound_)
        if (!b.name.empty() && b.field < 0) out.push_back(b.name);
    return out;
}

uint32_t TXBaseRowStore::RecNo(int record) const {
    if (record < 0 || record >= RecordCount()) return 0;
    return rows_[static_cast<size_t>(record)].recno;
}

TXBaseRowStore::Cached TXBaseRowStore::ReadRecord() {
    Cached row;
    row.recno = table_.RecNo();
    if (id_.field >= 0) row.id = ReadField(table_.Field(id_.field));
    // A record without a key is known by its number.
    if (row.id.IsNullOrEmpty() || (row.id.IsString() && row.id.Bytes().empty()))
        row.id = Variant(static_cast<int64_t>(row.recno));
    row.values.resize(bound_.size(), Variant::Null());
    for (size_t c = 0; c < bound_.size(); ++c)
        if (bound_[c].field >= 0) row.values[c] = ReadField(table_.Field(bound_[c].field));
    return row;
}

bool TXBaseRowStore::SameRecord(const Cached& a, const Cached& b) const {
    if (!a.id.Identical(b.id)) return false;
    for (size_t c = 0; c < bound_.size(); ++c)
        if (bound_[c].field >= 0 && !a.values[c].Identical(b.values[c])) return false;
    return true;
}

void TXBaseRowStore::NoteKey(const Variant& id) {
    const int64_t a = id.ToInt(0), b = id.ToInt(1);
    if (a == b && a >= nextKey_) nextKey_ = a + 1;
}

Variant TXBaseRowStore::NextKey() {
    if (NewID) return NewID();
    const int64_t key = nextKey_++;
    // Text keys in a text column, so a key read back equals the one made.
    if (id_.field >= 0 && table_.FieldDefAt(id_.field).type == FieldType::Character)
        return Variant(std::to_string(key));
    return Variant(key);
}

void TXBaseRowStore::Load() {
    std::vector<Cached> rows;
    {
        RecordOrder order(table_);
        table_.Refresh();
        for (table_.First(); !table_.Eof(); table_.Next()) rows.push_back(ReadRecord());
    }
    rows_ = std::move(rows);
    dirty_.clear();
    writesPending_ = false;
    nextKey_ = 1;
    for (const auto& r : rows_) NoteKey(r.id);
    Changed();
}

void TXBaseRowStore::Refresh() {
    BeginUpdate();
    struct End {
        TXBaseRowStore* s;
        ~End() { s->EndUpdate(); }
    } end{this};
    Flush();
    std::vector<Cached> disk;
    {
        RecordOrder order(table_);
        table_.Refresh();
        for (table_.First(); !table_.Eof(); table_.Next()) disk.push_back(ReadRecord());
    }
    std::unordered_map<uint32_t, size_t> onDisk;
    onDisk.reserve(disk.size());
    for (size_t i = 0; i < disk.size(); ++i) onDisk.emplace(disk[i].recno, i);

    std::vector<int> gone;
    for (size_t r = 0; r < rows_.size(); ++r)
        if (rows_[r].recno != 0 && !onDisk.count(rows_[r].recno)) gone.push_back(static_cast<int>(r));
    if (!gone.empty()) RemoveRows(gone);

    std::unordered_map<uint32_t, size_t> known;
    known.reserve(rows_.size());
    for (size_t r = 0; r < rows_.size(); ++r) known.emplace(rows_[r].recno, r);
    for (auto& d : disk) {
        auto it = known.find(d.recno);
        if (it == known.end()) {
            NoteKey(d.id);
            rows_.push_back(std::move(d));
            RecordChanged(static_cast<int>(rows_.size()) - 1, true);
            continue;
        }
        Cached& row = rows_[it->second];
        if (SameRecord(row, d)) continue;
        row.id = d.id;
        for (size_t c = 0; c < bound_.size(); ++c)
            if (bound_[c].field >= 0) row.values[c] = std::move(d.values[c]);
        RecordChanged(static_cast<int>(it->second), false);
    }
}

int TXBaseRowStore::AppendRecord() {
    BeginUpdate();
    Cached row;
    row.id = NextKey();
    row.values.assign(bound_.size(), Variant::Null());
    row.queued = true;
    rows_.push_back(std::move(row));
    const int record = static_cast<int>(rows_.size()) - 1;
    dirty_.push_back(record);
    writesPending_ = true;
    RecordChanged(record, true);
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
    return rows_[static_cast<size_t>(record)].values[static_cast<size_t>(column)];
}

void TXBaseRowStore::SetValue(int record, int column, const Variant& value) {
    if (record < 0 || record >= RecordCount() || column < 0 || column >= ColumnCount()) return;
    Cached& row = rows_[static_cast<size_t>(record)];
    const auto c = static_cast<size_t>(column);
    if (row.values[c].Identical(value)) return;
    BeginUpdate();
    if (bound_[c].field >= 0) {
        if (row.recno != 0 && row.saved.empty()) row.saved = row.values;
        row.touched.resize(bound_.size(), false);
        row.touched[c] = true;
        if (!row.queued) {
            row.queued = true;
            dirty_.push_back(record);
        }
        writesPending_ = true;
    }
    row.values[c] = value;
    RecordChanged(record, false);
    EndUpdate();
}

void TXBaseRowStore::PostRow(Cached& row) {
    xbase::Table& t = table_;
    if (row.recno == 0) {
        t.Append();
        if (AfterAppend) AfterAppend(t);
        if (id_.field >= 0) WriteField(t.Field(id_.field), row.id);
        // A new record takes only the values given, so the record rules'
        // defaults stay where the store has nothing.
        for (size_t c = 0; c < bound_.size(); ++c)
            if (bound_[c].field >= 0 && !row.values[c].IsNullOrEmpty())
                WriteField(t.Field(bound_[c].field), row.values[c]);
    } else {
        t.Go(row.recno);
        if (t.IsDeleted())
            throw xbase::Error(t.Path() + ": record " + std::to_string(row.recno) +
                               " was deleted by another user");
        t.Edit();
        for (size_t c = 0; c < bound_.size() && c < row.touched.size(); ++c)
            if (row.touched[c] && bound_[c].field >= 0) WriteField(t.Field(bound_[c].field), row.values[c]);
    }
    if (BeforePost) BeforePost(t);
    t.Post();
}

void TXBaseRowStore::Flush() {
    if (!writesPending_) return;
    writesPending_ = false;
    // Notices wait for the end of the flush: a listener reading the rows
    // must not see them half written.
    ++updateLevel_;
    std::vector<int> work;
    work.swap(dirty_);
    std::sort(work.begin(), work.end());
    std::vector<std::string> errors;
    std::vector<int> dropped;
    for (int r : work) {
        if (r < 0 || r >= RecordCount()) continue;
        Cached& row = rows_[static_cast<size_t>(r)];
        if (!row.queued) continue;
        row.queued = false;
        try {
            PostRow(row);
            Cached fresh = ReadRecord();
            const bool same = SameRecord(row, fresh);
            row.recno = fresh.recno;
            row.id = fresh.id;
            for (size_t c = 0; c < bound_.size(); ++c)
                if (bound_[c].field >= 0) row.values[c] = std::move(fresh.values[c]);
            row.saved.clear();
            row.touched.clear();
            if (!same) RecordChanged(r, false);
        } catch (const xbase::Error& e) {
            if (table_.State() == xbase::TableState::Edit || table_.State() == xbase::TableState::Append)
                table_.Cancel();
            errors.emplace_back(e.what());
            if (row.recno == 0) {
                dropped.push_back(r);
            } else {
                // The record stays as it is on disk.
                if (!row.saved.empty()) row.values = std::move(row.saved);
                row.saved.clear();
                row.touched.clear();
                RecordChanged(r, false);
            }
        }
    }
    if (!dropped.empty()) RemoveRows(dropped);
    --updateLevel_;
    if (!errors.empty()) Failed(errors);
}

void TXBaseRowStore::RemoveRows(const std::vector<int>& sorted) {
    if (OnRecordsDeleted) OnRecordsDeleted(sorted);
    size_t out = 0, k = 0;
    for (size_t r = 0; r < rows_.size(); ++r) {
        if (k < sorted.size() && sorted[k] == static_cast<int>(r)) {
            ++k;
            continue;
        }
        if (out != r) rows_[out] = std::move(rows_[r]);
        ++out;
    }
    rows_.resize(out);
    // Queued rows move down by the rows removed below them.
    std::vector<int> kept;
    for (int d : dirty_) {
        if (std::binary_search(sorted.begin(), sorted.end(), d)) continue;
        kept.push_back(d - static_cast<int>(std::lower_bound(sorted.begin(), sorted.end(), d) - sorted.begin()));
    }
    dirty_.swap(kept);
    if (!OnRecordsDeleted) pending_ = true;
    else recordsPending_ = true;
}

void TXBaseRowStore::Failed(const std::vector<std::string>& errors) {
    ++writeFailures_;
    lastError_ = JoinStrings(errors, "\n");
    platform::showMessage(platform::MessageKind::Error,
                          "The changes could not be saved:\n" + lastError_);
}

void TXBaseRowStore::DeleteRecords(std::vector<int> records) {
    std::sort(records.begin(), records.end());
    records.erase(std::unique(records.begin(), records.end()), records.end());
    records.erase(std::remove_if(records.begin(), records.end(),
                                 [this](int r) { return r < 0 || r >= RecordCount(); }),
                  records.end());
    if (records.empty()) return;
    BeginUpdate();
    std::vector<int> gone;
    std::vector<std::string> errors;
    for (int r : records) {
        const uint32_t recno = rows_[static_cast<size_t>(r)].recno;
        try {
            if (recno != 0) {
                table_.Go(recno);
                if (!table_.IsDeleted()) table_.Delete();
            }
            gone.push_back(r);
        } catch (const xbase::Error& e) {
            errors.emplace_back(e.what());
        }
    }
    if (!gone.empty()) RemoveRows(gone);
    if (!errors.empty()) {
        Failed(errors);
        // The store let go of these events already: read it all again.
        pending_ = true;
    }
    EndUpdate();
}

void TXBaseRowStore::Clear() {
    std::vector<int> all(rows_.size());
    for (size_t r = 0; r < all.size(); ++r) all[r] = static_cast<int>(r);
    const bool notify = OnRecordsDeleted != nullptr;
    auto saved = OnRecordsDeleted;
    // A clear replaces the rows: one whole change, not per-record notices.
    OnRecordsDeleted = nullptr;
    DeleteRecords(std::move(all));
    OnRecordsDeleted = std::move(saved);
    if (notify && rows_.empty()) Changed();
}

void TXBaseRowStore::InsertColumn(int column) {
    column = std::clamp(column, 0, ColumnCount());
    bound_.insert(bound_.begin() + column, Binding{});
    for (auto& r : rows_) {
        r.values.insert(r.values.begin() + column, Variant::Null());
        if (!r.saved.empty()) r.saved.insert(r.saved.begin() + column, Variant::Null());
        if (static_cast<int>(r.touched.size()) >= column) r.touched.insert(r.touched.begin() + column, false);
    }
    Changed();
}

void TXBaseRowStore::RemoveColumn(int column) {
    if (column < 0 || column >= ColumnCount()) return;
    bound_.erase(bound_.begin() + column);
    for (auto& r : rows_) {
        r.values.erase(r.values.begin() + column);
        if (!r.saved.empty()) r.saved.erase(r.saved.begin() + column);
        if (static_cast<int>(r.touched.size()) > column) r.touched.erase(r.touched.begin() + column);
    }
    Changed();
}

void TXBaseRowStore::EndUpdate() {
    if (updateLevel_ == 0) return;
    if (updateLevel_ == 1) Flush();
    if (--updateLevel_ != 0) return;
    const bool records = recordsPending_;
    recordsPending_ = false;
    if (pending_) {
        pending_ = false;
        if (OnChanged) OnChanged();
    } else if (records && OnUpdateEnded) {
        OnUpdateEnded();
    }
}

std::vector<IRowStore::Row> TXBaseRowStore::Snapshot() const {
    std::vector<Row> out;
    out.reserve(rows_.size());
    for (const auto& r : rows_) out.push_back({r.id, r.values});
    return out;
}

void TXBaseRowStore::Restore(const std::vector<Row>& rows) {
    BeginUpdate();
    for (const auto& in : rows) {
        Cached row;
        row.id = in.id.IsNullOrEmpty() ? NextKey() : in.id;
        NoteKey(row.id);
        row.values = in.values;
        row.values.resize(bound_.size(), Variant::Null());
        row.queued = true;
        rows_.push_back(std::move(row));
        dirty_.push_back(static_cast<int>(rows_.size()) - 1);
        writesPending_ = true;
    }
    pending_ = true;
    EndUpdate();
}

void TXBaseRowStore::RecordChanged(int record, bool appended) {
    if (!OnRecordChanged) {
        Changed();
        return;
    }
    if (updateLevel_ > 0) recordsPending_ = true;
    OnRecordChanged(record, appended);
}

void TXBaseRowStore::Changed() {
    if (updateLevel_ > 0) {
        pending_ = true;
        return;
    }
    if (OnChanged) OnChanged();
}

}  // namespace telvo::calendar

/*
 * Adapts an xbase::Table to the DataSource interface. rebuild walks the table once in its
 * navigation order and stores each record number in rows_, so a row index maps to a record number,
 * and current_ indexes into that list. The table's own cursor stays on the current row. valueAt
 * serves other rows from a cache of 64-row blocks, which it fills by moving the cursor and then
 * putting it back, or through a second handle while an edit holds the cursor. Every post or delete
 * rebuilds the row list and tells listeners what changed. guarded turns xbase errors into
 * DataSourceError.
 */
#include "platform/ui/adapters/xbase_source.h"

#include <QByteArray>
#include <algorithm>

#include "platform/ui/adapters/datetime_values.h"

namespace telvo::ui {

namespace {

// Rows read together, and enough blocks for a few screens of a grid.
constexpr int kBlockRows = 64;
// 64 blocks of 64 rows: at most 4096 rows' values are kept.
constexpr size_t kMaxCachedBlocks = 64;

FieldKind kindOf(const xbase::FieldDef& f) {
    using T = xbase::FieldType;
    switch (f.type) {
        case T::Character: return FieldKind::Text;
        // N(10,2) becomes Float and N(10,0) Integer.
        case T::Numeric: return f.decimals > 0 ? FieldKind::Float : FieldKind::Integer;
        case T::Float:
        case T::Double: return FieldKind::Float;
        case T::Integer: return FieldKind::Integer;
        case T::Date: return FieldKind::Date;
        case T::DateTime: return FieldKind::DateTime;
        case T::Logical: return FieldKind::Boolean;
        case T::Memo: return FieldKind::Memo;
        case T::General: return FieldKind::Blob;
    }
    // Reached only for a type value outside the enum's cases.
    return FieldKind::Text;
}

}  // namespace

XBaseTableSource::XBaseTableSource(xbase::Table& table) : table_(table) { rebuild(); }

// Only xbase::Error is translated; other exceptions pass through unchanged.
template <typename F>
void XBaseTableSource::guarded(F&& f) const {
    try {
        f();
    } catch (const xbase::Error& e) {
        throw DataSourceError(e.what());
    }
}

void XBaseTableSource::rebuild() {
    // Row indexes may shift, so no cached value can be kept.
    cache_.clear();
    rows_.clear();
    if (!table_.Active()) {
        current_ = -1;
        return;
    }
    // Remembered so the same record stays current after the walk; if it is no longer visited, the
    // first row becomes current, or -1 when there are no rows.
    const uint32_t at = table_.RecNo();
    guarded([&] {
        // The walk leaves the cursor at Eof; goToCurrent below moves it back.
        for (table_.First(); !table_.Eof(); table_.Next()) rows_.push_back(table_.RecNo());
    });
    auto it = std::find(rows_.begin(), rows_.end(), at);
    if (it == rows_.end()) it = rows_.begin();
    // rows_ {7, 3, 9} with the cursor on record 3 gives current_ 1.
    current_ = it == rows_.end() ? -1 : static_cast<int>(it - rows_.begin());
    goToCurrent();
}

void XBaseTableSource::goToCurrent() const {
    if (current_ >= 0) guarded([&] { table_.Go(rows_[static_cast<size_t>(current_)]); });
}

uint32_t XBaseTableSource::recNoAt(int row) const {
    return row >= 0 && row < recordCount() ? rows_[static_cast<size_t>(row)] : 0;
}

DataState XBaseTableSource::state() const {
    switch (table_.State()) {
        case xbase::TableState::Inactive: return DataState::Inactive;
        case xbase::TableState::Browse: return DataState::Browse;
        case xbase::TableState::Edit: return DataState::Edit;
        case xbase::TableState::Append: return DataState::Insert;
    }
    return DataState::Inactive;
}

int XBaseTableSource::recordCount() const { return static_cast<int>(rows_.size()); }

// An appended record has no entry in rows_ yet, so with 10 rows it is row 10.
int XBaseTableSource::currentRow() const { return state() == DataState::Insert ? recordCount() : current_; }

void XBaseTableSource::moveTo(int row) {
    // Outside Browse, moving to the same row still goes on, which posts the pending edit.
    if (row == currentRow() && state() == DataState::Browse) return;
    if (row < 0 || row >= recordCount()) throw DataSourceError("Record index out of range");
    // post rebuilds rows_, so row is then looked up in the new order.
    if (state() == DataState::Edit || state() == DataState::Insert) post();
    guarded([&] { table_.Go(rows_[static_cast<size_t>(row)]); });
    current_ = row;
    notify({DataChange::Kind::CursorMoved, row});
}

std::vector<FieldInfo> XBaseTableSource::fields() const {
    std::vector<FieldInfo> out;
    if (!table_.Active()) return out;
    for (int i = 0; i < table_.FieldCount(); ++i) {
        const xbase::FieldDef& f = table_.FieldDefAt(i);
        // A width is given for Character fields only; every other kind gets 0.
        out.push_back({f.name, kindOf(f), f.type == xbase::FieldType::Character ? f.width : 0});
    }
    return out;
}

int XBaseTableSource::fieldIndex(std::string_view name) const {
    return table_.Active() ? table_.FieldIndex(name) : -1;
}

QVariant XBaseTableSource::read(int field) const { return read(table_, field); }

// table is either table_ or the second handle; a null field leaves the QVariant invalid.
QVariant XBaseTableSource::read(xbase::Table& table, int field) const {
    if (!table.Active() || field < 0 || field >= table.FieldCount()) throw DataSourceError("No such field");
    QVariant out;
    guarded([&] {
        xbase::FieldRef f = table.Field(field);
        if (f.IsNull()) return;
        switch (kindOf(f.Def())) {
            case FieldKind::Text:
            case FieldKind::Memo: out = QString::fromStdString(f.AsString()); break;
            case FieldKind::Blob: {
                const std::string bytes = f.AsBytes();
                out = QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
                break;
            }
            case FieldKind::Integer: out = static_cast<qlonglong>(f.AsInteger()); break;
            case FieldKind::Float: out = f.AsDouble(); break;
            case FieldKind::Boolean: out = f.AsBoolean(); break;
            case FieldKind::Date: out = toQDate(f.AsDateTime()); break;
            case FieldKind::DateTime: out = toQDateTime(f.AsDateTime()); break;
        }
    });
    return out;
}

QVariant XBaseTableSource::value(int field) const {
    // With no current row, the field index is still checked, but there is nothing to read.
    if (currentRow() < 0) {
        if (field < 0 || field >= table_.FieldCount()) throw DataSourceError("No such field");
        return {};
    }
    return read(field);
}

QVariant XBaseTableSource::valueAt(int row, int field) const {
    // The current row is always read live, so pending edits show in the grid.
    if (row == currentRow()) return value(field);
    if (row < 0 || row >= recordCount() || field < 0 || field >= table_.FieldCount()) return {};
    // Row 130 lies in the block starting at 128, at index 2.
    const int first = row - row % kBlockRows;
    Block& block = blockOf(first);
    std::vector<QVariant>& column = block.fields[static_cast<size_t>(field)];
    if (column.empty()) load(block, first, field);
    return column[static_cast<size_t>(row - first)];
}

// Each access stamps the block with a rising clock_, and the eviction below uses that stamp to
// choose a block.
XBaseTableSource::Block& XBaseTableSource::blockOf(int first) const {
    auto it = cache_.find(first);
    if (it == cache_.end()) {
        if (cache_.size() >= kMaxCachedBlocks) {
            // The block used longest ago goes: a grid scrolling on keeps the
            // blocks around its screen.
            auto oldest = cache_.begin();
            // A linear scan for the smallest stamp; the map never holds more than 64 blocks.
            for (auto i = cache_.begin(); i != cache_.end(); ++i)
                if (i->second.used < oldest->second.used) oldest = i;
            cache_.erase(oldest);
        }
        it = cache_.emplace(first, Block{}).first;
        // One empty column per field; load fills columns on demand.
        it->second.fields.resize(static_cast<size_t>(table_.FieldCount()));
    }
    it->second.used = ++clock_;
    return it->second;
}

void XBaseTableSource::load(Block& block, int first, int field) const {
    // The fields asked for before come along: a grid asks for the same
    // columns on every row, so a block's records are visited once.
    if (wanted_.size() != static_cast<size_t>(table_.FieldCount()))
        wanted_.assign(static_cast<size_t>(table_.FieldCount()), false);
    wanted_[static_cast<size_t>(field)] = true;
    std::vector<int> missing;
    for (size_t f = 0; f < wanted_.size(); ++f)
        if (wanted_[f] && block.fields[f].empty()) missing.push_back(static_cast<int>(f));
    // The last block can be short: with 100 rows, the block at 64 holds 36.
    const int count = std::min(kBlockRows, recordCount() - first);
    const bool browsing = state() == DataState::Browse;
    try {
        for (int f : missing) block.fields[static_cast<size_t>(f)].reserve(static_cast<size_t>(count));
        for (int row = first; row < first + count; ++row) {
            const uint32_t recno = rows_[static_cast<size_t>(row)];
            xbase::Table* table = &table_;
            if (browsing) {
                // This moves the shared cursor; goToCurrent after the loop puts it back.
                guarded([&] { table_.Go(recno); });
            } else {
                // The table's cursor belongs to the pending edit: other
                // records are read, as posted, through a second handle.
                guarded([&] {
                    if (!reader_) {
                        reader_ = std::make_unique<xbase::Table>();
                        reader_->Open(table_.Path(), true, true);
                    }
                    reader_->Go(recno);
                    reader_->Refresh();
                });
                table = reader_.get();
            }
            for (int f : missing) block.fields[static_cast<size_t>(f)].push_back(read(*table, f));
        }
        // In edit or insert, table_ was never moved, so there is nothing to restore.
        if (browsing) goToCurrent();
    } catch (...) {
        // Partly filled columns are emptied, so a later call loads them again instead of indexing
        // past their end.
        for (int f : missing) block.fields[static_cast<size_t>(f)].clear();
        throw;
    }
}

void XBaseTableSource::forget(int row) {
    // The whole block holding the row goes, so its values are read again.
    if (row >= 0) cache_.erase(row - row % kBlockRows);
}

void XBaseTableSource::edit() {
    // Editing starts only in Browse on an existing row; otherwise nothing happens.
    if (state() != DataState::Browse || current_ < 0) return;
    guarded([&] { table_.Edit(); });
    notify({DataChange::Kind::StateChanged, current_});
}

void XBaseTableSource::append() {
    if (state() == DataState::Edit || state() == DataState::Insert) post();
    guarded([&] { table_.Append(); });
    // currentRow() now equals recordCount(), the appended row.
    notify({DataChange::Kind::StateChanged, currentRow()});
}

void XBaseTableSource::setValue(int field, const QVariant& v) {
    if (state() != DataState::Edit && state() != DataState::Insert) throw DataSourceError("Not editing");
    if (field < 0 || field >= table_.FieldCount()) throw DataSourceError("No such field");
    guarded([&] {
        xbase::FieldRef f = table_.Field(field);
        // A null QVariant sets the field to null, whatever its kind.
        if (v.isNull()) {
            f.SetNull();
            return;
        }
        switch (kindOf(f.Def())) {
            case FieldKind::Text:
            case FieldKind::Memo: f.SetString(v.toString().toStdString()); break;
            case FieldKind::Blob: {
                const QByteArray bytes = v.toByteArray();
                f.SetBytes(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
                break;
            }
            case FieldKind::Integer: f.SetInteger(v.toLongLong()); break;
            case FieldKind::Float: f.SetDouble(v.toDouble()); break;
            case FieldKind::Boolean: f.SetBoolean(v.toBool()); break;
            case FieldKind::Date:
            case FieldKind::DateTime:
                // A QDate is stored as midnight of that day; any other value is converted to a
                // QDateTime.
                f.SetDateTime(v.typeId() == QMetaType::QDate ? fromQDate(v.toDate()) : fromQDateTime(v.toDateTime()));
                break;
        }
    });
    notify({DataChange::Kind::RecordChanged, currentRow()});
}

void XBaseTableSource::post() {
    const DataState before = state();
    if (before != DataState::Edit && before != DataState::Insert) return;
    guarded([&] { table_.Post(); });
    // Kept so the new order can be compared with the old after rebuild.
    const std::vector<uint32_t> oldRows = rows_;
    rebuild();
    if (before == DataState::Insert) {
        notify({DataChange::Kind::RecordInserted, current_});
    } else if (rows_ == oldRows) {
        notify({DataChange::Kind::RecordChanged, current_});
    } else {
        // A changed key moved the record in the tag's order.
        notify({DataChange::Kind::Reset, current_});
    }
    // StateChanged always comes last, after the row-level notice.
    notify({DataChange::Kind::StateChanged, current_});
}

void XBaseTableSource::cancel() {
    const DataState before = state();
    if (before != DataState::Edit && before != DataState::Insert) return;
    guarded([&] { table_.Cancel(); });
    // The cursor goes back to the current row, and that row's cached block is dropped.
    goToCurrent();
    forget(current_);
    // A cancelled append never had a row, so only an edit reports a changed record.
    if (before == DataState::Edit) notify({DataChange::Kind::RecordChanged, current_});
    notify({DataChange::Kind::StateChanged, current_});
}

void XBaseTableSource::remove() {
    // Removing a record that is still being appended just discards it.
    if (state() == DataState::Insert) {
        cancel();
        return;
    }
    const int row = current_;
    if (row < 0) return;
    const size_t before = rows_.size();
    guarded([&] { table_.Delete(); });
    // rebuild keeps the cursor's record current if it is still visited, otherwise it falls back to
    // the first row.
    rebuild();
    // Shown deleted records stay in their row.
    notify({rows_.size() < before ? DataChange::Kind::RecordRemoved : DataChange::Kind::RecordChanged, row});
    notify({DataChange::Kind::CursorMoved, current_});
}

void XBaseTableSource::reload() {
    // Any pending edit is posted before the order is read again.
    if (state() == DataState::Edit || state() == DataState::Insert) post();
    rebuild();
    notify({DataChange::Kind::Reset, current_});
}

}  // namespace telvo::ui

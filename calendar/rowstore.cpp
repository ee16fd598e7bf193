#include "rowstore.h"

#include <algorithm>

namespace telvo::calendar {

int TMemoryRowStore::AppendRecord() {
    Row row;
    row.id = Variant(nextID_++);
    row.values.assign(static_cast<size_t>(columns_), Variant::Null());
    rows_.push_back(std::move(row));
    Changed();
    return static_cast<int>(rows_.size()) - 1;
}

Variant TMemoryRowStore::RecordID(int record) const {
    if (record < 0 || record >= RecordCount()) return Variant::Null();
    return rows_[static_cast<size_t>(record)].id;
}

Variant TMemoryRowStore::GetValue(int record, int column) const {
    if (record < 0 || record >= RecordCount() || column < 0 || column >= columns_)
        return Variant::Null();
    return rows_[static_cast<size_t>(record)].values[static_cast<size_t>(column)];
}

void TMemoryRowStore::SetValue(int record, int column, const Variant& value) {
    if (record < 0 || record >= RecordCount() || column < 0 || column >= columns_) return;
    rows_[static_cast<size_t>(record)].values[static_cast<size_t>(column)] = value;
    Changed();
}

void TMemoryRowStore::DeleteRecords(std::vector<int> records) {
    std::sort(records.begin(), records.end());
    records.erase(std::unique(records.begin(), records.end()), records.end());
    bool any = false;
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        if (*it < 0 || *it >= RecordCount()) continue;
        rows_.erase(rows_.begin() + *it);
        any = true;
    }
    if (any) Changed();
}

void TMemoryRowStore::Clear() {
    if (rows_.empty()) return;
    rows_.clear();
    Changed();
}

void TMemoryRowStore::InsertColumn(int column) {
    column = std::clamp(column, 0, columns_);
    for (auto& r : rows_) r.values.insert(r.values.begin() + column, Variant::Null());
    ++columns_;
    Changed();
}

void TMemoryRowStore::RemoveColumn(int column) {
    if (column < 0 || column >= columns_) return;
    for (auto& r : rows_) r.values.erase(r.values.begin() + column);
    --columns_;
    Changed();
}

void TMemoryRowStore::EndUpdate() {
    if (updateLevel_ == 0) return;
    if (--updateLevel_ == 0 && pending_) {
        pending_ = false;
        if (OnChanged) OnChanged();
    }
}

void TMemoryRowStore::Restore(const std::vector<Row>& rows) {
    rows_ = rows;
    for (auto& r : rows_) {
        r.values.resize(static_cast<size_t>(columns_), Variant::Null());
        if (r.id.IsNumber()) nextID_ = std::max<int64_t>(nextID_, r.id.ToInt() + 1);
    }
    Changed();
}

void TMemoryRowStore::Changed() {
    if (updateLevel_ > 0) {
        pending_ = true;
        return;
    }
    if (OnChanged) OnChanged();
}

}  // namespace telvo::calendar

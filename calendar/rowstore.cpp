#include "rowstore.h"

#include <algorithm>

namespace telvo::calendar {

int TMemoryRowStore::AppendRecord() {
    Row row;
    row.id = Variant(nextID_++);
    row.values.assign(static_cast<size_t>(columns_), Variant::Null());
    rows_.push_back(std::move(row));
    Written(static_cast<int>(rows_.size()) - 1, true);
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
    Written(record, false);
}

std::vector<int> TMemoryRowStore::DeleteRecords(std::vector<int> records) {
    std::sort(records.begin(), records.end());
    records.erase(std::unique(records.begin(), records.end()), records.end());
    records.erase(std::remove_if(records.begin(), records.end(),
                                 [this](int r) { return r < 0 || r >= RecordCount(); }),
                  records.end());
    if (records.empty()) return records;
    const bool announce = !OwnerCalling();
    if (announce && OnRecordsDeleted) OnRecordsDeleted(records);
    // One pass keeps the survivors in order.
    size_t out = 0, k = 0;
    for (size_t r = 0; r < rows_.size(); ++r) {
        if (k < records.size() && records[k] == static_cast<int>(r)) {
            ++k;
            continue;
        }
        if (out != r) rows_[out] = std::move(rows_[r]);
        ++out;
    }
    rows_.resize(out);
    if (!announce) {
        return records;
    } else if (!OnRecordsDeleted) {
        Changed();
    } else if (updateLevel_ > 0) {
        recordsPending_ = true;
    } else if (OnUpdateEnded) {
        OnUpdateEnded();
    }
    return records;
}

void TMemoryRowStore::Clear() {
    if (rows_.empty()) return;
    rows_.clear();
    Reshaped();
}

void TMemoryRowStore::InsertColumn(int column) {
    column = std::clamp(column, 0, columns_);
    for (auto& r : rows_) r.values.insert(r.values.begin() + column, Variant::Null());
    ++columns_;
    Reshaped();
}

void TMemoryRowStore::RemoveColumn(int column) {
    if (column < 0 || column >= columns_) return;
    for (auto& r : rows_) r.values.erase(r.values.begin() + column);
    --columns_;
    Reshaped();
}

void TMemoryRowStore::EndUpdate() {
    if (updateLevel_ == 0) return;
    if (--updateLevel_ != 0) return;
    AnnounceUpdateEnd();
}

void TMemoryRowStore::Restore(const std::vector<Row>& rows) {
    rows_ = rows;
    for (auto& r : rows_) {
        r.values.resize(static_cast<size_t>(columns_), Variant::Null());
        if (r.id.IsNumber()) nextID_ = std::max<int64_t>(nextID_, r.id.ToInt() + 1);
    }
    Reshaped();
}

void IRowStore::AnnounceUpdateEnd() {
    const bool records = recordsPending_;
    recordsPending_ = false;
    if (pending_) {
        pending_ = false;
        if (OnChanged) OnChanged();
    } else if (records && OnUpdateEnded) {
        OnUpdateEnded();
    }
}

void IRowStore::RecordChanged(int record, bool appended) {
    if (!OnRecordChanged) {
        Changed();
        return;
    }
    if (updateLevel_ > 0) recordsPending_ = true;
    OnRecordChanged(record, appended);
}

void IRowStore::Changed() {
    if (updateLevel_ > 0) {
        pending_ = true;
        return;
    }
    if (OnChanged) OnChanged();
}

}  // namespace telvo::calendar

/*
 * Holds rows in memory as vectors of values and runs the data source's browse, edit, insert and
 * delete cycle over them. Edits and inserts go into one buffer, which value() reads while editing.
 * post() moves that buffer into the rows, and each change is reported through notify.
 */
#include "platform/ui/grid_memsource.h"

namespace telvo::ui {

MemorySource::MemorySource(std::vector<FieldInfo> fields) : fields_(std::move(fields)) {}

// The values are padded with nulls or cut to the field count. The first row appended also becomes
// the current row.
void MemorySource::appendRow(std::vector<QVariant> values) {
    values.resize(fields_.size());
    rows_.push_back(std::move(values));
    if (current_ < 0) current_ = 0;
    notify({DataChange::Kind::RecordInserted, recordCount() - 1});
}

// Setting the state back to Browse sets any pending edit aside. The cursor goes to the first row,
// or to -1 when there are no rows.
void MemorySource::setRows(std::vector<std::vector<QVariant>> rows) {
    for (auto& r : rows) r.resize(fields_.size());
    rows_ = std::move(rows);
    state_ = DataState::Browse;
    current_ = rows_.empty() ? -1 : 0;
    notify({DataChange::Kind::Reset, -1});
}

void MemorySource::moveTo(int row) {
    // A pending edit or insert is posted before the cursor moves, so the cursor never leaves a
    // record half edited.
    if (state_ == DataState::Edit || state_ == DataState::Insert) post();
    if (rows_.empty()) return;
    // A row out of range is clamped: with five rows, moveTo(9) lands on row 4. No notice goes out
    // when that row is already current.
    row = std::clamp(row, 0, recordCount() - 1);
    if (row == current_) return;
    current_ = row;
    notify({DataChange::Kind::CursorMoved, row});
}

void MemorySource::checkField(int field) const {
    if (field < 0 || field >= static_cast<int>(fields_.size()))
        throw DataSourceError("no field " + std::to_string(field));
}

QVariant MemorySource::value(int field) const {
    checkField(field);
    // While editing, value() shows the buffer, whereas valueAt() always reads the posted rows.
    if (state_ == DataState::Edit || state_ == DataState::Insert) return buffer_[field];
    if (current_ < 0) return {};
    return rows_[current_][field];
}

QVariant MemorySource::valueAt(int row, int field) const {
    checkField(field);
    if (row < 0 || row >= recordCount()) return {};
    return rows_[row][field];
}

void MemorySource::edit() {
    // Calling edit on a record already being edited or inserted leaves its buffer untouched.
    if (state_ != DataState::Browse) return;
    if (current_ < 0) throw DataSourceError("no record to edit");
    buffer_ = rows_[current_];
    state_ = DataState::Edit;
    notify({DataChange::Kind::StateChanged, current_});
}

void MemorySource::append() {
    if (state_ == DataState::Edit || state_ == DataState::Insert) post();
    buffer_.assign(fields_.size(), QVariant());
    state_ = DataState::Insert;
    notify({DataChange::Kind::StateChanged, current_});
}

void MemorySource::setValue(int field, const QVariant& v) {
    checkField(field);
    if (state_ != DataState::Edit && state_ != DataState::Insert)
        throw DataSourceError("not editing");
    buffer_[field] = v;
}

void MemorySource::post() {
    if (state_ == DataState::Edit) {
        rows_[current_] = std::move(buffer_);
        state_ = DataState::Browse;
        notify({DataChange::Kind::RecordChanged, current_});
    } else if (state_ == DataState::Insert) {
        // An inserted record always lands at the end and becomes current.
        rows_.push_back(std::move(buffer_));
        current_ = recordCount() - 1;
        state_ = DataState::Browse;
        notify({DataChange::Kind::RecordInserted, current_});
    }
    buffer_.clear();
}

void MemorySource::cancel() {
    if (state_ != DataState::Edit && state_ != DataState::Insert) return;
    buffer_.clear();
    state_ = DataState::Browse;
    notify({DataChange::Kind::StateChanged, current_});
}

void MemorySource::remove() {
    if (state_ != DataState::Browse) cancel();
    if (current_ < 0) throw DataSourceError("no record to delete");
    const int gone = current_;
    rows_.erase(rows_.begin() + gone);
    // Removing the last row moves the cursor up by one, and removing the only row leaves it at -1.
    // The notice carries the number of the removed row.
    if (current_ >= recordCount()) current_ = recordCount() - 1;
    notify({DataChange::Kind::RecordRemoved, gone});
}

}  // namespace telvo::ui

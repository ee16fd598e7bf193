#pragma once
// A data source over rows held in memory: the grid's sample data and the
// tests' fixture, and a home for lists that have no table (mail lists).
//
//   ui::MemorySource src({{"ID", ui::FieldKind::Text}, {"START", ui::FieldKind::DateTime}});
//   src.appendRow({"a", QDateTime::currentDateTime()});

#include "platform/ui/datasource.h"

#include <algorithm>
#include <vector>

namespace telvo::ui {

class MemorySource : public DataSource {
public:
    explicit MemorySource(std::vector<FieldInfo> fields);

    // Adds a row without the edit cycle (one notice per call).
    void appendRow(std::vector<QVariant> values);
    // Many rows at once with a single Reset notice.
    void setRows(std::vector<std::vector<QVariant>> rows);

    DataState state() const override { return state_; }
    int recordCount() const override { return static_cast<int>(rows_.size()); }
    int currentRow() const override { return current_; }
    void moveTo(int row) override;

    std::vector<FieldInfo> fields() const override { return fields_; }
    QVariant value(int field) const override;
    QVariant valueAt(int row, int field) const override;

    void edit() override;
    void append() override;
    void setValue(int field, const QVariant& v) override;
    void post() override;
    void cancel() override;
    void remove() override;

private:
    void checkField(int field) const;

    std::vector<FieldInfo> fields_;
    std::vector<std::vector<QVariant>> rows_;
    std::vector<QVariant> buffer_;  // the record being edited or appended
    DataState state_ = DataState::Browse;
    int current_ = -1;
};

}  // namespace telvo::ui

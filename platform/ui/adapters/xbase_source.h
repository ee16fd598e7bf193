#pragma once
// A data source over an open xbase::Table, in the order of its selected
// tag; rows are the records navigation visits (deleted ones hidden unless
// the engine shows them). The table stays owned by the caller and must
// outlive the source. Changes made to the table behind the source's back
// (another process's posts, a new tag) are announced with reload().
//
//   xbase::Table events; events.Open(folder, "events");
//   ui::XBaseTableSource source(events);
//   grid.setSource(&source);
//
// Moving to another row while an edit is pending posts it first. Date
// fields are QDate values, DateTime fields QDateTime (datetime_values.h).
// Other rows' values are cached; while a record is edited they are read
// through a second, read-only handle on the same file.

#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/ui/datasource.h"
#include "xbase/xbase.h"

namespace telvo::ui {

class XBaseTableSource : public DataSource {
public:
    explicit XBaseTableSource(xbase::Table& table);

    DataState state() const override;
    int recordCount() const override;
    // While a record is appended: recordCount().
    int currentRow() const override;
    void moveTo(int row) override;

    std::vector<FieldInfo> fields() const override;
    int fieldIndex(std::string_view name) const override;
    QVariant value(int field) const override;
    QVariant valueAt(int row, int field) const override;

    void edit() override;
    void append() override;
    void setValue(int field, const QVariant& v) override;
    void post() override;
    void cancel() override;
    void remove() override;

    // Re-reads the table's order; listeners start over.
    void reload();
    // The table's physical record number of a row (0 when out of range).
    uint32_t recNoAt(int row) const;

private:
    // Values of a run of kBlockRows rows, field by field; a field's vector
    // stays empty until some row of the block is asked for it.
    struct Block {
        std::vector<std::vector<QVariant>> fields;
        uint64_t used = 0;
    };
    void rebuild();
    void forget(int row);
    Block& blockOf(int first) const;
    void load(Block& block, int first, int field) const;
    QVariant read(int field) const;
    QVariant read(xbase::Table& table, int field) const;
    void goToCurrent() const;
    template <typename F>
    void guarded(F&& f) const;

    xbase::Table& table_;
    std::vector<uint32_t> rows_;
    int current_ = -1;
    mutable std::unordered_map<int, Block> cache_;  // by first row
    mutable std::vector<bool> wanted_;              // fields asked for since the last rebuild
    mutable uint64_t clock_ = 0;
    mutable std::unique_ptr<xbase::Table> reader_;
};

}  // namespace telvo::ui

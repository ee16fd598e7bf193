#pragma once
// A data source over a TMemData (settings, search engines, user tables).
// The table stays owned by the caller and must outlive the source; changes
// made to it behind the source's back are announced with reload().
//
//   TMemData& settings = ...;
//   ui::MemDataSource source(settings);
//   editor.bind(source, "Fontname");
//
// Moving to another row while an edit is pending posts it first, as a
// bound editor's typed text must never be dropped by a click in a grid.
// Date and Time fields carry the table's integers; DateTime fields are
// QDateTime values (see datetime_values.h).

#include "organizer/memdata.h"
#include "platform/ui/datasource.h"

namespace telvo::ui {

class MemDataSource : public DataSource {
public:
    explicit MemDataSource(TMemData& table);

    DataState state() const override;
    int recordCount() const override;
    // While a record is appended: the row it will take (recordCount()).
    int currentRow() const override;
    void moveTo(int row) override;

    std::vector<FieldInfo> fields() const override;
    QVariant value(int field) const override;
    QVariant valueAt(int row, int field) const override;

    void edit() override;
    void append() override;
    void setValue(int field, const QVariant& v) override;
    void post() override;
    void cancel() override;
    void remove() override;

    // The table changed underneath: listeners start over.
    void reload();

private:
    const FieldDef& def(int field) const;
    template <typename F>
    void guarded(F&& f);

    TMemData& table_;
};

}  // namespace telvo::ui

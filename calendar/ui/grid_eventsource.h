#pragma once
// A read-only data source over the events of an event store, one row per
// stored event in the store's order, fields by name: "ID", the store's
// properties ("Caption", "Start", "ResourceID" ...) and its custom fields.
// A deleted occurrence is stored as a record of its series, but it is no
// event: it has no row. It follows the store's per-event notices, so a
// grid over it redraws the rows that changed.
//
//   ui::EventStoreSource events(store);
//   ui::Grid grid(events);
//   grid.setColumns({{"Caption", "Subject"}, {"Start", "Start", ui::ColumnKind::Date}});

#include <vector>

#include "calendar/storage.h"
#include "platform/ui/datasource.h"

namespace telvo::ui {

class EventStoreSource final : public DataSource, private calendar::IStoreListener {
public:
    // The store must outlive the source, or remove it first.
    explicit EventStoreSource(calendar::TCustomSchedulerStorage& store);
    ~EventStoreSource() override;

    // The event of a row (none outside the rows).
    calendar::TSchedulerEvent* eventAt(int row) const;
    int rowOf(const calendar::TSchedulerEvent* event) const;

    DataState state() const override { return store_ ? DataState::Browse : DataState::Inactive; }
    int recordCount() const override { return static_cast<int>(rows_.size()); }
    int currentRow() const override { return current_; }
    void moveTo(int row) override;
    std::vector<FieldInfo> fields() const override;
    QVariant value(int field) const override { return valueAt(current_, field); }
    QVariant valueAt(int row, int field) const override;

    // The events are changed through the store, never through the grid.
    void edit() override { readOnly(); }
    void append() override { readOnly(); }
    void setValue(int, const QVariant&) override { readOnly(); }
    void post() override { readOnly(); }
    void cancel() override {}
    void remove() override { readOnly(); }

private:
    [[noreturn]] static void readOnly();
    void reload();
    void StoreChanged(calendar::TCustomSchedulerStorage*) override;
    void StoreRemoved(calendar::TCustomSchedulerStorage*) override;
    void BatchBegin(calendar::TCustomSchedulerStorage*) override;
    void EventAdded(calendar::TCustomSchedulerStorage*, const calendar::TSchedulerEventHandle&) override;
    void EventChanged(calendar::TCustomSchedulerStorage*, const calendar::TSchedulerEventHandle& e) override;
    void EventRemoved(calendar::TCustomSchedulerStorage*, const calendar::TSchedulerEventHandle&) override;
    void BatchEnd(calendar::TCustomSchedulerStorage*) override;

    calendar::TCustomSchedulerStorage* store_;
    std::vector<calendar::TSchedulerEventHandle> rows_;
    std::vector<int> rowAt_;  // by the store's list position; -1: no row
    std::vector<calendar::TSchedulerEventHandle> changed_;
    bool reshaped_ = false;  // events came or went in this batch
    bool batchSeen_ = false;
    int current_ = -1;
};

}  // namespace telvo::ui

/*
 * Presents an event store as a read-only grid source. The rows hold handles to the store's listed
 * events in store order, and rowAt_ maps a store list position to its row, so rowOf can usually
 * find a row without a scan. The source listens to the store: BatchBegin clears the batch's
 * bookkeeping, added or removed events mark the list reshaped, changed events are collected, and
 * BatchEnd either rebuilds everything with a Reset notice or sends one RecordChanged per changed
 * row. BatchEnd also sets batchSeen_, so the StoreChanged that follows a batch does not rebuild
 * the list a second time.
 */
#include "calendar/ui/grid_eventsource.h"

#include <algorithm>

#include "common/text.h"
#include "platform/ui/adapters/datetime_values.h"

namespace telvo::ui {

using namespace calendar;

namespace {

struct BuiltIn {
    const char* name;
    FieldKind kind;
};

// In FieldIndex order.
constexpr BuiltIn kBuiltIns[kBuiltInFieldCount] = {
    {"Caption", FieldKind::Text},
    {"EventType", FieldKind::Integer},
    {"Finish", FieldKind::DateTime},
    {"LabelColor", FieldKind::Integer},
    {"Location", FieldKind::Text},
    {"Message", FieldKind::Memo},
    {"Options", FieldKind::Integer},
    {"ParentID", FieldKind::Text},
    {"RecurrenceIndex", FieldKind::Integer},
    {"RecurrenceInfo", FieldKind::Blob},
    {"ReminderDate", FieldKind::DateTime},
    {"ReminderMinutesBeforeStart", FieldKind::Integer},
    {"ResourceID", FieldKind::Integer},
    {"Start", FieldKind::DateTime},
    {"State", FieldKind::Integer},
    {"ActualFinish", FieldKind::Integer},
    {"ActualStart", FieldKind::Integer},
    {"TaskComplete", FieldKind::Integer},
    {"TaskIndex", FieldKind::Integer},
    {"TaskLinks", FieldKind::Blob},
    {"TaskStatus", FieldKind::Integer},
    {"ReminderResourcesData", FieldKind::Blob},
};

// Any type name not matched here, a blank one included, reads as Text.
FieldKind KindOfValueType(const std::string& type) {
    if (SameText(type, "Boolean")) return FieldKind::Boolean;
    if (SameText(type, "Integer") || SameText(type, "Word") || SameText(type, "SmallInt"))
        return FieldKind::Integer;
    if (SameText(type, "Float") || SameText(type, "Currency")) return FieldKind::Float;
    if (SameText(type, "DateTime") || SameText(type, "Date")) return FieldKind::DateTime;
    return FieldKind::Text;
}

// Empty, Null and Array values become an invalid QVariant. A number in a DateTime field counts as
// days and is turned into a QDateTime, a string in a Blob field keeps its raw bytes, and any other
// string is read as UTF-8.
QVariant ToQt(const Variant& v, FieldKind kind) {
    switch (v.kind()) {
        case Variant::Kind::Empty:
        case Variant::Kind::Null:
        case Variant::Kind::Array: return {};
        case Variant::Kind::Bool: return v.ToBool();
        case Variant::Kind::Int:
            if (kind == FieldKind::DateTime) return toQDateTime(v.ToDouble());
            return static_cast<qlonglong>(v.ToInt());
        case Variant::Kind::Double:
            if (kind == FieldKind::DateTime) return toQDateTime(v.ToDouble());
            return v.ToDouble();
        case Variant::Kind::DateTime: return toQDateTime(v.ToDouble());
        case Variant::Kind::String:
            if (kind == FieldKind::Blob)
                return QByteArray(v.Bytes().data(), static_cast<qsizetype>(v.Bytes().size()));
            return QString::fromStdString(v.Bytes());
    }
    // Reached only for a variant kind outside the switch.
    return {};
}

// A deleted occurrence only keeps its series from showing that day.
bool Listed(const TSchedulerEvent* e) { return e && e->EventType() != etException; }

}  // namespace

// Registers first and then reads, so the rows exist as soon as the constructor returns.
EventStoreSource::EventStoreSource(TCustomSchedulerStorage& store) : store_(&store) {
    store.AddListener(this);
    reload();
}

EventStoreSource::~EventStoreSource() {
    // After StoreRemoved, store_ is null, so a source whose store is gone does not unregister from
    // it.
    if (store_) store_->RemoveListener(this);
}

void EventStoreSource::readOnly() { throw DataSourceError("The events list is read-only"); }

// Sizes rowAt_ to every stored event at -1 and fills in only the listed ones. For example, the
// store events A, an exception B and C give rows_ [A, C] and rowAt_ [0, -1, 1].
void EventStoreSource::reload() {
    rows_.clear();
    rowAt_.clear();
    if (store_) {
        const int count = store_->EventCount();
        rows_.reserve(static_cast<size_t>(count));
        rowAt_.assign(static_cast<size_t>(count), -1);
        for (int i = 0; i < count; ++i) {
            TSchedulerEventHandle e = store_->EventHandle(i);
            if (!Listed(e.get())) continue;
            rowAt_[static_cast<size_t>(i)] = static_cast<int>(rows_.size());
            rows_.push_back(std::move(e));
        }
    }
    // Keeps the cursor in range: 5 with three rows becomes 2, the initial -1 becomes 0 once rows
    // exist, and an empty list gives -1.
    current_ = rows_.empty() ? -1 : std::clamp(current_, 0, recordCount() - 1);
}

TSchedulerEvent* EventStoreSource::eventAt(int row) const {
    if (row < 0 || row >= recordCount()) return nullptr;
    return rows_[static_cast<size_t>(row)].get();
}

int EventStoreSource::rowOf(const TSchedulerEvent* event) const {
    // The fast path trusts the event's list position only when the row found there really holds
    // this event; otherwise it scans every row. A null event always ends at -1, because Listed
    // keeps null out of the rows.
    if (event && event->ListPosition() >= 0 && static_cast<size_t>(event->ListPosition()) < rowAt_.size())
        if (const int row = rowAt_[static_cast<size_t>(event->ListPosition())];
            row >= 0 && rows_[static_cast<size_t>(row)].get() == event)
            return row;
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].get() == event) return static_cast<int>(i);
    return -1;
}

void EventStoreSource::moveTo(int row) {
    if (rows_.empty()) return;
    // Out-of-range rows are clamped, and staying on the same row sends no notice.
    row = std::clamp(row, 0, recordCount() - 1);
    if (row == current_) return;
    current_ = row;
    notify({DataChange::Kind::CursorMoved, row});
}

// Field 0 is "ID", fields 1 to kBuiltInFieldCount are the built-in properties in store order, and
// the custom fields follow them, so a field number is the store's field index plus one.
std::vector<FieldInfo> EventStoreSource::fields() const {
    std::vector<FieldInfo> out;
    out.push_back({"ID", FieldKind::Text, 0});
    for (const auto& b : kBuiltIns) out.push_back({b.name, b.kind, 0});
    if (store_)
        for (const auto& f : store_->CustomFields()) out.push_back({f.Name, KindOfValueType(f.ValueType), 0});
    return out;
}

QVariant EventStoreSource::valueAt(int row, int field) const {
    const TSchedulerEvent* e = eventAt(row);
    if (!e || !store_ || field < 0) return {};
    if (field == 0) return ToQt(e->ID(), FieldKind::Text);
    const int index = field - 1;
    if (index >= store_->FieldCount()) return {};
    // For example, field 14 gives index 13, which is "Start", a DateTime. Index kBuiltInFieldCount
    // gives the first custom field, whose kind comes from its declared value type.
    const FieldKind kind =
        index < kBuiltInFieldCount
            ? kBuiltIns[index].kind
            : KindOfValueType(store_->CustomFields()[static_cast<size_t>(index - kBuiltInFieldCount)].ValueType);
    return ToQt(e->GetFieldValue(index), kind);
}

void EventStoreSource::StoreChanged(TCustomSchedulerStorage*) {
    // Per-event notices came first when there were any; a change of
    // settings alone (or a rebuild) shows as a whole new list.
    if (batchSeen_) {
        // Clears the flag, so a later StoreChanged that comes without a batch rebuilds the list
        // again.
        batchSeen_ = false;
        return;
    }
    reload();
    notify({DataChange::Kind::Reset, -1});
}

void EventStoreSource::StoreRemoved(TCustomSchedulerStorage*) {
    // With store_ null, state() reports Inactive and every row read returns nothing.
    store_ = nullptr;
    rows_.clear();
    rowAt_.clear();
    current_ = -1;
    notify({DataChange::Kind::Reset, -1});
}

void EventStoreSource::BatchBegin(TCustomSchedulerStorage*) {
    changed_.clear();
    reshaped_ = false;
}

// Any arrival or departure in a batch forces a full rebuild at BatchEnd, because rows shift.
void EventStoreSource::EventAdded(TCustomSchedulerStorage*, const TSchedulerEventHandle&) { reshaped_ = true; }

void EventStoreSource::EventChanged(TCustomSchedulerStorage*, const TSchedulerEventHandle& e) {
    changed_.push_back(e);
}

void EventStoreSource::EventRemoved(TCustomSchedulerStorage*, const TSchedulerEventHandle&) { reshaped_ = true; }

void EventStoreSource::BatchEnd(TCustomSchedulerStorage*) {
    batchSeen_ = true;
    std::vector<TSchedulerEventHandle> changed;
    // Takes the collected handles out first, so notices sent while handling them start a fresh
    // changed_ list.
    changed.swap(changed_);
    // A changed occurrence deleted in place loses its row.
    const bool listingChanged = std::any_of(changed.begin(), changed.end(), [this](const TSchedulerEventHandle& e) {
        // An event whose listed state no longer matches whether it has a row, for example one that
        // became an exception but still has a row, changes the row set.
        return Listed(e.get()) != (rowOf(e.get()) >= 0);
    });
    if (reshaped_ || listingChanged) {
        reload();
        notify({DataChange::Kind::Reset, -1});
        return;
    }
    // Changed events without a row are unlisted, so they produce no notice.
    for (const auto& e : changed)
        if (const int row = rowOf(e.get()); row >= 0) notify({DataChange::Kind::RecordChanged, row});
}

}  // namespace telvo::ui

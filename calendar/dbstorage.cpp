#include "calendar/dbstorage.h"

#include <map>

#include "common/text.h"

namespace telvo::calendar {

const TDBStorageBinding& EventsTableBinding() {
    static const TDBStorageBinding binding{
        {{kIDField, "ID"},
         {fiParentID, "PARENTID"},
         {fiEventType, "FLDTYPE"},
         {fiActualStart, "ACTSTART"},
         {fiActualFinish, "ACTFINISH"},
         {fiStart, "START"},
         {fiFinish, "FINISH"},
         {fiOptions, "OPTIONS"},
         {fiCaption, "CAPTION"},
         {fiRecurrenceIndex, "RECINDEX"},
         {fiRecurrenceInfo, "RECINFO"},
         {fiResourceID, "RESID"},
         {fiLocation, "LOCATION"},
         {fiReminderDate, "REMDATE"},
         {fiReminderMinutesBeforeStart, "REMMINUTES"},
         {fiState, "STATE"},
         {fiLabelColor, "LABELCOL"},
         {fiMessage, "MESS"}},
        {{"UNIQUE_ID", "String"},
         {"PRIORITY", "String"},
         {"COMPLETED", "Boolean"},
         {"CONTACT", "String"},
         {"ICONINDEX", "Integer"}}};
    return binding;
}

namespace {

const char* KeyColumn(const TDBStorageBinding& binding) {
    for (const auto& f : binding.fields)
        if (f.field == kIDField) return f.column;
    return "";
}

}  // namespace

TSchedulerDBStorage::TSchedulerDBStorage(xbase::Table& table, const TDBStorageBinding& binding,
                                         ITimerFactory* timers)
    : TCustomSchedulerStorage(std::make_unique<TXBaseRowStore>(table, KeyColumn(binding), kBuiltInFieldCount),
                              timers),
      rowStore_(static_cast<TXBaseRowStore*>(&Rows())) {
    auto& r = rows();
    r.AfterAppend = [this](xbase::Table& t) {
        if (OnAfterAppend) OnAfterAppend(t);
    };
    r.BeforePost = [this](xbase::Table& t) {
        if (OnBeforePost) OnBeforePost(t);
    };
    for (const auto& f : binding.fields)
        if (f.field >= 0) r.BindColumn(f.field, f.column);
    // Columns first, records once: each added field alone would rebuild the events.
    for (const auto& c : binding.customFields) r.BindColumn(AddCustomField(c.name, c.valueType), c.name);
    SetGenerateGUIDForID(true);
    r.Load();
}

void TSchedulerDBStorage::SetGenerateGUIDForID(bool on) {
    guidIDs_ = on;
    rows().NewID = on ? std::function<Variant()>([] { return Variant(NewGuidText()); }) : nullptr;
}

void TSchedulerDBStorage::Refresh() {
    if (SmartRefresh) rows().Refresh();
    else rows().Load();
}

int TSchedulerDBStorage::BindCustomField(const std::string& name, const std::string& valueType) {
    const int index = AddCustomField(name, valueType);
    rows().BindColumn(index, name);
    rows().Load();
    return index;
}

bool TSchedulerDBStorage::CheckRequiredFields() {
    const auto missing = rows().MissingColumns();
    if (missing.empty()) return true;
    ReportError("The event cannot be saved: the table has no field " + JoinStrings(missing, ", ") + ".");
    return false;
}

void TSchedulerDBStorage::SetResourceTable(xbase::Table* table, std::string idColumn, std::string nameColumn,
                                           std::string imageColumn) {
    resourceTable_ = table;
    resID_ = std::move(idColumn);
    resName_ = std::move(nameColumn);
    resImage_ = std::move(imageColumn);
    RefreshResources();
}

void TSchedulerDBStorage::RefreshResources() {
    auto& items = Resources().Items;
    if (!resourceTable_) return;
    xbase::Table& t = *resourceTable_;
    const int id = t.FieldIndex(resID_), name = t.FieldIndex(resName_), image = t.FieldIndex(resImage_);
    if (id < 0) return;
    std::map<std::string, bool> visible;
    for (const auto& i : items) visible[i.ResourceID.ToString()] = i.Visible;
    BeginUpdate();
    struct End {
        TSchedulerDBStorage* s;
        ~End() { s->EndUpdate(); }
    } end{this};
    items.clear();
    const std::string tag = t.Tag();
    if (!tag.empty()) t.SetTag("");
    t.Refresh();
    for (t.First(); !t.Eof(); t.Next()) {
        auto& item = Resources().Add();
        auto f = t.Field(id);
        if (!f.IsNull())
            item.ResourceID = f.Def().type == xbase::FieldType::Character ? Variant(f.AsString())
                                                                         : Variant(f.AsInteger());
        if (name >= 0) item.Name = t.Field(name).AsString();
        if (image >= 0 && !t.Field(image).IsNull()) item.ImageIndex = static_cast<int>(t.Field(image).AsInteger());
        auto v = visible.find(item.ResourceID.ToString());
        if (v != visible.end()) item.Visible = v->second;
    }
    if (!tag.empty()) t.SetTag(tag);
    Resources().Changed();
}

}  // namespace telvo::calendar

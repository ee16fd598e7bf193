#include "calendar/calendars.h"

#include <algorithm>
#include <limits>

namespace telvo::calendar {

namespace {

// End of a store batch on every way out.
struct Batch {
    TCustomSchedulerStorage& store;
    explicit Batch(TCustomSchedulerStorage& s) : store(s) { store.BeginUpdate(); }
    ~Batch() { store.EndUpdate(); }
};

}  // namespace

TCalendarList::TCalendarList(TSchedulerDBStorage& store, xbase::Table& resources)
    : store_(store), table_(resources) {}

void TCalendarList::Load() {
    nodes_.clear();
    auto& resources = store_.Resources();
    for (const auto& item : resources.Items)
        nodes_.push_back({item.ResourceID.ToInt(-1), resources.GetResourceName(&item), item.Visible});
    if (selected_ >= Count()) selected_ = -1;
}

void TCalendarList::ApplyChecks() {
    for (auto& item : store_.Resources().Items) {
        const int64_t id = item.ResourceID.ToInt(-1);
        for (const Node& n : nodes_)
            if (n.resID == id && item.Visible != n.checked) item.SetVisible(n.checked);
    }
}

void TCalendarList::SetChecked(int node, bool checked) {
    if (node < 0 || node >= Count()) return;
    nodes_[static_cast<size_t>(node)].checked = checked;
    ApplyChecks();
    EnsureActiveCalendar();
    if (OnFilterChanged) OnFilterChanged();
}

void TCalendarList::EnsureActiveCalendar() {
    if (std::any_of(nodes_.begin(), nodes_.end(), [](const Node& n) { return n.checked; })) return;
    if (selected_ < 0) return;
    nodes_[static_cast<size_t>(selected_)].checked = true;
    ApplyChecks();
}

bool TCalendarList::LocateRecord(int64_t resID) {
    table_.Refresh();
    for (table_.First(); !table_.Eof(); table_.Next())
        if (!table_.Field("RESID").IsNull() && table_.Field("RESID").AsInteger() == resID) return true;
    return false;
}

int64_t TCalendarList::AppendCalendar(const std::string& name, bool hidden) {
    int64_t id = 0;
    Batch batch(store_);
    try {
        if (hidden) table_.BeginAppendSet();
        table_.Append();
        if (OnAfterAppend) OnAfterAppend(table_);
        table_.Field("RESNAME").SetString(name);
        table_.Post();
        id = table_.Field("RESID").AsInteger();
    } catch (const std::exception& e) {
        if (table_.State() == xbase::TableState::Append) table_.Cancel();
        if (hidden) DropHiddenCalendar();  // ends the set: the next calendar shows at once
        Prompts.Tell(platform::MessageKind::Information, std::string("The calendar could not be added: ") + e.what());
        return 0;
    }
    if (!hidden) store_.RefreshResources();
    return id;
}

void TCalendarList::ListNewCalendar(int64_t id) {
    Load();
    for (int i = 0; i < Count(); ++i)
        if (nodes_[static_cast<size_t>(i)].resID == id) {
            selected_ = i;
            if (!nodes_[static_cast<size_t>(i)].checked) SetChecked(i, true);
        }
    EnsureActiveCalendar();
}

int64_t TCalendarList::AddCalendar(const std::string& name) {
    const int64_t id = AppendCalendar(name, false);
    if (id) ListNewCalendar(id);
    return id;
}

int64_t TCalendarList::AddHiddenCalendar(const std::string& name) { return AppendCalendar(name, true); }

void TCalendarList::ShowHiddenCalendar(int64_t id) {
    {
        Batch batch(store_);
        try {
            table_.ShowAppendSet();
        } catch (const std::exception& e) {
            Prompts.Tell(platform::MessageKind::Information, std::string("The calendar could not be added: ") + e.what());
            return;
        }
        store_.RefreshResources();
    }
    ListNewCalendar(id);
}

void TCalendarList::DropHiddenCalendar() {
    try {
        table_.DropAppendSet();
    } catch (const std::exception&) {
        // It stays hidden: no list shows it.
    }
}

bool TCalendarList::Rename(int node, const std::string& name) {
    if (node < 0 || node >= Count()) return false;
    Node& n = nodes_[static_cast<size_t>(node)];
    {
        Batch batch(store_);
        try {
            if (!LocateRecord(n.resID)) return false;
            table_.Edit();
            table_.Field("RESNAME").SetString(name);
            table_.Post();
        } catch (const std::exception& e) {
            if (table_.State() == xbase::TableState::Edit) table_.Cancel();
            Prompts.Tell(platform::MessageKind::Information,
                         std::string("The calendar could not be renamed: ") + e.what());
            return false;
        }
        for (auto& item : store_.Resources().Items)
            if (item.ResourceID.ToInt(-1) == n.resID) item.SetName(table_.Field("RESNAME").AsString());
    }
    n.name = table_.Field("RESNAME").AsString();
    if (OnFilterChanged) OnFilterChanged();
    EnsureActiveCalendar();
    return true;
}

bool TCalendarList::DeleteSelected() {
    if (selected_ < 0) {
        Prompts.Tell(platform::MessageKind::Information, "There is nothing selected");
        return false;
    }
    if (selected_ == 0) {
        Prompts.Tell(platform::MessageKind::Information, "This calendar cannot be deleted.");
        return false;
    }
    if (Prompts.Ask({platform::MessageKind::Confirmation, {}, "Do you want to delete the calendar ?", false}) !=
        platform::MessageAnswer::Yes)
        return false;
    const int64_t id = nodes_[static_cast<size_t>(selected_)].resID;
    {
        Batch batch(store_);
        try {
            if (LocateRecord(id)) table_.Delete();
        } catch (const std::exception& e) {
            Prompts.Tell(platform::MessageKind::Information,
                         std::string("The calendar could not be deleted: ") + e.what());
            return false;
        }
        store_.RefreshResources();
    }
    const int was = selected_;
    Load();
    selected_ = std::min(was, Count() - 1);
    EnsureActiveCalendar();
    if (OnFilterChanged) OnFilterChanged();
    return true;
}

CalendarVisibility TCalendarList::Visibility(int64_t resID) const {
    if (resID < 0) return CalendarVisibility::Hidden;
    for (const auto& item : store_.Resources().Items)
        if (!IsEmptyID(item.ResourceID) && item.ResourceID.ToInt(-1) == resID)
            return item.Visible ? CalendarVisibility::Visible : CalendarVisibility::Hidden;
    return CalendarVisibility::Unknown;
}

std::string TCalendarList::CalendarListText() const {
    std::string text;
    for (const auto& item : store_.Resources().Items) {
        if (!text.empty()) text += '\r';
        text += store_.Resources().GetResourceName(&item) + " " + item.ResourceID.ToString();
    }
    return text;
}

bool EventsGridAccepts(const EventsGridRow& row, bool tableEmpty, bool gadgetExists,
                       const std::function<CalendarVisibility(int64_t)>& visibility) {
    if (tableEmpty || !gadgetExists) return true;
    // A value that is no date or number at all cannot be placed.
    if (row.start.IsArray()) return false;
    if (row.start.ToDouble(0) == 0) return true;
    const int64_t id = row.resource.IsArray() ? -1 : row.resource.ToInt(-1);
    if (id <= 0) return true;
    return !visibility || visibility(id) != CalendarVisibility::Hidden;
}

WeekendColumns WeekendColumnsFor(int d) {
    d = ((d % 7) + 7) % 7;
    return {(7 - d) % 7, (6 - d + 7) % 7};
}

std::optional<int> EventImageIndex(const Variant& iconIndex) {
    if (iconIndex.IsNullOrEmpty()) return std::nullopt;
    const int64_t index = iconIndex.ToInt(-1);
    if (index == -1 || index < std::numeric_limits<int>::min() || index > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(index);
}

std::string EventHintText(const std::string& caption, TDateTime start, TDateTime finish,
                          const std::string& message, bool mouseInScheduler) {
    if (!mouseInScheduler) return {};
    const char* format = "d mmm yyyy hh:mm";
    std::string text = caption + "\r\nStart    : " + FormatDateTime(format, start) +
                       "\r\nFinish   : " + FormatDateTime(format, finish) +
                       "\r\nDuration : " + telvo::DurationText(start, finish);
    if (!message.empty()) text += "\r\n\r\n" + message;
    return text;
}

const char* ViewTabCaption(int index) {
    static const char* const captions[kViewCount] = {"Day", "Work week", "Week", "Month", "Time Grid", "Year"};
    return index >= 0 && index < kViewCount ? captions[index] : "";
}

const char* ViewStyleNameOf(int index) {
    static const char* const names[kViewCount] = {"Daily", "Work week", "Weekly", "Monthly", "Time Grid", "Yearly"};
    return index >= 0 && index < kViewCount ? names[index] : "";
}

}  // namespace telvo::calendar

#include "feedcalendar.h"

#include <fstream>

#include "calendar/ical.h"
#include "calendar/scheduler.h"
#include "common/text.h"

namespace telvo::ui::gadgets {

bool ReadsAsCalendar(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        if (first && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        first = false;
        const std::string t = Trim(line);
        if (t.empty()) continue;
        return SameText(t, "BEGIN:VCALENDAR");
    }
    return false;
}

std::optional<TDateTime> ImportCalendarFile(calendar::TCustomSchedulerStorage& store, const std::string& path,
                                            TDateTime now) {
    if (!ReadsAsCalendar(path)) return std::nullopt;
    auto package = calendar::TiCalPackage::CreateFromFile(path, true);
    if (!package) return std::nullopt;
    TDateTime earliest = now;
    store.BeginUpdate();
    try {
        store.DeleteAllEvents();
        for (const auto& entry : package->GetItems()) {
            const calendar::riCalItem& item = *entry.item;
            earliest = Sooner(earliest, item.Start);
            calendar::TSchedulerEvent* e = store.CreateEvent();
            e->SetStart(item.Start);
            e->SetFinish(item.Finish);
            e->SetCaption(item.Summary);
            e->SetMessage(item.Description);
            // The flag makes whole days of the times: a date without an end lasts its day.
            e->SetAllDayEvent(item.AllDay || item.Finish == item.Start);
            e->SetResourceID(calendar::Variant(0));
        }
    } catch (...) {
        // The batch closes whatever an item did; what was read so far stays.
        store.EndUpdate();
        throw;
    }
    store.EndUpdate();
    return earliest;
}

}  // namespace telvo::ui::gadgets

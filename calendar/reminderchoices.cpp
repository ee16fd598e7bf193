/*
 * Builds the snooze list the reminder window offers and carries out its snooze and dismiss
 * buttons. MakeSnoozeChoices lists the entries and picks a default, SnoozeSpan turns a chosen
 * index into days, and SnoozeSelected and DismissSelected apply that to the selected reminders
 * inside one store update. ShortenToWidth fits a subject to a width through the caller's measure
 * function. The form item records a row's event identity, resource and reminder time so that a
 * rebuilt list can find the same reminder again.
 */
#include "calendar/reminderchoices.h"

#include <cmath>

namespace telvo::calendar {

SnoozeChoices MakeSnoozeChoices(int selectedCount, TDateTime start, TDateTime now) {
    SnoozeChoices out;
    if (selectedCount == 1) {
        // Whole minutes, cut down, through milliseconds so 12:00 is never 11.
        const int64_t ms = ToMilliseconds(start) - ToMilliseconds(now);
        const int64_t m = ms > 0 ? ms / 60000 : 0;
        static const struct {
            const char* text;
            int minutes;
        } before[] = {{"15 minutes before start", 15},
                      {"10 minutes before start", 10},
                      {"5 minutes before start", 5},
                      {"0 hours before start", 0}};
        // A before-start entry is offered only while more than its minutes remain. With 20 minutes
        // left all four appear and the 5-minute one is chosen (index 2); with 3 minutes left only
        // the 0-hour one appears.
        for (const auto& b : before) {
            if (m <= b.minutes) continue;
            if (b.minutes == 5) out.chosen = static_cast<int>(out.items.size());
            out.items.push_back({b.text, b.minutes, true});
        }
        out.beforeStartCount = static_cast<int>(out.items.size());
    }
    static const struct {
        const char* text;
        int minutes;
    } intervals[] = {{"5 minutes", 5}, {"10 minutes", 10}, {"15 minutes", 15}, {"30 minutes", 30},
                     {"1 hour", 60},   {"2 hours", 120},   {"4 hours", 240},   {"8 hours", 480},
                     {"12 hours", 720}, {"1 day", 1440},   {"2 days", 2880},   {"3 days", 4320},
                     {"4 days", 5760}, {"1 week", 10080},  {"2 weeks", 20160}};
    for (const auto& i : intervals) out.items.push_back({i.text, i.minutes, false});
    // Without a 5-minute before-start entry, index 1 is chosen: "10 minutes" when there is no
    // before-start entry, and "5 minutes" after a lone 0-hour entry.
    if (out.chosen < 0) out.chosen = 1;
    return out;
}

TDateTime SnoozeSpan(const SnoozeChoices& choices, int chosen) {
    // An index outside the list counts as 5 minutes; minutes become days by dividing by 1440.
    if (chosen < 0 || chosen >= static_cast<int>(choices.items.size())) return 5.0 / 1440.0;
    return choices.items[static_cast<size_t>(chosen)].minutes / 1440.0;
}

void SnoozeSelected(const std::vector<TSchedulerReminder*>& selected, const SnoozeChoices& choices, int chosen) {
    if (selected.empty()) return;
    const TDateTime span = SnoozeSpan(choices, chosen);
    const bool beforeStart = chosen >= 0 && chosen < static_cast<int>(choices.items.size()) &&
                             choices.items[static_cast<size_t>(chosen)].beforeStart;
    // Only a single reminder with a before-start entry snoozes against the event's start, passed
    // as a negative span. Every other case snoozes from now inside a batch.
    if (selected.size() == 1 && beforeStart) {
        selected[0]->Snooze(-span);
        return;
    }
    // The batch is opened on the first reminder's store, and the guard's destructor closes it even
    // when a Snooze throws.
    TCustomSchedulerStorage* store = selected[0]->Entry()->Storage();
    store->BeginUpdate();
    struct End {
        TCustomSchedulerStorage* s;
        ~End() { s->EndUpdate(); }
    } end{store};
    for (TSchedulerReminder* r : selected) r->Snooze(span);
}

void DismissSelected(const std::vector<TSchedulerReminder*>& selected) {
    if (selected.empty()) return;
    TCustomSchedulerStorage* store = selected[0]->Entry()->Storage();
    store->BeginUpdate();
    struct End {
        TCustomSchedulerStorage* s;
        ~End() { s->EndUpdate(); }
    } end{store};
    for (TSchedulerReminder* r : selected) r->Dismiss();
}

std::string ShortenToWidth(const std::string& text, int width, const std::function<int(const std::string&)>& measure) {
    if (measure(text) <= width) return text;
    std::string s = text;
    // When even "..." alone does not fit, the loop empties the text and "..." alone is returned.
    while (!s.empty()) {
        // Drop one whole UTF-8 character.
        size_t cut = s.size() - 1;
        while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
        s.erase(cut);
        if (measure(s + "...") <= width) break;
    }
    return s + "...";
}

TSchedulerReminderFormItem TSchedulerReminderFormItem::Of(const TSchedulerReminder& r) {
    return {TSchedulerReminderEventID::Of(r.Entry()), r.ResourceID(), r.ReminderTime()};
}

// All three must agree: the event identity, the exact reminder time and an identical resource ID.
bool TSchedulerReminderFormItem::Matches(const TSchedulerReminder& r) const {
    return identity == TSchedulerReminderEventID::Of(r.Entry()) && reminderTime == r.ReminderTime() &&
           resourceID.Identical(r.ResourceID());
}

}  // namespace telvo::calendar

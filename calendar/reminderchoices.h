#pragma once
// What the reminder window offers, without the window: the snooze choices
// for a selection, the span a choice stands for, a subject cut to a width,
// and finding the rows a refresh must select again.

#include <functional>
#include <string>
#include <vector>

#include "calendar/reminders.h"

namespace telvo::calendar {

struct SnoozeChoice {
    std::string text;
    int minutes = 0;
    bool beforeStart = false;  // a time before the event's start
};

struct SnoozeChoices {
    std::vector<SnoozeChoice> items;
    int chosen = -1;
    int beforeStartCount = 0;
};

// With one reminder selected whose event starts at `start`, the choices
// before its start come first; then the fixed intervals.
SnoozeChoices MakeSnoozeChoices(int selectedCount, TDateTime start, TDateTime now);
// The chosen entry in days; 5 minutes when nothing is chosen.
TDateTime SnoozeSpan(const SnoozeChoices& choices, int chosen);

// Snoozes the selected reminders by the chosen entry, in one store batch:
// one reminder and a before-start entry snooze to a time before its start.
void SnoozeSelected(const std::vector<TSchedulerReminder*>& selected, const SnoozeChoices& choices, int chosen);
// Dismisses the selected reminders in one store batch.
void DismissSelected(const std::vector<TSchedulerReminder*>& selected);

// `text` cut from the end until it and "..." fit `width`; unchanged when
// it fits. Cuts at character boundaries.
std::string ShortenToWidth(const std::string& text, int width, const std::function<int(const std::string&)>& measure);

// A selected row as a refresh remembers it.
struct TSchedulerReminderFormItem {
    TSchedulerReminderEventID identity;
    Variant resourceID;
    TDateTime reminderTime = 0;
    static TSchedulerReminderFormItem Of(const TSchedulerReminder& r);
    bool Matches(const TSchedulerReminder& r) const;
};

}  // namespace telvo::calendar

#pragma once
// A feed gadget's calendar: an iCalendar file read into the gadget's own
// in-memory event store. No window here; the calendar page shows the store.

#include <optional>
#include <string>

#include "common/datetime.h"

namespace telvo::calendar {
class TCustomSchedulerStorage;
}

namespace telvo::ui::gadgets {

// Whether a file reads as a calendar: its first line (after a byte-order
// mark and blank lines) is BEGIN:VCALENDAR in any case.
bool ReadsAsCalendar(const std::string& path);

// Replaces the store's events with the file's, in file order: start,
// finish, summary as caption, description as message, all-day when the
// finish equals the start, resource 0. None when the file does not read as
// a calendar (the store is left as it was); else the day the calendar opens
// at: the earliest start, or now when every event starts later.
std::optional<TDateTime> ImportCalendarFile(calendar::TCustomSchedulerStorage& store, const std::string& path,
                                            TDateTime now);

}  // namespace telvo::ui::gadgets

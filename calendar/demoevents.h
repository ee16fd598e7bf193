#pragma once
// Sample calendar data for the demo pages, screenshots and benchmarks.

#include <cstdint>
#include <string>

#include "common/datetime.h"

namespace telvo::calendar {

// Writes into folder (which must exist) a new "events.dbf" holding count
// events spread around the day given, "resource.dbf" with three calendars
// and "Holidays.hol"; existing files of those names are replaced. The same
// seed gives the same tables. Among the events: weekly, daily and monthly
// series (with a deleted and a changed occurrence now and then), all-day
// events, events with reminders, and the holidays of the span as all-day
// events. Throws xbase::Error when the files cannot be written.
void MakeDemoEventsTable(const std::string& folder, int count, uint32_t seed,
                         TDateTime around = EncodeDate(2026, 3, 2));

// The calendars of the demo resource table.
inline constexpr int32_t kDemoCalendarIDs[3] = {10000001, 10000002, 10000003};

}  // namespace telvo::calendar

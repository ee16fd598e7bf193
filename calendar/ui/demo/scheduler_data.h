#pragma once
// Events for the demo's scheduler pages and the paint benchmark.

#include <cstdint>
#include <memory>

#include "calendar/storage.h"

namespace telvo::ui::scheduler::demo {

// The demo's fixed "now": pictures stay the same from run to run.
TDateTime DemoNow();

// A week of ordinary life around `now`: series (one with a changed and one
// with a deleted occurrence), all-day and multi-day events, reminders,
// labels and states, and the holidays the store is given.
void FillSampleEvents(calendar::TCustomSchedulerStorage& store, calendar::THolidays& holidays, TDateTime now);

// `count` events spread over the weeks around `now`, for load.
void FillManyEvents(calendar::TCustomSchedulerStorage& store, TDateTime now, int count);

// The store the demo pages show: a generated "events" table in a temporary
// folder of its own (removed with the store), opened through the table-bound
// store, with its calendars and holidays. Moves, copies and resizes land in
// the table. The same events every run.
std::unique_ptr<calendar::TCustomSchedulerStorage> MakeDemoStore(calendar::THolidays& holidays);
inline constexpr int kDemoEventCount = 300;
inline constexpr uint32_t kDemoSeed = 2026;

}  // namespace telvo::ui::scheduler::demo

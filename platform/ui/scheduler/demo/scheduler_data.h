#pragma once
// Events for the demo's scheduler pages and the paint benchmark.

#include <memory>

#include "calendar/scheduler.h"

namespace telvo::ui::scheduler::demo {

// The demo's fixed "now": pictures stay the same from run to run.
TDateTime DemoNow();

// A week of ordinary life around `now`: series (one with a changed and one
// with a deleted occurrence), all-day and multi-day events, reminders,
// labels and states, and the holidays the store is given.
void FillSampleEvents(calendar::TCustomSchedulerStorage& store, calendar::THolidays& holidays, TDateTime now);

// `count` events spread over the weeks around `now`, for load.
void FillManyEvents(calendar::TCustomSchedulerStorage& store, TDateTime now, int count);

// The store the demo pages show. The one line inside picks the source.
std::unique_ptr<calendar::TCustomSchedulerStorage> MakeDemoStore(calendar::THolidays& holidays);

}  // namespace telvo::ui::scheduler::demo

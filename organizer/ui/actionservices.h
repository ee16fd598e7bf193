#pragma once
// What the calendar's actions windows run on when the side bar opens them:
// "Go" through the bar's action addresses (numbers through its hidden dial
// edit), new action keys from NewUniqueId.
//
//   auto* w = new ui::scheduler::ActionsWindow(owner, table, BarActionServices(bar), list);

#include "calendar/ui/actionswindow.h"

namespace telvo::ui {

class TelvoBar;

scheduler::ActionServices BarActionServices(TelvoBar& bar);

}  // namespace telvo::ui

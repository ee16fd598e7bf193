#pragma once
// Calendar events and the store that keeps them, whole. Each concern has a
// header of its own; include the one you need:
//
//   calendar/event.h      events, working copies, task links, field indexes
//   calendar/pattern.h    an event's series
//   calendar/lists.h      lists of a period's events, the view's list, conflicts
//   calendar/resources.h  resources and their stored settings
//   calendar/holidays.h   holidays by location
//   calendar/storage.h    the store and its listeners

#include "calendar/event.h"
#include "calendar/holidays.h"
#include "calendar/lists.h"
#include "calendar/pattern.h"
#include "calendar/resources.h"
#include "calendar/storage.h"

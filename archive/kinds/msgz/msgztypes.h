#pragma once
// This kind's archive types. Their numbers are stored in settings and
// lists and never change; kinds.cpp refuses two kinds with one number.

#include "archive/engine/arcconsts.h"

namespace telvo::arc {

inline constexpr TArcType atMsGZ{22};

inline constexpr TArcType kMsgzTypes[] = {atMsGZ};

}  // namespace telvo::arc

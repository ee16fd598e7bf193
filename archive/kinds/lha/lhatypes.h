#pragma once
// This kind's archive types. Their numbers are stored in settings and
// lists and never change; kinds.cpp refuses two kinds with one number.

#include "archive/engine/arcconsts.h"

namespace telvo::arc {

inline constexpr TArcType atLha{18};
inline constexpr TArcType atLhaExe{19};
inline constexpr TArcType atLzh{20};
inline constexpr TArcType atLzhExe{21};

inline constexpr TArcType kLhaTypes[] = {atLha, atLhaExe, atLzh, atLzhExe};

}  // namespace telvo::arc

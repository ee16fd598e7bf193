#pragma once
// This kind's archive types. Their numbers are stored in settings and
// lists and never change; kinds.cpp refuses two kinds with one number.

#include "archive/engine/arcconsts.h"

namespace telvo::arc {

inline constexpr TArcType atCab{12};
inline constexpr TArcType atCabExe{13};

inline constexpr TArcType kCabTypes[] = {atCab, atCabExe};

}  // namespace telvo::arc

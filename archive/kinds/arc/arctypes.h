#pragma once
// This kind's archive types. Their numbers are stored in settings and
// lists and never change; kinds.cpp refuses two kinds with one number.

#include "archive/engine/arcconsts.h"

namespace telvo::arc {

inline constexpr TArcType atArc{6};
inline constexpr TArcType atArcExe{7};
inline constexpr TArcType atPak{23};
inline constexpr TArcType atPakExe{24};

inline constexpr TArcType kArcTypes[] = {atArc, atArcExe, atPak, atPakExe};

}  // namespace telvo::arc

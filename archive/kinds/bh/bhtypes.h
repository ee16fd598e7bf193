#pragma once
// This kind's archive types. Their numbers are stored in settings and
// lists and never change; kinds.cpp refuses two kinds with one number.

#include "archive/engine/arcconsts.h"

namespace telvo::arc {

inline constexpr TArcType atBh{10};
inline constexpr TArcType atBhExe{11};

inline constexpr TArcType kBhTypes[] = {atBh, atBhExe};

}  // namespace telvo::arc

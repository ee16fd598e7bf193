#pragma once
// This kind's archive types. Their numbers are stored in settings and
// lists and never change; kinds.cpp refuses two kinds with one number.

#include "archive/engine/arcconsts.h"

namespace telvo::arc {

inline constexpr TArcType atZoo{34};

inline constexpr TArcType kZooTypes[] = {atZoo};

}  // namespace telvo::arc

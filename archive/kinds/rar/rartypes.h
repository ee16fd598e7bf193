#pragma once
// The archive types of this kind. A type's number is stored in settings
// and lists and never changes: a new type takes the next number free in
// every kind (kinds.cpp refuses two kinds with one number).

#include "archive/engine/arcconsts.h"

namespace telvo::arc {

inline constexpr TArcType atRar{25};
inline constexpr TArcType atRarExe{26};

inline constexpr TArcType kRarTypes[] = {atRar, atRarExe};

// The stored numbers.
static_assert(int(atRar) == 25);
static_assert(int(atRarExe) == 26);

}  // namespace telvo::arc

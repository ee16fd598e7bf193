#pragma once
// The archive types of this kind. A type's number is stored in settings
// and lists and never changes: a new type takes the next number free in
// every kind (kinds.cpp refuses two kinds with one number).

#include "archive/engine/arcconsts.h"

namespace telvo::arc {

inline constexpr TArcType atLha{18};
inline constexpr TArcType atLhaExe{19};
inline constexpr TArcType atLzh{20};
inline constexpr TArcType atLzhExe{21};

inline constexpr TArcType kLhaTypes[] = {atLha, atLhaExe, atLzh, atLzhExe};

// The stored numbers.
static_assert(int(atLha) == 18);
static_assert(int(atLhaExe) == 19);
static_assert(int(atLzh) == 20);
static_assert(int(atLzhExe) == 21);

}  // namespace telvo::arc

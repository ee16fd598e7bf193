#pragma once
// The archive types of this kind. A type's number is stored in settings
// and lists and never changes: a new type takes the next number free in
// every kind (kinds.cpp refuses two kinds with one number).

#include "archive/engine/arcconsts.h"

namespace telvo::arc {

inline constexpr TArcType atBh{10};
inline constexpr TArcType atBhExe{11};

inline constexpr TArcType kBhTypes[] = {atBh, atBhExe};

// The stored numbers.
static_assert(int(atBh) == 10);
static_assert(int(atBhExe) == 11);

}  // namespace telvo::arc

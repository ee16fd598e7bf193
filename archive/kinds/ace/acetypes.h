#pragma once
// The archive types of this kind. A type's number is stored in settings
// and lists and never changes: a new type takes the next number free in
// every kind (kinds.cpp refuses two kinds with one number).

#include "archive/engine/arcconsts.h"

namespace telvo::arc {

inline constexpr TArcType atAce{4};
inline constexpr TArcType atAceExe{5};

inline constexpr TArcType kAceTypes[] = {atAce, atAceExe};

// The stored numbers.
static_assert(int(atAce) == 4);
static_assert(int(atAceExe) == 5);

}  // namespace telvo::arc

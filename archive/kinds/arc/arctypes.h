#pragma once
// The archive types of this kind. A type's number is stored in settings
// and lists and never changes: a new type takes the next number free in
// every kind (kinds.cpp refuses two kinds with one number).

#include "archive/engine/arcconsts.h"

namespace telvo::arc {

inline constexpr TArcType atArc{6};
inline constexpr TArcType atArcExe{7};
inline constexpr TArcType atPak{23};
inline constexpr TArcType atPakExe{24};

inline constexpr TArcType kArcTypes[] = {atArc, atArcExe, atPak, atPakExe};

// The stored numbers.
static_assert(int(atArc) == 6);
static_assert(int(atArcExe) == 7);
static_assert(int(atPak) == 23);
static_assert(int(atPakExe) == 24);

}  // namespace telvo::arc

#pragma once
// The archive types of this kind. A type's number is stored in settings
// and lists and never changes: a new type takes the next number free in
// every kind (kinds.cpp refuses two kinds with one number).

#include "archive/engine/arcconsts.h"

namespace telvo::arc {

inline constexpr TArcType atCab{12};
inline constexpr TArcType atCabExe{13};

inline constexpr TArcType kCabTypes[] = {atCab, atCabExe};

// The stored numbers.
static_assert(int(atCab) == 12);
static_assert(int(atCabExe) == 13);

}  // namespace telvo::arc

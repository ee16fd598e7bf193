#pragma once
// The archive types of this kind. A type's number is stored in settings
// and lists and never changes: a new type takes the next number free in
// every kind (kinds.cpp refuses two kinds with one number).

#include "archive/engine/arcconsts.h"

namespace telvo::arc {

inline constexpr TArcType atZoo{34};

inline constexpr TArcType kZooTypes[] = {atZoo};

// The stored numbers.
static_assert(int(atZoo) == 34);

}  // namespace telvo::arc

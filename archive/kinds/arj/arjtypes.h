#pragma once
// The archive types of this kind. A type's number is stored in settings
// and lists and never changes: a new type takes the next number free in
// every kind (kinds.cpp refuses two kinds with one number).

#include "archive/engine/arcconsts.h"

namespace telvo::arc {

inline constexpr TArcType atArj{8};
inline constexpr TArcType atArjExe{9};

inline constexpr TArcType kArjTypes[] = {atArj, atArjExe};

// The stored numbers.
static_assert(int(atArj) == 8);
static_assert(int(atArjExe) == 9);

}  // namespace telvo::arc

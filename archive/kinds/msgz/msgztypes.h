#pragma once
// The archive types of this kind. A type's number is stored in settings
// and lists and never changes: a new type takes the next number free in
// every kind (kinds.cpp refuses two kinds with one number).

#include "archive/engine/arcconsts.h"

namespace telvo::arc {

inline constexpr TArcType atMsGZ{22};

inline constexpr TArcType kMsgzTypes[] = {atMsGZ};

// The stored numbers.
static_assert(int(atMsGZ) == 22);

}  // namespace telvo::arc

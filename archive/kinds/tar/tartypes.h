#pragma once
// The archive types of this kind. A type's number is stored in settings
// and lists and never changes: a new type takes the next number free in
// every kind (kinds.cpp refuses two kinds with one number).

#include "archive/engine/arcconsts.h"

namespace telvo::arc {

inline constexpr TArcType atTar{27};
inline constexpr TArcType atTarGZip{28};

inline constexpr TArcType kTarTypes[] = {atTar, atTarGZip};

// The stored numbers.
static_assert(int(atTar) == 27);
static_assert(int(atTarGZip) == 28);

}  // namespace telvo::arc

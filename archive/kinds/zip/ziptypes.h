#pragma once
// The archive types of this kind. A type's number is stored in settings
// and lists and never changes: a new type takes the next number free in
// every kind (kinds.cpp refuses two kinds with one number).

#include "archive/engine/arcconsts.h"

namespace telvo::arc {

inline constexpr TArcType atJar{16};
inline constexpr TArcType atJarExe{17};
inline constexpr TArcType atZip{30};
inline constexpr TArcType atZipExe{31};
inline constexpr TArcType atZipDS{32};
inline constexpr TArcType atZipMV{33};

inline constexpr TArcType kZipTypes[] = {atJar, atJarExe, atZip, atZipExe, atZipDS, atZipMV};

// The stored numbers.
static_assert(int(atJar) == 16);
static_assert(int(atJarExe) == 17);
static_assert(int(atZip) == 30);
static_assert(int(atZipExe) == 31);
static_assert(int(atZipDS) == 32);
static_assert(int(atZipMV) == 33);

}  // namespace telvo::arc

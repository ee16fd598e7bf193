#pragma once
// This kind's archive types. Their numbers are stored in settings and
// lists and never change; kinds.cpp refuses two kinds with one number.

#include "archive/engine/arcconsts.h"

namespace telvo::arc {

inline constexpr TArcType atJar{16};
inline constexpr TArcType atJarExe{17};
inline constexpr TArcType atZip{30};
inline constexpr TArcType atZipExe{31};
inline constexpr TArcType atZipDS{32};
inline constexpr TArcType atZipMV{33};

inline constexpr TArcType kZipTypes[] = {atJar, atJarExe, atZip, atZipExe, atZipDS, atZipMV};

}  // namespace telvo::arc

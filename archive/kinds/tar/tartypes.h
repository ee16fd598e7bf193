#pragma once
// This kind's archive types. Their numbers are stored in settings and
// lists and never change; kinds.cpp refuses two kinds with one number.

#include "archive/engine/arcconsts.h"

namespace telvo::arc {

inline constexpr TArcType atTar{27};
inline constexpr TArcType atTarGZip{28};

inline constexpr TArcType kTarTypes[] = {atTar, atTarGZip};

}  // namespace telvo::arc

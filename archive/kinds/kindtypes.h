#pragma once
// The archive types of the kinds, beside the engine's own values of
// TArcType. A type's number is stored in settings and lists and never
// changes: a new type takes the number after the last, and kinds.cpp pins
// every one.

#include "archive/engine/arcconsts.h"

namespace telvo::arc {

inline constexpr TArcType atAce{4};
inline constexpr TArcType atAceExe{5};
inline constexpr TArcType atArc{6};
inline constexpr TArcType atArcExe{7};
inline constexpr TArcType atArj{8};
inline constexpr TArcType atArjExe{9};
inline constexpr TArcType atBh{10};
inline constexpr TArcType atBhExe{11};
inline constexpr TArcType atCab{12};
inline constexpr TArcType atCabExe{13};
inline constexpr TArcType atGZip{14};
inline constexpr TArcType atHA{15};
inline constexpr TArcType atJar{16};
inline constexpr TArcType atJarExe{17};
inline constexpr TArcType atLha{18};
inline constexpr TArcType atLhaExe{19};
inline constexpr TArcType atLzh{20};
inline constexpr TArcType atLzhExe{21};
inline constexpr TArcType atMsGZ{22};
inline constexpr TArcType atPak{23};
inline constexpr TArcType atPakExe{24};
inline constexpr TArcType atRar{25};
inline constexpr TArcType atRarExe{26};
inline constexpr TArcType atTar{27};
inline constexpr TArcType atTarGZip{28};
inline constexpr TArcType atUUE{29};
inline constexpr TArcType atZip{30};
inline constexpr TArcType atZipExe{31};
inline constexpr TArcType atZipDS{32};
inline constexpr TArcType atZipMV{33};
inline constexpr TArcType atZoo{34};

// One past the last type in use.
inline constexpr int kArcTypeCount = atZoo + 1;

}  // namespace telvo::arc

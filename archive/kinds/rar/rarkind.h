#pragma once
// The RAR kind: its descriptor, detection bytes and listing walk.

#include "archive/engine/arckinds.h"

namespace telvo::arc {

const TArcKind& RarKind();

}  // namespace telvo::arc

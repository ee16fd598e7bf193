#pragma once
// The BH kind: its descriptor, detection bytes and listing walk.

#include "archive/engine/arckinds.h"

namespace telvo::arc {

const TArcKind& BhKind();

}  // namespace telvo::arc

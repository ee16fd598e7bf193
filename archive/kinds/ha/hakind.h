#pragma once
// The HA kind: its descriptor, detection bytes and listing walk.

#include "archive/engine/arckinds.h"

namespace telvo::arc {

const TArcKind& HaKind();

}  // namespace telvo::arc

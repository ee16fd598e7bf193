#pragma once
// The UUE kind: its descriptor, detection bytes and listing walk.

#include "archive/engine/arckinds.h"

namespace telvo::arc {

const TArcKind& UueKind();

}  // namespace telvo::arc

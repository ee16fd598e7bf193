#pragma once
// The CAB kind: its descriptor, detection bytes and listing walk.

#include "archive/engine/arckinds.h"

namespace telvo::arc {

const TArcKind& CabKind();

}  // namespace telvo::arc

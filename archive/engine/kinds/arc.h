#pragma once
// The ARC kind: its descriptor, detection bytes and listing walk.

#include "archive/engine/arckinds.h"

namespace telvo::arc {

const TArcKind& ArcKind();

}  // namespace telvo::arc

#pragma once
// The ZOO kind: its descriptor, detection bytes and listing walk.

#include "archive/engine/arckinds.h"

namespace telvo::arc {

const TArcKind& ZooKind();

}  // namespace telvo::arc

#pragma once
// The ZIP kind: its descriptor, detection bytes and listing walk.

#include "archive/engine/arckinds.h"

namespace telvo::arc {

const TArcKind& ZipKind();

}  // namespace telvo::arc

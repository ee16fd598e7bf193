#pragma once
// The GZip kind: its descriptor, detection bytes and listing walk.

#include "archive/engine/arckinds.h"

namespace telvo::arc {

const TArcKind& GzipKind();

}  // namespace telvo::arc

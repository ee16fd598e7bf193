#pragma once
// The TAR kind: its descriptor, detection bytes and listing walk.

#include "archive/engine/arckinds.h"

namespace telvo::arc {

const TArcKind& TarKind();

}  // namespace telvo::arc

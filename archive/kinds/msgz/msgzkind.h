#pragma once
// The MsGZ kind: its descriptor, detection bytes and listing walk.

#include "archive/engine/arckinds.h"

namespace telvo::arc {

const TArcKind& MsGzKind();

}  // namespace telvo::arc

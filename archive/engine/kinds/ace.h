#pragma once
// The ACE kind: its descriptor, detection bytes and listing walk.

#include "archive/engine/arckinds.h"

namespace telvo::arc {

const TArcKind& AceKind();

}  // namespace telvo::arc

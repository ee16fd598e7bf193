#pragma once
// The LHA kind: its descriptor, detection bytes and listing walk.

#include "archive/engine/arckinds.h"

namespace telvo::arc {

const TArcKind& LhaKind();

}  // namespace telvo::arc

#pragma once
// The ARJ kind: its descriptor, detection bytes and listing walk.

#include "archive/engine/arckinds.h"

namespace telvo::arc {

const TArcKind& ArjKind();

}  // namespace telvo::arc

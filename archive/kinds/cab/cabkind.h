#pragma once
// The CAB kind: its descriptor, detection bytes and listing walk.

#include <string>

#include "archive/engine/arckinds.h"

namespace telvo::arc {

const TArcKind& CabKind();

// The cabinet of a set named stored (as a cabinet names the one before or
// after it) in folder, found without regard to case; folder + stored when
// there is none.
std::string CabinetInFolder(const std::string& folder, const std::string& stored);
// The first cabinet of the set that the cabinet file path belongs to, as far
// back as the cabinets named before it are there; path itself when it names
// none before it.
std::string FirstCabinetOf(const std::string& path);

}  // namespace telvo::arc

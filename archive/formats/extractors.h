#pragma once
// The extractor of each archive kind, for components that pick one by the
// kind detection found (the tester, the run component).

#include <memory>

#include "archive/engine/extractor.h"

namespace telvo::arc {

// A new extractor for type; null for a kind that no extractor reads.
std::unique_ptr<TUnBase> NewExtractor(TArcType type);

}  // namespace telvo::arc

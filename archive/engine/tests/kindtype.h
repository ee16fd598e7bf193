#pragma once
// A test whose subject is the engine, the lister or the manager takes an
// archive kind as its sample by the name the kind table shows for it
// (ArcTypeNames without the padding), so it depends on no kind's header.

#include <gtest/gtest.h>

#include <string_view>

#include "archive/engine/arcconsts.h"

namespace telvo::arc {

inline TArcType KindType(std::string_view name) {
    for (size_t t = kFirstKindType; t < kArcTypeLimit; ++t) {
        const char* shown = ArcTypeNames[t];
        if (!shown) continue;
        std::string_view s(shown);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
        if (s == name) return TArcType(t);
    }
    ADD_FAILURE() << "no archive type is shown as \"" << name << "\"";
    return atUnknown;
}

}  // namespace telvo::arc

// Prints every kind's MIME types in table order, each ended by ";", as the
// desktop entry's MimeType key wants them.
#include <cstdio>
#include <set>
#include <string>

#include "archive/engine/arckinds.h"

int main() {
    std::set<std::string> seen;
    for (const telvo::arc::TArcKind* kind : telvo::arc::ArcKinds())
        for (const std::string& type : kind->MimeTypes)
            if (seen.insert(type).second) std::printf("%s;", type.c_str());
    std::printf("\n");
    return 0;
}

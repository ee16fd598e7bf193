// The input is a cabinet: it is extracted into a fresh target folder inside
// a box, then tested; anything that lands in the box beside the target
// folder left it.

#include <cstdint>
#include <string>

#include "archive/kinds/cab/cab.h"
#include "archive/formats/fuzz/fuzz_box.h"
#include "archive/kinds/kindtypes.h"

using namespace telvo::arc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::TBoxRun run("cab", "cab", data, size);
    for (const bool test : {false, true}) {
        TUnCab x;
        run.Prepare(x);
        x.ArcType = atCab;
        // A set's next cabinet is this same input: a chain that names
        // itself must end.
        x.OnNextVolume = [&](std::string& name, int, bool, bool&) { name = run.Archive.string(); };
        if (test)
            x.Test();
        else
            x.Extract();
    }
    run.Check(false);
    return 0;
}

// The input is an ARC archive: it is extracted into a fresh target folder
// inside a box, then tested; anything that lands in the box beside the target
// folder left it.

#include <cstdint>
#include <string>

#include "archive/kinds/arc/arc.h"
#include "archive/formats/fuzz/fuzz_box.h"
#include "archive/kinds/kindtypes.h"

using namespace telvo::arc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::TBoxRun run("arc", "arc", data, size);
    TUnArc x;
    run.Prepare(x);
    x.ArcType = atArc;
    x.CreateStoredDirs = true;
    x.Extract();
    x.Test();
    run.Check(false);
    return 0;
}

// The input is an ARJ archive: it is extracted into a fresh target folder
// inside a box (garbled entries with a password); anything that lands in the
// box beside the target folder left it.

#include <cstdint>
#include <string>

#include "archive/kinds/arj/arj.h"
#include "archive/formats/fuzz/fuzz_box.h"
#include "archive/kinds/kindtypes.h"

using namespace telvo::arc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::TBoxRun run("arj", "arj", data, size);
    TUnARJ x;
    run.Prepare(x);
    x.ArcType = atArj;
    x.Password = "pw";
    x.CreateStoredDirs = true;
    // Every next volume is this same input again, up to the volume limit.
    x.OnNextVolume = [&](std::string& name, int id, bool, bool& cancel) {
        name = run.Archive.string();
        cancel = id > 3;
    };
    x.Extract();
    run.Check(false);
    return 0;
}

// The input is a UU or XX text: it is decoded into a fresh target folder
// inside a box, then tested; anything that lands in the box beside the
// target folder left it. Volumes are never supplied.

#include <cstdint>
#include <string>

#include "archive/formats/fuzz/fuzz_box.h"
#include "archive/kinds/uue/uue.h"
#include "archive/kinds/kindtypes.h"

using namespace telvo::arc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::TBoxRun run("uue", "uue", data, size);
    TUUDecode x;
    run.Prepare(x);
    x.ArcType = atUUE;
    x.OnNextVolume = [](std::string&, int, bool, bool& cancel) { cancel = true; };
    x.Extract();
    x.Test();
    run.Check(false);
    return 0;
}

// The input is a RAR archive: it is extracted into a fresh target folder
// inside a box after its block headers are walked; anything that lands in the
// box beside the target folder left it.

#include <cstdint>
#include <string>

#include "archive/kinds/rar/rar.h"
#include "archive/formats/fuzz/fuzz_box.h"
#include "archive/kinds/rar/rarheaders.h"
#include "archive/engine/streams.h"
#include "archive/kinds/kindtypes.h"

using namespace telvo::arc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::TBoxRun run("rar", "rar", data, size);
    {
        TFileStream32 s(run.Archive.string(), fmOpenRead);
        TRarVolumeInfo info;
        WalkRarVolume(s, 0, true, info);
    }
    TUnRar x;
    run.Prepare(x);
    x.ArcType = atRar;
    x.Password = "pw";
    // Every next volume is this same input again, up to the volume limit.
    x.OnNextVolume = [&](std::string& name, int id, bool, bool& cancel) {
        name = run.Archive.string();
        cancel = id > 3;
    };
    x.Extract();
    run.Check();
    return 0;
}

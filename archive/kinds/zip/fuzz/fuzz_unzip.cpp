// The input is a zip archive: it is listed, then every entry is extracted
// into a fresh target folder inside a box; anything that lands in the box
// beside the target folder, or a link that leads out of it, left it.

#include <cstdint>

#include "archive/formats/arclister.h"
#include "archive/formats/fuzz/fuzz_box.h"
#include "archive/kinds/zip/unzip.h"

using namespace telvo::arc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::TBoxRun run("unzip", "zip", data, size);

    TArcLister lister;
    lister.SetTempDir(run.Dir.string());
    lister.SetArchiveFile(run.Archive.string());
    lister.OnRead = [](int64_t, int) {};
    lister.OnCorruptZipHeader = [](THeaderTypeState, bool& cancel) { cancel = false; };
    lister.Activate();

    TUnZip unzip;
    run.Prepare(unzip);
    unzip.CreateStoredDirs = true;
    unzip.Password = "pw";
    unzip.OnCorruptZipHeader = [](THeaderTypeState, bool& cancel) { cancel = false; };
    unzip.Extract();
    // Links inside the target are allowed; one that leads out is not.
    run.Check();
    return 0;
}

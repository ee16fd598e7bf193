// The input is a BH archive: it is extracted into a fresh target folder
// inside a box (with one password to try), tested, and then has an entry
// deleted by the writer, which reads every header and copies the rest.

#include <cstdint>
#include <filesystem>
#include <string>

#include "archive/kinds/bh/bh.h"
#include "archive/formats/fuzz/fuzz_box.h"
#include "archive/kinds/kindtypes.h"

using namespace telvo::arc;
namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::TBoxRun run("bh", "bh", data, size);
    {
        TUnBh x;
        run.Prepare(x);
        x.ArcType = atBh;
        x.CreateStoredDirs = true;
        x.Passwords = {"pw"};
        x.Extract();
        x.Test();
    }
    run.Check(false);
    const fs::path copy = run.Dir / "box" / "w.bh";
    std::error_code ec;
    fs::create_directories(copy.parent_path(), ec);
    fs::copy_file(run.Archive, copy, ec);
    {
        TBlakHole w;
        w.SetTempDir(copy.parent_path().string());
        w.SetArchiveFile(copy.string());
        w.Switch = swDelete;
        w.FileSpec = {"a.txt"};
        w.Compress();
    }
    fs::remove_all(run.Dir / "box", ec);
    return 0;
}

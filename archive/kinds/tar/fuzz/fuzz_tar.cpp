// The input is a tar archive: the header walk reads it, then every member
// is extracted into a fresh target folder inside a box and tested.

#include <cstdint>
#include <filesystem>

#include "archive/kinds/tar/tarkind.h"
#include "archive/engine/streams.h"
#include "archive/formats/arclister.h"
#include "archive/kinds/tar/untar.h"
#include "archive/formats/fuzz/fuzz_box.h"

using namespace telvo::arc;
namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path& dir = fuzz::Scratch("tar");
    const fs::path archive = dir / "in.tar", box = dir / "box", target = box / "target";
    std::error_code ec;
    fs::remove_all(box, ec);
    fs::create_directories(target, ec);
    fuzz::WriteInput(archive, data, size);

    {
        TFileStream32 s(archive.string(), fmOpenRead);
        TTarWalker walk(s);
        TTarMember m;
        int64_t last = -1;
        while (walk.Next(m) == TTarStep::Member) {
            // The walk only ever moves forward.
            if (walk.Position() <= last) std::abort();
            last = walk.Position();
        }
    }
    {
        // The lister walks the same headers.
        TArcLister lister;
        lister.SetTempDir(dir.string());
        lister.SetArchiveFile(archive.string());
        lister.ShowEmptyDirs = true;
        lister.OnRead = [](int64_t, int) {};
        lister.Activate();
    }
    for (bool test : {false, true}) {
        TUnTar tar;
        tar.SetTempDir(dir.string());
        tar.SetArchiveFile(archive.string());
        tar.SetExtractDir(target.string());
        tar.CreateStoredDirs = true;
        if (test) tar.Test();
        else tar.Extract();
    }
    fuzz::CheckConfined(box, target);
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path() != archive && e.path() != box) std::abort();
    fs::remove_all(box, ec);
    return 0;
}

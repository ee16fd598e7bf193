// The input is a gzip or compress file: its member header is read, then it
// is extracted (a nested tar included) into a target folder inside a box
// and tested.

#include <cstdint>
#include <filesystem>

#include "archive/kinds/gzip/gzipkind.h"
#include "archive/engine/streams.h"
#include "archive/formats/arclister.h"
#include "archive/kinds/gzip/ungzip.h"
#include "archive/formats/fuzz/fuzz_box.h"

using namespace telvo::arc;
namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path& dir = fuzz::Scratch("gzip");
    const fs::path archive = dir / "in.gz", box = dir / "box", target = box / "target", temp = dir / "tmp";
    std::error_code ec;
    fs::remove_all(box, ec);
    fs::remove_all(temp, ec);
    fs::create_directories(target, ec);
    fs::create_directories(temp, ec);
    fuzz::WriteInput(archive, data, size);

    {
        TFileStream32 s(archive.string(), fmOpenRead);
        TGzMemberHeader h;
        if (ReadGzipMemberHeader(s, 0, h) == TGzHeaderResult::Ok && h.DataStart > int64_t(size)) std::abort();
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
        TUnGZip gz;
        gz.SetTempDir(temp.string());
        gz.SetArchiveFile(archive.string());
        gz.SetExtractDir(target.string());
        gz.OnNestedTarFile = [](const std::string&, bool& yes) { yes = true; };
        if (test) gz.Test();
        else gz.Extract();
    }
    fuzz::CheckConfined(box, target);
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path() != archive && e.path() != box && e.path() != temp) std::abort();
    fs::remove_all(box, ec);
    return 0;
}

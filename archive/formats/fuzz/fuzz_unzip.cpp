// The input is a zip archive: it is listed, then every entry is extracted
// into a fresh target folder inside a box; anything that lands in the box
// beside the target folder left it.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "archive/formats/arclister.h"
#include "archive/formats/fuzz/fuzz_box.h"
#include "archive/formats/unzip.h"

using namespace telvo::arc;
namespace fs = std::filesystem;

namespace {
const fs::path& Scratch() { return fuzz::Scratch("unzip", telvo::platform::MessageAnswer::Ok); }

void CheckConfined(const fs::path& box, const fs::path& target) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(box, ec))
        if (e.path() != target) std::abort();  // written outside the target folder
    for (const auto& e : fs::recursive_directory_iterator(target, ec))
        if (e.is_symlink()) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path& dir = Scratch();
    const fs::path archive = dir / "in.zip", box = dir / "box", target = box / "target";
    std::error_code ec;
    fs::remove_all(box, ec);
    fs::create_directories(target, ec);
    {
        std::ofstream f(archive, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }

    TArcLister lister;
    lister.SetTempDir(dir.string());
    lister.SetArchiveFile(archive.string());
    lister.OnRead = [](int64_t, int) {};
    lister.OnCorruptZipHeader = [](THeaderTypeState, bool& cancel) { cancel = false; };
    lister.Activate();

    TUnZip unzip;
    unzip.SetTempDir(dir.string());
    unzip.SetArchiveFile(archive.string());
    unzip.SetExtractDir(target.string());
    unzip.CreateStoredDirs = true;
    unzip.Password = "pw";
    unzip.OnCorruptZipHeader = [](THeaderTypeState, bool& cancel) { cancel = false; };
    unzip.Extract();

    CheckConfined(box, target);
    // Nothing but the input and the box in the scratch folder either.
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path() != archive && e.path() != box) std::abort();
    fs::remove_all(box, ec);
    return 0;
}

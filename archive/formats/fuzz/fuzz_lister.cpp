// The input is an archive of any kind detection knows: it is listed with
// every volume request refused, so each kind's walk reads outside bytes.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "archive/formats/arclister.h"
#include "archive/formats/fuzz/fuzz_box.h"

using namespace telvo::arc;
namespace fs = std::filesystem;

namespace {
const fs::path& Scratch() { return fuzz::Scratch("lister", telvo::platform::MessageAnswer::Cancel); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path archive = Scratch() / "in.arc";
    {
        std::ofstream f(archive, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    TArcLister lister;
    lister.SetTempDir(Scratch().string());
    lister.SetArchiveFile(archive.string());
    lister.ShowEmptyDirs = true;
    int64_t packed = 0;
    lister.OnRead = [&](int64_t, int) { packed += lister.Current().PackedSize; };
    lister.OnCorruptZipHeader = [](THeaderTypeState, bool& cancel) { cancel = false; };
    lister.OnNextVolume = [](std::string&, int, bool, bool& cancel) { cancel = true; };
    lister.OnGetZipFirstDisk = lister.OnGetZipLastDisk = [](bool& cancel) { cancel = true; };
    lister.OnGetZipNextDisk = lister.OnInsertDisk = [](const std::string&, bool& cancel) { cancel = true; };
    lister.Activate();
    return 0;
}

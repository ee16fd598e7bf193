// The input is a LHA archive: it is extracted into a fresh target folder
// inside a box; anything that lands in the box beside the target folder left
// it.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "archive/formats/lha.h"
#include "platform/hooks.h"

using namespace telvo::arc;
namespace fs = std::filesystem;

namespace {
const fs::path& Scratch() {
    static const fs::path dir = [] {
        // Memory-backed when there is such a folder: every run writes files.
        const char* t = std::getenv("TMPDIR");
        std::string base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : t && *t ? t : "/tmp";
        std::string tmpl = base + "/telvofuzz-lha-XXXXXX";
        if (!::mkdtemp(tmpl.data())) std::abort();
        // Message boxes of the extractor are not shown here.
        telvo::platform::setMessageHook(
            [](const telvo::platform::MessageRequest&) { return telvo::platform::MessageAnswer::Ok; });
        return fs::path(tmpl);
    }();
    static const bool cleanup = [] {
        // Registered after the path is made, so it runs before the path goes.
        return std::atexit([] {
            std::error_code ec;
            fs::remove_all(dir, ec);
        }) == 0;
    }();
    (void)cleanup;
    return dir;
}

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
    const fs::path archive = dir / "in.lzh", box = dir / "box", target = box / "target";
    std::error_code ec;
    fs::remove_all(box, ec);
    fs::create_directories(target, ec);
    {
        std::ofstream f(archive, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    TUnLha lha;
    lha.SetTempDir(dir.string());
    lha.SetArchiveFile(archive.string());
    lha.ArcType = atLha;
    lha.SetExtractDir(target.string());
    lha.CreateStoredDirs = true;
    lha.Extract();
    lha.Test();
    CheckConfined(box, target);
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path() != archive && e.path() != box) std::abort();
    fs::remove_all(box, ec);
    return 0;
}

#pragma once
// A scratch folder for extraction fuzzers: the input file and a box that
// holds the target folder; anything that lands in the box beside the
// target folder left it.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/hooks.h"

namespace fuzzbox {

namespace fs = std::filesystem;

inline const fs::path& Scratch(const char* name) {
    static const fs::path dir = [name] {
        // Memory-backed when there is such a folder: every run writes files.
        const char* t = std::getenv("TMPDIR");
        std::string base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : t && *t ? t : "/tmp";
        std::string tmpl = base + "/telvofuzz-" + name + "-XXXXXX";
        if (!::mkdtemp(tmpl.data())) std::abort();
        telvo::platform::setMessageHook(
            [](const telvo::platform::MessageRequest&) { return telvo::platform::MessageAnswer::Ok; });
        return fs::path(tmpl);
    }();
    static const bool cleanup = [] {
        return std::atexit([] {
            std::error_code ec;
            fs::remove_all(dir, ec);
        }) == 0;
    }();
    (void)cleanup;
    return dir;
}

inline void WriteInput(const fs::path& file, const uint8_t* data, size_t size) {
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

// Aborts when something lies in box beside target, or a link in target
// leads out of it.
inline void CheckConfined(const fs::path& box, const fs::path& target) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(box, ec))
        if (e.path() != target) std::abort();
    const fs::path real = fs::canonical(target, ec);
    for (const auto& e : fs::recursive_directory_iterator(target, ec)) {
        if (!e.is_symlink()) continue;
        const fs::path to = fs::weakly_canonical(e.path().parent_path() / fs::read_symlink(e.path(), ec), ec);
        if (to.string().rfind(real.string(), 0) != 0) std::abort();
    }
}

}  // namespace fuzzbox

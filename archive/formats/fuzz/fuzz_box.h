#pragma once
// Scratch space for the archive fuzz programs: a folder per program,
// memory-backed when there is such a folder (every run writes files) and
// removed at exit, and for extraction a box per run that holds the input's
// target folder; anything that lands in the box beside the target folder
// left it.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/hooks.h"

namespace telvo::arc::fuzz {

namespace fs = std::filesystem;

// Message boxes are not shown: the hook gives them the answer asked for.
inline const fs::path& Scratch(const char* tag,
                               telvo::platform::MessageAnswer answer = telvo::platform::MessageAnswer::Ok) {
    static const fs::path dir = [&] {
        const char* t = std::getenv("TMPDIR");
        std::string base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : t && *t ? t : "/tmp";
        std::string tmpl = base + "/telvofuzz-" + tag + "-XXXXXX";
        if (!::mkdtemp(tmpl.data())) std::abort();
        telvo::platform::setMessageHook([answer](const telvo::platform::MessageRequest&) { return answer; });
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

inline void WriteInput(const fs::path& file, const uint8_t* data, size_t size) {
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

// Aborts when something lies in box beside target, or a link in target
// leads out of it (any link at all when the extractor makes none).
inline void CheckConfined(const fs::path& box, const fs::path& target, bool linksAllowed = true) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(box, ec))
        if (e.path() != target) std::abort();
    const fs::path real = fs::canonical(target, ec);
    for (const auto& e : fs::recursive_directory_iterator(target, ec)) {
        if (!e.is_symlink()) continue;
        if (!linksAllowed) std::abort();
        const fs::path named = real / e.path().parent_path().lexically_relative(target) / fs::read_symlink(e.path(), ec);
        fs::path to = fs::weakly_canonical(named, ec);
        // A loop of links inside the target resolves nowhere: its own text decides.
        if (ec) to = named.lexically_normal();
        // Inside means below it by whole names: "target2" is beside it.
        const fs::path rel = to.lexically_relative(real);
        if (rel.empty() || *rel.begin() == "..") std::abort();
    }
}

// One extraction run: the input as <scratch>/in.<ext> and an empty target
// folder in a fresh box; Check aborts when anything left the target folder
// or the scratch folder holds more than the input and the box.
struct TBoxRun {
    fs::path Dir, Archive, Box, Target;

    TBoxRun(const char* tag, const char* ext, const uint8_t* data, size_t size)
        : Dir(Scratch(tag)), Archive(Dir / (std::string("in.") + ext)), Box(Dir / "box"), Target(Box / "target") {
        std::error_code ec;
        fs::remove_all(Box, ec);
        fs::create_directories(Target, ec);
        WriteInput(Archive, data, size);
    }

    // The settings every extractor under test shares.
    template <class Component>
    void Prepare(Component& c) const {
        c.SetTempDir(Dir.string());
        c.SetArchiveFile(Archive.string());
        c.SetExtractDir(Target.string());
    }

    void Check(bool linksAllowed = true) const {
        CheckConfined(Box, Target, linksAllowed);
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(Dir, ec))
            if (e.path() != Archive && e.path() != Box) std::abort();
        fs::remove_all(Box, ec);
    }
};

}  // namespace telvo::arc::fuzz

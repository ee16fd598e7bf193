#pragma once
// A scratch folder for one fuzz program, memory-backed when there is such a
// folder (every run writes files), removed at exit. Message boxes are not
// shown: the hook gives them the answer asked for.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/hooks.h"

namespace telvo::arc::fuzz {

inline const std::filesystem::path& Scratch(const char* tag, telvo::platform::MessageAnswer answer) {
    static const std::filesystem::path dir = [&] {
        const char* t = std::getenv("TMPDIR");
        std::string base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : t && *t ? t : "/tmp";
        std::string tmpl = base + "/telvofuzz-" + tag + "-XXXXXX";
        if (!::mkdtemp(tmpl.data())) std::abort();
        telvo::platform::setMessageHook([answer](const telvo::platform::MessageRequest&) { return answer; });
        return std::filesystem::path(tmpl);
    }();
    static const bool cleanup = [] {
        // Registered after the path is made, so it runs before the path goes.
        return std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }) == 0;
    }();
    (void)cleanup;
    return dir;
}

}  // namespace telvo::arc::fuzz

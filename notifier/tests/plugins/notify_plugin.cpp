// A notification plug-in that records every call for the host tests.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "notifier/telvopop_plugin.h"

// C names with default visibility, so the host finds each export by its plain name.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// Each call appends one entry ending in ';', and tests search this text for entries.
std::string calls;
// A process of its own (the program tests) reports through a file.
void Mirror() {
    // If the variable is unset, nothing is written. Each write replaces the file with the whole
    // record so far.
    if (const char* path = std::getenv("TELVOPOP_NOTIFY_LOG")) {
        if (FILE* f = std::fopen(path, "w")) {
            std::fputs(calls.c_str(), f);
            std::fclose(f);
        }
    }
}
}

// Returns 1. The library that answers 0 is the one the host warns about and leaves unloaded.
EXPORT int32_t InterfaceVersion() { return 1; }
EXPORT void PluginName(unsigned char* buf) {
    const char name[] = "Test notify";
    // A length-prefixed string: the first byte holds the length, and no NUL follows.
    buf[0] = sizeof name - 1;
    std::memcpy(buf + 1, name, sizeof name - 1);
}
// Type 0, which the host tests see as piNotify.
EXPORT uint8_t PluginType() { return 0; }
EXPORT void Init() { calls += "init;"; }
EXPORT void Notify(int32_t mail, int32_t unviewed, int32_t fresh, int32_t reset) {
    calls += "notify " + std::to_string(mail) + " " + std::to_string(unviewed) + " " +
             std::to_string(fresh) + " " + std::to_string(reset) + ";";
    // Only Notify mirrors the record to the file, so another process sees the record as of the
    // last notify.
    Mirror();
}
EXPORT void NotifyAccount(int32_t no, const char* name, const char* color, int32_t mail,
                          int32_t unviewed, int32_t fresh, int32_t reset) {
    calls += "account " + std::to_string(no) + " " + name + " " + color + " " +
             std::to_string(mail) + " " + std::to_string(unviewed) + " " + std::to_string(fresh) +
             " " + std::to_string(reset) + ";";
}
EXPORT void MessageCheck(const char* from, const char* to, const char* subject, double date,
                         int32_t viewed, int32_t isNew, int32_t important, int32_t spam) {
    char d[32];
    // The date is written with no decimals, so the day fraction is rounded away.
    std::snprintf(d, sizeof d, "%.0f", date);
    calls += std::string("message ") + from + "|" + to + "|" + subject + "|" + d + "|" +
             std::to_string(viewed) + std::to_string(isNew) + std::to_string(important) +
             std::to_string(spam) + ";";
}
EXPORT void MessageBody(const char* header, const char*) {
    // Records only whether a header was given, as body 1 or body 0.
    calls += "body " + std::to_string(std::strlen(header) > 0) + ";";
}
EXPORT const char* TestCalls() { return calls.c_str(); }
EXPORT void TestClear() { calls.clear(); }

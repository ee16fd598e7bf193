// A library that answers no valid interface version.
#include <cstring>

#include "notifier/telvopop_plugin.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT int32_t InterfaceVersion() { return 0; }
EXPORT void PluginName(unsigned char* buf) {
    buf[0] = 3;
    std::memcpy(buf + 1, "Old", 3);
}
EXPORT uint8_t PluginType() { return 0; }

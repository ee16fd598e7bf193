// A protocol plug-in with a small mailbox for the host tests. It has no
// DisconnectWithQuit, so the host must end it with Disconnect.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "notifier/telvopop_plugin.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// The mailbox, numbered from 1 in the order of TestAddMessage calls.
std::vector<std::string> box;
std::string lastError;
std::string calls;
bool connected = false;
// Counts FreePChar calls, so the host test can check that every returned text was handed back.
int freed = 0;
TelvoPopWorkProc workProc = nullptr;
void* workContext = nullptr;

// Returned texts live in malloc memory that the host gives back through FreePChar, which frees it.
char* Copy(const std::string& s) {
    char* p = static_cast<char*>(std::malloc(s.size() + 1));
    std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
}
void Note(const std::string& s) { calls += s + ";"; }
// Message numbers start at 1, so 0 and anything past the end are invalid.
bool Valid(int32_t n) { return n >= 1 && n <= int32_t(box.size()); }
}  // namespace

EXPORT int32_t InterfaceVersion() { return TELVOPOP_INTERFACE_VERSION; }
EXPORT void PluginName(unsigned char* buf) {
    const char name[] = "Test protocol";
    buf[0] = sizeof name - 1;
    std::memcpy(buf + 1, name, sizeof name - 1);
}
EXPORT uint8_t PluginType() { return 1; }
EXPORT void Init() { Note("init"); }
EXPORT void Unload() { Note("unload"); }
EXPORT void FreePChar(char** p) {
    ++freed;
    std::free(*p);
    *p = nullptr;
}
EXPORT void Protocols(unsigned char* buf) {
    // Comma-separated NAME:port entries. An entry without a port, like NOPORT, gets port -1 on the
    // host side.
    const char text[] = "TESTPROT:4110,NOPORT";
    buf[0] = sizeof text - 1;
    std::memcpy(buf + 1, text, sizeof text - 1);
}
EXPORT void Connect(const char* server, int32_t port, const char* protocol, const char* user,
                    const char* password, int32_t timeoutMs) {
    Note(std::string("connect ") + server + " " + std::to_string(port) + " " + protocol + " " +
         user + " " + std::to_string(timeoutMs));
    // The password "bad" refuses the login: the error is set and the connection stays closed.
    if (std::string(password) == "bad") {
        lastError = "Login refused";
        return;
    }
    lastError.clear();
    connected = true;
    // Once connected, reports work 42 through the host's callback, if the host set one.
    if (workProc) workProc(workContext, 42);
}
EXPORT void Disconnect() {
    Note("disconnect");
    connected = false;
}
EXPORT int32_t Connected() { return connected; }
EXPORT int32_t CheckMessages() { return int32_t(box.size()); }
EXPORT int32_t RetrieveHeader(int32_t n, char** text) {
    if (!Valid(n)) return 0;
    const std::string& m = box[size_t(n - 1)];
    *text = Copy(m.substr(0, m.find("\r\n\r\n") + 2));
    return 1;
}
EXPORT int32_t RetrieveRaw(int32_t n, char** text) {
    if (!Valid(n)) return 0;
    *text = Copy(box[size_t(n - 1)]);
    return 1;
}
EXPORT int32_t RetrieveTop(int32_t n, int32_t, char** text) { return RetrieveRaw(n, text); }
EXPORT int32_t RetrieveMsgSize(int32_t n) { return Valid(n) ? int32_t(box[size_t(n - 1)].size()) : -1; }
// A negative n lists every message; otherwise only message n is listed. Each line has the form
// "number uid-number".
EXPORT int32_t UIDL(char** text, int32_t n) {
    std::string out;
    for (size_t i = 0; i < box.size(); ++i)
        if (n < 0 || int32_t(i + 1) == n) out += std::to_string(i + 1) + " uid-" + std::to_string(i + 1) + "\r\n";
    *text = Copy(out);
    return 1;
}
// Records the call and succeeds only for a valid number. The message stays in the box.
EXPORT int32_t Delete(int32_t n) {
    Note("delete " + std::to_string(n));
    return Valid(n);
}
EXPORT void SetOnWork(TelvoPopWorkProc proc, void* context) {
    workProc = proc;
    workContext = context;
}
// With no error, returns a null pointer rather than an empty string.
EXPORT const char* LastErrorMsg() { return lastError.empty() ? nullptr : lastError.c_str(); }

// Test hooks.
EXPORT void TestAddMessage(const char* text) { box.emplace_back(text); }
EXPORT const char* TestCalls() { return calls.c_str(); }
EXPORT int32_t TestFreed() { return freed; }

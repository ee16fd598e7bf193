#pragma once
// "Find a window of class X and send it a message": each window class that
// takes messages from other programs listens on a local socket named after
// its class. A message is its number and two parameters; the answer is one
// integer.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace telvo::platform {

using MessageHandler = std::function<int64_t(uint32_t msg, int64_t wparam, int64_t lparam)>;

// The listening end, owned by the window.
class WindowEndpoint {
public:
    WindowEndpoint(std::string windowClass, MessageHandler handler);
    ~WindowEndpoint();
    WindowEndpoint(const WindowEndpoint&) = delete;
    WindowEndpoint& operator=(const WindowEndpoint&) = delete;

    bool Listening() const;
    // Descriptor to watch (Qt: QSocketNotifier); PollMessages serves every
    // waiting message without blocking.
    int Descriptor() const;
    void PollMessages();

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// Is a window of this class running (and answering)?
bool WindowExists(const std::string& windowClass);
// Sends and waits, bounded, for the answer; nullopt when no such window
// answers in time.
std::optional<int64_t> SendWindowMessage(const std::string& windowClass, uint32_t msg,
                                         int64_t wparam, int64_t lparam,
                                         int timeoutMs = 5000);

}  // namespace telvo::platform

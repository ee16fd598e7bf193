#include "platform/channel.h"

#include "common/bytes.h"
#include "common/text.h"
#include "platform/posix_util.h"

#include <map>
#include <mutex>
#include <unistd.h>

namespace telvo::platform {

using detail::Clock;
using detail::Fd;

namespace {

// msg uint32, wparam int64, lparam int64, all little-endian; the answer is
// one little-endian int64.
constexpr size_t kFrameSize = 4 + 8 + 8;


// Class names compare without regard to case, as window classes always have.
std::string ClassKey(const std::string& windowClass) {
    return "wnd-" + Utf8Lower(windowClass);
}

std::string SocketPath(const std::string& windowClass) {
    return detail::RuntimePath(detail::RuntimeFolder(), ClassKey(windowClass), ".sock");
}

std::string LockPath(const std::string& windowClass) {
    return detail::RuntimePath(detail::RuntimeFolder(), ClassKey(windowClass), ".lock");
}

// Endpoints of this process: a message to one of them is handled directly,
// since waiting on our own socket would never get an answer.
std::mutex gLocalMutex;
std::map<std::string, MessageHandler> gLocalEndpoints;

std::optional<MessageHandler> LocalHandler(const std::string& windowClass) {
    std::lock_guard lock(gLocalMutex);
    auto it = gLocalEndpoints.find(ClassKey(windowClass));
    if (it == gLocalEndpoints.end()) return std::nullopt;
    return it->second;
}

// A socket left behind by a program that ended without cleaning up refuses
// the connection; the next endpoint of its class replaces it. Senders never
// touch the lock, so they can't keep a starting window from listening.
Fd Connect(const std::string& windowClass, Clock::time_point deadline) {
    return detail::ConnectLocal(SocketPath(windowClass), deadline);
}

}  // namespace

struct WindowEndpoint::Impl {
    std::string key;
    std::string socketPath;
    MessageHandler handler;
    Fd lock;
    Fd listener;
};

WindowEndpoint::WindowEndpoint(std::string windowClass, MessageHandler handler)
    : d_(std::make_unique<Impl>()) {
    d_->key = ClassKey(windowClass);
    d_->handler = std::move(handler);
    // The lock decides which of several windows of one class listens.
    d_->lock = detail::TryLockFile(LockPath(windowClass));
    if (!d_->lock.valid()) return;
    d_->socketPath = SocketPath(windowClass);
    d_->listener = detail::ListenLocal(d_->socketPath);
    if (!d_->listener.valid()) {
        d_->lock.reset();
        return;
    }
    std::lock_guard lock(gLocalMutex);
    gLocalEndpoints[d_->key] = d_->handler;
}

WindowEndpoint::~WindowEndpoint() {
    if (!d_->listener.valid()) return;
    {
        std::lock_guard lock(gLocalMutex);
        gLocalEndpoints.erase(d_->key);
    }
    ::unlink(d_->socketPath.c_str());
}

bool WindowEndpoint::Listening() const {
    return d_->listener.valid();
}

int WindowEndpoint::Descriptor() const {
    return d_->listener.get();
}

void WindowEndpoint::PollMessages() {
    detail::ServeWaitingClients(d_->listener.get(), [&](int fd, Clock::time_point deadline) {
        unsigned char frame[kFrameSize];
        if (!detail::ReadAll(fd, frame, sizeof frame, deadline)) return;
        auto msg = static_cast<uint32_t>(GetLE(frame, 4));
        auto wparam = static_cast<int64_t>(GetLE(frame + 4, 8));
        auto lparam = static_cast<int64_t>(GetLE(frame + 12, 8));
        int64_t result = d_->handler ? d_->handler(msg, wparam, lparam) : 0;
        unsigned char answer[8];
        PutLE(answer, static_cast<uint64_t>(result), 8);
        detail::WriteAll(fd, answer, sizeof answer, deadline);
    });
}

bool WindowExists(const std::string& windowClass) {
    if (LocalHandler(windowClass)) return true;
    return Connect(windowClass, Clock::now() + std::chrono::milliseconds(1000)).valid();
}

std::optional<int64_t> SendWindowMessage(const std::string& windowClass, uint32_t msg,
                                         int64_t wparam, int64_t lparam, int timeoutMs) {
    if (auto handler = LocalHandler(windowClass)) return (*handler)(msg, wparam, lparam);
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    Fd fd = Connect(windowClass, deadline);
    if (!fd.valid()) return std::nullopt;
    unsigned char frame[kFrameSize];
    PutLE(frame, msg, 4);
    PutLE(frame + 4, static_cast<uint64_t>(wparam), 8);
    PutLE(frame + 12, static_cast<uint64_t>(lparam), 8);
    unsigned char answer[8];
    if (!detail::WriteAll(fd.get(), frame, sizeof frame, deadline) ||
        !detail::ReadAll(fd.get(), answer, sizeof answer, deadline))
        return std::nullopt;
    return static_cast<int64_t>(GetLE(answer, 8));
}

}  // namespace telvo::platform

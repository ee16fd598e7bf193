#include "platform/instance.h"

#include "platform/endsignal.h"
#include "platform/posix_util.h"

#include <algorithm>
#include <thread>
#include <unistd.h>

namespace telvo::platform {

using detail::Clock;
using detail::Fd;

namespace {
constexpr char kRequest[4] = {'R', 'A', 'I', 'S'};
constexpr char kAnswer = 'K';
constexpr auto kAnswerWait = std::chrono::milliseconds(3000);
constexpr auto kRetryStep = std::chrono::milliseconds(50);
}  // namespace

struct SingleInstance::Impl {
    std::string name;
    std::string lockPath;
    std::string socketPath;
    Fd lock;
    Fd listener;
    std::function<void()> handler;
    bool stopped = false;

    bool Ending() const { return stopped || EndSignalled(); }
};

SingleInstance::SingleInstance(std::string name) : d_(std::make_unique<Impl>()) {
    d_->name = std::move(name);
    std::string dir = detail::RuntimeFolder();
    d_->lockPath = detail::RuntimePath(dir, d_->name, ".lock");
    d_->socketPath = detail::RuntimePath(dir, d_->name, ".sock");
}

SingleInstance::~SingleInstance() {
    Release();
}

bool SingleInstance::TryAcquire(std::chrono::milliseconds wait) {
    if (Acquired()) return true;
    const auto deadline = Clock::now() + wait;
    for (;;) {
        d_->lock = detail::TryLockFile(d_->lockPath);
        if (d_->lock.valid()) {
            // Whatever socket file is left belongs to an instance that has
            // ended: ListenLocal replaces it.
            d_->listener = detail::ListenLocal(d_->socketPath);
            return true;
        }
        auto now = Clock::now();
        if (now >= deadline) return false;
        std::this_thread::sleep_for(std::min<Clock::duration>(kRetryStep, deadline - now));
    }
}

bool SingleInstance::Acquired() const {
    return d_->lock.valid();
}

void SingleInstance::Release() {
    if (d_->listener.valid()) {
        ::unlink(d_->socketPath.c_str());
        d_->listener.reset();
    }
    // The lock file stays: removing it would let two processes lock two
    // different files of one name.
    d_->lock.reset();
}

bool SingleInstance::BringForward() const {
    if (Acquired()) return false;
    const auto deadline = Clock::now() + kAnswerWait;
    for (;;) {
        Fd fd = detail::ConnectLocal(d_->socketPath, deadline);
        if (fd.valid()) {
            char answer = 0;
            return detail::WriteAll(fd.get(), kRequest, sizeof kRequest, deadline) &&
                   detail::ReadAll(fd.get(), &answer, 1, deadline) && answer == kAnswer;
        }
        // The first instance may hold the lock but not listen yet. The lock
        // is not probed: that could make a starting instance think another
        // one runs.
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kRetryStep);
    }
}

void SingleInstance::OnBringForward(std::function<void()> handler) {
    d_->handler = std::move(handler);
}

int SingleInstance::ListenDescriptor() const {
    return d_->listener.get();
}

void SingleInstance::PollRequests() {
    int requests = 0;
    detail::ServeWaitingClients(d_->listener.get(), [&](int fd, Clock::time_point deadline) {
        // An ending instance closes the connection unanswered: the start
        // learns at once that it must wait for the lock.
        if (d_->Ending()) return;
        char request[sizeof kRequest];
        if (!detail::ReadAll(fd, request, sizeof request, deadline) ||
            !std::equal(request, request + sizeof request, kRequest))
            return;
        // Asked again right before answering: the end signal may have come
        // while the request was read.
        if (d_->Ending()) return;
        detail::WriteAll(fd, &kAnswer, 1, deadline);
        ++requests;
    });
    // Raised after answering, so the second start can end meanwhile.
    for (int i = 0; i < requests; ++i)
        if (d_->handler && !d_->Ending()) d_->handler();
}

void SingleInstance::StopAnswering() {
    d_->stopped = true;
}

}  // namespace telvo::platform

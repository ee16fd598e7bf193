#pragma once
// One running instance per program and user: the named mutex
// "PREVINST:" + title becomes a lock file (flock) in $XDG_RUNTIME_DIR and a
// local socket on which the first instance hears "come forward".
//
// An instance that has begun to end answers no one: a start that asks it to
// come forward gets no answer and waits for the lock instead, so a restart
// never leaves the new start believing in an instance that is going away.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace telvo::platform {

class SingleInstance {
public:
    // name: the mutex name, e.g. "PREVINST:Telvo".
    explicit SingleInstance(std::string name);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Takes the lock. False when another instance holds it; the caller then
    // calls BringForward and ends. With a wait, a restarted program retries
    // until the old one has let go or the wait has passed.
    bool TryAcquire(std::chrono::milliseconds wait = std::chrono::milliseconds(0));
    bool Acquired() const;
    void Release();

    // Asks the running instance to come forward. True when it answered;
    // false when it turned the request away (it is ending), let go of it, or
    // did not answer within a few seconds.
    bool BringForward() const;

    // In the first instance: called when a later start asks it to come
    // forward. Requests are served from PollRequests (non-blocking) or the
    // socket descriptor, which a Qt program watches with a socket notifier.
    void OnBringForward(std::function<void()> handler);
    int ListenDescriptor() const;
    void PollRequests();

    // The program has begun to end (its Exit command, or an end signal as
    // told by platform::EndSignalled, which needs no call): requests are
    // turned away unanswered from now on, and the handler is no longer raised.
    void StopAnswering();

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace telvo::platform

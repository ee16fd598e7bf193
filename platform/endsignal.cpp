#include "platform/endsignal.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace telvo::platform {

namespace {

std::atomic<bool> gEnded{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
int gPipe[2] = {-1, -1};

void OnEndSignal(int) {
    const int saved = errno;
    gEnded.store(true);
    // One byte is enough: the read end is never drained, and a full pipe
    // (impossible after one byte) would only make this write fail.
    const char c = 'e';
    [[maybe_unused]] ssize_t n = ::write(gPipe[1], &c, 1);
    errno = saved;
}

}  // namespace

int WatchEndSignals() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            gPipe[0] = gPipe[1] = -1;
            return;
        }
        struct sigaction sa {};
        sa.sa_handler = OnEndSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        for (int sig : {SIGTERM, SIGHUP, SIGINT}) ::sigaction(sig, &sa, nullptr);
    });
    return gPipe[0];
}

bool EndSignalled() {
    return gEnded.load();
}

}  // namespace telvo::platform

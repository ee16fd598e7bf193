// The second process of the platform tests. Each mode prints what happened
// on stdout, one word a line, for the test to read.

#include "platform/channel.h"
#include "platform/endsignal.h"
#include "platform/instance.h"
#include "platform/registry.h"

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <unistd.h>

using namespace telvo::platform;

namespace {

// Flushing after every word lets the test read each line as soon as it is printed, since stdout to
// a pipe is otherwise fully buffered.
void Say(const char* word) {
    std::printf("%s\n", word);
    std::fflush(stdout);
}

// Writes where it runs and what it got into a FIFO, ending with an empty
// line.
int Report(const char* fifo, int argc, char** argv, int first) {
    // The whole report is built first so that it goes into the FIFO in one write, after open has
    // waited for a reader.
    std::string text;
    char cwd[PATH_MAX];
    // If getcwd fails, the line reads "cwd=?" instead of failing the report.
    text += std::string("cwd=") + (::getcwd(cwd, sizeof cwd) ? cwd : "?") + "\n";
    text += "sid=" + std::to_string(::getsid(0)) + "\n";
    text += "ppid=" + std::to_string(::getppid()) + "\n";
    for (int i = first; i < argc; ++i) {
        std::string arg = argv[i];
        // Each newline inside an argument becomes a backslash and an n, so one argument stays on
        // one line; p steps past both inserted characters, e.g. "a", newline, "b" becomes a\nb.
        for (size_t p = 0; (p = arg.find('\n', p)) != std::string::npos; p += 2) arg.replace(p, 1, "\\n");
        text += "arg=" + arg + "\n";
    }
    // The empty line marks the end of the report for the reader.
    text += "\n";
    int fd = ::open(fifo, O_WRONLY);
    if (fd < 0) return 2;
    ssize_t n = ::write(fd, text.data(), text.size());
    ::close(fd);
    // Returns 0 only when every byte went in one write; a failed open or a short write gives 2.
    return n == static_cast<ssize_t>(text.size()) ? 0 : 2;
}

// Serves fd until done() or 20 s without anything to do.
template <typename Serve, typename Done>
void ServeLoop(int fd, Serve serve, Done done) {
    // done() is checked before each wait, so a serve() call that sets done ends the loop; a poll
    // that times out after 20000 ms or fails ends it too.
    while (!done()) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20000) <= 0) return;
        serve();
    }
}

}  // namespace

// Dispatches first on the program's own base name, then on the mode in argv[1]; too few arguments
// or an unknown mode exit with 2.
int main(int argc, char** argv) {
    std::string self = argv[0];
    // With no slash, rfind gives npos and npos + 1 wraps to 0, so the whole argv[0] is the base
    // name.
    std::string base = self.substr(self.rfind('/') + 1);
    // Started under one of these names, the program reports its arguments from argv[1] on to the
    // FIFO named by TELVO_PEER_REPORT, and exits with 2 when that variable is unset.
    if (base == "xdg-open" || base == "xdg-email") {
        const char* fifo = std::getenv("TELVO_PEER_REPORT");
        return fifo ? Report(fifo, argc, argv, 1) : 2;
    }
    if (argc < 2) return 2;
    std::string mode = argv[1];

    if (mode == "report" && argc >= 3) return Report(argv[2], argc, argv, 3);
    // A non-numeric code gives 0 through atoi.
    if (mode == "exit" && argc >= 3) return std::atoi(argv[2]);

    // Exit 3 means a later start that asked the holder to come forward, 0 a holder that was asked,
    // and 4 a holder that waited 20 s in vain.
    if (mode == "instance" && argc >= 3) {
        SingleInstance instance(argv[2]);
        if (!instance.TryAcquire()) {
            Say("second");
            Say(instance.BringForward() ? "forwarded" : "unanswered");
            return 3;
        }
        Say("first");
        bool raised = false;
        // The callback must be set before serving so that a request handled inside ServeLoop sets
        // raised and ends the loop.
        instance.OnBringForward([&] { raised = true; });
        ServeLoop(instance.ListenDescriptor(), [&] { instance.PollRequests(); },
                  [&] { return raised; });
        Say(raised ? "raised" : "timeout");
        return raised ? 0 : 4;
    }
    if (mode == "instance-ending" && argc >= 3) {
        // The end signal arrives while a later start's request waits.
        SingleInstance instance(argv[2]);
        // Fails with 3 when the instance is held elsewhere or end signals cannot be watched.
        if (!instance.TryAcquire() || WatchEndSignals() < 0) return 3;
        bool raised = false;
        instance.OnBringForward([&] { raised = true; });
        Say("first");
        pollfd p{instance.ListenDescriptor(), POLLIN, 0};
        // Waits until a request is pending, then raises SIGTERM before PollRequests, so the
        // request is handled only after the end signal came; 4 when none arrived in 20 s.
        if (::poll(&p, 1, 20000) <= 0) return 4;
        ::raise(SIGTERM);
        instance.PollRequests();
        Say(raised ? "raised" : "silent");
        return 0;
    }
    if (mode == "instance-wait" && argc >= 4) {
        SingleInstance instance(argv[2]);
        Say("waiting");
        // argv[3] gives how many milliseconds TryAcquire may wait; "waiting" is printed first so
        // the test knows the wait has begun.
        bool got = instance.TryAcquire(std::chrono::milliseconds(std::atoi(argv[3])));
        Say(got ? "acquired" : "busy");
        return got ? 0 : 3;
    }
    if ((mode == "endpoint" || mode == "endpoint-deaf") && argc >= 3) {
        bool quit = false;
        // Message 99 sets quit and answers 7, message 1 answers w + l, and any other answers msg ^
        // w ^ l, e.g. 5, 3, 1 gives 7.
        WindowEndpoint endpoint(argv[2], [&](uint32_t msg, int64_t w, int64_t l) -> int64_t {
            if (msg == 99) {
                quit = true;
                return 7;
            }
            if (msg == 1) return w + l;
            return static_cast<int64_t>(msg) ^ w ^ l;
        });
        if (!endpoint.Listening()) {
            Say("not-listening");
            return 3;
        }
        Say("listening");
        if (mode == "endpoint-deaf") {
            // Holds the endpoint but never answers, until killed.
            for (;;) ::pause();
        }
        ServeLoop(endpoint.Descriptor(), [&] { endpoint.PollMessages(); }, [&] { return quit; });
        Say(quit ? "quit" : "timeout");
        return quit ? 0 : 4;
    }
    // Writes count integers named argv[3] followed by 0 to count - 1, each with its index as
    // value, into the store at argv[2].
    if (mode == "registry" && argc >= 5) {
        Registry registry(argv[2]);
        int count = std::atoi(argv[4]);
        for (int i = 0; i < count; ++i)
            registry.WriteInteger("Software\\Telvo\\Race", std::string(argv[3]) + std::to_string(i), i);
        Say("done");
        return 0;
    }
    return 2;
}

// A whole mail check against a server whose answers are the input. The
// built-in POP3 client talks over one end of a socket pair; a server thread
// writes the answers into the other end, then reads what the client sends
// until it hangs up. The answers end in the end of the stream, so no time-out runs.
// The first byte picks the check's options.

#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <memory>
#include <string>
#include <thread>

#include "notifier/engine.h"

using namespace telvo::notifier;

namespace {

class QuietView : public NotifierView {
public:
    void ErrorBox(const std::string&) override {}
    bool IsOnline() override { return true; }
};

// The server's side: one long-lived thread (a thread per input would cost
// more than the check) serves each connection in turn.
class Server {
public:
    Server() : thread_([this] { Run(); }) {}
    ~Server() {
        {
            std::lock_guard<std::mutex> lock(m_);
            quit_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

    void Start(std::string answers) {
        answers_ = std::move(answers);
        dialed_ = false;
    }

    // The first connection of a check gets the answers, later ones a server
    // that hangs up at once.
    int Dial() {
        int sv[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return -1;
        {
            std::lock_guard<std::mutex> lock(m_);
            pending_.push_back({sv[1], dialed_ ? std::string() : answers_});
        }
        dialed_ = true;
        cv_.notify_all();
        return sv[0];
    }

    // Waits until every connection of the check has been served.
    void Finish() {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [this] { return pending_.empty() && !busy_; });
    }

private:
    struct Conn {
        int peer;
        std::string script;
    };

    void Run() {
        for (;;) {
            Conn c;
            {
                std::unique_lock<std::mutex> lock(m_);
                cv_.wait(lock, [this] { return quit_ || !pending_.empty(); });
                if (pending_.empty()) return;
                c = std::move(pending_.front());
                pending_.pop_front();
                busy_ = true;
            }
            Serve(c);
            {
                std::lock_guard<std::mutex> lock(m_);
                busy_ = false;
            }
            cv_.notify_all();
        }
    }

    // Writes the answers, then reads what the client sends until it hangs up.
    static void Serve(const Conn& c) {
        size_t off = 0;
        while (off < c.script.size()) {
            ssize_t n = ::send(c.peer, c.script.data() + off, c.script.size() - off, MSG_NOSIGNAL);
            if (n <= 0) break;
            off += size_t(n);
        }
        ::shutdown(c.peer, SHUT_WR);
        char sink[4096];
        while (::recv(c.peer, sink, sizeof sink, 0) > 0) {
        }
        ::close(c.peer);
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::deque<Conn> pending_;
    bool busy_ = false, quit_ = false;
    std::string answers_;
    bool dialed_ = false;
    std::thread thread_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static Server server;
    const uint8_t flags = data[0];
    server.Start(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    {
        QuietView view;
        Notifier engine(&view);
        auto acc = engine.AddAccount();
        acc->Name = "Fuzz";
        acc->Server = "pop.example";
        acc->Port = 110;
        acc->Login = "user";
        acc->Password = "secret";
        acc->Enabled = true;
        engine.SetProtocol(1);
        auto* pop = static_cast<TPluginPOP3*>(engine.BuiltInPOP3());
        pop->POP.Dial = [](const std::string&, int, int) { return server.Dial(); };
        TOptionsRecord& o = engine.Options;
        o.Online = false;
        o.TimeOut = 1;
        o.QuickCheck = flags & 1;
        o.SafeDelete = flags & 2;
        o.GetBody = flags & 4;
        o.IgnoreRetrieveErrors = flags & 8;
        static const int bodySizes[4] = {0, 1, 50, -1};
        o.GetBodySize = bodySizes[(flags >> 4) & 3];
        o.GetBodyLines = (flags & 64) ? 5 : 0;
        engine.FShiftClick = flags & 128;
        engine.CheckMail(1, true, true);
        // However it went, the check ends its connection.
        if (acc->Connecting || pop->Connected()) __builtin_trap();
    }
    // The client has hung up with the engine gone.
    server.Finish();
    return 0;
}

#pragma once
// Scripted POP3 servers on loopback ports for the client's and the
// engine's tests.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/text.h"

namespace telvo::notifier::test {

// A POP3 server on a loopback port that plays scripted sessions, one
// connection after the other. Every wait is bounded, so a broken client
// never hangs the test.
class ScriptedServer {
public:
    struct Conn {
        int fd;
        std::string buf;
        std::vector<std::string> received;
        std::string ReadLine() {
            for (;;) {
                auto p = buf.find("\r\n");
                if (p != std::string::npos) {
                    std::string line = buf.substr(0, p);
                    buf.erase(0, p + 2);
                    received.push_back(line);
                    return line;
                }
                pollfd pf{fd, POLLIN, 0};
                if (::poll(&pf, 1, 30000) <= 0) return "<timeout>";
                char tmp[4096];
                ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
                if (n <= 0) return "<closed>";
                buf.append(tmp, size_t(n));
            }
        }
        void Send(const std::string& s) { (void)::send(fd, s.data(), s.size(), MSG_NOSIGNAL); }
        // One byte at a time with a pause after each, until the client hangs up.
        void Drip(const std::string& s, std::chrono::milliseconds pause) {
            for (char ch : s) {
                if (::send(fd, &ch, 1, MSG_NOSIGNAL) != 1) return;
                std::this_thread::sleep_for(pause);
            }
        }
        // Answers the usual log-in: CAPA refused, USER and PASS accepted.
        void Login() {
            Send("+OK ready\r\n");
            if (ReadLine() == "CAPA") Send("-ERR no capabilities\r\n");
            ReadLine();
            Send("+OK\r\n");
            ReadLine();
            Send("+OK logged in\r\n");
        }
    };

    explicit ScriptedServer(std::function<void(Conn&)> session, int sessions = 1) {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listen_, 4);
        socklen_t len = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this, session, sessions] {
            for (int i = 0; i < sessions; ++i) {
                pollfd pf{listen_, POLLIN, 0};
                if (::poll(&pf, 1, 30000) <= 0) return;
                Conn c{::accept(listen_, nullptr, nullptr), {}, {}};
                session(c);
                received_.insert(received_.end(), c.received.begin(), c.received.end());
                ::close(c.fd);
            }
        });
    }
    ~ScriptedServer() {
        if (thread_.joinable()) thread_.join();
        ::close(listen_);
    }
    int port() const { return port_; }
    std::vector<std::string> Finish() {
        if (thread_.joinable()) thread_.join();
        return received_;
    }

private:
    int listen_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::vector<std::string> received_;
};

// A mailbox served over the scripted server: answers what a check asks
// until QUIT. Answers can be replaced command by command to play a hostile
// server.
struct ServedBox {
    std::vector<std::string> messages;
    // Identifiers of the messages; empty: "uid" and the number.
    std::vector<std::string> uids;
    // Returns the answer for a command, or empty for the mailbox's own.
    std::function<std::string(const std::string& cmd)> answer;

    std::string Own(const std::string& cmd) const {
        auto words = SplitString(cmd, ' ');
        std::string verb = UpperCase(words[0]);
        int n = words.size() > 1 ? int(StrToIntDef(words[1], 0)) : 0;
        bool valid = n >= 1 && n <= int(messages.size());
        auto size = [&](int i) { return std::to_string(messages[size_t(i - 1)].size()); };
        auto uid = [&](int i) {
            return uids.empty() ? "uid" + std::to_string(i) : uids[size_t(i - 1)];
        };
        if (verb == "USER" || verb == "PASS") return "+OK\r\n";
        if (verb == "STAT") return "+OK " + std::to_string(messages.size()) + " 0\r\n";
        if ((verb == "LIST" || verb == "UIDL") && words.size() == 1) {
            std::string out = "+OK\r\n";
            for (int i = 1; i <= int(messages.size()); ++i)
                out += std::to_string(i) + " " +
                       (verb == "LIST" ? size(i) : uid(i)) + "\r\n";
            return out + ".\r\n";
        }
        if (!valid) return "-ERR no such message\r\n";
        if (verb == "LIST") return "+OK " + std::to_string(n) + " " + size(n) + "\r\n";
        if (verb == "UIDL") return "+OK " + std::to_string(n) + " " + uid(n) + "\r\n";
        if (verb == "TOP" || verb == "RETR") {
            const std::string& m = messages[size_t(n - 1)];
            return "+OK\r\n" + (verb == "TOP" ? m.substr(0, m.find("\r\n\r\n") + 4) : m) + ".\r\n";
        }
        return "-ERR unknown command\r\n";
    }

    void Serve(ScriptedServer::Conn& c) const {
        c.Send("+OK ready\r\n");
        for (;;) {
            std::string cmd = c.ReadLine();
            if (cmd.empty() || cmd[0] == '<') return;  // closed or silent
            if (SameText(cmd, "QUIT")) {
                c.Send("+OK bye\r\n");
                return;
            }
            std::string a = answer ? answer(cmd) : std::string();
            c.Send(a.empty() ? Own(cmd) : a);
        }
    }
};

}  // namespace telvo::notifier::test

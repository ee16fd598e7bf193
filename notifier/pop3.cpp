#include "notifier/pop3.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>

#include "common/text.h"

namespace telvo::notifier {

namespace {
std::mutex gCaMutex;
std::string gExtraCaFile;
constexpr size_t kMaxLine = 1 << 20;
// An answer that outgrows this gets room up to the answer limit at once.
constexpr size_t kBigAnswer = size_t(16) << 20;

std::string SizeText(size_t bytes) {
    if (bytes % (1 << 20) == 0) return std::to_string(bytes >> 20) + " MB";
    if (bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KB";
    return std::to_string(bytes) + " bytes";
}
}  // namespace

void Pop3Client::SetExtraCaFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(gCaMutex);
    gExtraCaFile = path;
}

struct Pop3Client::Impl {
    Pop3Client* owner = nullptr;
    int fd = -1;
    SSL_CTX* ctx = nullptr;
    SSL* ssl = nullptr;
    int timeoutMs = 120000;
    std::string buf;
    size_t bufPos = 0;
    bool loggedIn = false;
    std::chrono::steady_clock::time_point deadline;
    // Written by Interrupt from any thread; every wait polls it too.
    int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);

    ~Impl() {
        Close();
        if (wake >= 0) ::close(wake);
    }

    // True once (the interruption is used up) when one is pending.
    bool TakeInterrupt() {
        uint64_t v;
        return wake >= 0 && ::read(wake, &v, sizeof v) == ssize_t(sizeof v);
    }
    // Polls fd for events and the interruption; 0 on time-out, -1 on error.
    int PollWithWake(int s, short events, int ms) {
        pollfd p[2] = {{s, events, 0}, {wake, POLLIN, 0}};
        int r = ::poll(p, wake >= 0 ? 2 : 1, ms);
        if (r > 0 && (p[1].revents & POLLIN) && TakeInterrupt()) {
            if (s != fd) ::close(s);  // a socket still connecting
            Fail("Stopped");
        }
        return r;
    }

    void Close() {
        if (ssl) {
            SSL_free(ssl);
            ssl = nullptr;
        }
        if (ctx) {
            SSL_CTX_free(ctx);
            ctx = nullptr;
        }
        if (fd >= 0) ::close(fd);
        fd = -1;
        DropBuffered();
        loggedIn = false;
    }

    // Why the connection broke; a later command reports it, not merely
    // that nothing is connected (a caller may have swallowed the first error).
    std::string broken;
    size_t maxAnswer = kDefaultMaxAnswer;

    [[noreturn]] void Fail(const std::string& text) {
        Close();
        broken = text;
        throw Pop3Error(text);
    }

    void OpenSocket(const std::string& host, int port) {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* res = nullptr;
        std::string portText = std::to_string(port);
        int rc = getaddrinfo(host.c_str(), portText.c_str(), &hints, &res);
        if (rc != 0) Fail("Host not found: " + host);
        // A stop wakes the connect wait with an exception: the list goes then too.
        const std::unique_ptr<addrinfo, void (*)(addrinfo*)> list(res, freeaddrinfo);
        std::string lastError = "Connection refused";
        for (addrinfo* ai = res; ai; ai = ai->ai_next) {
            int s = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
            if (s < 0) continue;
            int flags = fcntl(s, F_GETFL);
            fcntl(s, F_SETFL, flags | O_NONBLOCK);
            int c = ::connect(s, ai->ai_addr, ai->ai_addrlen);
            if (c < 0 && errno == EINPROGRESS) {
                int pr = PollWithWake(s, POLLOUT, timeoutMs);
                if (pr == 0) {
                    lastError = "Connect timed out";
                    ::close(s);
                    continue;
                }
                int err = 0;
                socklen_t len = sizeof err;
                getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len);
                c = err ? -1 : 0;
                if (err) errno = err;
            }
            if (c < 0) {
                lastError = std::strerror(errno);
                ::close(s);
                continue;
            }
            // The socket stays non-blocking: every wait is a poll bounded by
            // the running answer's deadline.
            fd = s;
            break;
        }
        if (fd < 0) Fail(lastError);
    }

    // One deadline for a whole exchange (the greeting, a command and all of
    // its answer, a TLS handshake): a server that trickles its bytes cannot
    // hold the check longer than the time-out.
    void StartDeadline() {
        deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    }

    // Waits until the socket is ready for events or the deadline has passed.
    void Wait(short events) {
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) Fail(events & POLLIN ? "Read timed out" : "Send timed out");
            int r = PollWithWake(fd, events, int(std::min<int64_t>(left.count(), 0x7FFFFFFF)));
            if (r > 0) return;
            if (r < 0 && errno != EINTR)
                Fail(events & POLLIN ? "Read error" : "Connection closed while sending");
        }
    }

    // Waits for what a TLS call asked for; false for any other failure.
    bool WaitTls(int ret) {
        switch (SSL_get_error(ssl, ret)) {
            case SSL_ERROR_WANT_READ: Wait(POLLIN); return true;
            case SSL_ERROR_WANT_WRITE: Wait(POLLOUT); return true;
            default: return false;
        }
    }

    void StartTls(const std::string& host) {
        ctx = SSL_CTX_new(TLS_client_method());
        if (!ctx) Fail("TLS is not available");
        SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
        SSL_CTX_set_default_verify_paths(ctx);
        {
            std::lock_guard<std::mutex> lock(gCaMutex);
            if (!gExtraCaFile.empty()) SSL_CTX_load_verify_locations(ctx, gExtraCaFile.c_str(), nullptr);
        }
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
        ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        SSL_set_tlsext_host_name(ssl, host.c_str());
        SSL_set1_host(ssl, host.c_str());
        ERR_clear_error();
        StartDeadline();
        int r;
        while ((r = SSL_connect(ssl)) != 1) {
            if (WaitTls(r)) continue;
            long v = SSL_get_verify_result(ssl);
            std::string why = v != X509_V_OK
                                  ? std::string("certificate not trusted (") +
                                        X509_verify_cert_error_string(v) + ")"
                                  : "TLS handshake failed";
            Fail("Secure connection to " + host + " failed: " + why);
        }
    }

    void WriteAll(const std::string& data) {
        size_t off = 0;
        while (off < data.size()) {
            ssize_t n;
            if (ssl) {
                n = SSL_write(ssl, data.data() + off, int(data.size() - off));
                if (n <= 0) {
                    if (WaitTls(int(n))) continue;
                    Fail("Connection closed while sending");
                }
            } else {
                n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                    Wait(POLLOUT);
                    continue;
                }
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) Fail("Connection closed while sending");
            }
            off += size_t(n);
        }
    }

    // Reads more bytes into buf; fails at the end of the stream.
    void Fill() {
        char tmp[16384];
        for (;;) {
            ssize_t n;
            if (ssl) {
                n = SSL_read(ssl, tmp, sizeof tmp);
                if (n <= 0) {
                    if (WaitTls(int(n))) continue;
                    Fail(n == 0 ? "Connection closed by the server" : "Read error");
                }
            } else {
                n = ::recv(fd, tmp, sizeof tmp, 0);
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                    Wait(POLLIN);
                    continue;
                }
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) Fail(n == 0 ? "Connection closed by the server" : "Read error");
            }
            buf.append(tmp, size_t(n));
            return;
        }
    }

    // Lines are taken from buf at bufPos; the consumed front is dropped only
    // now and then, so an answer of many short lines costs no quadratic moves.
    // The view, without its line end, stays valid until the next read.
    std::string_view NextLine() {
        if (bufPos >= buf.size()) {
            buf.clear();
            bufPos = 0;
        } else if (bufPos > 65536 && bufPos > buf.size() / 2) {
            buf.erase(0, bufPos);
            bufPos = 0;
        }
        size_t from = bufPos;
        for (;;) {
            auto p = buf.find('\n', from);
            if (p != std::string::npos) {
                std::string_view line(buf.data() + bufPos, p - bufPos);
                bufPos = p + 1;
                if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
                return line;
            }
            from = buf.size();
            if (buf.size() - bufPos > kMaxLine)
                Fail("Line in the server's answer longer than the limit of " + SizeText(kMaxLine));
            Fill();
        }
    }

    std::string ReadLine() { return std::string(NextLine()); }

    void DropBuffered() {
        buf.clear();
        bufPos = 0;
    }

    // Multi-line answer up to ".", dot-unstuffed, lines joined by CR LF.
    std::string ReadMultiLine() {
        std::string out;
        ReadMultiLine(out);
        return out;
    }

    // The same into out, replacing its text but keeping its room: a caller
    // that knows a big answer's size spares it growing step by step.
    // A broken answer leaves out empty, without its room.
    void ReadMultiLine(std::string& out) {
        out.clear();
        try {
            for (;;) {
                std::string_view line = NextLine();
                if (line == ".") break;
                if (!line.empty() && line[0] == '.') line.remove_prefix(1);
                if (out.size() + line.size() > maxAnswer)
                    Fail("Server's answer larger than the limit of " + SizeText(maxAnswer));
                Grow(out, line.size() + 2);
                out += line;
                out += "\r\n";
                if (owner->OnWork) owner->OnWork(int64_t(out.size()));
            }
        } catch (...) {
            std::string().swap(out);
            throw;
        }
    }

    // Room for more bytes, never past the limit. Doubling a big answer
    // holds the old and the new copy at once, twice the limit for one that
    // floods up to it; past kBigAnswer the room goes to the limit in one
    // step instead, and room never written costs no memory.
    void Grow(std::string& out, size_t more) const {
        const size_t need = out.size() + more;
        if (need <= out.capacity()) return;
        const size_t doubled = std::max(need, out.capacity() * 2);
        // the last line's end on top; no limit at all never jumps
        const size_t whole = maxAnswer < out.max_size() - 2 ? maxAnswer + 2 : out.max_size();
        if (doubled <= kBigAnswer && doubled <= whole) {
            out.reserve(doubled);
            return;
        }
        try {
            // a string's reserve may double what it has; a fresh one's not
            std::string room;
            room.reserve(std::max(whole, need));
            room.append(out);
            out.swap(room);
        } catch (const std::exception&) {
            // no room for the whole limit at once (or no limit): as needed
            out.reserve(doubled);
        }
    }

    std::string Command(const std::string& cmd, bool& ok) {
        if (fd < 0) throw Pop3Error(broken.empty() ? "Not connected" : broken);
        StartDeadline();
        WriteAll(cmd + "\r\n");
        std::string line = ReadLine();
        ok = line.compare(0, 3, "+OK") == 0;
        if (!ok && line.compare(0, 4, "-ERR") != 0) Fail("Unexpected server answer: " + line.substr(0, 200));
        return line;
    }

    std::string Must(const std::string& cmd) {
        bool ok;
        std::string line = Command(cmd, ok);
        if (!ok) throw Pop3Error(ErrorText(line));
        return line;
    }

    static std::string ErrorText(const std::string& line) {
        std::string t = Trim(line.size() > 4 ? line.substr(4) : "");
        return t.empty() ? "The server refused the command" : t;
    }
};

Pop3Client::Pop3Client() : d_(std::make_unique<Impl>()) { d_->owner = this; }
Pop3Client::~Pop3Client() = default;

bool Pop3Client::Connected() const { return d_->fd >= 0; }
bool Pop3Client::UsesTls() const { return d_->ssl != nullptr; }

void Pop3Client::Connect(const std::string& host, int port, const std::string& user,
                         const std::string& password, int timeoutMs) {
    d_->Close();
    d_->broken.clear();
    d_->timeoutMs = timeoutMs > 0 ? timeoutMs : 120000;
    // A connection that fails half-way (a refused STLS, a bad greeting) is
    // never left open behind the error.
    try {
        Open(host, port, user, password);
    } catch (...) {
        d_->Close();
        throw;
    }
}

void Pop3Client::Open(const std::string& host, int port, const std::string& user,
                      const std::string& password) {
    if (Dial) {
        int s = Dial(host, port, d_->timeoutMs);
        if (s < 0) d_->Fail("Connection refused");
        fcntl(s, F_SETFL, fcntl(s, F_GETFL) | O_NONBLOCK);
        d_->fd = s;
    } else {
        d_->OpenSocket(host, port);
    }
    if (port == 995) d_->StartTls(host);
    d_->StartDeadline();
    std::string greet = d_->ReadLine();
    if (greet.compare(0, 3, "+OK") != 0) d_->Fail("Server refused the connection: " + greet.substr(0, 200));
    if (!d_->ssl) {
        bool ok;
        d_->Command("CAPA", ok);
        bool stls = false;
        if (ok) {
            std::string caps = d_->ReadMultiLine();
            for (auto& l : SplitString(caps, '\n'))
                if (SameText(Trim(l), "STLS")) stls = true;
        }
        if (stls) {
            d_->Must("STLS");
            d_->DropBuffered();  // nothing sent before the handshake may be trusted
            d_->StartTls(host);
        }
    }
    bool ok;
    std::string r = d_->Command("USER " + user, ok);
    if (ok) r = d_->Command("PASS " + password, ok);
    if (!ok) {
        std::string text = Impl::ErrorText(r);
        Disconnect();
        throw Pop3Error(text);
    }
    d_->loggedIn = true;
}

void Pop3Client::Interrupt() {
    uint64_t one = 1;
    if (d_->wake >= 0) (void)!::write(d_->wake, &one, sizeof one);
}

void Pop3Client::ClearInterrupt() {
    while (d_->TakeInterrupt()) {
    }
}

void Pop3Client::SetMaxAnswer(size_t bytes) { d_->maxAnswer = bytes; }

void Pop3Client::Disconnect() {
    if (d_->fd >= 0) {
        try {
            bool ok;
            d_->Command("QUIT", ok);
        } catch (const Pop3Error&) {
        }
    }
    d_->Close();
    d_->broken.clear();
}

int Pop3Client::Stat() {
    std::string line = d_->Must("STAT");
    auto parts = SplitString(Trim(line.substr(3)), ' ');
    auto n = parts.empty() ? std::nullopt : StrToIntOpt(parts[0]);
    if (!n || *n < 0) throw Pop3Error("Unexpected server answer: " + line.substr(0, 200));
    return int(*n);
}

int64_t Pop3Client::ListSize(int msgNum) {
    std::string line = d_->Must("LIST " + std::to_string(msgNum));
    auto parts = SplitString(Trim(line.substr(3)), ' ');
    if (parts.size() < 2) throw Pop3Error("Unexpected server answer: " + line.substr(0, 200));
    const std::string& size = parts[1];
    // A size too large for any counter is no reason to fail the check: it
    // reads as the largest size, over every cap.
    if (size.find_first_not_of("0123456789") == std::string::npos) {
        uint64_t v = 0;
        auto [end, ec] = std::from_chars(size.data(), size.data() + size.size(), v);
        if (ec == std::errc::result_out_of_range || v > uint64_t(INT64_MAX)) return INT64_MAX;
        if (ec == std::errc() && end == size.data() + size.size()) return int64_t(v);
    }
    auto n = StrToIntOpt(size);
    if (!n) throw Pop3Error("Unexpected server answer: " + line.substr(0, 200));
    return *n;
}

bool Pop3Client::List(std::string& lines) {
    bool ok;
    lines.clear();
    d_->Command("LIST", ok);
    if (!ok) return false;
    lines = d_->ReadMultiLine();
    while (!lines.empty() && (lines.back() == '\n' || lines.back() == '\r')) lines.pop_back();
    return true;
}

bool Pop3Client::Uidl(int msgNum, std::string& lines) {
    bool ok;
    lines.clear();
    if (msgNum < 0) {
        d_->Command("UIDL", ok);
        if (!ok) return false;
        d_->ReadMultiLine(lines);
        while (!lines.empty() && (lines.back() == '\n' || lines.back() == '\r')) lines.pop_back();
        return true;
    }
    std::string line = d_->Command("UIDL " + std::to_string(msgNum), ok);
    if (!ok) return false;
    lines = Trim(line.substr(3));
    return true;
}

bool Pop3Client::Top(int msgNum, int lineCount, std::string& text) {
    bool ok;
    d_->Command("TOP " + std::to_string(msgNum) + " " + std::to_string(lineCount), ok);
    if (!ok) return false;
    text = d_->ReadMultiLine();
    return true;
}

bool Pop3Client::Retr(int msgNum, std::string& text) {
    bool ok;
    d_->Command("RETR " + std::to_string(msgNum), ok);
    if (!ok) return false;
    text = d_->ReadMultiLine();
    return true;
}

bool Pop3Client::Dele(int msgNum) {
    bool ok;
    d_->Command("DELE " + std::to_string(msgNum), ok);
    return ok;
}

}  // namespace telvo::notifier

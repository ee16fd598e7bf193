#pragma once
// POP3 client (RFC 1939) over a socket with connect and read time-outs.
// TLS through OpenSSL: implicit on port 995, STLS when the server's
// capability list offers it; certificates and host names are verified.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace telvo::notifier {

// A network or protocol failure of the connection; the message is meant
// for the account's status line.
class Pop3Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Pop3Client {
public:
    Pop3Client();
    ~Pop3Client();
    Pop3Client(const Pop3Client&) = delete;
    Pop3Client& operator=(const Pop3Client&) = delete;

    // Certificates of this file are trusted besides the system's (a site's
    // own authority). Empty: only the system's.
    static void SetExtraCaFile(const std::string& path);

    // Connects and logs in; throws Pop3Error.
    void Connect(const std::string& host, int port, const std::string& user,
                 const std::string& password, int timeoutMs);
    // The largest multi-line answer accepted; a larger one fails the
    // connection with a message naming the limit.
    static constexpr size_t kDefaultMaxAnswer = size_t(256) << 20;
    void SetMaxAnswer(size_t bytes);
    // Ends with QUIT when still connected (deletions take effect), then closes.
    void Disconnect();
    // Safe from any thread: the network wait in progress, or else the next
    // one, fails with "Stopped" and closes the connection. Meant for a stop
    // asked while another thread checks.
    void Interrupt();
    // Forgets an interruption no wait has used.
    void ClearInterrupt();
    bool Connected() const;
    bool UsesTls() const;

    int Stat();                     // number of messages; throws
    int64_t ListSize(int msgNum);   // bytes; throws
    // "n size" lines of every message, joined by CR LF. False on -ERR.
    bool List(std::string& lines);
    // "n uid" lines joined by CR LF; msgNum -1 lists all. False on -ERR.
    bool Uidl(int msgNum, std::string& lines);
    bool Top(int msgNum, int lineCount, std::string& text);
    bool Retr(int msgNum, std::string& text);
    bool Dele(int msgNum);

    // Opens the connection: a connected stream socket that the client then
    // owns, or -1. Empty: TCP to host and port. Tests and fuzzers hand over
    // one end of a socket pair.
    std::function<int(const std::string& host, int port, int timeoutMs)> Dial;

    // Bytes received so far in the running transfer.
    std::function<void(int64_t)> OnWork;

private:
    void Open(const std::string& host, int port, const std::string& user, const std::string& password);

    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace telvo::notifier

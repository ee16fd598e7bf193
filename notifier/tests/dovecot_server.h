#pragma once
// A real dovecot POP3 server on loopback ports, configured in a temporary
// folder by the test and stopped again when the object goes.

#include <string>

namespace telvo::notifier::test {

class DovecotServer {
public:
    // tls: offer STLS with a self-signed certificate for "localhost".
    explicit DovecotServer(bool tls);
    ~DovecotServer();
    bool Running() const { return running_; }
    const std::string& Error() const { return error_; }
    int Port() const { return port_; }
    const std::string& CertFile() const { return cert_; }
    static constexpr const char* kUser = "tester";
    static constexpr const char* kPassword = "pop-secret";

    // Drops a message into the mailbox.
    void Deliver(const std::string& name, const std::string& text);
    int MessageCount() const;

private:
    std::string dir_, conf_, cert_, maildir_, error_;
    int port_ = 0;
    bool running_ = false;
};

}  // namespace telvo::notifier::test

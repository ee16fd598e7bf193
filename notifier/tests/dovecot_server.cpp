/*
 * Starts a private Dovecot POP3 server for tests, listening only on 127.0.0.1. The constructor
 * builds a temporary tree holding a Maildir, a passwd file, an optional self-signed certificate
 * and a config bound to a free port, then launches dovecot and polls that port. Any failed step
 * stores a message in error_ and returns, leaving running_ false. Deliver and MessageCount work
 * directly on the Maildir. The destructor stops the server through doveadm and deletes the tree.
 */
#include "dovecot_server.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

namespace telvo::notifier::test {

namespace fs = std::filesystem;

namespace {
// Binding to port 0 with a zeroed address lets the kernel choose a port; getsockname reads it back
// before the socket is closed.
int FreePort() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

// Makes a single connect attempt and reports whether it succeeded.
bool Accepts(int port) {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

// Output and input are redirected to /dev/null. The result is the exit status, or -1 when the
// shell did not exit normally.
int Run(const std::string& cmd) {
    int rc = std::system((cmd + " >/dev/null 2>&1 </dev/null").c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}
}  // namespace

DovecotServer::DovecotServer(bool tls) {
    if (Run("command -v dovecot") != 0) {
        error_ = "dovecot is not installed";
        return;
    }
    std::random_device rd;
    // A random suffix keeps concurrent servers in separate directories.
    dir_ = (fs::temp_directory_path() / ("telvopop-dovecot-" + std::to_string(rd()))).string();
    fs::create_directories(dir_ + "/run");
    fs::create_directories(dir_ + "/state");
    maildir_ = dir_ + "/Maildir";
    for (auto sub : {"cur", "new", "tmp"}) fs::create_directories(maildir_ + "/" + sub);
    // The mail processes run as nobody and must reach the mailbox.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    Run("chown -R 65534:65534 '" + maildir_ + "'");
    // The passwd-file line uses the same uid and gid as the chown and sets the home directory to
    // dir_.
    std::ofstream(dir_ + "/passwd") << kUser << ":{PLAIN}" << kPassword
                                    << ":65534:65534::" << dir_ << "::\n";
    if (tls) {
        cert_ = dir_ + "/cert.pem";
        // The certificate names localhost both as CN and as subjectAltName.
        if (Run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost "
                "-addext subjectAltName=DNS:localhost -keyout '" + dir_ + "/key.pem' -out '" +
                cert_ + "'") != 0) {
            error_ = "openssl could not make a certificate";
            return;
        }
    }
    // The port must be known before the config is written, because the listener line embeds it.
    port_ = FreePort();
    conf_ = dir_ + "/dovecot.conf";
    std::ofstream conf(conf_);
    conf << "base_dir = " << dir_ << "/run\n"
         << "state_dir = " << dir_ << "/state\n"
         << "log_path = " << dir_ << "/dovecot.log\n"
         << "listen = 127.0.0.1\n"
         << "protocols = pop3\n"
         << "default_login_user = dovenull\n"
         << "default_internal_user = dovecot\n"
         << "default_internal_group = dovecot\n"
         << "disable_plaintext_auth = no\n"
         << "auth_mechanisms = plain\n"
         << "ssl = " << (tls ? "yes" : "no") << "\n";
    if (tls) conf << "ssl_cert = <" << cert_ << "\nssl_key = <" << dir_ << "/key.pem\n";
    // Only the pop3 listener gets a real port. The pop3s and imap listeners are set to port 0, so
    // no other port is opened.
    conf << "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u " << dir_
         << "/passwd\n}\n"
         << "userdb {\n  driver = passwd-file\n  args = username_format=%u " << dir_ << "/passwd\n}\n"
         << "mail_location = maildir:" << maildir_ << "\n"
         << "pop3_uidl_format = %08Xu%08Xv\n"
         << "service pop3-login {\n  inet_listener pop3 {\n    port = " << port_ << "\n  }\n"
         << "  inet_listener pop3s {\n    port = 0\n  }\n}\n"
         << "service imap-login {\n  inet_listener imap {\n    port = 0\n  }\n}\n"
         << "service stats {\n  unix_listener stats-reader {\n    mode = 0\n  }\n"
         << "  unix_listener stats-writer {\n    mode = 0600\n  }\n}\n";
    // Closing the stream flushes the config before dovecot reads it.
    conf.close();
    if (Run("dovecot -c '" + conf_ + "'") != 0) {
        error_ = "dovecot did not start (see " + dir_ + "/dovecot.log)";
        return;
    }
    // Polls up to 600 times at 50 ms intervals, so the wait lasts at most 30 seconds.
    for (int i = 0; i < 600 && !running_; ++i) {
        running_ = Accepts(port_);
        if (!running_) std::this_thread::sleep_for(std::chrono::milliseconds(50));  // server start-up
    }
    if (!running_) error_ = "dovecot does not answer on its port";
}

DovecotServer::~DovecotServer() {
    // conf_ is set only after the earlier checks pass, so stop is skipped when no config was
    // written. Passing an error_code lets remove_all report failure without throwing from the
    // destructor.
    if (!conf_.empty()) Run("doveadm -c '" + conf_ + "' stop");
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
}

// The text is written in binary mode, so line endings reach the server exactly as given.
void DovecotServer::Deliver(const std::string& name, const std::string& text) {
    std::string path = maildir_ + "/new/" + name;
    std::ofstream(path, std::ios::binary) << text;
    // the mailbox user's, as the server reads it (no process per message)
    if (::chown(path.c_str(), 65534, 65534) != 0) error_ = "cannot hand " + path + " to the mailbox user";
}

// Counts regular files in cur and new. Files in tmp are not counted.
int DovecotServer::MessageCount() const {
    int n = 0;
    for (auto sub : {"cur", "new"})
        for (auto& e : fs::directory_iterator(maildir_ + "/" + sub))
            if (e.is_regular_file()) ++n;
    return n;
}

}  // namespace telvo::notifier::test

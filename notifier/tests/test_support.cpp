/*
 * Test helpers for the notifier tests. TempDir makes a folder under the system temp directory with
 * a random suffix and removes it on destruction. PipeGuard runs a watcher thread. If the guard is
 * still alive after 30 seconds, the thread opens and closes each guarded path every 100 ms, so an
 * open blocked on a FIFO returns, and it records that this happened. EndsWithoutWaitingOn wraps
 * one call in such a guard. FakeProtocol is an in-memory mailbox with 1-based message numbers;
 * Delete only queues a number, and DisconnectWithQuit applies the queue.
 */
#include "test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace telvo::notifier::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::random_device rd;
    // The name comes from one random_device draw; an existing folder of that name is not detected,
    // and create_directories simply reuses it.
    auto base = fs::temp_directory_path() / ("telvopop-test-" + std::to_string(rd()));
    fs::create_directories(base);
    // The trailing slash lets file() join names by plain concatenation.
    path_ = base.string() + "/";
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void TempDir::write(const std::string& name, const std::string& data) const {
    std::ofstream(file(name), std::ios::binary) << data;
}

std::string TempDir::read(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

PipeGuard::PipeGuard(std::vector<std::string> paths) : paths_(std::move(paths)) {
    thread_ = std::thread([this] {
        using namespace std::chrono_literals;
        std::unique_lock lock(m_);
        // Returns at once if the destructor sets done_ within 30 seconds; the predicate form also
        // absorbs spurious wakeups.
        if (cv_.wait_for(lock, 30s, [this] { return done_; })) return;
        ::signal(SIGPIPE, SIG_IGN);
        fired_ = true;
        // The lock is released during each wait, and every path is touched again every 100 ms
        // until done_ is set.
        while (!cv_.wait_for(lock, 100ms, [this] { return done_; }))
            for (const std::string& path : paths_) {
                // Opening a FIFO with O_RDWR does not wait for a peer, so this supplies the end a
                // blocked opener lacks; a failed open, such as for a missing path, is ignored.
                const int other = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
                if (other >= 0) ::close(other);
            }
    });
}

PipeGuard::~PipeGuard() {
    {
        std::lock_guard lock(m_);
        // done_ is set under the mutex so the watcher cannot miss it between its predicate check
        // and its wait.
        done_ = true;
    }
    cv_.notify_all();
    // Joined here, while the members the thread uses still exist.
    thread_.join();
}

bool EndsWithoutWaitingOn(const std::string& path, const std::function<void()>& op) {
    PipeGuard guard({path});
    op();
    // Read while the guard still lives; its destruction at return then stops the watcher.
    return !guard.Fired();
}

std::string MakeMessage(const std::string& from, const std::string& subject,
                        const std::string& msgId, const std::string& extraHeaders,
                        const std::string& body) {
    return "From: " + from + "\r\nTo: me@example.org\r\nSubject: " + subject +
           "\r\nDate: Mon, 14 Dec 2026 10:00:00 +0000\r\nMessage-ID: <" + msgId + ">\r\n" +
           extraHeaders + "\r\n" + body;
}

void FakeProtocol::Connect(const std::string&, int, const std::string&, const std::string&,
                           const std::string&, int) {
    ++connects;
    log.push_back("connect");
    if (lastError.empty()) connected = true;
    pendingDeletes.clear();
}

void FakeProtocol::Disconnect() {
    log.push_back("disconnect");
    connected = false;
    pendingDeletes.clear();
}

void FakeProtocol::DisconnectWithQuit() {
    log.push_back("quit");
    // Erasing in descending order keeps lower numbers valid: with {1,3} queued, message 3 goes
    // first, then message 1.
    std::sort(pendingDeletes.rbegin(), pendingDeletes.rend());
    for (int n : pendingDeletes) {
        deletedUids.push_back(box[size_t(n - 1)].uid);
        box.erase(box.begin() + (n - 1));
    }
    pendingDeletes.clear();
    connected = false;
}

static std::string HeaderPart(const std::string& text) {
    auto p = text.find("\r\n\r\n");
    // Keeps the header with its last CRLF but not the blank line; text without a blank line is
    // returned whole.
    return p == std::string::npos ? text : text.substr(0, p + 2);
}

bool FakeProtocol::RetrieveHeader(int n, std::string& text) {
    // The hook runs before the range check, so it also sees invalid numbers.
    if (onRetrieve) onRetrieve(n);
    if (n < 1 || n > int(box.size())) return false;
    text = HeaderPart(box[size_t(n - 1)].text);
    return true;
}

bool FakeProtocol::RetrieveRaw(int n, std::string& text) {
    if (n < 1 || n > int(box.size())) return false;
    text = box[size_t(n - 1)].text;
    return true;
}

bool FakeProtocol::RetrieveTop(int n, int lines, std::string& text) {
    if (n < 1 || n > int(box.size())) return false;
    const std::string& all = box[size_t(n - 1)].text;
    auto p = all.find("\r\n\r\n");
    // The header through the blank line, then up to lines body lines, each with its CRLF.
    text = all.substr(0, p + 4);
    size_t pos = p + 4;
    for (int i = 0; i < lines && pos < all.size(); ++i) {
        auto e = all.find("\r\n", pos);
        // A last line without a CRLF: e is set so that e + 2 reaches the end of the text.
        if (e == std::string::npos) e = all.size() - 2;
        text += all.substr(pos, e + 2 - pos);
        pos = e + 2;
    }
    log.push_back("top " + std::to_string(n) + " " + std::to_string(lines));
    return true;
}

int FakeProtocol::RetrieveMsgSize(int n) {
    if (n < 1 || n > int(box.size())) return -1;
    return int(box[size_t(n - 1)].text.size());
}

bool FakeProtocol::UIDL(std::string& text, int n) {
    if (!uidlSupported) return false;
    text.clear();
    // A negative n lists every message as "number uid" lines ending in CRLF; a valid n gives one
    // such line without a CRLF.
    if (n < 0) {
        for (size_t i = 0; i < box.size(); ++i)
            text += std::to_string(i + 1) + " " + box[i].uid + "\r\n";
        return true;
    }
    if (n < 1 || n > int(box.size())) return false;
    text = std::to_string(n) + " " + box[size_t(n - 1)].uid;
    return true;
}

bool FakeProtocol::Delete(int n) {
    // Logged before the checks, so refused and out-of-range attempts also appear in the log.
    log.push_back("dele " + std::to_string(n));
    if (refuseDele || n < 1 || n > int(box.size())) return false;
    pendingDeletes.push_back(n);
    return true;
}

}  // namespace telvo::notifier::test

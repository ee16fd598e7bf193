#pragma once
// Small POSIX helpers shared by the platform layer; not part of its interface.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace telvo::platform::detail {

// Owns one file descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& o) noexcept : fd_(o.release()) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) reset(o.release());
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

std::string ErrnoText(int err);
std::string EnvOr(const char* name, const std::string& def = {});

// $XDG_CONFIG_HOME (default ~/.config) with a trailing "/".
std::string ConfigFolder();

// WriteFileAtomic; a file that did not exist yet gets newFileMode (-1: the
// usual 0666 less the umask). An existing file keeps its mode.
void WriteFileAtomicMode(const std::string& path, const std::string& data, int newFileMode);

// Lower-cases ASCII letters only.
std::string AsciiLower(std::string_view s);

// Percent-encodes every byte but ASCII letters, digits and the characters
// in keep.
std::string PercentEncode(std::string_view s, std::string_view keep);

// A file-name-safe form of an outside name: characters other than letters,
// digits, '.', '-' and '_' become '_', and a hash of the original keeps
// names that differ only in those characters apart.
std::string SafeFileName(std::string_view name);

// The folder for lock files and sockets: $XDG_RUNTIME_DIR when it is a
// private folder of ours, else TempFolder(). With a trailing "/".
std::string RuntimeFolder();

// dir + SafeFileName(name) + suffix, shortened to the hash alone where a
// socket path would not fit in sockaddr_un.
std::string RuntimePath(const std::string& dir, std::string_view name, const std::string& suffix);

// A folder is private when it is a real folder (not a link), owned by us,
// and no one else may enter it.
bool IsPrivateFolder(const std::string& path);

using Clock = std::chrono::steady_clock;

// Whole writes and reads with a deadline on a non-blocking or blocking fd.
bool WriteAll(int fd, const void* data, size_t size, Clock::time_point deadline);
bool ReadAll(int fd, void* data, size_t size, Clock::time_point deadline);

// Local sockets. The path must fit in sockaddr_un.
Fd ListenLocal(const std::string& path);
Fd ConnectLocal(const std::string& path, Clock::time_point deadline);
Fd AcceptLocal(int listenFd);
// True when the other end runs as our user.
bool PeerIsSameUser(int fd);

// Accepts every waiting connection from our own user and hands it to serve
// with a deadline a second away, so that a stalled peer can't hang us.
void ServeWaitingClients(int listenFd,
                         const std::function<void(int fd, Clock::time_point deadline)>& serve);

// An exclusive flock on path (created 0600); invalid Fd when another
// process holds it.
Fd TryLockFile(const std::string& path);

}  // namespace telvo::platform::detail

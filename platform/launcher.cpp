#include "platform/launcher.h"

#include "platform/folders.h"
#include "platform/launch_args.h"
#include "platform/posix_util.h"
#include "common/text.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <signal.h>
#include <thread>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace telvo::platform {

using detail::Fd;

namespace {

// False with errno set as exec would set it.
bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) {
        errno = EACCES;
        return false;
    }
    return ::access(path.c_str(), X_OK) == 0;
}

// The file to execute: a name with a "/" as given, else the first match on
// $PATH. Resolved before fork so that the child only calls exec.
std::string ResolveProgram(const std::string& program) {
    if (program.empty()) return {};
    if (program[0] == '/') return program;
    if (program.find('/') != std::string::npos) {
        // Relative to where we are, not to the child's working folder.
        char cwd[PATH_MAX];
        return ::getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + program : std::string();
    }
    std::string path = detail::EnvOr("PATH", "/usr/local/bin:/usr/bin:/bin");
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find(':', i);
        if (j == std::string::npos) j = path.size();
        std::string candidate = (j > i ? path.substr(i, j - i) : std::string(".")) + "/" + program;
        if (IsExecutableFile(candidate)) return candidate;
        i = j + 1;
    }
    return {};
}

std::vector<char*> MakeArgv(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

bool HasLineBreak(const std::string& s) {
    return s.find_first_of("\r\n") != std::string::npos;
}

// Started detached: a new session, no child of ours left behind, stdin
// from /dev/null. Exec failures come back through a close-on-exec pipe.
bool SpawnDetached(const std::string& program, const std::vector<std::string>& args,
                   const std::string& workingDir) {
    std::string file = ResolveProgram(program);
    if (file.empty()) {
        errno = ENOENT;
        return false;
    }
    if (!IsExecutableFile(file)) return false;
    std::vector<char*> argv = MakeArgv(program, args);
    const char* dir = workingDir.empty() ? nullptr : workingDir.c_str();

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    Fd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);

    pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        // Only async-signal-safe calls from here on.
        ::setsid();
        pid_t grandchild = ::fork();
        if (grandchild != 0) ::_exit(grandchild < 0 ? 1 : 0);
        int err = 0;
        if (dir && ::chdir(dir) != 0) err = errno;
        if (err == 0) {
            int devnull = ::open("/dev/null", O_RDONLY);
            if (devnull >= 0) {
                ::dup2(devnull, 0);
                if (devnull != 0) ::close(devnull);
            }
            // Our signal mask and an ignored SIGPIPE would pass through exec.
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            struct sigaction dfl {};
            dfl.sa_handler = SIG_DFL;
            ::sigaction(SIGPIPE, &dfl, nullptr);
            ::execve(file.c_str(), argv.data(), environ);
            err = errno;
        }
        ssize_t ignored = ::write(writeEnd.get(), &err, sizeof err);
        (void)ignored;
        ::_exit(127);
    }
    writeEnd.reset();
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        errno = EAGAIN;  // the intermediate child could not fork
        return false;
    }
    int err = 0;
    ssize_t n;
    do {
        n = ::read(readEnd.get(), &err, sizeof err);
    } while (n < 0 && errno == EINTR);
    if (n == 0) return true;  // the pipe closed on exec
    readEnd.reset();
    errno = n == sizeof err && err != 0 ? err : EIO;
    return false;
}

// A child of ours with the default signal handling: in workingDir when
// given; with `detachedInput` in a session of its own, reading nothing.
// Its pid, or -1 with the system's reason in *error when given.
pid_t SpawnChild(const std::string& file, std::vector<char*>& argv, const std::string& workingDir,
                 bool detachedInput, int* error = nullptr) {
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, pipe;
    sigemptyset(&none);
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &pipe);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                        (detachedInput ? POSIX_SPAWN_SETSID : 0));
    // The child changes folder; ours stays where it is.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!workingDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
    if (detachedInput) posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid;
    const int r = ::posix_spawn(&pid, file.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (r != 0 && error) *error = r;
    return r == 0 ? pid : -1;
}

// The exit status of a child, or nothing when it cannot be read.
std::optional<int> WaitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return std::nullopt;
    return status;
}

// Started in a session of its own but as our child, so its exit status can
// be read; a thread waits for it and tells `failed` when it did not succeed.
bool SpawnWatched(const std::string& program, const std::vector<std::string>& args,
                  std::function<void()> failed) {
    const std::string file = ResolveProgram(program);
    if (file.empty() || !IsExecutableFile(file)) return false;
    std::vector<char*> argv = MakeArgv(program, args);
    const pid_t pid = SpawnChild(file, argv, {}, true);
    if (pid < 0) return false;
    std::thread([pid, failed = std::move(failed)] {
        const std::optional<int> status = WaitFor(pid);
        if (status && (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) && failed) failed();
    }).detach();
    return true;
}

int SpawnAndWait(const std::string& program, const std::vector<std::string>& args,
                 const std::string& workingDir) {
    const std::string file = ResolveProgram(program);
    if (file.empty()) {
        errno = ENOENT;
        return -1;
    }
    std::vector<char*> argv = MakeArgv(program, args);
    int err = 0;
    const pid_t pid = SpawnChild(file, argv, workingDir, false, &err);
    if (pid < 0) {
        errno = err;
        return -1;
    }
    const std::optional<int> status = WaitFor(pid);
    if (status && WIFEXITED(*status)) return WEXITSTATUS(*status);
    errno = 0;  // it started: no reason of the system's
    return -1;
}

}  // namespace

// --- the desktop ----------------------------------------------------------

namespace detail {

// xdg-open takes anything that starts with "-" for an option and has no
// "--"; a relative path stays the same file behind "./".
std::string OpenArgument(const std::string& pathOrUrl) {
    return !pathOrUrl.empty() && pathOrUrl[0] == '-' ? "./" + pathOrUrl : pathOrUrl;
}

// The xdg-email arguments for a mail, or nothing when the mail is refused:
// line breaks in addresses or the subject would add header lines.
std::optional<std::vector<std::string>> MailArguments(const MailRequest& mail) {
    std::vector<std::string> args{"--utf8"};
    auto addAddresses = [&](const char* option, const std::vector<std::string>& list) {
        for (const auto& a : list) {
            if (a.empty()) continue;
            if (HasLineBreak(a)) return false;
            args.push_back(option);  // the value of an option is never read as one
            args.push_back(a);
        }
        return true;
    };
    if (!addAddresses("--to", mail.to) || !addAddresses("--cc", mail.cc) ||
        !addAddresses("--bcc", mail.bcc))
        return std::nullopt;
    if (HasLineBreak(mail.subject)) return std::nullopt;
    // xdg-email refuses empty option values.
    if (!mail.subject.empty()) {
        args.push_back("--subject");
        args.push_back(mail.subject);
    }
    if (!mail.body.empty()) {
        args.push_back("--body");
        args.push_back(mail.body);
    }
    for (const auto& file : mail.attachments) {
        if (file.empty() || HasLineBreak(file)) return std::nullopt;
        std::string abs = file;
        if (abs[0] != '/') {
            char cwd[PATH_MAX];
            if (!::getcwd(cwd, sizeof cwd)) return std::nullopt;
            abs = std::string(cwd) + "/" + abs;
        }
        args.push_back("--attach");
        args.push_back(abs);
    }
    return args;
}

// A tel: address; visual separators of RFC 3966 are kept, anything else
// outside the number's characters is percent-encoded.
std::optional<std::string> TelAddress(const std::string& number) {
    std::string n = number;
    if (n.size() >= 4 && detail::AsciiLower(n.substr(0, 4)) == "tel:") n = n.substr(4);
    while (!n.empty() && (n.front() == ' ' || n.front() == '\t')) n.erase(0, 1);
    while (!n.empty() && (n.back() == ' ' || n.back() == '\t')) n.pop_back();
    if (n.empty() || HasLineBreak(n)) return std::nullopt;
    return "tel:" + PercentEncode(n, "+*-.();=");
}

}  // namespace detail

using detail::MailArguments;
using detail::OpenArgument;
using detail::TelAddress;

bool DesktopLauncher::StartProgram(const std::string& program, const std::vector<std::string>& args,
                                   const std::string& workingDir) {
    return SpawnDetached(program, args, workingDir);
}

int DesktopLauncher::RunAndWait(const std::string& program, const std::vector<std::string>& args,
                                const std::string& workingDir) {
    return SpawnAndWait(program, args, workingDir);
}

bool DesktopLauncher::OpenDocument(const std::string& pathOrUrl) {
    if (pathOrUrl.empty()) return false;
    return SpawnDetached("xdg-open", {OpenArgument(pathOrUrl)}, {});
}

bool DesktopLauncher::OpenDocument(const std::string& pathOrUrl, std::function<void()> notShown) {
    if (pathOrUrl.empty()) return false;
    return SpawnWatched("xdg-open", {OpenArgument(pathOrUrl)}, std::move(notShown));
}

bool DesktopLauncher::ComposeMail(const MailRequest& mail) { return ComposeMail(mail, nullptr); }

bool DesktopLauncher::ComposeMail(const MailRequest& mail, std::function<void()> notSent) {
    auto args = MailArguments(mail);
    if (!args) return false;
    for (const auto& file : mail.attachments)
        if (::access(file.c_str(), R_OK) != 0) return false;
    return notSent ? SpawnWatched("xdg-email", *args, std::move(notSent)) : SpawnDetached("xdg-email", *args, {});
}

bool DesktopLauncher::Dial(const std::string& number) {
    auto address = TelAddress(number);
    if (!address) return false;
    return SpawnDetached("xdg-open", {*address}, {});
}

// --- the recording fake ---------------------------------------------------

bool RecordingLauncher::StartProgram(const std::string& program,
                                     const std::vector<std::string>& args,
                                     const std::string& workingDir) {
    calls.push_back({"start", program, args, {}, workingDir});
    return result;
}

int RecordingLauncher::RunAndWait(const std::string& program,
                                  const std::vector<std::string>& args, const std::string& workingDir) {
    calls.push_back({"run", program, args, {}, workingDir});
    return exitCode;
}

bool RecordingLauncher::OpenDocument(const std::string& pathOrUrl) {
    calls.push_back({"open", pathOrUrl, {}, {}, {}});
    return result;
}

bool RecordingLauncher::OpenDocument(const std::string& pathOrUrl, std::function<void()> notShown) {
    calls.push_back({"open", pathOrUrl, {}, {}, {}});
    if (result && noProgram && notShown) notShown();
    return result;
}

bool RecordingLauncher::ComposeMail(const MailRequest& mail) {
    std::string to;
    for (const auto& a : mail.to) to += (to.empty() ? "" : ", ") + a;
    calls.push_back({"mail", to, {}, mail, {}});
    return result;
}

bool RecordingLauncher::ComposeMail(const MailRequest& mail, std::function<void()> notSent) {
    const bool started = ComposeMail(mail);
    if (started && noProgram && notSent) notSent();
    return started;
}

bool RecordingLauncher::Dial(const std::string& number) {
    calls.push_back({"dial", number, {}, {}, {}});
    return result;
}

// --- the process launcher -------------------------------------------------

namespace {
std::mutex gLauncherMutex;
std::shared_ptr<Launcher> gLauncher;
}  // namespace

Launcher& CurrentLauncher() {
    static DesktopLauncher desktop;
    std::lock_guard lock(gLauncherMutex);
    return gLauncher ? *gLauncher : desktop;
}

void SetLauncher(std::shared_ptr<Launcher> launcher) {
    std::lock_guard lock(gLauncherMutex);
    gLauncher = std::move(launcher);
}

bool RunControlPanelApplet(const std::string& applet) {
    struct Panel {
        const char* program;
        std::vector<std::string> args;
    };
    if (!SameText(applet, "timedate.cpl")) return false;
    // GNOME, Plasma 6 and 5, Cinnamon, MATE.
    static const Panel kDateTime[] = {{"gnome-control-center", {"datetime"}},
                                      {"systemsettings", {"kcm_clock"}},
                                      {"systemsettings5", {"clock"}},
                                      {"cinnamon-settings", {"calendar"}},
                                      {"mate-time-admin", {}}};
    for (const Panel& panel : kDateTime) {
        const std::string path = ResolveProgram(panel.program);
        if (!path.empty()) return CurrentLauncher().StartProgram(path, panel.args);
    }
    return false;
}

bool StartEditor(const std::string& documentPath) {
    return CurrentLauncher().StartProgram(ProgramFolder() + "telvoeditor", {documentPath});
}

}  // namespace telvo::platform

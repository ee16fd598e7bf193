#include "common/tests/own_mounts.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace telvo::test {

namespace {

constexpr const char* kInside = "TELVO_TEST_OWN_MOUNTS";

struct Ran {
    int exitCode = -1;
    std::string output;
};

// argv run with its output (both streams) read back. Everything the child
// needs is made before the fork: the test's threads may hold locks then.
Ran RunCapturing(const std::vector<std::string>& argv, bool inside) {
    Ran r;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::string mark = std::string(kInside) + "=1";
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    if (inside) env.push_back(mark.data());
    env.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return r;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::execvpe(args[0], args.data(), env.data());
        ::_exit(127);
    }
    ::close(out[1]);
    char buf[4096];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        r.output.append(buf, size_t(n));
    }
    ::close(out[0]);
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
    return r;
}

void Skip(const std::string& why) { GTEST_SKIP() << why; }

}  // namespace

bool RanWithOwnMounts() {
    if (std::getenv(kInside)) return false;
    std::vector<std::string> ns = {"unshare", "--mount", "--propagation", "private"};
    if (::getuid() != 0) ns.push_back("--map-root-user");
    // A namespace that takes no mount (a container's rules) is none either.
    std::vector<std::string> probe = ns;
    probe.insert(probe.end(), {"mount", "-t", "tmpfs", "tmpfs", "/tmp"});
    const Ran p = RunCapturing(probe, false);
    if (p.exitCode != 0) {
        Skip("no mount namespace here: " + p.output);
        return true;
    }
    char self[PATH_MAX] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        ADD_FAILURE() << "/proc/self/exe: " << std::strerror(errno);
        return true;
    }
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::vector<std::string> run = ns;
    run.push_back(std::string(self, size_t(n)));
    run.push_back(std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name());
    const Ran r = RunCapturing(run, true);
    if (r.output.find("[  SKIPPED ] 1 test") != std::string::npos) {
        Skip(r.output);
        return true;
    }
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("[  PASSED  ] 1 test"), std::string::npos) << r.output;
    return true;
}

OwnMount::OwnMount(std::string path, const std::string& options) : FPath(std::move(path)) {
    std::filesystem::create_directories(FPath);
    FMounted = ::mount("tmpfs", FPath.c_str(), "tmpfs", 0, options.c_str()) == 0;
    EXPECT_TRUE(FMounted) << FPath << ": " << std::strerror(errno);
}

OwnMount::~OwnMount() {
    if (FMounted) ::umount2(FPath.c_str(), MNT_DETACH);
}

void OwnMount::MakeReadOnly() {
    EXPECT_EQ(::mount(nullptr, FPath.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
        << FPath << ": " << std::strerror(errno);
}

}  // namespace telvo::test

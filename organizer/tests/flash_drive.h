#pragma once
// A FAT or exFAT flash drive for tests: a small image made by mkfs and
// mounted through FUSE (fusefat, exfat-fuse; run as root, exfat-fuse wants a
// block device, so the image goes through a loop device). Where a tool,
// /dev/fuse or a loop device is missing, Skipped() says why and nothing is
// mounted.
//
//   FlashDrive drive(root + "stick", FlashDrive::Fat);
//   if (!drive.Skipped().empty()) GTEST_SKIP() << drive.Skipped();
//   use drive.Folder() ...                  // unmounted when drive goes

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace telvo::testing {

class FlashDrive {
public:
    enum Kind { Fat, ExFat };

    FlashDrive(const std::string& dir, Kind kind) : folder_(dir + "/mnt") {
        std::error_code ec;
        std::filesystem::create_directories(folder_, ec);
        const std::string image = dir + "/drive.img";
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            skipped_ = "no /dev/fuse";
            return;
        }
        if (!Run({"truncate", "-s", "64M", image})) {
            skipped_ = "truncate failed";
            return;
        }
        if (kind == Fat) {
            if (!Run({"mkfs.vfat", image}) || !Run({"fusefat", "-o", "rw+", image, folder_}))
                skipped_ = "mkfs.vfat or fusefat is missing or failed";
        } else {
            std::string device = image;
            if (::geteuid() == 0) {
                loop_ = Output({"losetup", "-f", "--show", image});
                device = loop_;
            }
            if (device.empty() || !Run({"mkfs.exfat", device}) || !Run({"mount.exfat-fuse", device, folder_}))
                skipped_ = "no loop device, or mkfs.exfat or exfat-fuse is missing or failed";
        }
        if (skipped_.empty() && !Mounted()) skipped_ = "the image did not mount";
        if (!skipped_.empty()) Release();
    }
    ~FlashDrive() { Release(); }
    FlashDrive(const FlashDrive&) = delete;
    FlashDrive& operator=(const FlashDrive&) = delete;

    const std::string& Skipped() const { return skipped_; }
    // The drive's root, with a trailing "/".
    std::string Folder() const { return folder_ + "/"; }

private:
    static bool Run(const std::vector<std::string>& args, int out = -1) {
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (out >= 0)
            posix_spawn_file_actions_adddup2(&actions, out, 1);
        else
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        // The FUSE daemons keep what they inherit: nothing a test waits on.
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) return false;
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR) return false;
        }
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    static std::string Output(const std::vector<std::string>& args) {
        FILE* tmp = std::tmpfile();
        if (!tmp) return {};
        std::string text;
        if (Run(args, ::fileno(tmp))) {
            std::rewind(tmp);
            char buf[256];
            while (std::fgets(buf, sizeof buf, tmp)) text += buf;
        }
        std::fclose(tmp);
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        return text;
    }
    bool Mounted() const {
        struct stat a {}, b {};
        return ::stat(folder_.c_str(), &a) == 0 && ::stat((folder_ + "/..").c_str(), &b) == 0 && a.st_dev != b.st_dev;
    }
    void Release() {
        if (Mounted() && !Run({"fusermount", "-u", folder_})) Run({"fusermount", "-uz", folder_});
        if (!loop_.empty()) Run({"losetup", "-d", loop_});
        loop_.clear();
    }

    std::string folder_, loop_, skipped_;
};

}  // namespace telvo::testing

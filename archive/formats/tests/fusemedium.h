#pragma once
// A FAT or exFAT file system in an image file, mounted through FUSE for the
// object's life, as a flash drive brings one: no Unix modes, no hard links,
// names without case. Where the machine cannot mount one (no /dev/fuse, a
// tool missing, no loop device for exFAT as root), Path() is empty and
// Why() says why, for the test's skip.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../../engine/tests/testutil.h"
#include "toolrun.h"

namespace telvo::arc::test {

class FuseMedium {
public:
    enum class Kind { Fat, ExFat };

    // The image and the folder it is mounted on are made in folder.
    FuseMedium(const std::string& folder, Kind kind) {
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            why_ = "no usable /dev/fuse";
            return;
        }
        const bool fat = kind == Kind::Fat;
        const std::string mkfs = Tool(fat ? "mkfs.vfat" : "mkfs.exfat");
        const std::string mounter = Tool(fat ? "fusefat" : "mount.exfat-fuse");
        if (mkfs.empty() || mounter.empty()) {
            why_ = std::string(fat ? "dosfstools or fusefat" : "exfatprogs or exfat-fuse") + " missing";
            return;
        }
        const std::string image = folder + "/medium.img";
        const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const bool sized = fd >= 0 && ::ftruncate(fd, 64 << 20) == 0;
        if (fd >= 0) ::close(fd);
        if (!sized || RunTool({mkfs, image}) != 0) {
            why_ = "no " + std::string(fat ? "FAT" : "exFAT") + " image made";
            return;
        }
        const std::string point = folder + "/medium";
        ::mkdir(point.c_str(), 0755);
        bool done = RunTool(fat ? std::vector<std::string>{mounter, "-o", "rw+", image, point}
                                : std::vector<std::string>{mounter, image, point}) == 0;
        // Run as root, exfat-fuse asks for a block device.
        const std::string losetup = Tool("losetup");
        if (!done && !fat && ::geteuid() == 0 && !losetup.empty()) {
            const std::string out = folder + "/loop.txt";
            if (RunToFile({losetup, "-f", "--show", image}, out) == 0) {
                std::ifstream in(out);
                std::getline(in, loop_);
                done = !loop_.empty() && RunTool({mounter, loop_, point}) == 0;
            }
        }
        struct stat inside {}, outside {};
        if (!done || ::stat(point.c_str(), &inside) != 0 || ::stat(folder.c_str(), &outside) != 0 ||
            inside.st_dev == outside.st_dev) {
            why_ = std::string(fat ? "FAT" : "exFAT") + " image not mounted";
            Detach();
            return;
        }
        path_ = point;
    }
    ~FuseMedium() {
        if (!path_.empty()) {
            const std::string fusermount = Tool("fusermount").empty() ? Tool("fusermount3") : Tool("fusermount");
            if (fusermount.empty() || RunTool({fusermount, "-u", path_}) != 0) RunTool({"umount", path_});
        }
        Detach();
    }
    FuseMedium(const FuseMedium&) = delete;
    FuseMedium& operator=(const FuseMedium&) = delete;

    const std::string& Path() const { return path_; }
    const std::string& Why() const { return why_; }

private:
    // name's full path on the PATH or in the system's own folders, or "".
    static std::string Tool(const std::string& name) {
        const char* env = std::getenv("PATH");
        std::stringstream folders(std::string(env ? env : "") + ":/usr/sbin:/sbin:/usr/bin:/bin");
        for (std::string f; std::getline(folders, f, ':');)
            if (!f.empty() && ::access((f + "/" + name).c_str(), X_OK) == 0) return f + "/" + name;
        return {};
    }
    void Detach() {
        if (!loop_.empty()) RunTool({Tool("losetup"), "-d", loop_});
        loop_.clear();
    }

    std::string path_, why_, loop_;
};

}  // namespace telvo::arc::test

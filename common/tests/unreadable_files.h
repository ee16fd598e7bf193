#pragma once
// Root reads every file whatever its mode. While a WithoutReadingAnyFile
// lives, the thread that made it works without the two capabilities that
// allow that (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH), so a file of mode 000,
// or another user's of mode 0600, cannot be read there, as for any user.
// Capabilities belong to a thread: reads the code under test makes on
// other threads keep them. Not run as root, it changes nothing. Either way
// it probes that a file nobody may read fails to open here, and says so in
// Skipped() when it does not.
//
//   const WithoutReadingAnyFile unreadable;
//   if (!unreadable.Skipped().empty()) GTEST_SKIP() << unreadable.Skipped();

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace telvo::test {

class WithoutReadingAnyFile {
public:
    WithoutReadingAnyFile() {
        if (::geteuid() == 0) {
            if (::syscall(SYS_capget, &header_, saved_) != 0) {
                skipped_ = std::string("capget: ") + std::strerror(errno);
                return;
            }
            __user_cap_data_struct dropped[2] = {saved_[0], saved_[1]};
            dropped[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
            if (::syscall(SYS_capset, &header_, dropped) != 0) {
                skipped_ = std::string("capset: ") + std::strerror(errno);
                return;
            }
            dropped_ = true;
        }
        if (ReadsWhatNobodyMayRead()) skipped_ = "files without read rights are read all the same here";
    }
    ~WithoutReadingAnyFile() {
        if (dropped_) (void)::syscall(SYS_capset, &header_, saved_);
    }
    WithoutReadingAnyFile(const WithoutReadingAnyFile&) = delete;
    WithoutReadingAnyFile& operator=(const WithoutReadingAnyFile&) = delete;

    // Why a root run could not drop them ("" when it did, or no root).
    const std::string& Skipped() const { return skipped_; }

private:
    static bool ReadsWhatNobodyMayRead() {
        std::string probe = (std::filesystem::temp_directory_path() / "telvo-modes-XXXXXX").string();
        const int fd = ::mkstemp(probe.data());
        if (fd < 0) return false;
        ::fchmod(fd, 0);
        ::close(fd);
        const int again = ::open(probe.c_str(), O_RDONLY | O_CLOEXEC);
        if (again >= 0) ::close(again);
        ::unlink(probe.c_str());
        return again >= 0;
    }

    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool dropped_ = false;
    std::string skipped_;
};

}  // namespace telvo::test

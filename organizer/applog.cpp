#include "applog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "common/datetime.h"

namespace telvo {

std::string TAppException::FormatEntry(const std::string& message) const {
    const TDateTime now = Now();
    const FormatSettings& fs = UserFormat();
    std::string entry;
    if (!userName_.empty()) entry += "User: " + userName_ + "\r\n";
    entry += FormatDateTime(fs.shortDateFormat, now, fs) + " " +
             FormatDateTime(fs.longTimeFormat, now, fs) + "\r\n";
    entry += message + "\r\n";
    entry += "\r\n";
    return entry;
}

void TAppException::LogException(const std::exception& e) noexcept { LogException(std::string(e.what())); }

void TAppException::LogException(const std::string& message) noexcept {
    try {
        if (!errorLog_.empty()) {
            const std::string entry = FormatEntry(message);
            // Messages may quote records: the log is the user's alone, and
            // one an older build left open to others is closed to them.
            const int fd = ::open(errorLog_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
            if (fd >= 0) {
                struct stat st {};
                if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0)
                    (void)::fchmod(fd, st.st_mode & 07700);
                for (size_t done = 0; done < entry.size();) {
                    const ssize_t n = ::write(fd, entry.data() + done, entry.size() - done);
                    if (n < 0 && errno == EINTR) continue;
                    if (n <= 0) break;
                    done += static_cast<size_t>(n);
                }
                ::close(fd);
            }
        }
        if (showExcep_) prompts_.Tell(platform::MessageKind::Error, message);
    } catch (...) {
        // nothing more can be done from inside the error handler
    }
}

void StartNewErrorLog(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) std::filesystem::rename(path, path + ".old", ec);
    std::filesystem::remove(path, ec);
}

void StartTelvoErrorLog(TAppException& log, const std::string& telvoFolder) {
    std::string folder = telvoFolder;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    log.SetErrorLog(folder + "LogErrors");
    log.SetUserName("");
    log.SetShowExcep(false);
    StartNewErrorLog(log.ErrorLog());
}

}  // namespace telvo

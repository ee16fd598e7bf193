#include "notifier/userfiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "common/fileio.h"
#include "common/text.h"
#include "notifier/utils.h"
#include "platform/folders.h"

namespace telvo::notifier {

namespace {

// Takes from group and others what they may do with a file or folder of
// ours. A volume without modes refuses, which leaves it as it was.
void Tighten(const std::string& path, bool folder) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || st.st_uid != ::geteuid()) return;
    if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) return;
    if ((st.st_mode & 077) != 0) ::chmod(path.c_str(), st.st_mode & 07700);
}

std::runtime_error WriteError(const std::string& path, const std::string& reason) {
    return std::runtime_error("Cannot write \"" + path + "\": " + reason);
}

}  // namespace

std::string NotAFileReason(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {};
    return "it is not a file";
}

bool ReadUserFile(const std::string& path, std::string& data) {
    data.clear();
    if (path.empty() || !NotAFileReason(path).empty()) return false;
    return ReadRegularFile(path, data) == RegularRead::Ok;
}

TMemIniFile ReadIni(const std::string& path) {
    TMemIniFile ini("");
    ini.Rename(path, false);
    std::string text;
    if (ReadUserFile(path, text)) ini.SetText(text);
    return ini;
}

void WriteUserFile(const std::string& path, const std::string& data, bool secret) {
    if (const std::string why = NotAFileReason(path); !why.empty()) throw WriteError(path, why);
    if (secret)
        ReplacePrivateFile(path, data);
    else
        ReplaceFile(path, data);
}

void WriteIni(const TMemIniFile& ini, bool secret) { WriteUserFile(ini.FileName(), ini.GetText(), secret); }

void AppendUserFile(const std::string& path, const std::string& data) {
    if (const std::string why = NotAFileReason(path); !why.empty()) throw WriteError(path, why);
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) throw WriteError(path, std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw WriteError(path, "it is not a file");
    }
    if ((st.st_mode & 077) != 0 && st.st_uid == ::geteuid()) ::fchmod(fd, st.st_mode & 07700);
    size_t done = 0;
    int err = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            err = n < 0 ? errno : EIO;
            break;
        }
        done += size_t(n);
    }
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) throw WriteError(path, std::strerror(err));
}

void MakeUserFolderPrivate(const std::string& folder) {
    const std::string dir = AddBackSlash(folder);
    platform::ForcePrivateDirectory(dir);
    Tighten(dir, true);
    for (const char* name : {"TelvoPop.ini", "Rules.ini", "Rules.log", "WhiteList.mvdat", "BlackList.mvdat",
                             "temp.eml"})
        Tighten(dir + name, false);
    // Every account's viewed identifiers, also those of accounts deleted since.
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* entry = ::readdir(d)) {
            const std::string name = entry->d_name;
            if (StartsText("Account_", name) && EndsText(".ids", name)) Tighten(dir + name, false);
        }
        ::closedir(d);
    }
}

}  // namespace telvo::notifier

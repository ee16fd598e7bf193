#include "notifier/userfiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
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

constexpr const char* kNotAFile = "it is not a file";

// The files of TelvoPop's folder that hold passwords, addresses or message
// copies, besides every account's viewed identifiers.
const char* const kPrivateFiles[] = {"TelvoPop.ini",    "Rules.ini",       "Rules.log",
                                     "WhiteList.mvdat", "BlackList.mvdat", "temp.eml"};

bool IsViewedIdsName(const std::string& name) { return StartsText("Account_", name) && EndsText(".ids", name); }

// Calls each with the name of every entry of the folder.
void ForEachName(const std::string& dir, const std::function<void(const std::string&)>& each) {
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* entry = ::readdir(d)) each(entry->d_name);
        ::closedir(d);
    }
}

// A file TelvoPop replaces whole (by a new file renamed over it).
bool IsReplacedFile(const std::string& name) {
    if (name == "TelvoPop.customize") return true;
    for (const char* own : kPrivateFiles)
        if (name == own) return true;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (name.size() <= 12 || name.compare(0, 8, "Account_") != 0 || name.compare(name.size() - 4, 4, ".ids") != 0)
        return false;
    return std::all_of(name.begin() + 8, name.end() - 4, digit);
}

}  // namespace

std::string NotAFileReason(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {};
    return kNotAFile;
}

bool ReadUserFile(const std::string& path, std::string& data, std::string* why) {
    data.clear();
    std::string reason;
    bool read = false;
    if (path.empty()) {
    } else if (reason = NotAFileReason(path); reason.empty()) {
        int err = 0;
        switch (ReadRegularFile(path, data, &err)) {
            case RegularRead::Ok: read = true; break;
            case RegularRead::NotRegular: reason = kNotAFile; break;  // put there after the look
            case RegularRead::Unreadable:
                // Nothing there (or no folder) is no failure to read.
                if (err != ENOENT && err != ENOTDIR) reason = std::strerror(err);
                break;
        }
    }
    if (why) *why = reason;
    return read;
}

TMemIniFile ReadIni(const std::string& path, std::string* why) {
    TMemIniFile ini("");
    ini.Rename(path, false);
    std::string text;
    if (ReadUserFile(path, text, why)) ini.SetText(text);
    return ini;
}

void WriteUserFile(const std::string& path, const std::string& data, bool secret) {
    if (const std::string why = NotAFileReason(path); !why.empty()) throw WriteError(path, why);
    if (secret)
        ReplacePrivateFile(path, data);
    else
        ReplaceFile(path, data);
    // The new file takes the old one's mode; one its owner could not read
    // (which the user chose to write over) would be passed over at the next
    // start.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 0600) != 0600)
        ::chmod(path.c_str(), (st.st_mode & 07777) | 0600);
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
    for (const char* name : kPrivateFiles) Tighten(dir + name, false);
    // Every account's viewed identifiers, also those of accounts deleted since.
    ForEachName(dir, [&](const std::string& name) {
        if (IsViewedIdsName(name)) Tighten(dir + name, false);
    });
}

void RemoveLeftTemporaries(const std::string& folder) { RemoveLeftReplacements(AddBackSlash(folder), IsReplacedFile); }

}  // namespace telvo::notifier

#include "platform/folders.h"

#include "common/fileio.h"

#include "platform/posix_util.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace telvo::platform {

using detail::EnvOr;
using detail::ErrnoText;
using detail::Fd;

namespace {

std::string WithSlash(std::string s) {
    if (s.empty() || s.back() != '/') s += '/';
    return s;
}

std::string HomeFolder() {
    std::string home = EnvOr("HOME");
    if (!home.empty()) return home;
    if (const passwd* pw = ::getpwuid(::geteuid())) return pw->pw_dir;
    return "/";
}

// An absolute XDG folder from the environment, else the default below home.
std::string XdgFolder(const char* var, const char* def) {
    std::string v = EnvOr(var);
    if (!v.empty() && v[0] == '/') return WithSlash(v);  // relative values are ignored
    return WithSlash(WithSlash(HomeFolder()) + def);
}

std::mutex gFolderMutex;
std::string gProgramFolder;
std::string gFallbackTemp;  // used when the fixed temp folder is not safe

std::string ParentOf(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    auto pos = p.rfind('/');
    if (pos == std::string::npos) return ".";
    return pos == 0 ? "/" : p.substr(0, pos);
}

std::string BaseOf(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    auto pos = p.rfind('/');
    return pos == std::string::npos ? p : p.substr(pos + 1);
}

void WriteWhole(int fd, const std::string& data, const std::string& what) {
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("Cannot write " + what + ": " + ErrnoText(errno));
        p += n;
        left -= static_cast<size_t>(n);
    }
}

}  // namespace

std::string AppDataFolder() {
    return XdgFolder("XDG_DATA_HOME", ".local/share");
}

namespace detail {
std::string ConfigFolder() {
    return XdgFolder("XDG_CONFIG_HOME", ".config");
}
}  // namespace detail

std::string UserFolder() {
    std::string folder = AppDataFolder() + "Telvo/";
    // It holds the suite's passwords and settings.
    ForcePrivateDirectory(folder);
    return folder;
}

std::string ProgramFolder() {
    {
        std::lock_guard lock(gFolderMutex);
        if (!gProgramFolder.empty()) return gProgramFolder;
    }
    std::string env = EnvOr("TELVO_PROGRAM_DIR");
    if (!env.empty()) return WithSlash(env);
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "./";
    return WithSlash(ParentOf(std::string(buf, static_cast<size_t>(n))));
}

void SetProgramFolder(const std::string& folder) {
    std::lock_guard lock(gFolderMutex);
    gProgramFolder = folder.empty() ? std::string() : WithSlash(folder);
}

std::string TempFolder() {
    std::string base = EnvOr("TMPDIR");
    if (base.empty() || base[0] != '/' || !DirectoryExists(base)) base = "/tmp";
    std::string folder = WithSlash(base) + "telvo-" + std::to_string(::geteuid());

    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error("Cannot create the temporary folder " + folder + ": " +
                                 ErrnoText(errno));
    struct stat st {};
    if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()) {
        if ((st.st_mode & 077) != 0) ::chmod(folder.c_str(), 0700);
        if (detail::IsPrivateFolder(folder)) return folder + "/";
    }

    // Someone else holds the name (or it is a link): never use it, take a
    // fresh private folder of our own instead.
    std::lock_guard lock(gFolderMutex);
    if (!gFallbackTemp.empty() && detail::IsPrivateFolder(gFallbackTemp))
        return gFallbackTemp + "/";
    std::string templ = folder + "-XXXXXX";
    if (!::mkdtemp(templ.data()))
        throw std::runtime_error("Cannot create a private temporary folder in " + base + ": " +
                                 ErrnoText(errno));
    gFallbackTemp = templ;
    return gFallbackTemp + "/";
}

std::string CreateTempFile(const std::string& prefix, const std::string& suffix) {
    if (prefix.find('/') != std::string::npos || suffix.find('/') != std::string::npos)
        throw std::invalid_argument("A temporary file name cannot hold a folder");
    std::string path = TempFolder() + prefix + "XXXXXX" + suffix;
    int fd = ::mkostemps(path.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("Cannot create a temporary file: " + ErrnoText(errno));
    ::close(fd);
    return path;
}

namespace detail {

void WriteFileAtomicMode(const std::string& path, const std::string& data, int newFileMode) {
    ReplaceFile(path, data, newFileMode);
}

}  // namespace detail

void WriteFileAtomic(const std::string& path, const std::string& data) {
    detail::WriteFileAtomicMode(path, data, -1);
}

void WritePrivateFile(const std::string& path, const std::string& data) { ReplacePrivateFile(path, data); }

std::string ReadFile(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) throw std::runtime_error("Cannot read " + path + ": " + ErrnoText(errno));
    std::string data;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error("Cannot read " + path + ": " + ErrnoText(errno));
        if (n == 0) break;
        data.append(buf, static_cast<size_t>(n));
    }
    return data;
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

bool MakeFolders(const std::string& path, mode_t mode) {
    if (path.empty()) return false;
    if (DirectoryExists(path)) return true;
    std::string parent = ParentOf(path);
    if (parent != path && !DirectoryExists(parent) && !MakeFolders(parent, 0777)) return false;
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (::mkdir(p.c_str(), mode) != 0 && errno != EEXIST) return false;
    return DirectoryExists(p);
}

}  // namespace

bool ForceDirectories(const std::string& path) { return MakeFolders(path, 0777); }

bool ForcePrivateDirectory(const std::string& path) { return MakeFolders(path, 0700); }

// --- freedesktop Trash -------------------------------------------------

namespace {

std::string AbsolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd)) return path;
    return WithSlash(cwd) + path;
}

// Drops "." and ".." components and duplicate slashes (without resolving
// links: the trash entry names the path the user saw).
std::string NormalizePath(const std::string& abs) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= abs.size()) {
        size_t j = abs.find('/', i);
        if (j == std::string::npos) j = abs.size();
        std::string part = abs.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string r;
    for (auto& p : parts) r += "/" + p;
    return r.empty() ? "/" : r;
}

// The mount point holding path: the highest parent on the same device.
std::string TopDirectory(const std::string& path, dev_t dev) {
    std::string cur = ParentOf(path);
    for (;;) {
        if (cur == "/") return cur;
        std::string up = ParentOf(cur);
        struct stat st {};
        if (::stat(up.c_str(), &st) != 0 || st.st_dev != dev) return cur;
        cur = up;
    }
}

bool EnsurePrivateDir(const std::string& dir) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return false;
    // Something else under its name, or a folder of another user's, is no
    // trash of ours.
    if (!S_ISDIR(st.st_mode)) errno = ENOTDIR;
    else if (st.st_uid != ::geteuid()) errno = EACCES;
    else return true;
    return false;
}

// The trash folder for a file on device dev, and the base its info paths
// are relative to (empty: absolute paths).
bool ChooseTrash(const std::string& path, dev_t dev, std::string& trash, std::string& base) {
    std::string home = AppDataFolder() + "Trash";
    ForceDirectories(AppDataFolder());
    struct stat st {};
    if (::stat(AppDataFolder().c_str(), &st) == 0 && st.st_dev == dev) {
        trash = home;
        base.clear();
        return EnsurePrivateDir(home);
    }
    std::string top = TopDirectory(path, dev);
    std::string uid = std::to_string(::geteuid());
    base = top;
    // $topdir/.Trash/$uid when the admin has set up a sticky, non-link .Trash.
    std::string shared = (top == "/" ? "" : top) + "/.Trash";
    if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        trash = shared + "/" + uid;
        if (EnsurePrivateDir(trash)) return true;
    }
    trash = (top == "/" ? "" : top) + "/.Trash-" + uid;
    return EnsurePrivateDir(trash);
}

std::string DeletionDate() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    return buf;
}

}  // namespace

bool MoveToTrash(const std::string& path) {
    TrashedFile trashed;
    return MoveToTrash(path, trashed);
}

bool MoveToTrash(const std::string& path, TrashedFile& trashed) {
    std::string abs = NormalizePath(AbsolutePath(path));
    struct stat st {};
    if (abs == "/") {
        errno = EBUSY;
        return false;
    }
    if (::lstat(abs.c_str(), &st) != 0) return false;

    std::string trash, base;
    if (!ChooseTrash(abs, st.st_dev, trash, base)) return false;
    std::string files = trash + "/files";
    std::string info = trash + "/info";
    if (!EnsurePrivateDir(files) || !EnsurePrivateDir(info)) return false;

    std::string stored = abs;
    if (!base.empty()) stored = abs.substr(base == "/" ? 1 : base.size() + 1);
    std::string content = "[Trash Info]\nPath=" + detail::PercentEncode(stored, "/-_.~") +
                          "\nDeletionDate=" + DeletionDate() + "\n";

    // The info file is created first and exclusively: it reserves the name.
    std::string name = BaseOf(abs);
    std::string ext;
    std::string stem = name;
    auto dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) {
        stem = name.substr(0, dot);
        ext = name.substr(dot);
    }
    for (int n = 1; n < 10000; ++n) {
        std::string candidate = n == 1 ? name : stem + "." + std::to_string(n) + ext;
        std::string infoPath = info + "/" + candidate + ".trashinfo";
        Fd fd(::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!fd.valid()) {
            if (errno == EEXIST) continue;
            return false;
        }
        std::string target = files + "/" + candidate;
        struct stat exists {};
        if (::lstat(target.c_str(), &exists) == 0) {  // left over without its info file
            ::unlink(infoPath.c_str());
            continue;
        }
        // The info file goes again when the file does not follow it; the
        // failure's errno stays.
        const auto dropInfo = [&infoPath] {
            const int error = errno;
            ::unlink(infoPath.c_str());
            errno = error;
            return false;
        };
        try {
            WriteWhole(fd.get(), content, infoPath);
        } catch (const std::exception&) {
            return dropInfo();
        }
        fd.reset();
        if (::rename(abs.c_str(), target.c_str()) != 0) return dropInfo();
        trashed = TrashedFile{abs, target, infoPath};
        return true;
    }
    errno = EEXIST;
    return false;
}

bool RestoreFromTrash(const TrashedFile& trashed) {
    if (trashed.file.empty() || trashed.original.empty()) return false;
    // The Trash lies on the file's own volume: the way back is a rename
    // that leaves a name taken meanwhile alone.
    if (::renameat2(AT_FDCWD, trashed.file.c_str(), AT_FDCWD, trashed.original.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL && errno != ENOSYS) return false;
        // A file system without that rename: a link holds the name as surely.
        if (::link(trashed.file.c_str(), trashed.original.c_str()) != 0) return false;
        ::unlink(trashed.file.c_str());
    }
    ::unlink(trashed.info.c_str());
    return true;
}

}  // namespace telvo::platform

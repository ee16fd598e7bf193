/*
 * Gathers helpers used across the organizer: process-wide folder paths guarded by one mutex, path
 * and file helpers, and folder copies that never replace a file another instance placed. It also
 * tightens file modes in Telvo folders, writes mail drafts as .eml files, sets autostart registry
 * values, makes unique record ids, converts Variants and does colour arithmetic. The folder
 * getters return empty text until their setters run. CopyFolderFiles, Sweep and HoldsOnlyCopiesOf
 * share one naming rule: a copy's temporary is the target name plus a dot and six characters.
 */
#include "utils.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <stdexcept>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/fileio.h"
#include "common/inifile.h"
#include "common/text.h"
#include "platform/folders.h"
#include "platform/hooks.h"
#include "platform/launcher.h"
#include "platform/registry.h"

namespace fs = std::filesystem;

namespace telvo {

namespace {
// One mutex guards all three paths; Data is only ever set together with Telvo.
struct TFolders {
    std::mutex Lock;
    std::string ProgramData, Telvo, Data;
};
TFolders& Folders() {
    static TFolders f;
    return f;
}
// The pointer to member picks the field, and the copy is taken under the lock so a concurrent
// setter never yields half-written text.
std::string ReadFolder(std::string TFolders::*which) {
    TFolders& f = Folders();
    std::lock_guard<std::mutex> lock(f.Lock);
    return f.*which;
}
}  // namespace

std::string ProgramDataFolder() { return ReadFolder(&TFolders::ProgramData); }
std::string TelvoFolder() { return ReadFolder(&TFolders::Telvo); }
std::string DataFolder() { return ReadFolder(&TFolders::Data); }

void SetProgramDataFolder(const std::string& folder) {
    TFolders& f = Folders();
    std::lock_guard<std::mutex> lock(f.Lock);
    f.ProgramData = folder;
}

void SetTelvoFolder(const std::string& folder) {
    TFolders& f = Folders();
    std::lock_guard<std::mutex> lock(f.Lock);
    f.Telvo = folder;
    // The folder is joined as given, so "/home/u/Telvo/" gives "/home/u/Telvo/Data/".
    f.Data = folder + "Data/";
}

void ClearFolders() {
    TFolders& f = Folders();
    std::lock_guard<std::mutex> lock(f.Lock);
    f.ProgramData.clear();
    f.Telvo.clear();
    f.Data.clear();
}

// The text is trimmed first and empty text stays empty; "/a/b" becomes "/a/b/" and "/a/b/" is
// unchanged.
std::string AddTrailingBackslash(const std::string& path) {
    std::string p = Trim(path);
    if (!p.empty() && p.back() != '/') p += '/';
    return p;
}

// A leading dot stands for the program folder and the first two characters are dropped: "./Data"
// gives ProgramFolder() + "Data/".
std::string ResolvePath(const std::string& path) {
    std::string p = path;
    if (!p.empty() && p[0] == '.') p = platform::ProgramFolder() + (p.size() > 2 ? p.substr(2) : "");
    return AddTrailingBackslash(p);
}

// Only a dot after the last slash counts: "x.dbf" gives "x", "a.b/c" stays whole, and ".ini" gives
// empty text.
std::string StripExtension(const std::string& fileName) {
    size_t slash = fileName.find_last_of('/');
    size_t dot = fileName.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return fileName;
    return fileName.substr(0, dot);
}

std::string GetAppDataFolder() { return platform::AppDataFolder(); }

std::string TempFileWithExt(const std::string& ext) {
    // Created with its final name, so no other process can take the name
    // between our choosing it and writing it.
    return platform::CreateTempFile("", ext);
}

// False only for a file that does not exist (ENOENT); any other failure, and a path that is not a
// regular file, throws EUnreadableFile.
bool ReadSettingsFile(const std::string& path, std::string& data) {
    int error = 0;
    switch (ReadRegularFile(path, data, &error)) {
    case RegularRead::Ok:
        return true;
    case RegularRead::NotRegular:
        throw EUnreadableFile(path, "it is not a regular file");
    case RegularRead::Unreadable:
        break;
    }
    if (error == ENOENT) return false;
    throw EUnreadableFile(path, std::strerror(error));
}

namespace {

// Copies without ever replacing: the new file appears complete under its
// name only when no file of that name exists, even when another instance
// copies the same files at the same moment. Without hard links a rename
// that may not replace puts it there; where the medium lacks that too, the
// name is first claimed with an empty file of our own (O_EXCL), which the
// complete copy then replaces.
void CopyFileNoReplace(const std::string& from, const std::string& to, bool overClaim) {
    // The temporary sits beside the target, so the later link or rename stays on one medium.
    const std::string data = platform::ReadFile(from);
    std::string tmpl = to + ".XXXXXX";
    int fd = mkstemp(tmpl.data());
    if (fd < 0) throw std::runtime_error(to + ": " + std::strerror(errno));
    int err = 0;
    // Short writes continue from where they stopped; a write of zero bytes counts as ENOSPC so the
    // loop cannot spin.
    for (size_t done = 0; !err && done < data.size();) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n > 0) done += static_cast<size_t>(n);
        else err = n < 0 ? errno : ENOSPC;
    }
    // Flushed before placing, so the name never shows unwritten contents.
    if (!err && ::fsync(fd) != 0) err = errno;
    ::close(fd);
    auto place = [&]() -> int {
        // A claim a stopped copy left (an empty file) is ours to complete.
        if (overClaim) return ::rename(tmpl.c_str(), to.c_str()) == 0 ? 0 : errno;
        // A copy another instance made meanwhile is as good as ours.
        if (::link(tmpl.c_str(), to.c_str()) == 0 || errno == EEXIST) return 0;
        if (!NoHardLinks(errno)) return errno;
        // Reached only when NoHardLinks accepts the link error; RENAME_NOREPLACE fails with EEXIST
        // instead of replacing, which again means another copy is in place.
        if (::renameat2(AT_FDCWD, tmpl.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 || errno == EEXIST)
            return 0;
        // These errors mean the no-replace rename itself is unavailable, so the name is claimed
        // instead.
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != ENOTSUP) return errno;
        const int claim = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        // EEXIST here means the name appeared meanwhile, which counts as done.
        if (claim < 0) return errno == EEXIST ? 0 : errno;
        ::close(claim);
        if (::rename(tmpl.c_str(), to.c_str()) == 0) return 0;
        // The claim is removed so a failed rename leaves no empty file under the name.
        const int why = errno;
        ::unlink(to.c_str());
        return why;
    };
    // After link the temporary still exists and after rename it is gone, so the unlink below is
    // needed in one case and harmless in the other.
    if (!err) err = place();
    ::unlink(tmpl.c_str());
    if (err) throw std::runtime_error(to + ": " + std::strerror(err));
}

// A missing path or a non-regular file is not empty.
bool IsEmptyFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
}

// Full paths of regular files, sorted; a folder that cannot be opened gives an empty list.
std::vector<fs::path> FilesOf(const std::string& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.is_regular_file(ec)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// The file of sources whose copy took name as its temporary (mkstemp's
// six characters after a dot).
const fs::path* TemporaryOf(const std::string& name, const std::vector<fs::path>& sources) {
    // "events.dbf.Ab12Cd" gives the stem "events.dbf": at least one stem character, a dot seventh
    // from the end, six letters or digits.
    if (name.size() < 8 || name[name.size() - 7] != '.') return nullptr;
    const std::string stem = name.substr(0, name.size() - 7);
    if (!std::all_of(name.end() - 6, name.end(), [](unsigned char c) { return std::isalnum(c); })) return nullptr;
    for (const fs::path& s : sources)
        if (SameTextUtf8(s.filename().string(), stem)) return &s;
    return nullptr;
}

void Sweep(const std::vector<fs::path>& sources, const std::string& dest) {
    if (sources.empty()) return;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dest, ec)) {
        const fs::path* of = TemporaryOf(entry.path().filename().string(), sources);
        if (!of || !entry.is_regular_file(ec)) continue;
        // A name alone could be the user's ("events.dbf.backup").
        std::string copy, original;
        // The temporary goes only when its contents are a prefix of the source, i.e. a copy
        // stopped midway; an empty temporary is such a prefix too.
        if (ReadWholeFile(entry.path().string(), copy) && ReadWholeFile(of->string(), original) &&
            original.compare(0, copy.size(), copy) == 0)
            ::unlink(entry.path().c_str());
    }
}

}  // namespace

void SweepCopyTemporaries(const std::string& source, const std::string& dest) { Sweep(FilesOf(source), dest); }

// True when every entry of dest is a regular file named like a source file and holds the same
// bytes or nothing (a claim).
bool HoldsOnlyCopiesOf(const std::string& source, const std::string& dest) {
    const std::vector<fs::path> sources = FilesOf(source);
    std::error_code listed, ec;
    for (const auto& entry : fs::directory_iterator(dest, listed)) {
        const std::string name = entry.path().filename().string();
        const auto of = std::find_if(sources.begin(), sources.end(),
                                     [&](const fs::path& s) { return SameTextUtf8(s.filename().string(), name); });
        if (of == sources.end() || !entry.is_regular_file(ec)) return false;
        std::string copy, original;
        if (!ReadWholeFile(entry.path().string(), copy) || !ReadWholeFile(of->string(), original)) return false;
        if (copy != original && !copy.empty()) return false;
    }
    // A destination that could not be listed gives false.
    return !listed;
}

// Returns the first failure's text, or empty text when all copies succeed or the source is not a
// folder.
std::string CopyFolderFiles(const std::string& source, const std::string& dest, bool noOverwrite) {
    std::error_code ec;
    if (!fs::is_directory(source, ec)) return {};
    std::string failure;
    const std::vector<fs::path> files = FilesOf(source);
    fs::create_directories(dest, ec);
    // Temporaries of stopped copies go before copying, so they are not left beside the new files.
    if (noOverwrite) Sweep(files, dest);
    for (const auto& file : files) {
        const std::string name = file.filename().string();
        auto existing = FindFileNoCase(dest, name);
        // An empty file where the source is not is a claim a stopped copy left.
        const bool claim = noOverwrite && existing && IsEmptyFile(*existing) && !IsEmptyFile(file.string());
        // In no-overwrite mode an existing file is kept unless it is a claim; with overwriting, an
        // existing file keeps its own spelling as the target.
        if (noOverwrite && existing && !claim) continue;
        const std::string target = existing ? *existing : AddTrailingBackslash(dest) + name;
        try {
            if (noOverwrite)
                CopyFileNoReplace(file.string(), target, claim);
            else
                platform::WritePrivateFile(target, platform::ReadFile(file.string()));
        } catch (const std::exception& e) {
            // a single failed copy does not stop the others
            if (failure.empty()) failure = e.what();
        }
    }
    return failure;
}

void WriteUrlShortcut(const std::string& fileName, const std::string& url) {
    TIniFile(fileName).WriteString("InternetShortcut", "URL", url);
}

// Returns 0 or an errno. The parent of base comes from ForceDirectories; base and each part of
// relative are made with mode 0700. Existing folders are accepted with their modes as they are,
// and a non-folder under a needed name gives EEXIST.
int MakePrivateFolders(const std::string& base, const std::string& relative) {
    std::string at = ExcludeTrailingPathDelimiter(base);
    if (!platform::DirectoryExists(at)) platform::ForceDirectories(ExtractFilePath(at));
    auto make = [](const std::string& folder) {
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errno;
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0) return errno;
        return S_ISDIR(st.st_mode) ? 0 : EEXIST;
    };
    if (const int err = make(at)) return err;
    for (const std::string& part : SplitString(relative, '/')) {
        if (part.empty()) continue;
        // Each part goes through ResolvePathNoCase before it is made.
        at = ResolvePathNoCase(at, part);
        if (const int err = make(at)) return err;
    }
    return 0;
}

// A plain text prefix test on the current Telvo folder; with no folder set, nothing is inside it.
bool InTelvoFolder(const std::string& path) {
    const std::string telvo = TelvoFolder();
    return !telvo.empty() && path.rfind(telvo, 0) == 0;
}

// Files inside the Telvo folder get private folders and a private write; elsewhere the folders are
// created with ForceDirectories and the write goes through WriteFileAtomic.
void WriteUserFile(const std::string& path, const std::string& data) {
    const std::string folder = ExcludeTrailingPathDelimiter(ExtractFilePath(path));
    if (InTelvoFolder(path)) {
        MakePrivateFolders(folder);
        platform::WritePrivateFile(path, data);
    } else {
        platform::ForceDirectories(folder);
        platform::WriteFileAtomic(path, data);
    }
}

namespace {

// Drops group and other bits of what is ours; what is not, or a medium
// without modes, stays as it is.
void TakeFromOthers(int folder, const char* name, const struct stat& st) {
    // 07700 keeps the owner bits and the setuid, setgid and sticky bits, so 0644 becomes 0600; a
    // failed fchmodat is ignored.
    static const uid_t me = ::geteuid();
    if (st.st_uid == me && (st.st_mode & 077) != 0)
        (void)::fchmodat(folder, name, st.st_mode & 07700, 0);
}

// Which entries of a folder a walk takes from others: none, the entry
// alone, with a folder the files in it, or with a folder everything inside
// it.
enum class Take { No, Entry, Files, Tree };

// Shared by both pickers below, compared with SameTextUtf8.
const char* const kOwnFiles[] = {"telvo.ini",     "telvoLayout.ini", "User.bin",         "LogErrors",
                                  "LogErrors.old", "registry.ini",    "registry.ini.lock"};

bool Named(const char* name, const auto& list) {
    return std::any_of(std::begin(list), std::end(list), [&](const char* n) { return SameTextUtf8(name, n); });
}

// Telvo's own files and folders in a Telvo folder; others' stay as they are.
Take TelvosOwn(const char* name) {
    static const char* const kFolders[] = {"Data",          "Favorites", "Folders", "ics",
                                           "SearchEngines", "Themes",    "Temp",    "MergeTemplates"};
    return Named(name, kFolders) ? Take::Tree : Named(name, kOwnFiles) ? Take::Entry : Take::No;
}

// The program's own files only: its files beside the folders and those of
// "Data", none of the trees that hold the user's notes, keys and the rest.
Take ProgramsOwn(const char* name) {
    // "Data" yields Files: the folder and its direct entries through AnyEntry, with no deeper
    // walk.
    return SameTextUtf8(name, "Data") ? Take::Files : Named(name, kOwnFiles) ? Take::Entry : Take::No;
}

Take AnyEntry(const char*) { return Take::Entry; }

// Walks the open folder (and closes it): what pick names, everything
// without one. depth counts the folders above it.
void KeepPrivate(int folder, Take (*pick)(const char*), int depth) {
    // Owns folder: closedir releases it, or close when fdopendir fails; each sub folder's fd is
    // handed to the recursive call the same way.
    DIR* d = ::fdopendir(folder);
    if (!d) {
        ::close(folder);
        return;
    }
    while (dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        // A null pick means everything below is taken, as for a Tree.
        const Take take = pick ? pick(e->d_name) : Take::Tree;
        if (take == Take::No) continue;
        struct stat st {};
        // Links are skipped, never followed, and so is an entry that cannot be stat'ed.
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode)) continue;
        TakeFromOthers(::dirfd(d), e->d_name, st);
        // Nesting past 64 folders is not walked, which bounds the recursion.
        if ((take == Take::Tree || take == Take::Files) && S_ISDIR(st.st_mode) && depth <= 64) {
            const int sub = ::openat(::dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) KeepPrivate(sub, take == Take::Files ? AnyEntry : nullptr, depth + 1);
        }
    }
    ::closedir(d);
}

}  // namespace

// A folder that cannot be opened or stat'ed is left as it is.
void KeepTelvoFolderPrivate(const std::string& folder) {
    const std::string path = ExcludeTrailingPathDelimiter(folder);
    const int top = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (top < 0) return;
    struct stat st {};
    if (::fstat(top, &st) != 0) {
        ::close(top);
        return;
    }
    // Another's folder (one the user picked) cannot be closed to others:
    // the program's own files in it are, at every open, which costs a look
    // at a few dozen entries.
    if (st.st_uid != ::geteuid()) {
        KeepPrivate(top, ProgramsOwn, 0);
        return;
    }
    // The folder's own mode keeps others out of everything in it. Closed,
    // it is one this build made or tightened before: nothing to walk. Open,
    // it is an older build's, tightened here once; where the medium keeps
    // no modes (FAT) the folder stays open and there is nothing to tighten.
    struct stat now {};
    // Walks only when the folder was open to others, fchmod succeeded and a fresh fstat shows it
    // closed; in every other case the top fd is closed and nothing more happens.
    if ((st.st_mode & 077) == 0 || ::fchmod(top, st.st_mode & 07700) != 0 || ::fstat(top, &now) != 0 ||
        (now.st_mode & 077) != 0) {
        ::close(top);
        return;
    }
    KeepPrivate(top, TelvosOwn, 0);
}

// An existing file whose name FindFileNoCase matches wins; otherwise the path with newName is
// returned for creating.
std::string TelvoIniFile(const std::string& folder, const std::string& newName) {
    const std::string f = ExcludeTrailingPathDelimiter(folder);
    if (auto found = FindFileNoCase(f, newName)) return *found;
    return IncludeTrailingPathDelimiter(f) + newName;
}

namespace {

bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// Printable ASCII is returned as it is; anything else becomes one UTF-8 base64 word, e.g. "é"
// (bytes C3 A9) gives "=?UTF-8?B?w6k=?=".
std::string EncodeHeaderWord(const std::string& text) {
    bool plain = std::all_of(text.begin(), text.end(),
                             [](char c) { return c >= 0x20 && c < 0x7F; });
    if (plain) return text;
    static const char* b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out = "=?UTF-8?B?";
    size_t i = 0;
    // Three bytes give four characters; one or two bytes left over give two or three characters
    // padded with "=" to four.
    for (; i + 2 < text.size(); i += 3) {
        uint32_t n = (uint8_t(text[i]) << 16) | (uint8_t(text[i + 1]) << 8) | uint8_t(text[i + 2]);
        for (int k = 3; k >= 0; --k) out += b64[(n >> (6 * k)) & 63];
    }
    if (i < text.size()) {
        uint32_t n = uint8_t(text[i]) << 16;
        if (i + 1 < text.size()) n |= uint8_t(text[i + 1]) << 8;
        out += b64[(n >> 18) & 63];
        out += b64[(n >> 12) & 63];
        out += i + 1 < text.size() ? b64[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out + "?=";
}

// Quoted-printable with CR LF line ends.
std::string QuotedPrintable(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out, line;
    auto flush = [&](bool soft) {
        out += line;
        out += soft ? "=\r\n" : "\r\n";
        line.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // CR LF counts as one line end: the CR is skipped and the LF ends the line.
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if (c == '\n' || c == '\r') {
            // A space or tab right before a line end is encoded, so "a \n" becomes "a=20\r\n".
            if (!line.empty() && (line.back() == ' ' || line.back() == '\t')) {
                char b = line.back();
                line.pop_back();
                line += '=';
                line += hex[uint8_t(b) >> 4];
                line += hex[uint8_t(b) & 15];
            }
            flush(false);
            continue;
        }
        std::string piece;
        if ((c >= 33 && c <= 126 && c != '=') || c == ' ' || c == '\t') {
            piece = std::string(1, static_cast<char>(c));
        } else {
            piece = {'=', hex[c >> 4], hex[c & 15]};
        }
        // A soft break comes before a piece that would pass 75 characters, so a line with its "="
        // is at most 76.
        if (line.size() + piece.size() > 75) flush(true);
        line += piece;
    }
    out += line;
    return out;
}

std::string MailDate() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // tm_gmtoff is in seconds: -16200 gives -270 minutes, printed as "-0430".
    long off = tm.tm_gmtoff / 60;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", days[tm.tm_wday],
                  tm.tm_mday, months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                  tm.tm_sec, off < 0 ? '-' : '+', std::labs(off) / 60, std::labs(off) % 60);
    return buf;
}

}  // namespace

std::string ComposeEml(const std::string& bodyFile, const std::string& subject,
                       const std::string& fromAddress, const std::string& toAddress,
                       const std::string& bodyText, const std::string& appendText) {
    // A line break would let the text add headers of its own.
    if (HasLineBreak(subject) || HasLineBreak(toAddress) || HasLineBreak(fromAddress))
        throw std::invalid_argument("A mail address or subject may not contain a line break");
    // The file is read only when no body text is given; appendText is added in both cases.
    std::string body = bodyText;
    if (body.empty() && !bodyFile.empty()) body = platform::ReadFile(bodyFile);
    body += appendText;
    // Text that is not valid UTF-8 is taken as Windows-1252 and converted, matching the charset
    // header.
    if (!IsValidUtf8(body)) body = Cp1252ToUtf8(body);

    std::string msg;
    if (!fromAddress.empty()) msg += "From: " + EncodeHeaderWord(fromAddress) + "\r\n";
    msg += "To: " + EncodeHeaderWord(toAddress) + "\r\n";
    msg += "Subject: " + EncodeHeaderWord(subject) + "\r\n";
    msg += "Date: " + MailDate() + "\r\n";
    msg += "MIME-Version: 1.0\r\n";
    msg += "Content-Type: text/plain; charset=utf-8\r\n";
    msg += "Content-Transfer-Encoding: quoted-printable\r\n";
    msg += "X-Priority: 3\r\n";
    msg += "X-Unsent: 1\r\n";
    msg += "\r\n";
    msg += QuotedPrintable(body);
    msg += "\r\n";

    // The caller gets the path of the draft and owns that file.
    const std::string path = TempFileWithExt(".eml");
    platform::WriteFileAtomic(path, msg);
    return path;
}

bool OpenInDefaultBrowser(const std::string& url) {
    // An address that reads as an option would change what the opener does.
    if (Trim(url).empty() || Trim(url)[0] == '-') return false;
    return platform::CurrentLauncher().OpenDocument(Trim(url));
}

// Empty or blank numbers and a failed Dial each end with an information message, not an error.
void SkypeCall(const std::string& number, const UserPrompts& prompts) {
    if (Trim(number).empty()) {
        prompts.Tell(platform::MessageKind::Information, "No phone number");
        return;
    }
    if (!platform::CurrentLauncher().Dial(Trim(number)))
        prompts.Tell(platform::MessageKind::Information, "No Skype installation found");
}

// UserFolder is stored with a trailing delimiter.
void WriteStartAt(platform::Registry& registry, const std::string& telvoFolder) {
    const std::string programs = platform::ProgramFolder();
    registry.WriteString(kStartAtKey, "Name", programs + "telvoquickzip");
    registry.WriteString(kStartAtKey, "NameTelvoZip", programs + "telvozip");
    registry.WriteString(kStartAtKey, "UserFolder", IncludeTrailingPathDelimiter(telvoFolder));
}

// once writes kRunOnceKey directly; otherwise the value goes through platform::WriteAutostart.
void WriteRunValue(platform::Registry& registry, const std::string& name, const std::string& value,
                   bool once) {
    if (once)
        registry.WriteString(kRunOnceKey, name, value);
    else
        platform::WriteAutostart(registry, name, value);
}

// Removes the name from all three places, so a value written either way is gone.
void DeleteRunValue(platform::Registry& registry, const std::string& name) {
    platform::DeleteAutostart(registry, name);
    registry.DeleteValue(kRunOnceKey, name);
    registry.DeleteValue(kRunOnceExKey, name);
}

// The quoted program path, two spaces and "-tray".
std::string AutostartCommand() {
    return "\"" + platform::ProgramFolder() + "telvo\"  -tray";
}

void UpdateAutostart(platform::Registry& registry, bool loadAtStartup) {
    if (loadAtStartup)
        WriteRunValue(registry, "Telvo", AutostartCommand(), false);
    else
        DeleteRunValue(registry, "Telvo");
}

// Without a clock, telvo::Now is used; the generator is seeded once here.
UniqueIdGenerator::UniqueIdGenerator(std::function<TDateTime()> now)
    : now_(now ? std::move(now) : [] { return telvo::Now(); }), rng_(std::random_device{}()) {}

std::string UniqueIdGenerator::Next(const std::function<bool(const std::string&)>& exists) {
    const std::string stamp = FormatDateTime("yymmddhhnnsszzz", now_());
    // A new millisecond resets the set, so suffixes are only unique within one stamp.
    if (stamp != stamp_) {
        stamp_ = stamp;
        issued_.clear();
    }
    std::uniform_int_distribution<int> dist(0, 998);
    // 999 suffixes per millisecond; draw until one is free here and in the
    // caller's table.
    for (int tries = 0; tries < 4000 && issued_.size() < 999; ++tries) {
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, "%03d", dist(rng_));
        // The stamp plus three digits, cut to at most 20 characters.
        std::string id = (stamp + suffix).substr(0, 20);
        if (issued_.count(id)) continue;
        issued_.insert(id);
        // A taken id stays in issued_, so it is not drawn again in this millisecond.
        if (exists && exists(id)) continue;
        return id;
    }
    // Reached after 4000 draws or once all 999 suffixes of the stamp were issued.
    throw std::runtime_error("No free unique key left in this millisecond");
}

std::string NewUniqueId(const std::function<bool(const std::string&)>& exists) {
    // One generator per process, seeded once.
    static UniqueIdGenerator generator;
    return generator.Next(exists);
}

// Four consonant and vowel pairs make eight letters; with 20 consonants and 5 vowels there are
// 100^4, i.e. 100000000, suggestions.
std::string SuggestPassword(std::mt19937& rng) {
    static const std::string consonants = "bcdfghjklmnprstvwxyz";
    static const std::string vowels = "aeiou";
    std::uniform_int_distribution<size_t> c(0, consonants.size() - 1), v(0, vowels.size() - 1);
    std::string out;
    for (int i = 0; i < 4; ++i) {
        out += consonants[c(rng)];
        out += vowels[v(rng)];
    }
    return out;
}

std::string SuggestPassword() {
    static std::mt19937 rng(std::random_device{}());
    return SuggestPassword(rng);
}

// Text that does not parse and any other kind of value give 0.
double VarToFloatDef(const Variant& v) {
    if (auto b = std::get_if<bool>(&v)) return *b ? 1 : 0;
    if (auto i = std::get_if<int64_t>(&v)) return static_cast<double>(*i);
    if (auto d = std::get_if<double>(&v)) return *d;
    if (auto s = std::get_if<std::string>(&v)) return StrToFloatOpt(*s).value_or(0);
    return 0;
}

std::string VarToStrDef(const Variant& v) {
    if (auto b = std::get_if<bool>(&v)) return *b ? "True" : "False";
    if (auto i = std::get_if<int64_t>(&v)) return std::to_string(*i);
    if (auto d = std::get_if<double>(&v)) return FloatToStr(*d);
    if (auto s = std::get_if<std::string>(&v)) return *s;
    return {};
}

int64_t VarToIntDef(const Variant& v) {
    if (auto b = std::get_if<bool>(&v)) return *b ? 1 : 0;
    if (auto i = std::get_if<int64_t>(&v)) return *i;
    // Doubles are rounded to the nearest integer, halves away from zero (2.5 gives 3); NaN and
    // infinities give -1, like text that does not parse.
    if (auto d = std::get_if<double>(&v)) return std::isfinite(*d) ? static_cast<int64_t>(std::llround(*d)) : -1;
    if (auto s = std::get_if<std::string>(&v)) return StrToIntDef(*s, -1);
    return -1;
}

int64_t StrToIntDef0(const std::string& text) { return StrToIntDef(text, 0); }

// A set high bit marks a system colour whose index is the low byte; an index past the table gives
// black, and any other value keeps its low 24 bits.
TColor ColorToRGB(TColor c) {
    if (!(c & 0x80000000u)) return c & 0x00FFFFFF;
    // Default Windows 7 system colours, by system colour index.
    static const TColor sys[] = {
        RGB(200, 200, 200), RGB(0, 0, 0),       RGB(153, 180, 209), RGB(191, 205, 219),
        RGB(240, 240, 240), RGB(255, 255, 255), RGB(100, 100, 100), RGB(0, 0, 0),
        RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(180, 180, 180), RGB(244, 247, 252),
        RGB(171, 171, 171), RGB(51, 153, 255),  RGB(255, 255, 255), RGB(240, 240, 240),
        RGB(160, 160, 160), RGB(109, 109, 109), RGB(0, 0, 0),       RGB(67, 78, 84),
        RGB(255, 255, 255), RGB(105, 105, 105), RGB(227, 227, 227), RGB(0, 0, 0),
        RGB(255, 255, 225), RGB(0, 0, 0),       RGB(0, 102, 204),   RGB(185, 209, 234),
        RGB(215, 228, 242), RGB(51, 153, 255),  RGB(240, 240, 240)};
    size_t index = c & 0xFF;
    return index < std::size(sys) ? sys[index] : RGB(0, 0, 0);
}

// Each channel becomes 255 minus itself, after system colours are resolved.
TColor InvertColor(TColor c) {
    c = ColorToRGB(c);
    return RGB(255 - GetRValue(c), 255 - GetGValue(c), 255 - GetBValue(c));
}

// Interpolates each channel linearly; steps of zero or less, or a step that drives a channel out
// of 0..255, give kWhite.
TColor GradientColor(TColor from, TColor to, int steps, int step) {
    if (steps <= 0) return kWhite;
    from = ColorToRGB(from);
    to = ColorToRGB(to);
    int channels[3];
    const int f[3] = {GetRValue(from), GetGValue(from), GetBValue(from)};
    const int t[3] = {GetRValue(to), GetGValue(to), GetBValue(to)};
    for (int i = 0; i < 3; ++i) {
        // From 0 to 5 in 2 steps, step 1 gives 2.5, which nearbyint rounds to 2.
        double v = f[i] + step * (static_cast<double>(t[i] - f[i]) / steps);
        if (!std::isfinite(v)) return kWhite;
        double r = std::nearbyint(v);  // half to even
        if (r < 0 || r > 255) return kWhite;
        channels[i] = static_cast<int>(r);
    }
    return RGB(channels[0], channels[1], channels[2]);
}

}  // namespace telvo

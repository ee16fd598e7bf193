#include "quickzip/core.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/engine/messages.h"
#include "archive/formats/arclister.h"
#include "archive/kinds/zip/unzip.h"
#include "archive/kinds/zip/zip.h"
#include "common/fileio.h"
#include "platform/folders.h"
#include "platform/launcher.h"
#include "platform/registry.h"
#include "shellmenu/contextmenu.h"
#include "shellmenu/pathnames.h"

namespace telvo::quickzip {

using platform::MessageKind;
using shellmenu::ExcludeBackslash;
using shellmenu::FileNameOf;
using shellmenu::FolderOf;
using shellmenu::IncludeBackslash;

std::optional<int> ParseCommandNumber(const std::string& text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    if (i == text.size() || text.size() - i > 9) return std::nullopt;
    int value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

std::vector<std::string> ParseList(const std::string& bytes) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < bytes.size()) {
        size_t end = bytes.find('\n', at);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(std::move(line));
        at = end + 1;
    }
    return lines;
}

StartInfo ReadStart(const std::vector<std::string>& args, const std::string& registryStore) {
    StartInfo s;
    if (args.empty()) return s;
    s.listFile = args[0];
    if (args.size() > 1) s.command = ParseCommandNumber(args[1]);
    if (args.size() > 2) s.folder = args[2];
    try {
        s.items = ParseList(platform::ReadFile(s.listFile));
    } catch (const std::exception& e) {
        s.readError = e.what();
        return s;
    }
    // Only a list the shell menu wrote for this one command is ours to remove.
    if (shellmenu::IsListFileName(FileNameOf(s.listFile))) {
        platform::Registry registry(registryStore);
        const std::string userFolder = registry.ReadString(shellmenu::kStartAtKey, "UserFolder");
        if (!userFolder.empty() && FolderOf(s.listFile) == userFolder) ::unlink(s.listFile.c_str());
    }
    return s;
}

// --- zip ---------------------------------------------------------------

ZipSettings ProposeZip(const StartInfo& start) {
    ZipSettings z;
    z.items = start.items;
    z.defaultDir = start.folder;
    if (z.items.empty()) return z;
    z.archivePath = shellmenu::ProposeArchive(z.items.front()).path;
    if (z.defaultDir.empty()) {
        const std::string& first = z.items.front();
        z.defaultDir = platform::DirectoryExists(first) ? FolderOf(ExcludeBackslash(first)) : FolderOf(first);
    }
    return z;
}

std::optional<Notice> RefuseTypedFolder(const std::string& typed, const std::string& folder) {
    if (typed.find('/') == std::string::npos && typed != "." && typed != "..") return std::nullopt;
    return Notice{MessageKind::Information,
                  "Only a file name fits here, without a folder:\n" + typed + "\n\nThe zip file is made in " +
                      folder + "\nTo make it in another folder, choose the folder with the \"...\" button."};
}

std::string ErrorText(const std::string& fileName, const std::string& extended, int code) {
    return fileName + "\n\nError#: " + std::to_string(code) + "\nError: " + arc::ArcMessage(code) +
           "\n\nExtended: " + extended;
}

namespace {

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

ZipOutcome RunZip(const ZipSettings& s, const ZipCallbacks& cb) {
    auto tell = [&](MessageKind kind, const std::string& text) {
        if (cb.tell) cb.tell(Notice{kind, text});
    };
    const std::string name = FileNameOf(s.archivePath);
    if (name.empty()) {
        tell(MessageKind::Confirmation, "No filename specified");
        return ZipOutcome::Refused;
    }
    // Written where a link under the name leads: that folder takes the archive.
    const std::string linkEnd = LinkTarget(s.archivePath);
    const std::string& lands = linkEnd.empty() ? s.archivePath : linkEnd;
    const std::string folder = FolderOf(lands).empty() ? std::string("./") : FolderOf(lands);
    if (::access(folder.c_str(), W_OK) != 0) {
        tell(MessageKind::Error,
             "You cannot create a zip file in the folder\n" + folder + "\nas you have only read permissions");
        return ZipOutcome::Refused;
    }
    auto mayReplace = [&] {
        return cb.replaceArchive && cb.replaceArchive(s.archivePath + " already exists, overwrite?");
    };
    const bool existed = Exists(s.archivePath);
    if (existed && !mayReplace()) return ZipOutcome::Refused;

    // The new archive is built there and put in place only once complete.
    arc::LockedWorkFolder work(platform::TempFolder);
    if (work.path().empty()) {
        tell(MessageKind::Error, "Unable to create the archive in " + folder);
        return ZipOutcome::Failed;
    }
    const std::string target = work.path() + name;
    auto retryDrive = [&](const std::string& question, bool& retry) {
        retry = cb.retryDrive && cb.retryDrive(question);
    };
    bool failed = false, cancelled = false;
    auto onError = [&](const std::string& file, const std::string& ext, const std::string&, int code) {
        // "Nothing to do" of a pass with no match is not a failure of the run.
        if (code == arc::msg::NothingToDo || code == arc::msg::NothingToDo2) return;
        failed = true;
        if (code == arc::msg::UserCanceled && cancelled) return;
        tell(MessageKind::Error, ErrorText(file, ext, code) + "\n\nOnError event...");
    };
    auto poll = [&](arc::TZipCommon& c) {
        if (!cancelled && cb.cancelled && cb.cancelled()) {
            cancelled = true;
            c.SetCancel(true);
        }
    };

    // Selected folders, with their subfolders when asked; selected files as
    // themselves, never same-named files further down.
    std::vector<std::string> folders, files;
    for (const auto& item : s.items)
        (platform::DirectoryExists(item) ? folders : files).push_back(item);
    int written = 0;
    auto pass = [&](const std::vector<std::string>& specs, bool recurse) {
        if (specs.empty() || failed || cancelled) return;
        arc::TZip z;
        z.SetCompressMethod(arc::cmDeflate);
        z.EncryptHeaders = false;
        z.RecurseDirs = recurse;
        z.Switch = s.action == ZipAction::Refresh ? arc::swRefresh
                   : s.action == ZipAction::Move  ? arc::swMove
                                                  : arc::swAdd;
        // Names relative to the selection's folder, so a selected folder
        // keeps its own name in the archive.
        z.StoredDirNames = s.defaultDir.empty() ? arc::sdRelative : arc::sdExplorer_UserDefineDefaultDir;
        z.DateAttribute = arc::daFileDate;
        z.DeleteOptions = arc::doAllowUndo;
        z.Attributes = arc::kDefaultAttributes;
        z.StoreEmptySubDirs = recurse;
        z.SetArchiveFile(target);
        z.DefaultDir = s.defaultDir;
        z.FileSpec = specs;
        z.Password = s.password;
        z.EncryptionMethod = s.password.empty() ? arc::emNone : s.method;
        z.OnError = onError;
        z.OnDriveNotAccessible = retryDrive;
        z.OnBegin = [&](const std::string& file, int, bool&) {
            poll(z);
            if (cb.begin) cb.begin(file);
        };
        z.OnEnd = [&](const std::string&, bool) {
            if (cb.begin) cb.begin({});
        };
        z.OnProgress = [&](uint8_t f, uint8_t a) {
            if (cb.progress) cb.progress(f, a);
            poll(z);
        };
        z.OnGetPassword = [&](const std::string&, std::string& password, bool&) { password = s.password; };
        z.OnRenameDupeFile = [](const std::string&, std::string&, bool& rename) { rename = false; };
        z.OnReplaceFile = [](const std::string&, const std::string&, arc::TDateTime, arc::TDateTime, int64_t, int64_t,
                             uint32_t, uint32_t, bool& replace) { replace = false; };
        written += z.Compress();
    };
    std::vector<std::string> folderSpecs;
    for (const auto& f : folders) folderSpecs.push_back(IncludeBackslash(f) + "*");
    pass(folderSpecs, s.recurse);
    pass(files, false);
    if (cancelled) return ZipOutcome::Cancelled;

    if (!failed && !Exists(target)) {
        failed = true;
        tell(MessageKind::Error, ErrorText(s.archivePath, "", arc::msg::NothingToDo));
    }
    if (!failed) {
        // Read back: a damaged archive is reported here.
        arc::TArcLister lister;
        lister.SetArchiveFile(target);
        lister.Password = s.password;
        lister.OnRead = [](int64_t, int) {};
        lister.OnError = onError;
        lister.OnDriveNotAccessible = retryDrive;
        lister.Activate();
    }
    if (failed) return ZipOutcome::Failed;
    // Renamed over the old archive, or, from another file system, copied
    // beside it first.
    arc::TZipCommon mover;
    // Another window or program writing the archive is waited for, and the
    // wait shown and stoppable as the run is.
    mover.OnArchiveBusy = [&](const std::string& held) {
        if (cb.begin) cb.begin(arc::ArchiveBusyText(held));
        if (cb.cancelled && cb.cancelled()) mover.SetCancel(true);
    };
    arc::TArchiveLock hold;
    if (!mover.HoldArchive(s.archivePath, hold)) return ZipOutcome::Cancelled;
    // Another writer may have made the archive since the start: it is asked
    // about as one found then would have been.
    if (!existed && Exists(s.archivePath) && !mayReplace()) return ZipOutcome::Refused;
    if (!mover.MoveTempFile(nullptr, s.archivePath, true, target)) {
        if (mover.GetCancel()) return ZipOutcome::Cancelled;
        tell(MessageKind::Error, "Unable to replace the archive " + s.archivePath + ".");
        return ZipOutcome::Failed;
    }
    (void)written;
    return ZipOutcome::Done;
}

std::optional<Notice> MailArchive(const std::string& archive, const std::string& webAddress) {
    platform::MailRequest mail;
    mail.attachments = {archive};
    mail.body = "Dear \n\n\n\nThe attached file (.zip) can be opened with Telvo which is available from\n" + webAddress;
    // The archive stays: the mail program reads it after xdg-email returned.
    if (platform::CurrentLauncher().ComposeMail(mail)) return std::nullopt;
    return Notice{MessageKind::Error, "The archive could not be handed to the mail program. It was kept:\n" + archive};
}

// --- unzip -------------------------------------------------------------

UnzipResult RunUnzip(const UnzipSettings& s, const UnzipCallbacks& cb) {
    UnzipResult r;
    auto tell = [&](MessageKind kind, const std::string& text) {
        if (cb.tell) cb.tell(Notice{kind, text});
    };
    if (!Exists(s.archive)) {
        tell(MessageKind::Information, "The archive file \n\n" + s.archive + "\n\ndoes not exist");
        return r;
    }
    if (!s.destPath.empty() && !platform::ForceDirectories(s.destPath)) {
        tell(MessageKind::Error, "Cannot create the folder " + s.destPath + "\n\n" + arc::SystemErrorText(errno));
        return r;
    }
    if (s.destPath.empty() || !platform::DirectoryExists(s.destPath)) {
        tell(MessageKind::Information, "Extract folder not defined");
        return r;
    }
    arc::TUnZip u;
    bool userCancelled = false;
    auto addError = [&](const std::string& file, const std::string& ext, int code) {
        r.codes.push_back(code);
        r.lines.push_back(ErrorText(file, ext, code));
    };
    auto poll = [&] {
        if (!userCancelled && cb.cancelled && cb.cancelled()) {
            userCancelled = true;
            u.SetCancel(true);
        }
    };
    u.SetArchiveFile(s.archive);
    u.OverwriteMode = s.overwrite ? arc::omOverwrite : arc::omSkip;
    u.ConfirmOverwrites = s.confirm;
    u.RecurseDirs = s.subfolders;
    // Empty folders of the archive are part of what it holds.
    u.CreateStoredDirs = s.subfolders;
    u.FileSpec = {s.mask};
    u.SetExtractDir(s.destPath);
    // An entry whose failure was told already (a full disk, a file that
    // could not be made) fails no check on top.
    bool entryTold = false;
    u.OnError = [&](const std::string& file, const std::string& ext, const std::string&, int code) {
        addError(file, ext, code);
        entryTold = true;
    };
    u.OnEnd = [&](const std::string& file, bool crcPass) {
        if (!crcPass && !entryTold) addError(file, "", arc::msg::CrcFailed);
    };
    u.OnBegin = [&](const std::string& file, int, bool&) {
        entryTold = false;
        poll();
        if (cb.begin) cb.begin(file);
    };
    u.OnDeactivate = [&] {
        if (cb.begin) cb.begin({});
    };
    u.OnProgress = [&](uint8_t f, uint8_t a) {
        if (cb.progress) cb.progress(f, a);
        poll();
    };
    u.OnFileExists = [&](const std::string& file, std::string& newName, arc::TOverwriteMode& mode) {
        newName = file;
        const OverwriteAnswer a = cb.askOverwrite ? cb.askOverwrite(file) : OverwriteAnswer::No;
        mode = a == OverwriteAnswer::Yes || a == OverwriteAnswer::YesToAll ? arc::omOverwrite : arc::omSkip;
        if (a == OverwriteAnswer::Cancel) {
            userCancelled = true;
            u.SetCancel(true);
        }
        // "Don't ask again": later files follow this answer.
        if (a == OverwriteAnswer::YesToAll) u.ConfirmOverwrites = false;
    };
    u.OnGetPassword = [&](const std::string& file, std::string& password, bool& tryAgain) {
        std::string shown = FileNameOf(file);
        for (char& c : shown)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (!cb.askPassword || !cb.askPassword(shown, password)) tryAgain = false;
    };
    u.OnCorruptZipHeader = [&](arc::THeaderTypeState flags, bool& cancel) {
        if (flags & ((1u << arc::htCentral) | (1u << arc::htEnding))) return;
        if (cb.continueAfterBadHeader && cb.continueAfterBadHeader("Header error... (missing or corrupt)\n\nContinue?"))
            cancel = false;
    };
    auto disk = [&](const std::string& text, bool& cancel) {
        if (cb.insertDisk && cb.insertDisk(text))
            cancel = false;
        else if (cb.insertDisk)
            userCancelled = true;
    };
    u.OnGetZipFirstDisk = [&](bool& cancel) { disk("Insert FIRST disk of this archive set.", cancel); };
    u.OnGetZipLastDisk = [&](bool& cancel) { disk("Insert LAST disk of this archive set.", cancel); };
    u.OnGetZipNextDisk = [&](const std::string& volume, bool& cancel) { disk("Insert disk# : " + volume, cancel); };
    u.OnNextVolume = [](std::string&, int, bool exists, bool& cancel) { cancel = !exists; };
    u.OnDriveNotAccessible = [&](const std::string& question, bool& retry) {
        retry = cb.retryDrive && cb.retryDrive(question);
    };
    r.ran = true;
    r.written = u.Extract();
    std::string all;
    for (size_t i = 0; i < r.lines.size(); ++i)
        if (!(userCancelled && r.codes[i] == arc::msg::UserCanceled))
            all += (all.empty() ? "" : "\n\n") + r.lines[i];
    if (!all.empty()) tell(MessageKind::Error, all);
    return r;
}

// --- file dialogs --------------------------------------------------------

std::string ReplaceAll(const std::string& s, const std::string& from, const std::string& to) {
    if (from.empty()) return s;
    std::string out;
    size_t at = 0;
    for (size_t hit; (hit = s.find(from, at)) != std::string::npos; at = hit + from.size())
        out += s.substr(at, hit - at) + to;
    return out + s.substr(at);
}

std::vector<std::string> QtNameFilters(const std::string& pipeFilter) {
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= pipeFilter.size()) {
        size_t bar = pipeFilter.find('|', at);
        if (bar == std::string::npos) bar = pipeFilter.size();
        parts.push_back(pipeFilter.substr(at, bar - at));
        at = bar + 1;
    }
    std::vector<std::string> filters;
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        std::string label = parts[i];
        std::string patterns;
        size_t p = 0;
        const std::string& list = parts[i + 1];
        while (p <= list.size()) {
            size_t semi = list.find(';', p);
            if (semi == std::string::npos) semi = list.size();
            std::string pat = list.substr(p, semi - p);
            p = semi + 1;
            if (pat.empty()) continue;
            if (pat == "*.*") pat = "*";
            std::string any;  // letters match in either case
            for (char c : pat) {
                const char lo = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
                const char up = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
                any += lo != up ? std::string("[") + lo + up + "]" : std::string(1, c);
            }
            patterns += (patterns.empty() ? "" : " ") + any;
        }
        // A label holding its patterns already keeps them; Qt reads the
        // patterns from the last parentheses.
        const size_t open = label.rfind('(');
        if (open != std::string::npos) label = label.substr(0, open);
        while (!label.empty() && label.back() == ' ') label.pop_back();
        filters.push_back(label + " (" + patterns + ")");
    }
    return filters;
}

}  // namespace telvo::quickzip

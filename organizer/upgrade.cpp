/*
 * Checks the data version recorded in a Telvo folder's ini file against the program's and, once
 * the user agrees, upgrades the folder's tables. CheckDataVersion reads the version through
 * VersionFile. It refuses newer data and data on a path starting with two slashes or backslashes,
 * then asks the user. It probes the server with ConnectUpgradeServer, takes the exclusive lock and
 * calls UpgradeData, writing the new version only after success. UpgradeData moves the folder
 * aside and builds fresh tables in a work folder from the pristine ones, appending old records
 * through UpgradeTable. It copies the results back with backups that rollBack restores on any
 * failure.
 */
#include "upgrade.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <cstring>
#include <optional>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

#include "common/fileio.h"
#include "common/inifile.h"
#include "common/text.h"
#include "folderlock.h"
#include "platform/folders.h"
#include "sysroutines.h"
#include "utils.h"
#include "xbase/xbase.h"

namespace fs = std::filesystem;

namespace telvo {

namespace {

std::string NoDelimiter(const std::string& folder) { return ExcludeTrailingPathDelimiter(folder); }

// Names only, of regular files, sorted; a folder that cannot be opened gives an empty list instead
// of an error.
std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.is_regular_file(ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Number of records not marked deleted, or -1 when the table cannot be read.
long CountRecords(const std::string& path) {
    try {
        xbase::Table t;
        t.Open(path, true, true);
        long n = 0;
        for (t.First(); !t.Eof(); t.Next()) ++n;
        return n;
    } catch (const std::exception&) {
        return -1;
    }
}

}  // namespace

// Only the first two dot-separated parts count, each 1 to 9 digits so std::stoll cannot overflow;
// a missing minor is 0. "5" gives 2500, "2009.7.1.0" gives 1004507, and "3.x" fails on "x".
bool VersionNumber(const std::string& text, long long& number) {
    const std::string t = Trim(text);
    if (t.empty()) {
        number = 0;
        return true;
    }
    auto parts = SplitString(t, '.');
    auto whole = [](const std::string& s, long long& out) {
        if (s.empty() || s.size() > 9 || !std::all_of(s.begin(), s.end(), ::isdigit)) return false;
        out = std::stoll(s);
        return true;
    };
    long long major = 0, minor = 0;
    if (!whole(parts[0], major)) return false;
    if (parts.size() > 1 && !whole(parts[1], minor)) return false;
    number = minor + 500 * major;
    return true;
}

// Compares device and inode when both paths can be stat'ed, so a link and its target match;
// otherwise it compares the text without a trailing delimiter, so "/a/b/" equals "/a/b".
bool SameFolder(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return NoDelimiter(a) == NoDelimiter(b);
}

std::string VersionFile(const std::string& telvoFolder) {
    // This spelling first: an older folder that holds both (and could not
    // be joined) keeps its version there.
    if (auto found = FindFileNoCase(NoDelimiter(telvoFolder), "Telvo.ini")) return *found;
    // In the user folder the version stands beside the skins and colours.
    const bool user = SameFolder(telvoFolder, platform::AppDataFolder() + "Telvo");
    return TelvoIniFile(telvoFolder, user ? "telvo.ini" : "Telvo.ini");
}

// A folder without the key reads as "0.0", which CheckDataVersion shows as "(Unknown)".
std::string ReadDataVersion(const std::string& telvoFolder) {
    return TIniFile(VersionFile(telvoFolder)).ReadString(kVersionSection, kVersionKey, "0.0");
}

bool HasDataVersion(const std::string& telvoFolder) {
    return TIniFile(VersionFile(telvoFolder)).ValueExists(kVersionSection, kVersionKey);
}

// CheckDataVersion calls this only after UpgradeData succeeded.
void WriteDataVersion(const std::string& telvoFolder, const std::string& version) {
    TIniFile(VersionFile(telvoFolder), IniAccess::Private).WriteString(kVersionSection, kVersionKey, version);
}

// Returns true without touching anything when fewer than two matching names exist; the FolderLock
// is held from before the first read until the extra files are unlinked.
bool JoinTelvoIniFiles(const std::string& folderIn) {
    const std::string folder = NoDelimiter(folderIn);
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (SameTextUtf8(e.path().filename().string(), "telvo.ini")) names.push_back(e.path().filename().string());
    if (names.size() < 2) return true;
    std::sort(names.begin(), names.end());
    FolderLock lock(folder);
    auto has = [&](const char* n) { return std::find(names.begin(), names.end(), n) != names.end(); };
    // Sorted byte order puts capitals first, so without either preferred spelling the kept one is
    // the first in that order, e.g. "TELVO.INI" before "tElvo.ini".
    const std::string keep = has("telvo.ini") ? "telvo.ini" : has("Telvo.ini") ? "Telvo.ini" : names.front();
    // A spelling that cannot be read is left as it is, and the others too:
    // joined without it, it would be lost.
    std::map<std::string, IniDocument> docs;
    for (const auto& name : names) {
        std::string text;
        // Every spelling is read before anything is written, so one unreadable file returns false
        // with all of them untouched.
        if (ReadRegularFile(folder + "/" + name, text) != RegularRead::Ok) return false;
        docs[name] = IniDocument::Parse(text);
    }
    // The kept file's entries win: another file adds a key only where the joined document lacks
    // it, and the others are taken in sorted order, so of two extra files the earlier name
    // supplies a shared key.
    IniDocument joined = docs[keep];
    std::optional<std::string> version;
    for (const auto& name : names) {
        if (name == keep) continue;
        const IniDocument& other = docs[name];
        for (const auto& section : other.Sections()) {
            if (section.leading) continue;
            for (const auto& e : section.entries)
                if (!e.key.empty() && !joined.FindEntry(section.name, e.key)) joined.Set(section.name, e.key, e.value);
        }
        // The version check read this spelling first.
        if (name == "Telvo.ini")
            if (const auto* v = other.FindEntry(kVersionSection, kVersionKey)) version = v->value;
    }
    // The version from "Telvo.ini" replaces the kept one, so the joined file reports what
    // VersionFile read before the join.
    if (version) joined.Set(kVersionSection, kVersionKey, *version);
    try {
        ReplacePrivateFile(folder + "/" + keep, joined.Serialize());
    } catch (const std::exception&) {
        return false;
    }
    // Extra spellings are unlinked only after the joined file is written; a failed unlink is
    // ignored.
    for (const auto& name : names)
        if (name != keep) ::unlink((folder + "/" + name).c_str());
    return true;
}

TfrmUpgrade::TfrmUpgrade()
    : programVersion(ProgramVersion()),
      programDataFolder(platform::ProgramFolder() + "Data"),
      createServer(CreateUpgradeServer) {}

TfrmUpgrade::~TfrmUpgrade() = default;
TfrmUpgrade::TfrmUpgrade(TfrmUpgrade&&) noexcept = default;
TfrmUpgrade& TfrmUpgrade::operator=(TfrmUpgrade&&) noexcept = default;

void TfrmUpgrade::Error(const std::string& text) const { prompts.Tell(platform::MessageKind::Error, text); }

void TfrmUpgrade::Info(const std::string& text) const { prompts.Tell(platform::MessageKind::Information, text); }

void TfrmUpgrade::Step(std::string_view name) const {
    if (beforeStep) beforeStep(name);
}

// The lowercased stem is compared with each whole word, so "Terms.DBF" and "taskcat.dbf" match
// while "taskcats.dbf" does not.
bool TfrmUpgrade::IsLookupTable(const std::string& fileName) {
    // Whole words: a table merely named like part of one ("task") is not one.
    static const char* kLookups =
        "department division fob idstatus mr_ms paystatus regarding salutation shipstatus "
        "shipvia terms title taskprog taskcat";
    const std::string name = LowerCase(StripExtension(fileName));
    for (const auto& word : SplitString(kLookups, ' '))
        if (word == name) return true;
    return false;
}

// Identical text opens at once. Data is refused as newer only when both versions parse and the
// data's number is larger; unparsable versions fall through to the upgrade offer. The exclusive
// lock goes back to shared whether or not the upgrade succeeded.
bool TfrmUpgrade::CheckDataVersion(const std::string& telvoFolder, TelvoFolderLock* lock) {
    const std::string dataVersion = ReadDataVersion(telvoFolder);
    if (dataVersion == programVersion) return true;

    long long programNumber = 0, dataNumber = 0;
    const bool comparable = VersionNumber(programVersion, programNumber) &&
                            VersionNumber(dataVersion, dataNumber);
    if (!Trim(dataVersion).empty() && comparable && programNumber < dataNumber) {
        Error("You cannot open this Telvo\r\rPlease upgrade Telvo for this computer\r"
              "The version of your Telvo is " + programVersion + "\r" +
              "but the version of the Telvo is newer at " + dataVersion + "\r\r" +
              "You need to have them both the same");
        return false;
    }

    const std::string iniPath = VersionFile(telvoFolder);
    // The computer name is the text after the two leading separators up to the next one, e.g.
    // "//office/share/Telvo.ini" gives "office".
    if (iniPath.rfind("\\\\", 0) == 0 || iniPath.rfind("//", 0) == 0) {
        const std::string rest = iniPath.substr(2);
        const std::string computer = rest.substr(0, rest.find_first_of("\\/"));
        Error("You cannot open the database\r\rPlease go to computer \r\r" + computer + "\r\r" +
              "and open the data from there with Version " + programVersion + "\r" +
              "That will automatically upgrade the database from " + "\r" + "Version " +
              dataVersion + " to " + programVersion + "\r\r" + "and then you can reopen it from here");
        return false;
    }

    const std::string shown = dataVersion == "0.0" ? "(Unknown)" : dataVersion;
    const std::string question =
        "Telvo has detected that the version of the data you want to open is " + shown + "\r" +
        "The version of Telvo that you are running is " + programVersion + "\r\r" + "Telvo can upgrade the data to " +
        programVersion + "\r" + "which will allow you to open it with this version of Telvo" + "\r\r" +
        "Do you want to upgrade the data to version " + programVersion + "?";
    if (!prompts.Confirm(question)) {
        Info("Update aborted");
        return false;
    }

    // ConnectUpgradeServer has already shown its own message on failure, so this only returns.
    if (!ConnectUpgradeServer()) return false;
    server_.reset();  // the upgrade opens its own command run

    // No other instance may use the folder while its tables are moved.
    if (lock && !lock->TryExclusive(telvoFolder)) {
        Error("Someone is busy on the address book \ror another application (e.g. Windows Explorer) "
              "is open \rand browsing the directory which contains the address book\r\rIt cannot be "
              "upgraded at this time \r\rPlease close the address book (possibly open on another "
              "computer) or \rclose the application that is browsing the directory \rand try again ");
        return false;
    }
    const bool ok = UpgradeData(telvoFolder);
    // Only a successful upgrade writes the version, so a failed or rolled-back one is offered
    // again at the next check.
    if (ok) WriteDataVersion(telvoFolder, programVersion);
    if (lock) lock->TryShared(telvoFolder);
    return ok;
}

// A throw from beforeStep("connect") or a null server lands in the first handler. The "set
// sysformats on" command checks that the server really runs commands; if it fails, server_ is
// dropped so no unusable server stays set.
bool TfrmUpgrade::ConnectUpgradeServer() {
    try {
        Step("connect");
        server_ = createServer();
        if (!server_) throw std::runtime_error("no upgrade server");
    } catch (const std::exception&) {
        Error("Telvo could not connect to the upgrade dll\r\rThis can happen if the dll failed to "
              "registed at installation\rPlease do the following:\rRun the file Register.bat in the "
              "folder where Telvo was installed");
        return false;
    }
    try {
        server_->Execute("set sysformats on");
    } catch (const std::exception&) {
        server_.reset();
        Error("The DEP Problem has occurred \r\rTelvo has a problem with upgrading the database due "
              "to the DEP Problem on some 64 bit \rCPU machines with Windows XP, 2003 or Vista OS."
              "\r\rPlease add Telvo to the exception list of Data Execution Prevention in the "
              "system settings and restart Telvo.");
        return false;
    }
    return true;
}

// Requires server_ to be set; the server's exceptions reach the caller unchanged.
void TfrmUpgrade::Execute(std::string_view command, const std::vector<std::string>& args) {
    server_->Execute(command, args);
}

// fileName names the pristine copy in the server's default folder, the work Data folder: any open
// table is closed, the pristine table opened exclusively, and the old records appended from
// oldPath.
void TfrmUpgrade::UpgradeTable(const std::string& fileName, const std::string& oldPath) {
    const std::string lower = LowerCase(fileName);
    Execute("use");
    Execute("use ? excl", {fileName});
    Execute("set safety off ");
    // Any name containing "resource.dbf", such as "myresource.dbf", takes this path, while
    // "global.dbf" must match exactly.
    if (lower.find("resource.dbf") != std::string::npos || lower == "global.dbf") {
        // The old records replace the pristine ones, every calendar kept;
        // an old table without records keeps the pristine record.
        if (CountRecords(oldPath) != 0) {  // unreadable (-1): the append reports it
            Execute("zap ");
            Execute("appe from ?", {oldPath});
        }
        Execute("Close databases");
        return;
    }
    Execute("appe from ?", {oldPath});
    Execute("Close databases ");
    // Lookup tables are rebuilt from a DISTINCT, ordered query into Temp, so records present in
    // both the pristine and the old table appear once; UpgradeData deletes Temp's files
    // afterwards.
    if (IsLookupTable(fileName)) {
        const std::string table = LowerCase(StripExtension(fileName));
        Execute("SELECT * from " + table + " DISTINCT ORDER BY " + table + " INTO TABLE Temp");
        Execute("Close databases ");
        Execute("use ? excl", {fileName});
        Execute("zap ");
        Execute("appe from temp ");
        Execute("Close databases ");
    }
}

// For "/home/u/Telvo" the folders are "/home/u/Telvoxox" (the moved original),
// "/home/u/Telvoxoxx/Data" (work) and "/home/u/Telvoxoxb" (backups). Every failure after the move
// goes through rollBack, which returns false.
bool TfrmUpgrade::UpgradeData(const std::string& telvoFolderIn) {
    const std::string telvoFolder = NoDelimiter(telvoFolderIn);
    const std::string oldFolder = telvoFolder + "xox";
    const std::string newFolder = oldFolder + "x/Data";
    const std::string backupFolder = oldFolder + "b";
    std::error_code ec;

    // 1. Move the folder away; the program works on the moved copy.
    try {
        Step("move away");
        // A leftover from an earlier run would be mixed in, so the upgrade refuses; this throw,
        // like a failed rename, shows the busy message.
        if (fs::exists(oldFolder, ec) || fs::exists(oldFolder + "x", ec))
            throw std::runtime_error("an earlier upgrade left " + oldFolder + " behind");
        fs::rename(telvoFolder, oldFolder);
    } catch (const std::exception&) {
        Error("Someone is busy on the address book \ror another application (e.g. Windows Explorer) "
              "is open \rand browsing the directory which contains the address book\r\rIt cannot be "
              "upgraded at this time \r\rPlease close the address book (possibly open on another "
              "computer) or \rclose the application that is browsing the directory \rand try again ");
        return false;
    }

    // Filled in order of replacement, so rollBack knows which targets to delete and which old
    // files wait in the backup folder.
    std::vector<std::pair<std::string, bool>> replaced;  // name, had an old file
    auto rollBack = [&](const std::string& why) {
        // Put back what step 7 replaced, then the folder itself.
        for (const auto& [name, hadOld] : replaced) {
            std::error_code e;
            fs::remove(oldFolder + "/Data/" + name, e);
            if (hadOld) fs::rename(backupFolder + "/" + name, oldFolder + "/Data/" + name, e);
        }
        std::error_code e;
        fs::rename(oldFolder, telvoFolder, e);
        fs::remove_all(oldFolder + "x", e);
        // e was last set by removing the work folder, so the backups are deleted only when that
        // removal reported no error.
        if (!e) fs::remove_all(backupFolder, e);
        Error("Telvo could not upgrade the data (" + why + ").\r\rYour data has not been changed" +
              (fs::exists(telvoFolder) ? std::string(".") : " and is kept in " + oldFolder + "."));
        return false;
    };

    try {
        // 2. The pristine tables, 3. without settings and search engines.
        Step("copy");
        // The work folders hold copies of the records: the user's alone.
        if (const int err = MakePrivateFolders(oldFolder + "x", "Data"))
            throw std::runtime_error(newFolder + ": " + std::strerror(err));
        // Every pristine file is copied before stripping, so the work folder starts as a copy of
        // the program's Data.
        for (const auto& name : FilesIn(programDataFolder))
            fs::copy_file(programDataFolder + "/" + name, newFolder + "/" + name,
                          fs::copy_options::overwrite_existing);
        Step("strip");
        // Extensions are compared lowercased, so ".BIN" goes like ".bin".
        for (const auto& name : FilesIn(newFolder)) {
            const std::string ext = LowerCase(ExtractFileExt(name));
            if (ext == ".bin" || ext == ".ini" || ext == ".bch" || ext == ".bak" || ext == ".xml")
                fs::remove(newFolder + "/" + name);
        }

        // 4.-6. Only the tables of the old "Data" folder are read.
        std::vector<std::string> tables;
        for (const auto& name : FilesIn(oldFolder + "/Data"))
            if (LowerCase(ExtractFileExt(name)) == ".dbf") tables.push_back(name);
        // With no old tables no server is made, and the pristine tables are copied back unchanged.
        if (!tables.empty()) {
            server_ = createServer();
            if (!server_) throw std::runtime_error("Could not create interface");
            // Bare table names in later commands, Temp included, resolve in the work folder.
            Execute("set default to ?", {newFolder});
            for (const char* c : {"set sysformats on", "set point to \".\"", "set sysformats off"}) {
                try {
                    Execute(c);
                } catch (const std::exception&) {
                    // formats only; the tables do not depend on them
                }
            }
            const std::vector<std::string> pristine = FilesIn(newFolder);
            for (const auto& name : tables) {
                auto match = std::find_if(pristine.begin(), pristine.end(),
                                          [&](const std::string& p) { return SameText(p, name); });
                // An old table without a pristine counterpart is not upgraded; it stays as it is
                // in the old Data, since copying back writes only the work folder's files.
                if (match == pristine.end()) continue;
                Step("table " + *match);
                try {
                    UpgradeTable(*match, oldFolder + "/Data/" + name);
                } catch (const std::exception& e) {
                    throw std::runtime_error(*match + ": " + e.what());
                }
                // Temp's files go after every table, so the next lookup query starts without them
                // and Temp is never copied back.
                for (const char* temp : {"temp.dbf", "temp.fpt", "temp.cdx"})
                    if (auto f = FindFileNoCase(newFolder, temp)) fs::remove(*f, ec);
            }
            for (const char* c : {"Close databases", "clear memory", "close databases", "close all"}) {
                try {
                    Execute(c);
                } catch (const std::exception&) {
                }
            }
            server_.reset();
        }

        // 7. Copy the new tables over the old ones, keeping each old file
        // until all are in place.
        Step("copy back");
        if (const int err = MakePrivateFolders(backupFolder))
            throw std::runtime_error(backupFolder + ": " + std::strerror(err));
        // Each work file, tables and their companion files alike, replaces the old file of any
        // spelling and takes that spelling.
        for (const auto& name : FilesIn(newFolder)) {
            auto existing = FindFileNoCase(oldFolder + "/Data", name);
            const std::string target = existing ? *existing : oldFolder + "/Data/" + name;
            const std::string targetName = fs::path(target).filename().string();
            if (existing) fs::rename(target, backupFolder + "/" + targetName);
            // Recorded before the copy, so after a failed copy_file rollBack still deletes the
            // partial target and restores the old file.
            replaced.emplace_back(targetName, existing.has_value());
            fs::copy_file(newFolder + "/" + name, target);
            std::error_code modes;  // a medium without modes keeps its own
            fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, modes);
        }
        Step("move back");
    } catch (const std::exception& e) {
        server_.reset();
        return rollBack(e.what());
    }

    // 8. Move back; its success is the result.
    fs::rename(oldFolder, telvoFolder, ec);
    if (ec) return rollBack(ec.message());
    // 9. Clean up.
    fs::remove_all(oldFolder + "x", ec);
    fs::remove_all(backupFolder, ec);
    Info("Telvo has been upgraded ");
    return true;
}

}  // namespace telvo

#include "shellmenu/menus.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "common/text.h"
#include "platform/folders.h"
#include "platform/launcher.h"
#include "platform/registry.h"
#include "shellmenu/contextmenu.h"

namespace telvo::shellmenu {

namespace detail {
extern const char* const kNautilusExtension;
}

namespace {

constexpr const char* kBridge = "telvozipcontext";
constexpr const char* kIdPrefix = "telvozipcontext-";
constexpr const char* kIcon = "package-x-generic";

struct Command {
    int offset;
    const char* key;
    const char* caption;
};
// The library's captions; 0 and 2 name the archive and live in Nautilus only.
const Command kZipCommands[] = {{1, "ZipAndEmail", "Zip and email"}, {3, "AddToZip", "Add to Zip file"}};
const Command kExtractCommands[] = {
    {7, "ExtractHere", "Extract to here"}, {8, "ExtractTo", "Extract to ..."}, {9, "OpenWithTelvoZip", "Open with TelvoZip"}};

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string WithSlash(std::string s) {
    if (s.empty() || s.back() != '/') s += '/';
    return s;
}

// Desktop Entry Exec quoting: every argument in double quotes with \ " `
// $ escaped, then the value's own escape of "\".
std::string DesktopExecArg(const std::string& arg) {
    std::string quoted = "\"";
    for (char c : arg) {
        if (c == '\\' || c == '"' || c == '`' || c == '$') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string value;
    for (char c : quoted) value += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return value;
}

// g_shell_parse_argv quoting (Nemo and Thunar split their command lines
// that way, without a shell).
std::string ShellQuote(const std::string& arg) {
    std::string q = "'";
    for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string XmlEscape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string PythonBytes(const std::string& s) {
    std::string out = "b'";
    const char* hex = "0123456789abcdef";
    for (unsigned char c : s) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
            c == '_' || c == '-') {
            out += char(c);
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out + "'";
}

void CheckProgramFolder(const std::string& folder) {
    if (folder.empty() || folder[0] != '/') throw std::runtime_error("The program folder must be an absolute path");
    for (unsigned char c : folder)
        if (c < 0x20 || c == 0x7F || c == '%')
            throw std::runtime_error("The program folder's path holds a character the menu entries cannot carry");
}

std::string DolphinMenu(const std::string& program, bool extract) {
    std::string t = "[Desktop Entry]\nType=Service\nX-KDE-ServiceTypes=KonqPopupMenu/Plugin\n";
    if (extract)
        t += "MimeType=application/zip;\nX-KDE-RequiredNumberOfUrls=1\n";
    else
        t += "MimeType=all/allfiles;inode/directory;\n";
    t += "X-KDE-Priority=TopLevel\nActions=";
    const auto& commands = extract ? std::vector<Command>(std::begin(kExtractCommands), std::end(kExtractCommands))
                                   : std::vector<Command>(std::begin(kZipCommands), std::end(kZipCommands));
    for (const auto& c : commands) t += std::string("telvo") + c.key + ";";
    t += "\n";
    for (const auto& c : commands) {
        t += std::string("\n[Desktop Action telvo") + c.key + "]\nName=" + c.caption + "\nIcon=" + kIcon +
             "\nExec=" + DesktopExecArg(program) + " " + std::to_string(c.offset) + " -- %F\n";
    }
    return t;
}

std::string NemoAction(const std::string& program, const Command& c, bool extract) {
    return std::string("[Nemo Action]\nActive=true\nName=") + c.caption + "\nComment=" + c.caption +
           "\nExec=" + ShellQuote(program) + " " + std::to_string(c.offset) + " -- %F\nIcon-Name=" + kIcon +
           (extract ? "\nSelection=s\nExtensions=zip;\n" : "\nSelection=notnone\nExtensions=any;\n");
}

bool IsOurAction(const std::string& block) {
    return block.find(std::string("<unique-id>") + kIdPrefix) != std::string::npos;
}

}  // namespace

MenuFolders MenuFoldersFromEnvironment() {
    std::string home = Env("HOME");
    MenuFolders f;
    const std::string data = Env("XDG_DATA_HOME"), config = Env("XDG_CONFIG_HOME");
    f.dataHome = WithSlash(!data.empty() && data[0] == '/' ? data : WithSlash(home) + ".local/share");
    f.configHome = WithSlash(!config.empty() && config[0] == '/' ? config : WithSlash(home) + ".config");
    return f;
}

std::vector<EntryFile> EntryFiles(const std::string& programFolder) {
    const std::string program = WithSlash(programFolder) + kBridge;
    std::vector<EntryFile> files;
    files.push_back({"kio/servicemenus/telvozipcontext-zip.desktop", DolphinMenu(program, false), true});
    files.push_back({"kio/servicemenus/telvozipcontext-extract.desktop", DolphinMenu(program, true), true});
    for (const auto& c : kZipCommands)
        files.push_back({std::string("nemo/actions/telvozipcontext-") + c.key + ".nemo_action",
                         NemoAction(program, c, false), false});
    for (const auto& c : kExtractCommands)
        files.push_back({std::string("nemo/actions/telvozipcontext-") + c.key + ".nemo_action",
                         NemoAction(program, c, true), false});
    std::string py = detail::kNautilusExtension;
    const std::string mark = "__PROGRAM_DIR__";
    py.replace(py.find(mark), mark.size(), PythonBytes(WithSlash(programFolder)));
    files.push_back({"nautilus-python/extensions/telvozipcontext.py", py, false});
    return files;
}

std::string ThunarActions(const std::string& programFolder) {
    const std::string program = WithSlash(programFolder) + kBridge;
    std::string out;
    auto action = [&](const Command& c, bool extract) {
        out += "<action>\n\t<icon>" + std::string(kIcon) + "</icon>\n\t<name>" + XmlEscape(c.caption) +
               "</name>\n\t<submenu></submenu>\n\t<unique-id>" + kIdPrefix + std::to_string(c.offset) +
               "</unique-id>\n\t<command>" + XmlEscape(ShellQuote(program)) + " " + std::to_string(c.offset) +
               " -- %F</command>\n\t<description>" + XmlEscape(c.caption) + "</description>\n";
        if (extract)
            out += "\t<range>1-1</range>\n\t<patterns>*.zip;*.ZIP</patterns>\n\t<other-files/>\n";
        else
            out += "\t<range></range>\n\t<patterns>*</patterns>\n\t<directories/>\n\t<audio-files/>\n"
                   "\t<image-files/>\n\t<other-files/>\n\t<text-files/>\n\t<video-files/>\n";
        out += "</action>\n";
    };
    for (const auto& c : kZipCommands) action(c, false);
    for (const auto& c : kExtractCommands) action(c, true);
    return out;
}

std::string MergeThunarActions(const std::string& uca, const std::string& actions) {
    std::string text = uca.empty() ? std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n</actions>\n")
                                   : uca;
    // Remove ours: each block from "<action>" to "</action>" and its line end.
    std::string kept;
    size_t at = 0;
    while (true) {
        size_t open = text.find("<action>", at);
        if (open == std::string::npos) break;
        const size_t close = text.find("</action>", open);
        if (close == std::string::npos) break;
        // The innermost block: an unclosed "<action>" of the user's is text,
        // never the start of ours.
        open = text.rfind("<action>", close);
        size_t end = close + 9;
        const std::string block = text.substr(open, end - open);
        if (IsOurAction(block)) {
            if (end < text.size() && text[end] == '\n') ++end;
            kept += text.substr(at, open - at);
        } else {
            kept += text.substr(at, end - at);
        }
        at = end;
    }
    kept += text.substr(at);
    if (actions.empty()) return kept;
    const size_t closing = kept.rfind("</actions>");
    if (closing == std::string::npos) throw std::runtime_error("uca.xml has no </actions>");
    return kept.substr(0, closing) + actions + kept.substr(closing);
}

namespace {

void WriteEntry(const std::string& path, const std::string& text, bool executable) {
    const std::string folder = path.substr(0, path.rfind('/'));
    if (!platform::ForceDirectories(folder)) throw std::runtime_error("Cannot create " + folder);
    platform::WriteFileAtomic(path, text);
    if (::chmod(path.c_str(), executable ? 0755 : 0644) != 0) throw std::runtime_error("Cannot set the mode of " + path);
}

std::string UcaPath(const MenuFolders& f) { return f.configHome + "Thunar/uca.xml"; }

void RemoveFile(const std::string& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) throw std::runtime_error("Cannot remove " + path);
}

void UpdateThunar(const MenuFolders& f, const std::string& actions) {
    const std::string path = UcaPath(f);
    std::string old;
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists) old = platform::ReadFile(path);
    if (!exists && actions.empty()) return;
    const std::string merged = MergeThunarActions(old, actions);
    if (exists && merged == old) return;
    WriteEntry(path, merged, false);
    // Keep the user's mode.
    if (exists) ::chmod(path.c_str(), st.st_mode & 07777);
}

}  // namespace

void InstallMenus(const std::string& programFolder, const MenuFolders& folders) {
    CheckProgramFolder(programFolder);
    for (const auto& e : EntryFiles(programFolder)) WriteEntry(folders.dataHome + e.path, e.text, e.executable);
    UpdateThunar(folders, ThunarActions(programFolder));
}

void UninstallMenus(const MenuFolders& folders) {
    for (const auto& e : EntryFiles("/")) RemoveFile(folders.dataHome + e.path);
    UpdateThunar(folders, {});
}

namespace {

constexpr const char* kInstallKey = "Software\\Telvo\\Install";
const char* const kDesktopEntries[] = {"telvo.desktop", "telvozip.desktop"};
const char* const kStartAtValues[] = {"Name", "NameTelvoZip", "UserFolder"};

std::string Parent(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

void AddOnce(std::vector<std::string>& to, const std::string& item) {
    for (const std::string& have : to)
        if (have == item) return;
    to.push_back(item);
}

// folder and those of its parents that do not exist yet, outermost first.
void AddMissingFolders(std::string folder, std::vector<std::string>& out) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    std::vector<std::string> chain;
    for (; folder != "/" && !platform::DirectoryExists(folder); folder = Parent(folder)) chain.push_back(folder);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) AddOnce(out, *it);
}

struct Made {
    std::vector<std::string> folders, files, values;
};
const std::pair<const char*, std::vector<std::string> Made::*> kMadeFields[] = {
    {"Folders", &Made::folders}, {"Files", &Made::files}, {"Values", &Made::values}};

Made ReadMade(const platform::Registry& registry) {
    Made made;
    for (const auto& [name, field] : kMadeFields)
        for (const std::string& line : SplitString(registry.ReadString(kInstallKey, name), '\n'))
            if (!line.empty()) AddOnce(made.*field, line);
    return made;
}

// The desktop's cache of which entry opens which MIME type; without the
// tool the entries still work, only "Open with" lists them later.
void UpdateDesktopDatabase(const std::string& apps) {
    platform::DesktopLauncher().RunAndWait("update-desktop-database", {apps});
}

// A MIME cache that names no entry: what the tool writes for a folder with
// no MIME types left.
bool NamesNoEntry(const std::string& cache) {
    for (const std::string& line : SplitString(cache, '\n'))
        if (!line.empty() && line != "[MIME Cache]") return false;
    return true;
}

bool HoldsValues(const platform::Registry& registry, const std::string& key) {
    if (!key.empty() && !registry.ValueNames(key).empty()) return true;
    for (const std::string& sub : registry.SubKeys(key))
        if (HoldsValues(registry, key.empty() ? sub : key + "\\" + sub)) return true;
    return false;
}

}  // namespace

void Install(const std::string& programFolder, const MenuFolders& folders, const std::string& userFolder,
             platform::Registry& registry) {
    CheckProgramFolder(programFolder);
    const std::string program = WithSlash(programFolder), apps = folders.dataHome + "applications/";
    const std::string store = registry.StoreFile();
    Made made;
    for (const auto& e : EntryFiles(program)) AddMissingFolders(Parent(folders.dataHome + e.path), made.folders);
    AddMissingFolders(apps, made.folders);
    AddMissingFolders(Parent(UcaPath(folders)), made.folders);
    AddMissingFolders(userFolder, made.folders);
    AddMissingFolders(Parent(store), made.folders);
    for (const std::string& file : {UcaPath(folders), apps + "mimeinfo.cache", store, store + ".lock"})
        if (!platform::FileExists(file)) made.files.push_back(file);
    for (const char* value : kStartAtValues)
        if (!registry.ValueExists(kStartAtKey, value)) made.values.push_back(value);

    InstallMenus(program, folders);
    for (const char* name : kDesktopEntries)
        if (platform::FileExists(program + name)) WriteEntry(apps + name, platform::ReadFile(program + name), false);
    if (platform::DirectoryExists(apps)) UpdateDesktopDatabase(apps);
    // The Telvo folder holds the user's data: it is the user's alone.
    if (!platform::ForcePrivateDirectory(userFolder)) throw std::runtime_error("Cannot create " + userFolder);
    registry.WriteString(kStartAtKey, "Name", program + "telvoquickzip");
    registry.WriteString(kStartAtKey, "NameTelvoZip", program + "telvozip");
    registry.WriteString(kStartAtKey, "UserFolder", WithSlash(userFolder));

    // A second install adds what it made to the first one's record.
    const Made earlier = ReadMade(registry);
    for (const auto& [name, field] : kMadeFields) {
        std::vector<std::string> all = earlier.*field;
        for (const std::string& item : made.*field) AddOnce(all, item);
        std::string text;
        for (const std::string& item : all) text += item + "\n";
        registry.WriteString(kInstallKey, name, text);
    }
}

void Uninstall(const MenuFolders& folders, platform::Registry& registry) {
    const std::string apps = folders.dataHome + "applications/", store = registry.StoreFile();
    UninstallMenus(folders);
    for (const char* name : kDesktopEntries) RemoveFile(apps + name);
    if (platform::DirectoryExists(apps)) UpdateDesktopDatabase(apps);

    // Without a store there is no record, and nothing to make one for.
    const bool haveStore = platform::FileExists(store);
    const Made made = haveStore ? ReadMade(registry) : Made{};
    auto madeFile = [&](const std::string& file) {
        for (const std::string& f : made.files)
            if (f == file) return true;
        return false;
    };
    // Files install created go when they hold nothing but what it put there.
    if (madeFile(UcaPath(folders)) && platform::FileExists(UcaPath(folders)) &&
        platform::ReadFile(UcaPath(folders)) == MergeThunarActions({}, {}))
        RemoveFile(UcaPath(folders));
    if (const std::string cache = apps + "mimeinfo.cache";
        madeFile(cache) && platform::FileExists(cache) && NamesNoEntry(platform::ReadFile(cache)))
        RemoveFile(cache);
    if (haveStore) {
        for (const std::string& value : made.values) registry.DeleteValue(kStartAtKey, value);
        if (registry.KeyExists(kStartAtKey) && registry.ValueNames(kStartAtKey).empty() &&
            registry.SubKeys(kStartAtKey).empty())
            registry.DeleteKey(kStartAtKey);
        if (registry.KeyExists(kInstallKey)) registry.DeleteKey(kInstallKey);
        if (madeFile(store) && !HoldsValues(registry, {})) {
            RemoveFile(store);
            if (madeFile(store + ".lock")) RemoveFile(store + ".lock");
        }
    }
    // Innermost first; a folder that holds anything now stays.
    for (auto it = made.folders.rbegin(); it != made.folders.rend(); ++it) ::rmdir(it->c_str());
}

}  // namespace telvo::shellmenu

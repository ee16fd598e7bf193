#include "keyfile.h"

#include <sys/stat.h>

#include <optional>

#include "common/fileio.h"
#include "common/inifile.h"
#include "common/text.h"
#include "platform/folders.h"
#include "protect.h"

namespace telvo::gadgets {

namespace {

// A pipe or device under a key's name would hold a read until something
// writes to it, and a save would put a file in its place: both are refused.
bool NoFileAt(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

std::string NoFileText(const char* what, const std::string& path) {
    return std::string("Cannot ") + what + " \"" + path + "\": it is not a regular file.";
}

// The file's text; nullopt when it is no regular file.
std::optional<std::string> ReadKeyText(const std::string& path) {
    std::string text;
    // Missing or unreadable: empty fields.
    if (ReadRegularFile(path, text) == RegularRead::NotRegular) return std::nullopt;
    return text;
}

IniDocument LoadDocument(const std::string& path) {
    const std::optional<std::string> text = ReadKeyText(path);
    return text ? IniDocument::Parse(*text) : IniDocument{};
}

// Values read the way the desktop's ini reader reads them: one pair of
// matching quotes goes.
std::string Value(const IniDocument& doc, const std::string& section, const std::string& key) {
    const IniDocument::Entry* e = doc.FindEntry(section, key);
    if (!e) return {};
    const std::string& v = e->value;
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

// An ini value holds one line.
std::string OneLine(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out;
}

// Key files hold passwords: written for the user alone.
void WriteKeyDocument(const std::string& path, const IniDocument& doc) {
    if (NoFileAt(path)) throw KeyFileError(NoFileText("write", path));
    try {
        platform::WritePrivateFile(path, doc.Serialize());
    } catch (const std::exception& e) {
        throw KeyFileError(e.what());
    }
}

}  // namespace

KeyData LoadKey(const std::string& path) {
    const std::optional<std::string> text = ReadKeyText(path);
    if (!text) throw KeyFileError(NoFileText("read", path));
    const IniDocument doc = IniDocument::Parse(*text);
    KeyData k;
    k.title = Value(doc, "General", "Title");
    k.userName = Value(doc, "General", "Username");
    k.password = UnprotectText(Value(doc, "General", "Password"));
    k.url = Value(doc, "InternetShortcut", "Url");
    if (const IniDocument::Section* custom = doc.FindSection("Custom")) {
        size_t pair = 0;
        for (const IniDocument::Entry& e : custom->entries) {
            if (pair >= k.custom.size()) break;
            if (Trim(e.raw).empty() && e.key.empty()) continue;
            if (!e.key.empty()) k.custom[pair] = {e.key, e.value};
            ++pair;
        }
    }
    return k;
}

void SaveKey(const std::string& path, const KeyData& key) {
    const std::string problem = ProtectedTextProblem(key.password);
    if (!problem.empty()) throw KeyFileError(problem);
    for (const KeyField& f : key.custom)
        if (f.name.find('=') != std::string::npos)
            throw KeyFileError("The field name \"" + f.name + "\" may not hold \"=\".");
    if (NoFileAt(path)) throw KeyFileError(NoFileText("write", path));
    IniDocument doc = LoadDocument(path);
    doc.Erase("General");
    doc.Erase("Custom");
    doc.Erase("CustomVal");
    doc.Set("General", "Title", OneLine(key.title));
    doc.Set("General", "Username", OneLine(key.userName));
    doc.Set("General", "Password", ProtectText(key.password));
    doc.Set("InternetShortcut", "url", OneLine(key.url));
    IniDocument::Section* custom = nullptr;
    for (const KeyField& f : key.custom) {
        const std::string name = Trim(OneLine(f.name));
        if (name.empty()) continue;
        if (!custom) custom = &doc.AddSection("Custom");
        // One line per field, even when two names are alike.
        custom->entries.push_back({name, OneLine(f.value), {}});
    }
    WriteKeyDocument(path, doc);
}

void CreateKeyFile(const std::string& path, const std::string& url) {
    IniDocument doc;
    doc.Set("InternetShortcut", "URL", url);
    WriteKeyDocument(path, doc);
}

std::string ReadKeyValue(const std::string& path, const std::string& section, const std::string& key) {
    return Trim(Value(LoadDocument(path), section, key));
}

std::string ReadKeyPassword(const std::string& path) {
    return Trim(UnprotectText(ReadKeyValue(path, "General", "Password")));
}

std::string DefaultKeyTitle(const std::string& fileName) {
    std::string name = fileName;
    const size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    const size_t dot = name.find('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::optional<std::string> BrowsableAddress(const std::string& url) {
    const std::string u = Trim(url);
    const size_t colon = u.find(':');
    if (colon == std::string::npos) return std::nullopt;
    const std::string scheme = LowerCase(u.substr(0, colon));
    if (scheme == "mailto") return u;
    if ((scheme == "http" || scheme == "https" || scheme == "ftp") && u.compare(colon, 3, "://") == 0 &&
        u.size() > colon + 3)
        return u;
    return std::nullopt;
}

void KeyClipboard::Copy(const std::string& text, bool secret) {
    env_.SetText(text, secret);
    if (secret) {
        secret_ = text;
        timer_ = {true, kSecretLifeMs};
    } else {
        secret_.clear();
        timer_ = {false, kSecretLifeMs};
    }
    env_.ClearTimerChanged();
}

void KeyClipboard::ClearTick() {
    timer_.enabled = false;
    env_.ClearTimerChanged();
    // Something the user copied since stays.
    if (!secret_.empty() && env_.Text() == secret_) env_.Clear();
    secret_.clear();
}

}  // namespace telvo::gadgets

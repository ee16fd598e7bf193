/*
 * Keeps a per-user registry in one text store file: bracketed key lines, each followed by quoted
 * value names with typed data. Readers parse the whole file with no lock, and any read failure
 * counts as an empty store. Every change goes through Update: it takes an exclusive flock on a
 * ".lock" file beside the store, re-reads the store, applies a change lambda and, if that lambda
 * reports a difference, writes the new text atomically. Key paths lose empty components, and keys
 * and value names are matched after Utf8Lower folding. Writes and deletions under kRunKey also
 * update an XDG autostart entry through MirrorAutostart, once the store lock has been released.
 */
#include "platform/registry.h"

#include "common/fileio.h"
#include "common/text.h"
#include "platform/folders.h"
#include "platform/posix_util.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <stdexcept>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace telvo::platform {

using detail::Fd;

namespace {

// --- key paths ---------------------------------------------------------

// "Software\\Telvo\\" and "\Software\Telvo" name one key: empty components
// are dropped.
std::string NormalizeKey(const std::string& key) {
    // Key header lines are written unquoted, so a newline or other control byte in a path would
    // break the line-based format; any byte below 0x20 throws instead.
    for (unsigned char c : key)
        if (c < 0x20) throw std::invalid_argument("A registry key path cannot hold control characters");
    // Example: "\\Software\\\\Telvo\\" splits into "", "Software", "", "Telvo", "" and rebuilds as
    // "Software\\Telvo"; an all-backslash or empty key gives "", the root.
    std::string r;
    for (const auto& part : SplitString(key, '\\')) {
        if (part.empty()) continue;
        if (!r.empty()) r += '\\';
        r += part;
    }
    return r;
}

// Every comparison of key paths and value names goes through this, while the stored text keeps the
// spelling first written.
std::string Fold(const std::string& s) {
    return Utf8Lower(s);
}

// --- the store file ------------------------------------------------------
//
//   [Software\Telvo]
//   "Text"="line one\nwith \"quotes\""
//   "Count"=int:42
//   "Pattern"=hex:0a0b0c

struct StoreValue {
    std::string name;
    RegistryValue value;
};

struct StoreKey {
    // Created keys are appended to values in order, and Serialize writes them in that order.
    std::string path;  // normalized, as first written
    std::vector<StoreValue> values;
};

// Every byte that could end a line or the quoted text is escaped, so Unquote reads the same bytes
// back. Other control bytes and 0x7f become \xHH, e.g. byte 0x01 gives \x01. Bytes from 0x80 up
// pass through unchanged, so UTF-8 text stays readable.
std::string Quote(const std::string& s) {
    static const char* hex = "0123456789abcdef";
    std::string r = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '\\': r += "\\\\"; break;
            case '"': r += "\\\""; break;
            case '\n': r += "\\n"; break;
            case '\r': r += "\\r"; break;
            case '\t': r += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    r += "\\x";
                    r += hex[c >> 4];
                    r += hex[c & 15];
                } else {
                    r += static_cast<char>(c);
                }
        }
    }
    return r + "\"";
}

// Returns -1 for any character that is not a hex digit; callers reject the whole value then.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads a quoted text starting at line[pos] == '"'; pos ends after the
// closing quote.
std::optional<std::string> Unquote(const std::string& line, size_t& pos) {
    // The caller must point pos at the opening quote; on success pos is one past the closing
    // quote, which lets Store::Parse check for '=' there.
    if (pos >= line.size() || line[pos] != '"') return std::nullopt;
    std::string r;
    for (++pos; pos < line.size(); ++pos) {
        char c = line[pos];
        if (c == '"') {
            ++pos;
            return r;
        }
        if (c != '\\') {
            r += c;
            continue;
        }
        // A backslash as the last character of the line leaves nothing to escape, so the text is
        // unreadable.
        if (++pos >= line.size()) return std::nullopt;
        switch (line[pos]) {
            case 'n': r += '\n'; break;
            case 'r': r += '\r'; break;
            case 't': r += '\t'; break;
            case 'x': {
                // Two hex digits must follow the 'x' on the line, at pos + 1 and pos + 2.
                if (pos + 2 >= line.size()) return std::nullopt;
                int hi = HexDigit(line[pos + 1]), lo = HexDigit(line[pos + 2]);
                if (hi < 0 || lo < 0) return std::nullopt;
                r += static_cast<char>(hi * 16 + lo);
                pos += 2;
                break;
            }
            default: r += line[pos];
        }
    }
    // The line ended before a closing quote.
    return std::nullopt;
}

// Data takes one of three forms: a quoted string that must use up the whole text ("\"a\"x" is
// rejected), "int:" with a number ("int:42" gives 42), or "hex:" with an even count of hex digits
// ("hex:0a0b" gives bytes 0x0a 0x0b; "hex:" alone gives empty bytes). Anything else is nullopt.
std::optional<RegistryValue> ParseData(const std::string& data) {
    RegistryValue v;
    if (!data.empty() && data[0] == '"') {
        size_t pos = 0;
        auto text = Unquote(data, pos);
        if (!text || pos != data.size()) return std::nullopt;
        v.type = RegistryValue::Type::String;
        v.text = *text;
        return v;
    }
    if (data.rfind("int:", 0) == 0) {
        auto n = StrToIntOpt(data.substr(4));
        if (!n) return std::nullopt;
        v.type = RegistryValue::Type::Integer;
        v.number = *n;
        return v;
    }
    if (data.rfind("hex:", 0) == 0) {
        std::string hex = data.substr(4);
        if (hex.size() % 2 != 0) return std::nullopt;
        v.type = RegistryValue::Type::Binary;
        for (size_t i = 0; i < hex.size(); i += 2) {
            int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
            if (hi < 0 || lo < 0) return std::nullopt;
            v.bytes += static_cast<char>(hi * 16 + lo);
        }
        return v;
    }
    return std::nullopt;
}

// Gives the form ParseData reads back, so a value written and re-read keeps its type and content.
// Binary bytes always come out as lowercase hex pairs.
std::string FormatData(const RegistryValue& v) {
    switch (v.type) {
        case RegistryValue::Type::String: return Quote(v.text);
        case RegistryValue::Type::Integer: return "int:" + std::to_string(v.number);
        case RegistryValue::Type::Binary: {
            static const char* hex = "0123456789abcdef";
            std::string r = "hex:";
            for (unsigned char c : v.bytes) {
                r += hex[c >> 4];
                r += hex[c & 15];
            }
            return r;
        }
    }
    return {};
}

class Store {
public:
    // A trailing '\r' is dropped so CRLF files read the same. Blank lines and ';' lines are
    // skipped. A "[...]" line selects its key, creating it and its parents through Ensure. Value
    // lines before any key, or lines that fail to parse, are dropped without notice. A value name
    // seen twice keeps the later value, because Set replaces it.
    static Store Parse(const std::string& text) {
        Store s;
        StoreKey* current = nullptr;
        for (std::string line : SplitString(text, '\n')) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty() || line[0] == ';') continue;
            if (line[0] == '[' && line.back() == ']') {
                // current points into keys_ and could be left dangling by a later push_back, but
                // keys_ only grows in Ensure, and current is reassigned at once from Ensure's
                // result.
                current = &s.Ensure(NormalizeKey(line.substr(1, line.size() - 2)));
                continue;
            }
            if (!current || line[0] != '"') continue;  // unreadable lines are skipped
            size_t pos = 0;
            auto name = Unquote(line, pos);
            if (!name || pos >= line.size() || line[pos] != '=') continue;
            auto value = ParseData(line.substr(pos + 1));
            if (!value) continue;
            s.Set(*current, *name, *value);
        }
        return s;
    }

    // The first line starts with ';', so Parse skips it. Ensure adds parents before children, so
    // each key is written after its parents.
    std::string Serialize() const {
        std::string r = "; Telvo registry\n";
        for (const auto& key : keys_) {
            r += "\n[" + key.path + "]\n";
            for (const auto& v : key.values) r += Quote(v.name) + "=" + FormatData(v.value) + "\n";
        }
        return r;
    }

    // A linear search that folds both sides; the first match wins.
    const StoreKey* Find(const std::string& path) const {
        std::string folded = Fold(path);
        for (const auto& k : keys_)
            if (Fold(k.path) == folded) return &k;
        return nullptr;
    }
    StoreKey* Find(const std::string& path) {
        return const_cast<StoreKey*>(std::as_const(*this).Find(path));
    }

    // The key and its parents.
    StoreKey& Ensure(const std::string& path) {
        if (StoreKey* k = Find(path)) return *k;
        auto cut = path.rfind('\\');
        if (cut != std::string::npos) Ensure(path.substr(0, cut));
        keys_.push_back({path, {}});
        return keys_.back();
    }

    static const StoreValue* FindValue(const StoreKey& key, const std::string& name) {
        std::string folded = Fold(name);
        for (const auto& v : key.values)
            if (Fold(v.name) == folded) return &v;
        return nullptr;
    }

    // An existing value, matched without regard to case, keeps its first-written name and takes
    // the new value, so names in a key stay unique after folding.
    static void Set(StoreKey& key, const std::string& name, const RegistryValue& value) {
        if (auto* v = const_cast<StoreValue*>(FindValue(key, name)))
            v->value = value;
        else
            key.values.push_back({name, value});
    }

    // Only the first match is erased; Set keeps folded names unique, so there is no second one.
    static bool Remove(StoreKey& key, const std::string& name) {
        std::string folded = Fold(name);
        for (auto it = key.values.begin(); it != key.values.end(); ++it) {
            if (Fold(it->name) == folded) {
                key.values.erase(it);
                return true;
            }
        }
        return false;
    }

    // True only for strict descendants, matched at a backslash boundary: with path "A", "A\\B" is
    // below but "AB" and "A" are not. An empty path is the root, and every key with a non-empty
    // path is below it.
    bool IsBelow(const StoreKey& k, const std::string& path) const {
        std::string prefix = Fold(path);
        std::string folded = Fold(k.path);
        if (prefix.empty()) return !folded.empty();
        return folded.size() > prefix.size() && folded.compare(0, prefix.size(), prefix) == 0 &&
               folded[prefix.size()] == '\\';
    }

    // The root always exists, and a key also counts when only a descendant of it is stored.
    bool Exists(const std::string& path) const {
        if (path.empty() || Find(path)) return true;
        for (const auto& k : keys_)
            if (IsBelow(k, path)) return true;
        return false;
    }

    // Erases the key and every descendant in one pass. The result tells whether anything went, so
    // DeleteKey on a missing key returns false and Update writes nothing.
    bool RemoveKey(const std::string& path) {
        size_t before = keys_.size();
        std::erase_if(keys_, [&](const StoreKey& k) {
            return Fold(k.path) == Fold(path) || IsBelow(k, path);
        });
        return keys_.size() != before;
    }

    // Gives the direct child names of path, in store order, each taken once across spellings that
    // differ only in case; the first spelling met wins. Example: keys "A\\B", "A\\B\\C", "A\\D"
    // under "A" give "B", "D". skip covers path and its backslash.
    std::vector<std::string> Children(const std::string& path) const {
        std::vector<std::string> names;
        size_t skip = path.empty() ? 0 : path.size() + 1;
        for (const auto& k : keys_) {
            if (!IsBelow(k, path)) continue;
            std::string rest = k.path.substr(skip);
            std::string child = rest.substr(0, rest.find('\\'));
            bool seen = false;
            for (const auto& n : names) seen = seen || Fold(n) == Fold(child);
            if (!seen) names.push_back(child);
        }
        return names;
    }

private:
    std::vector<StoreKey> keys_;
};

// A missing store file reads as an empty store. Any other open failure throws with the errno text.
// The Fd only checks that the file can be opened; ReadFile then reads it separately.
Store LoadStore(const std::string& file) {
    Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ENOENT) return {};
        throw std::runtime_error("Cannot read the registry store " + file + ": " +
                                 detail::ErrnoText(errno));
    }
    return Store::Parse(ReadFile(file));
}

// Readers never lock: the file is only ever replaced whole.
Store LoadForReading(const std::string& file) {
    // Every read failure, including a throwing parse, gives an empty store, so reads report
    // missing values instead of throwing.
    try {
        return LoadStore(file);
    } catch (const std::exception&) {
        return {};
    }
}

// New stores a kill stopped before their rename (".registry.ini.Ab12Cd"),
// once a run: under the lock no program of the suite is writing one.
void SweepLeftStores(const std::string& file) {
    // The static set limits the sweep to once per store file per process; the mutex guards it
    // against Registry calls from several threads.
    static std::mutex mutex;
    static std::set<std::string> swept;
    {
        std::lock_guard lock(mutex);
        if (!swept.insert(file).second) return;
    }
    const std::string name = ExtractFileName(file);
    // The base name is passed as a test, so only leftovers of this store file match it.
    RemoveLeftReplacements(ExtractFilePath(file), [&](const std::string& left) { return left == name; });
}

// Re-reads the store under the lock, applies change and writes the result
// when change reports a difference.
template <typename Change>
bool Update(const std::string& file, Change change) {
    // The lock file lives beside the store, so the folder must exist before it can be opened.
    ForceDirectories(ExtractFilePath(file));
    std::string lockPath = file + ".lock";
    // The lock uses its own file because the store is replaced by rename: a flock on the store
    // would hold the old file, and a second writer opening the new one would not wait for it.
    Fd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock.valid())
        throw std::runtime_error("Cannot lock the registry store " + file + ": " +
                                 detail::ErrnoText(errno));
    // Blocks until any other writer releases the lock; only EINTR is retried, and any other error
    // throws before the store is touched.
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            throw std::runtime_error("Cannot lock the registry store " + file + ": " +
                                     detail::ErrnoText(errno));
    }
    SweepLeftStores(file);
    // Re-reading under the lock keeps changes other processes made since our last read. Unlike
    // LoadForReading this throws, so a store that cannot be read is not overwritten with a smaller
    // one.
    Store store = LoadStore(file);
    bool changed = change(store);
    // New store files get mode 0600. The lock goes when the lock Fd is destroyed on return, so
    // callers act after the store is written and unlocked.
    if (changed) detail::WriteFileAtomicMode(file, store.Serialize(), 0600);
    return changed;
}

std::string RunKeyFolded() {
    return Fold(NormalizeKey(kRunKey));
}

// Expects a path already normalized, since only folding is applied here.
bool IsRunKey(const std::string& normalizedKey) {
    return Fold(normalizedKey) == RunKeyFolded();
}

void MirrorAutostart(const std::string& name, const std::string* command);

}  // namespace

// --- Registry ----------------------------------------------------------------

Registry::Registry(std::string storeFile) : storeFile_(std::move(storeFile)) {
    // An empty file name picks the default store in the user folder.
    if (storeFile_.empty()) storeFile_ = UserFolder() + "registry.ini";
}

// An empty or all-backslash key normalizes to the root, which always exists.
bool Registry::KeyExists(const std::string& key) const {
    return LoadForReading(storeFile_).Exists(NormalizeKey(key));
}

bool Registry::ValueExists(const std::string& key, const std::string& name) const {
    return ReadValue(key, name).has_value();
}

// Each call re-reads and parses the whole store; nothing is cached between calls, so a change made
// by another process shows on the next read.
std::optional<RegistryValue> Registry::ReadValue(const std::string& key,
                                                 const std::string& name) const {
    Store store = LoadForReading(storeFile_);
    const StoreKey* k = store.Find(NormalizeKey(key));
    if (!k) return std::nullopt;
    const StoreValue* v = Store::FindValue(*k, name);
    if (!v) return std::nullopt;
    return v->value;
}

std::string Registry::ReadString(const std::string& key, const std::string& name,
                                 const std::string& def) const {
    auto v = ReadValue(key, name);
    // A value of another type counts as missing, so the default comes back.
    return v && v->type == RegistryValue::Type::String ? v->text : def;
}

int64_t Registry::ReadInteger(const std::string& key, const std::string& name, int64_t def) const {
    auto v = ReadValue(key, name);
    return v && v->type == RegistryValue::Type::Integer ? v->number : def;
}

std::string Registry::ReadBinary(const std::string& key, const std::string& name) const {
    auto v = ReadValue(key, name);
    return v && v->type == RegistryValue::Type::Binary ? v->bytes : std::string();
}

namespace {
// Set creates the key and its parents when they are missing, and the change always reports true,
// so the store is rewritten even when the value is unchanged. Under the Run key the autostart
// entry follows only after the lock is gone: a string writes the entry, any other type removes it,
// e.g. WriteInteger(kRunKey, "X", 1) unlinks X.desktop.
void WriteValue(const std::string& file, const std::string& key, const std::string& name,
                const RegistryValue& value) {
    std::string path = NormalizeKey(key);
    Update(file, [&](Store& store) {
        Store::Set(store.Ensure(path), name, value);
        return true;
    });
    if (IsRunKey(path)) {
        const std::string* command = value.type == RegistryValue::Type::String ? &value.text : nullptr;
        MirrorAutostart(name, command);
    }
}
}  // namespace

void Registry::WriteString(const std::string& key, const std::string& name,
                           const std::string& value) {
    RegistryValue v;
    v.type = RegistryValue::Type::String;
    v.text = value;
    WriteValue(storeFile_, key, name, v);
}

void Registry::WriteInteger(const std::string& key, const std::string& name, int64_t value) {
    RegistryValue v;
    v.type = RegistryValue::Type::Integer;
    v.number = value;
    WriteValue(storeFile_, key, name, v);
}

void Registry::WriteBinary(const std::string& key, const std::string& name,
                           const std::string& bytes) {
    RegistryValue v;
    v.type = RegistryValue::Type::Binary;
    v.bytes = bytes;
    WriteValue(storeFile_, key, name, v);
}

// removedName takes the stored spelling because autostart file names are compared by exact bytes:
// with "Telvo" stored, DeleteValue(kRunKey, "TELVO") must unlink Telvo.desktop, not TELVO.desktop.
bool Registry::DeleteValue(const std::string& key, const std::string& name) {
    std::string path = NormalizeKey(key);
    std::string removedName = name;
    bool removed = Update(storeFile_, [&](Store& store) {
        StoreKey* k = store.Find(path);
        if (!k) return false;
        if (const StoreValue* v = Store::FindValue(*k, name)) removedName = v->name;
        return Store::Remove(*k, name);
    });
    if (removed && IsRunKey(path)) MirrorAutostart(removedName, nullptr);
    return removed;
}

bool Registry::DeleteKey(const std::string& key) {
    std::string path = NormalizeKey(key);
    // An empty key would select the root, and RemoveKey would erase every key below it.
    if (path.empty()) return false;  // never the whole hive
    std::vector<std::string> runValues;
    bool removed = Update(storeFile_, [&](Store& store) {
        // The Run values are collected before removal when the key deleted is the Run key itself
        // or one of its ancestors, such as "Software\\Microsoft", whose removal takes the Run key
        // along; their entries are unlinked after the lock is released.
        if (IsRunKey(path) || RunKeyFolded().rfind(Fold(path) + "\\", 0) == 0) {
            if (const StoreKey* run = store.Find(NormalizeKey(kRunKey)))
                for (const auto& v : run->values) runValues.push_back(v.name);
        }
        return store.RemoveKey(path);
    });
    for (const auto& name : runValues) MirrorAutostart(name, nullptr);
    return removed;
}

// Names come back in their stored spelling and in store order; a missing key gives an empty list.
std::vector<std::string> Registry::ValueNames(const std::string& key) const {
    Store store = LoadForReading(storeFile_);
    std::vector<std::string> names;
    if (const StoreKey* k = store.Find(NormalizeKey(key)))
        for (const auto& v : k->values) names.push_back(v.name);
    return names;
}

std::vector<std::string> Registry::SubKeys(const std::string& key) const {
    return LoadForReading(storeFile_).Children(NormalizeKey(key));
}

// --- autostart ---------------------------------------------------------------

namespace {

// Exec quoting of the desktop-entry format: an argument with a reserved
// character is quoted, with " ` $ \ escaped; "%" is doubled so that it is
// never a field code.
std::string QuoteExecArgument(const std::string& arg) {
    // Example: "my app" contains a space and becomes "\"my app\"", while "50%" needs no quotes and
    // becomes "50%%". An empty argument becomes "\"\"" so it still counts as an argument.
    static const std::string reserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string r;
    bool quote = arg.empty() || arg.find_first_of(reserved) != std::string::npos;
    for (char c : arg) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) r += '\\';
        r += c;
        if (c == '%') r += '%';
    }
    return quote ? "\"" + r + "\"" : r;
}

// The string escapes every desktop-entry value gets, so that a value stays
// on its line.
std::string EscapeDesktopValue(const std::string& s) {
    // Applied to the whole Exec line after QuoteExecArgument, so backslashes added there are
    // doubled again here, as the desktop-entry format reads string escapes before Exec quoting.
    std::string r;
    for (char c : s) {
        switch (c) {
            case '\\': r += "\\\\"; break;
            case '\n': r += "\\n"; break;
            case '\r': r += "\\r"; break;
            case '\t': r += "\\t"; break;
            default: r += c;
        }
    }
    return r;
}

// A null command, or a command that splits into no arguments, removes the entry; a failed unlink,
// e.g. a missing file, is ignored. Otherwise the entry is rebuilt from the split arguments and
// written whole, creating the autostart folder first.
void MirrorAutostart(const std::string& name, const std::string* command) {
    std::string file = AutostartEntryPath(name);
    if (!command) {
        ::unlink(file.c_str());
        return;
    }
    std::string exec;
    for (const auto& arg : SplitCommandLine(*command))
        exec += (exec.empty() ? "" : " ") + QuoteExecArgument(arg);
    if (exec.empty()) {
        ::unlink(file.c_str());
        return;
    }
    std::string text = "[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=" + EscapeDesktopValue(name) + "\n"
                       "Exec=" + EscapeDesktopValue(exec) + "\n"
                       "X-GNOME-Autostart-enabled=true\n";
    ForceDirectories(ExtractFilePath(file));
    WriteFileAtomic(file, text);
}

}  // namespace

std::string AutostartEntryPath(const std::string& name) {
    // The value name becomes a file name: nothing in it may leave the folder.
    std::string base;
    // Control bytes, '/' and '\\' become '_', so the name stays one file name inside the folder.
    // An empty name or one starting with '.' gets a leading '_'. Example: "../x" becomes ".._x"
    // and then "_.._x", giving "_.._x.desktop".
    for (unsigned char c : name) base += (c < 0x20 || c == '/' || c == '\\') ? '_' : static_cast<char>(c);
    if (base.empty() || base[0] == '.') base = "_" + base;
    return detail::ConfigFolder() + "autostart/" + base + ".desktop";
}

void WriteAutostart(Registry& registry, const std::string& name, const std::string& command) {
    // Goes through WriteString, so both the stored value and the autostart entry change.
    registry.WriteString(kRunKey, name, command);
}

void DeleteAutostart(Registry& registry, const std::string& name) {
    // When no value was stored, DeleteValue touches no file, so the entry is unlinked here; an
    // entry left without a value goes too.
    if (!registry.DeleteValue(kRunKey, name)) MirrorAutostart(name, nullptr);
}

}  // namespace telvo::platform

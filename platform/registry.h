#pragma once
// The per-user registry: key paths and value names as the suite has always
// used under HKEY_CURRENT_USER ("Software\Telvo\StartAt"), kept in one store
// file per user. Key paths and value names compare without regard to case.
// Every change re-reads the file under a lock, applies itself and renames a
// new file over the old one, so two processes writing at once lose nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace telvo::platform {

struct RegistryValue {
    enum class Type { String, Integer, Binary };
    Type type = Type::String;
    std::string text;    // String
    int64_t number = 0;  // Integer
    std::string bytes;   // Binary
};

class Registry {
public:
    // storeFile defaults to UserFolder() + "registry.ini" when empty.
    explicit Registry(std::string storeFile = {});

    const std::string& StoreFile() const { return storeFile_; }

    bool KeyExists(const std::string& key) const;
    bool ValueExists(const std::string& key, const std::string& name) const;
    std::optional<RegistryValue> ReadValue(const std::string& key, const std::string& name) const;
    // Missing or of another type: the default.
    std::string ReadString(const std::string& key, const std::string& name,
                           const std::string& def = {}) const;
    int64_t ReadInteger(const std::string& key, const std::string& name, int64_t def = 0) const;
    std::string ReadBinary(const std::string& key, const std::string& name) const;

    void WriteString(const std::string& key, const std::string& name, const std::string& value);
    void WriteInteger(const std::string& key, const std::string& name, int64_t value);
    void WriteBinary(const std::string& key, const std::string& name, const std::string& bytes);
    bool DeleteValue(const std::string& key, const std::string& name);
    // Deletes the key with its subkeys.
    bool DeleteKey(const std::string& key);

    std::vector<std::string> ValueNames(const std::string& key) const;
    std::vector<std::string> SubKeys(const std::string& key) const;

private:
    std::string storeFile_;
};

// "Software\Microsoft\Windows\CurrentVersion\Run": besides the stored value,
// an XDG autostart entry (~/.config/autostart/<name>.desktop) mirrors the
// command so the desktop really starts the program at log-in.
inline constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
void WriteAutostart(Registry& registry, const std::string& name, const std::string& command);
void DeleteAutostart(Registry& registry, const std::string& name);
// The autostart entry file that mirrors the "Run" value name. Writing or
// deleting that value through any Registry keeps the entry in step.
std::string AutostartEntryPath(const std::string& name);

}  // namespace telvo::platform

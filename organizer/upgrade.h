#pragma once
// Before the tables of an existing data folder open, the version recorded
// in the Telvo folder is compared with the program's. An older or missing
// one is offered an upgrade: every table is rebuilt from the program's
// pristine tables and the old records are appended into it. The upgrade
// changes nothing unless every step succeeds.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "prompts.h"

namespace telvo {

class TelvoFolderLock;

// Runs xBase commands on FoxPro tables; "?" in a command takes the next
// argument as a literal, so paths never become command text. Failures throw.
class UpgradeServer {
public:
    virtual ~UpgradeServer() = default;
    virtual void Execute(std::string_view command, const std::vector<std::string>& args = {}) = 0;
};
// The xBase engine's executor.
std::unique_ptr<UpgradeServer> CreateUpgradeServer();

// "2009.7.1.0" -> 7 + 500 * 2009; an empty text is 0; false when the
// first two parts are not whole numbers.
bool VersionNumber(const std::string& text, long long& number);

inline constexpr const char* kVersionSection = "Telvo Version";
inline constexpr const char* kVersionKey = "Version";
// The file that records the data version in a Telvo folder: its one
// "telvo.ini" (TelvoIniFile), spelt "Telvo.ini" when made new, except in
// the user folder, where it is the user's "telvo.ini".
std::string VersionFile(const std::string& telvoFolder);
// One folder under two paths (a link, a trailing delimiter), or the same path.
bool SameFolder(const std::string& a, const std::string& b);
// A folder of an older build may hold both spellings: their entries are
// joined into "telvo.ini" (its own values first, the data version from
// "Telvo.ini") and the others go, so that the folder can be copied to a
// medium that does not tell them apart. False, with the files left as they
// were, when one cannot be read or the joined one cannot be written.
bool JoinTelvoIniFiles(const std::string& folder);
std::string ReadDataVersion(const std::string& telvoFolder);
// Whether the folder records a data version at all.
bool HasDataVersion(const std::string& telvoFolder);
void WriteDataVersion(const std::string& telvoFolder, const std::string& version);

class TfrmUpgrade {
public:
    TfrmUpgrade();
    ~TfrmUpgrade();
    TfrmUpgrade(TfrmUpgrade&&) noexcept;
    TfrmUpgrade& operator=(TfrmUpgrade&&) noexcept;

    // Program version and pristine tables; defaults: this build and the
    // program folder's "Data".
    std::string programVersion;
    std::string programDataFolder;
    // Test seam: called before each named step ("move away", "copy",
    // "strip", "connect", "table <name>", "copy back", "move back"); a
    // throw there counts as that step failing.
    std::function<void(std::string_view step)> beforeStep;
    // Makes the command servers; default CreateUpgradeServer.
    std::function<std::unique_ptr<UpgradeServer>()> createServer;
    // Where the refusals, the failures and the question before upgrading go.
    UserPrompts prompts;

    // True when the data may be opened. lock: the caller's shared lock on
    // the folder, made exclusive while the upgrade runs.
    bool CheckDataVersion(const std::string& telvoFolder, TelvoFolderLock* lock = nullptr);
    bool ConnectUpgradeServer();
    bool UpgradeData(const std::string& telvoFolder);

    // The tables whose records are merged without duplicates.
    static bool IsLookupTable(const std::string& fileName);

private:
    void Error(const std::string& text) const;
    void Info(const std::string& text) const;
    void Step(std::string_view name) const;
    void UpgradeTable(const std::string& fileName, const std::string& oldPath);
    void Execute(std::string_view command, const std::vector<std::string>& args = {});

    std::unique_ptr<UpgradeServer> server_;
};

}  // namespace telvo

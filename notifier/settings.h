#pragma once
// TelvoPop's stored files: "TelvoPop.ini" (options, accounts, plug-in list,
// window position), "Rules.ini" (and the old rules inside "TelvoPop.ini"),
// the viewed identifiers per account and the white and black lists.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/inifile.h"
#include "notifier/model.h"

namespace telvo::notifier {

// Starting key of the password scrambler when the installation sets none.
inline constexpr uint16_t kDefaultCryptKey = 47281;

// Stored passwords: "<" + Base64 of the scrambled text + ">"; the older
// unbracketed form is still read.
std::string Encrypt(const std::string& text, uint16_t key);
std::string Decrypt(const std::string& stored, uint16_t key);

// Numbers and times are written the same way in every locale: floats with
// ".", times as 24-hour "HH:mm". Reading also accepts "," and AM/PM texts
// written by older versions.
double ReadIniFloat(const TCustomIniFile& ini, const std::string& section,
                    const std::string& key, double def);
void WriteIniFloat(TCustomIniFile& ini, const std::string& section, const std::string& key,
                   double value);
TDateTime ReadIniTime(const TCustomIniFile& ini, const std::string& section,
                      const std::string& key, TDateTime def);
void WriteIniTime(TCustomIniFile& ini, const std::string& section, const std::string& key,
                  TDateTime value);
bool ParseTimeOfDay(const std::string& text, TDateTime& out);

// Asked before a save writes one of its files. why: what keeps the file
// standing there from being read, when the save reads it first to keep the
// rest of it; empty otherwise. Leave passes the file over without a word;
// Refuse passes it over as a failure of the save.
enum class WriteChoice { Write, Leave, Refuse };
using WriteGate = std::function<WriteChoice(const std::string& path, const std::string& why)>;
// Without a gate a save writes nothing over a file it could not read, and
// leaves a pipe or folder under the name to the write, which refuses it.
// Each file of a save is tried; then one error names every file that failed.

// The files of one save: each is written as the gate lets it, and those
// that failed are told together once all were tried.
class FileSaves {
public:
    explicit FileSaves(WriteGate gate) : gate_(std::move(gate)) {}
    // Runs write for path unless the gate passes the file over.
    void Write(const std::string& path, const std::string& why, const std::function<void()>& write);
    // Throws one error naming every file that failed.
    void Finish() const;

private:
    WriteGate gate_;
    std::vector<std::string> failures_;
};

// A file there that a load could not read, and why.
struct UnreadFile {
    std::string path;
    std::string why;
};

struct PluginEntry {
    std::string Name;
    std::string DLLName;
    int Type = 0;
    bool Enabled = false;
};

struct StoredOptions {
    TOptionsRecord Options;
    std::vector<PluginEntry> Plugins;
    int NumAccounts = 0;
    std::vector<UnreadFile> Unread;  // of "TelvoPop.ini" and the lists
};

// Options of "TelvoPop.ini"; a missing file or key gives the defaults.
// programFolder is used for the default sound.
StoredOptions LoadOptions(const std::string& iniName, const std::string& programFolder);
void SaveOptions(const std::string& iniName, const TOptionsRecord& options,
                 const std::vector<PluginEntry>& plugins, const WriteGate& gate = {});
std::string DefaultMailProgram();

// [Account<num>]; returns whether the section has a "Name" key. The item's
// lists are created; viewed identifiers are not read here.
bool LoadAccount(const TCustomIniFile& ini, int num, TAccountItem& account, uint16_t key);
// Writes [Account<num>] and [Options] "NumAccounts".
void SaveAccount(const std::string& iniName, int num, const TAccountItem& account,
                 int numAccounts, uint16_t key, const WriteGate& gate = {});

// Words of the rule files.
std::string AreaWord(TRuleArea area);
std::string CompareWord(TRuleCompare compare);

struct LoadedRules {
    std::vector<TRuleItemPtr> Rules;
    bool OldFormat = false;  // read from "TelvoPop.ini": the user should save them anew
    std::vector<UnreadFile> Unread;
};
LoadedRules LoadRules(const std::string& rulesName, const std::string& iniName);
// The first save into a new "Rules.ini" removes the old rules from "TelvoPop.ini".
void SaveRules(const std::string& rulesName, const std::string& iniName,
               const std::vector<TRuleItemPtr>& rules, const WriteGate& gate = {});
// After account num was deleted: its rules point at -1, later ones move down.
void RenumberRulesAfterDelete(std::vector<TRuleItemPtr>& rules, int num);

// Empty when missing; why as ReadUserFile gives it.
std::vector<std::string> LoadLines(const std::string& path, std::string* why = nullptr);
// Writes one line each (CR LF); an empty list deletes the file.
void SaveListFile(const std::string& path, const std::vector<std::string>& lines);
std::string ViewedIdsFile(const std::string& iniPath, int num);
// Returns why a file there could not be read (the account's list stays
// empty), else empty.
std::string LoadViewedMessageIDs(const std::string& iniPath, int num, TAccountItem& account);
// Writes each non-empty list as the gate lets it; throws when one failed.
void SaveViewedMessageIDs(const std::string& iniPath, const TAccountList& accounts,
                          const WriteGate& gate = {});

}  // namespace telvo::notifier

#pragma once
// Routines the side bar, the gadgets and the calendar share: paths, temp
// files, unsent mail, shortcuts, unique keys, durations, colours, database
// value conversions and the registry values for autostart and the shell
// extension.

#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <variant>

#include "common/datetime.h"
#include "organizer/prompts.h"

namespace telvo {

namespace platform {
class Registry;
}

// Process-wide folders, set when the data folder is opened. Paths end with
// "/", the delimiter of this platform. Each answers a copy, so any thread may
// read them while the window thread sets them.
std::string ProgramDataFolder();  // program folder + "Data" (no delimiter)
std::string TelvoFolder();        // the Telvo folder in use
std::string DataFolder();         // TelvoFolder() + "Data/"
void SetProgramDataFolder(const std::string& folder);
// Sets the Telvo folder and DataFolder() beneath it together.
void SetTelvoFolder(const std::string& folder);
void ClearFolders();

// ---- paths and files ---------------------------------------------------

// Trims; a non-empty result gets one trailing "/".
std::string AddTrailingBackslash(const std::string& path);
// "./x" names x inside the program folder; the result ends with "/".
std::string ResolvePath(const std::string& path);
// The name without the extension of its file part.
std::string StripExtension(const std::string& fileName);
std::string GetAppDataFolder();
// A new, empty, private temporary file whose name ends with ext.
std::string TempFileWithExt(const std::string& ext);
// A file that Telvo reads at start and writes again later which is there
// but cannot be read: no permission (another user's, after a run with
// sudo), a read error, or no regular file under its name. Telvo tells the
// user and never writes over it.
class EUnreadableFile : public std::runtime_error {
public:
    EUnreadableFile(const std::string& path, const std::string& reason)
        : std::runtime_error("The file " + path + " could not be read: " + reason), path_(path), reason_(reason) {}
    const std::string& Path() const { return path_; }
    const std::string& Reason() const { return reason_; }  // the system's words

private:
    std::string path_, reason_;
};
// Reads such a file whole, without waiting on a pipe: false when there is
// none; EUnreadableFile when it cannot be read.
bool ReadSettingsFile(const std::string& path, std::string& data);

// Copies the files (not the subfolders) of source into dest, by name order;
// the copies are the user's alone (0600). noOverwrite keeps files that
// exist in dest under any letter case, also on media without hard links.
// Single failures are skipped, the first one's text returned ("" when
// none); a missing source does nothing. With noOverwrite the temporaries of
// earlier copies a kill stopped are swept first (SweepCopyTemporaries).
std::string CopyFolderFiles(const std::string& source, const std::string& dest, bool noOverwrite);
// Removes from dest what copies from source that a kill stopped left: a
// file named after one of source's with a temporary's six characters added
// ("events.dbf.a1B2c3") that holds the start of that file. Only where no
// copy into dest runs meanwhile (under the Telvo folder's setup lock).
void SweepCopyTemporaries(const std::string& source, const std::string& dest);
// True when dest holds nothing but copies of source's files, byte for byte
// or as the empty claims of copies not made: a folder that copies filled
// in part and nothing has written to since.
bool HoldsOnlyCopiesOf(const std::string& source, const std::string& dest);
void WriteUrlShortcut(const std::string& fileName, const std::string& url);

// ---- Telvo's own files ---------------------------------------------------
// Tables, settings, ini files, key files, notes and logs hold passwords and
// copies of records: Telvo's folders are the user's alone (0700) and its
// files too (0600). Media without Unix modes (FAT) take none of this and
// work all the same.

// Makes base/relative for the user alone: every folder it makes from base
// down is 0700 (those above base are ordinary). 0 when the folder exists
// afterwards, else the reason (an errno).
int MakePrivateFolders(const std::string& base, const std::string& relative = {});
// True when path lies inside the Telvo folder in use.
bool InTelvoFolder(const std::string& path);
// Writes a file the user makes through Telvo (a theme, a new document) with
// WriteFileAtomic, for the user alone inside the Telvo folder; its folder
// is made when missing. Throws std::runtime_error with the reason.
void WriteUserFile(const std::string& path, const std::string& data);
// Takes from group and others what an older build left them: the folder,
// Telvo's files in it and everything inside its own subfolders ("Data",
// "Folders", "Favorites" and the rest). Other files of the folder (those of
// other programs, or of a folder the user picked) are left alone.
void KeepTelvoFolderPrivate(const std::string& folder);

// The one "telvo.ini" of a folder (skins, colours, recent folders; in a
// Telvo folder also the data version): found without regard to case, so
// that "Telvo.ini" and "telvo.ini" are one file on every medium, as on the
// case-insensitive ones; spelt newName when there is none yet.
std::string TelvoIniFile(const std::string& folder, const std::string& newName = "telvo.ini");

// ---- mail and launching ------------------------------------------------

// Writes an unsent RFC 2822 message ("X-Unsent: 1") to a new temporary
// ".eml" file and returns its path. The body is bodyText, else the body
// file's content, with appendText added. Throws std::invalid_argument for a
// recipient, sender or subject holding CR or LF, std::runtime_error when a
// file cannot be read or written.
std::string ComposeEml(const std::string& bodyFile, const std::string& subject,
                       const std::string& fromAddress, const std::string& toAddress,
                       const std::string& bodyText, const std::string& appendText);
// Opens an address in the user's browser; false when it could not.
bool OpenInDefaultBrowser(const std::string& url);
// Dials a number; tells prompts when there is no number or no dialler.
void SkypeCall(const std::string& number, const UserPrompts& prompts = {});

// ---- registry ----------------------------------------------------------

inline constexpr const char* kStartAtKey = "Software\\Telvo\\StartAt";
inline constexpr const char* kRunOnceKey = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
inline constexpr const char* kRunOnceExKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnceEx";

// The shell extension finds the zip programs and the user folder here.
void WriteStartAt(platform::Registry& registry, const std::string& telvoFolder);
void WriteRunValue(platform::Registry& registry, const std::string& name, const std::string& value,
                   bool once);
void DeleteRunValue(platform::Registry& registry, const std::string& name);
// The side bar's autostart command: quoted program path, two blanks, "-tray".
std::string AutostartCommand();
// Writes or removes the "Telvo" autostart value.
void UpdateAutostart(platform::Registry& registry, bool loadAtStartup);

// ---- keys and texts ----------------------------------------------------

// 18-character keys: "yymmddhhmmsszzz" and three random digits. Keys never
// repeat within the process; exists lets a caller reject keys that another
// process already stored.
class UniqueIdGenerator {
public:
    explicit UniqueIdGenerator(std::function<TDateTime()> now = {});  // default: the process clock
    std::string Next(const std::function<bool(const std::string&)>& exists = {});

private:
    std::function<TDateTime()> now_;
    std::mt19937 rng_;
    std::string stamp_;
    std::set<std::string> issued_;  // keys of the current stamp
};
std::string NewUniqueId(const std::function<bool(const std::string&)>& exists = {});

std::string SuggestPassword(std::mt19937& rng);
std::string SuggestPassword();

// A database value as the field components hand it out.
using Variant = std::variant<std::monostate, bool, int64_t, double, std::string>;
double VarToFloatDef(const Variant& v);       // null or no number: 0
std::string VarToStrDef(const Variant& v);    // null: ""
int64_t VarToIntDef(const Variant& v);        // null or no number: -1
int64_t StrToIntDef0(const std::string& text);

// ---- colours (0x00BBGGRR; system colours have the top bit set) ---------

using TColor = uint32_t;
inline constexpr TColor kWhite = 0x00FFFFFF;
inline constexpr TColor RGB(int r, int g, int b) {
    return TColor(r & 0xFF) | (TColor(g & 0xFF) << 8) | (TColor(b & 0xFF) << 16);
}
inline int GetRValue(TColor c) { return c & 0xFF; }
inline int GetGValue(TColor c) { return (c >> 8) & 0xFF; }
inline int GetBValue(TColor c) { return (c >> 16) & 0xFF; }
TColor ColorToRGB(TColor c);
TColor InvertColor(TColor c);
TColor GradientColor(TColor from, TColor to, int steps, int step);

}  // namespace telvo

#pragma once
// TelvoQuickZip's work without windows: the command line, the list file
// the shell menu wrote, one zip run and one extraction run. The dialogs
// fill the settings, answer the questions and show the notices; the runs
// show nothing themselves and reach the user only through the callbacks
// below, so tests drive them without a display.
//
//   StartInfo start = ReadStart(args);            // reads and removes the list file
//   ZipSettings s = ProposeZip(start);            // archive beside the selection
//   ZipOutcome r = RunZip(s, callbacks);

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/engine/arcconsts.h"
#include "archive/engine/compressor.h"
#include "platform/hooks.h"

namespace telvo::quickzip {

// The command number: a decimal whole number ("07" is 7); nothing for
// anything else.
std::optional<int> ParseCommandNumber(const std::string& text);

// What the program was started with: list file, command number, folder.
struct StartInfo {
    std::string listFile;
    std::optional<int> command;
    std::string folder;
    std::vector<std::string> items;  // the list file's lines
    std::string readError;           // the list file could not be read
};
// Reads the arguments and the list file. A list file the shell menu wrote
// (its name pattern, in registry "UserFolder") is removed once read.
StartInfo ReadStart(const std::vector<std::string>& args, const std::string& registryStore = {});
// The list file's lines: LF or CR LF ends a line; empty lines are dropped.
std::vector<std::string> ParseList(const std::string& bytes);

// Zip commands: 0 zip and mail at once, 1 dialog in mail mode, 2 zip at
// once, 3 dialog; every other number extracts (7 at once, others dialog).
inline bool IsZipCommand(int command) { return command >= 0 && command <= 3; }
inline bool IsMailCommand(int command) { return command != 2 && command != 3; }
inline bool StartsAtOnce(int command) { return command == 0 || command == 2 || command == 7; }

// What a run tells the user: the dialogs show it in a box of its kind.
struct Notice {
    platform::MessageKind kind = platform::MessageKind::Error;
    std::string text;
};

// --- zip ---------------------------------------------------------------

enum class ZipAction { Add, Refresh, Move };

struct ZipSettings {
    std::vector<std::string> items;
    std::string archivePath;  // folder part fixed, the name as typed
    std::string defaultDir;   // stored names are relative to it
    bool recurse = true;      // "Include subfolders": selected folders' subfolders
    ZipAction action = ZipAction::Add;
    std::string password;
    arc::TEncryptionMethod method = arc::emNone;
};

// The archive proposed for the start: name and path by the shell menu's
// rule; defaultDir the selection's folder, else the first item's parent.
ZipSettings ProposeZip(const StartInfo& start);

struct ZipCallbacks {
    std::function<void(const std::string& file)> begin;
    std::function<void(int byFile, int byArchive)> progress;
    // A refusal or failure of the run, in the order met.
    std::function<void(const Notice& notice)> tell;
    // The archive exists: question is the text to ask; true replaces it.
    // Unanswered, the archive is kept.
    std::function<bool(const std::string& question)> replaceArchive;
    // A drive whose information cannot be read: true reads it again.
    std::function<bool(const std::string& question)> retryDrive;
    std::function<bool()> cancelled;  // polled between blocks
};

enum class ZipOutcome { Done, Refused, Failed, Cancelled };

// The archive's name as typed in the dialog, which renames the archive in
// folder but does not move it: a name holding a folder, "." or "..", is
// refused with these words. An empty name is left to RunZip.
std::optional<Notice> RefuseTypedFolder(const std::string& typed, const std::string& folder);

// Checks the typed name, the folder and an existing archive (asking before
// replacing it), writes the archive and reads it back. An existing archive
// is replaced only once the new one is complete; a failed or cancelled run
// leaves it. Errors of the writer and the read-back are told as they come;
// a cancel is the user's own and is not told.
ZipOutcome RunZip(const ZipSettings& settings, const ZipCallbacks& callbacks = {});

// Hands the archive to the mail program; what to tell the user when it
// was refused, nothing once handed over.
std::optional<Notice> MailArchive(const std::string& archive, const std::string& webAddress);
inline constexpr const char* kDefaultWebAddress = "https://telvo.example.org/";

// --- unzip -------------------------------------------------------------

enum class OverwriteAnswer { Yes, YesToAll, No, Cancel };

struct UnzipSettings {
    std::string archive;
    std::string destPath;
    bool subfolders = true;  // "Extract archives to subfolders"
    bool overwrite = true;   // "Overwrite existing files"
    bool confirm = true;     // "Confirm Overwrites"
    std::string mask = "*.*";
};

struct UnzipCallbacks {
    std::function<OverwriteAnswer(const std::string& file)> askOverwrite;
    // The pass phrase for an entry; false when the user cancelled.
    std::function<bool(const std::string& entryName, std::string& password)> askPassword;
    std::function<void(const std::string& file)> begin;
    std::function<void(int byFile, int byArchive)> progress;
    std::function<bool()> cancelled;  // polled between blocks
    // A refusal before the run and, at its end, all its errors in one (a
    // cancel by the user is not one of them).
    std::function<void(const Notice& notice)> tell;
    // A local header is missing or corrupt: true goes on. Unanswered: stops.
    std::function<bool(const std::string& question)> continueAfterBadHeader;
    // A volume of a spanned set is wanted: true once it is in place.
    // Unanswered: stops.
    std::function<bool(const std::string& prompt)> insertDisk;
    // A drive whose information cannot be read: true reads it again.
    std::function<bool(const std::string& question)> retryDrive;
};

struct UnzipResult {
    bool ran = false;     // the extractor ran
    int written = 0;
    std::vector<int> codes;          // message identifiers, in order
    std::vector<std::string> lines;  // the texts shown
};

// One extraction run; its errors are told in one notice at its end.
UnzipResult RunUnzip(const UnzipSettings& settings, const UnzipCallbacks& callbacks);
// The text of one error as the box shows it.
std::string ErrorText(const std::string& fileName, const std::string& extended, int code);

// --- file dialogs --------------------------------------------------------

// Every occurrence of from in s replaced, left to right; inserted text is
// not searched again.
std::string ReplaceAll(const std::string& s, const std::string& from, const std::string& to);

// A "Name (*.x)|*.x|All Files|*.*" filter as name filters of a Qt file
// dialog: "*.*" becomes "*", "All Files" gets its own pattern, and
// patterns match in any letter case.
std::vector<std::string> QtNameFilters(const std::string& pipeFilter);

}  // namespace telvo::quickzip

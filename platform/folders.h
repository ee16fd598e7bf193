#pragma once
// Where the suite's files live on this desktop.

#include <string>

namespace telvo::platform {

// $XDG_DATA_HOME (default ~/.local/share) with a trailing "/".
std::string AppDataFolder();
// AppDataFolder() + "Telvo/", created for the user alone (0700) when missing.
std::string UserFolder();
// The folder of the running executable, with a trailing "/". Tests and tools
// may point it elsewhere with SetProgramFolder or $TELVO_PROGRAM_DIR.
std::string ProgramFolder();
void SetProgramFolder(const std::string& folder);
// A private per-user temporary folder (mode 0700) with a trailing "/".
std::string TempFolder();

// Creates a new empty file in TempFolder() whose name starts with prefix and
// ends with suffix (mkstemp), and returns its path.
std::string CreateTempFile(const std::string& prefix = "telvo", const std::string& suffix = "");

// Writes data to path through a new file in the same folder renamed over
// the old one; the old file stays untouched when anything fails. Throws
// std::runtime_error with a readable text on failure.
void WriteFileAtomic(const std::string& path, const std::string& data);
// WriteFileAtomic for files that hold passwords: a new file is made for the
// user alone (0600), a rewritten one is no longer open to others.
void WritePrivateFile(const std::string& path, const std::string& data);
// Whole file as bytes; throws std::runtime_error when it cannot be read.
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// Creates the folder and its parents; true when it exists afterwards.
bool ForceDirectories(const std::string& path);
// ForceDirectories, the folder itself made for the user alone (0700) when it
// is new; the parents it makes are ordinary.
bool ForcePrivateDirectory(const std::string& path);

// Moves a file or folder to the freedesktop Trash of its volume; false with
// errno telling why (the file stays where it was).
bool MoveToTrash(const std::string& path);
// Where MoveToTrash put a file: enough to put it back.
struct TrashedFile {
    std::string original;  // the path it had
    std::string file;      // its path in the Trash
    std::string info;      // its .trashinfo
};
bool MoveToTrash(const std::string& path, TrashedFile& trashed);
// Puts a trashed file back under its old name, never over whatever took that
// name meanwhile; true when it is back.
bool RestoreFromTrash(const TrashedFile& trashed);

}  // namespace telvo::platform

#pragma once
// Renaming the archive and saving a copy of it under another name. Neither
// ever replaces a file the user did not agree to lose, and a failure says
// what went wrong.

#include <string>

namespace telvo::zipman {

// Both names lead to one file (same device and inode), or to the same path
// when the target does not exist yet.
bool SameFile(const std::string& a, const std::string& b);

// Renames from to to; never replaces an existing file. Empty on success,
// else the reason.
std::string RenameArchive(const std::string& from, const std::string& to);

// Copies from to a new file beside to and renames it into place, replacing
// to when it exists (the caller asked first). Nothing happens for the same
// file. Empty on success, else the reason; a failed copy leaves to as it was.
std::string SaveArchiveAs(const std::string& from, const std::string& to);

}  // namespace telvo::zipman

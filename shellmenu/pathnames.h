#pragma once
// Path routines and the proposed archive name that the shell menu and
// TelvoQuickZip share, so that a menu caption and the zip dialog name the
// same archive.
//
// On this system "/" alone separates, and nothing is trimmed: blanks, ":"
// and control characters are ordinary parts of a name.

#include <string>
#include <string_view>

namespace telvo::shellmenu {

// The path ending in "/" (empty stays empty).
std::string IncludeBackslash(std::string_view path);
// The path without one trailing "/" ("/" itself becomes empty).
std::string ExcludeBackslash(std::string_view path);
// Everything from the last point of the file name on dropped.
std::string StripExtension(std::string_view path);
// The part after the last "/".
std::string FileNameOf(std::string_view path);
// The part up to and with the last "/" (empty without one).
std::string FolderOf(std::string_view path);
// The file name's extension with its point, or empty.
std::string ExtensionOf(std::string_view path);

// The archive a selection whose first path is firstPath is zipped into.
struct ProposedArchive {
    std::string name;  // file name, e.g. "Docs.zip"
    std::string path;  // where it lands: beside the selection
};
// A folder gives "<folder>.zip" in its parent ("Drive.zip" inside "/");
// a file gives "<its folder's name>.zip" beside it, or "<file>.zip" for a
// file directly in "/". Empty for an empty path.
ProposedArchive ProposeArchive(const std::string& firstPath);
inline std::string ArchiveName(const std::string& firstPath) { return ProposeArchive(firstPath).name; }

// True when the name ends in ".zip" in any letter case.
bool IsZipName(std::string_view path);
// True when a path cannot be one line of a list file.
bool HasLineBreak(std::string_view path);

}  // namespace telvo::shellmenu

#pragma once
// The file managers' entries that reach the shell menu: Dolphin service
// menus, a Nautilus extension, Thunar custom actions and Nemo actions, put
// in place by "make install" and removed by "make uninstall".
//
// Static entries cannot compute the archive name, so they carry the
// commands 1, 3 (zip) and 7, 8, 9 (one zip file) with the library's
// captions; each runs "<program folder>/telvozipcontext <n> -- %F" without
// a shell. The Nautilus extension asks the library for its items and so
// also offers 0 and 2. Thunar's actions are merged into the user's uca.xml
// by unique id: the user's own actions stay byte for byte.

#include <string>
#include <vector>

namespace telvo::platform {
class Registry;
}

namespace telvo::shellmenu {

struct MenuFolders {
    std::string dataHome;    // $XDG_DATA_HOME, with a trailing "/"
    std::string configHome;  // $XDG_CONFIG_HOME, with a trailing "/"
};
// The folders from the environment (the XDG defaults below $HOME).
MenuFolders MenuFoldersFromEnvironment();

struct EntryFile {
    std::string path;  // relative to dataHome
    std::string text;
    bool executable = false;
};
// The entry files for a program folder (absolute, with a trailing "/").
std::vector<EntryFile> EntryFiles(const std::string& programFolder);
// Thunar's actions as uca.xml <action> elements, one a line-ended block.
std::string ThunarActions(const std::string& programFolder);

// uca.xml text with our actions (those whose unique id starts with
// "telvozipcontext-") replaced by actions, or only removed when actions is
// empty; the rest of the text is kept byte for byte.
std::string MergeThunarActions(const std::string& uca, const std::string& actions);

// Writes or removes every entry; throws std::runtime_error naming what
// failed. The program folder must not hold line breaks or "%".
void InstallMenus(const std::string& programFolder, const MenuFolders& folders);
void UninstallMenus(const MenuFolders& folders);

// "make install" and "make uninstall": the entries above, the suite's
// desktop entries of the program folder (telvo.desktop, telvozip.desktop)
// in the applications folder with its MIME cache, and the StartAt values
// (userFolder is the Telvo folder they name, which holds the registry
// store). Install records in the registry what it made that was not there
// before: folders, files and values. Uninstall takes away exactly that, so
// nothing of ours stays and nothing of the user's goes.
void Install(const std::string& programFolder, const MenuFolders& folders, const std::string& userFolder,
             platform::Registry& registry);
void Uninstall(const MenuFolders& folders, platform::Registry& registry);

}  // namespace telvo::shellmenu

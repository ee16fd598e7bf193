// telvo-menus install [<program folder>] | uninstall
// Puts the suite's desktop entries and the file managers' archive entries in
// place for the program folder (default: this program's own folder), or
// removes them. Folders come from $XDG_DATA_HOME and $XDG_CONFIG_HOME.
// Install also records the programs' paths where the menu reads them
// (Software\Telvo\StartAt).

#include <cstdio>
#include <stdexcept>
#include <string>

#include "platform/folders.h"
#include "platform/registry.h"
#include "shellmenu/contextmenu.h"
#include "shellmenu/menus.h"

int main(int argc, char** argv) {
    using namespace telvo;
    const std::string verb = argc > 1 ? argv[1] : "";
    try {
        const shellmenu::MenuFolders folders = shellmenu::MenuFoldersFromEnvironment();
        // The Telvo folder is named, not made: install records whether it
        // made it.
        const std::string userFolder = platform::AppDataFolder() + "Telvo/";
        platform::Registry registry(userFolder + "registry.ini");
        if (verb == "install" && argc <= 3) {
            std::string program = argc == 3 ? argv[2] : platform::ProgramFolder();
            if (!program.empty() && program.back() != '/') program += '/';
            shellmenu::Install(program, folders, userFolder, registry);
            std::printf("Menu entries installed for %s\n", program.c_str());
            return 0;
        }
        if (verb == "uninstall" && argc == 2) {
            shellmenu::Uninstall(folders, registry);
            std::printf("Menu entries removed\n");
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "telvo-menus: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: telvo-menus install [<program folder>] | uninstall\n");
    return 2;
}

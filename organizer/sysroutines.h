#pragma once
// Windows-version tests that choose fonts and texts, the font switch for
// version 6 and later, help topics and program version strings.

#include <functional>
#include <string>

#include "organizer/prompts.h"
#include "platform/hooks.h"

namespace telvo {

// The version the suite decides against (platform: 6.1 on the NT line).
bool IsWindowsVista(const platform::WindowsVersion& v = platform::windowsVersion());
bool IsWindowsXPOrLater(const platform::WindowsVersion& v = platform::windowsVersion(),
                        bool ntPlatform = true);
bool IsWindows2003OrLater(const platform::WindowsVersion& v = platform::windowsVersion(),
                          bool ntPlatform = true);

struct FontSpec {
    std::string name;
    int pointSize = 8;
};
// On version 6 and later a window's font becomes "Segoe UI", one point
// larger, when that font is installed and not already in use. True when
// the font changed.
bool SetVistaFonts(FontSpec& font, bool segoeUiInstalled,
                   const platform::WindowsVersion& v = platform::windowsVersion());

// The path followed by "/" unless it already ends with one (no trimming).
std::string IncludeTrailingSlash(const std::string& path);

// The help pages live in the program folder under this folder.
inline constexpr const char* kHelpFolder = "htmlhelp/telvohelp/";
// Opens a help topic ("/favorites.html", "quickstart.htm#start") in the
// user's browser; tells prompts when the help pages are missing or nothing
// could be started to show them. When the desktop's opener ran but found no
// program for the page, notShown gets the line to tell, on a thread of its
// own (without notShown that goes unsaid).
void OpenHelpTopic(const std::string& topic, const UserPrompts& prompts = {},
                   std::function<void(const std::string& line)> notShown = {});
// The line that says a help page could not be shown.
std::string HelpNotShownText(const std::string& page);

// This build's version texts.
const char* ProgramVersion();
// The FileVersion and ProductVersion of a suite program file; both stay
// as they were when the file carries none.
void GetFileVersionStrings(const std::string& fileName, std::string& fileVersion,
                           std::string& productVersion);

}  // namespace telvo

/*
 * Holds the Windows version tests used for fonts and texts, the font switch, help opening through
 * the platform launcher and the program's version strings. The version strings live in a tagged
 * block of NUL-separated key=value pairs compiled into the program file. ProgramVersion reads its
 * own block. GetFileVersionStrings looks for the same tag in another file's bytes.
 */
#include "sysroutines.h"

#include "common/text.h"
#include "platform/folders.h"
#include "platform/launcher.h"

namespace telvo {

namespace {

// Our stand-in for a version resource: a tagged block in the program file.
[[gnu::used]] const char kVersionBlock[] =
    "TELVO-VERSION-INFO\0FileVersion=2009.7.1.0\0ProductVersion=2009.7.1.0\0";

// The key is searched with a leading NUL, so "FileVersion" cannot match inside another key that
// ends with it. The value runs to the next NUL or to the end of the block. A missing key gives an
// empty string.
std::string VersionValue(const std::string& block, const std::string& key) {
    const std::string prefix = std::string(1, '\0') + key + "=";
    size_t at = block.find(prefix);
    if (at == std::string::npos) return {};
    at += prefix.size();
    size_t end = block.find('\0', at);
    return block.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

}  // namespace

bool IsWindowsVista(const platform::WindowsVersion& v) { return v.major > 5; }

// Needs 5.1 or later on the NT line. 5.1 passes this test, and IsWindows2003OrLater needs 5.2, so
// 5.1 fails there.
bool IsWindowsXPOrLater(const platform::WindowsVersion& v, bool ntPlatform) {
    return ntPlatform && (v.major > 5 || (v.major == 5 && v.minor > 0));
}

bool IsWindows2003OrLater(const platform::WindowsVersion& v, bool ntPlatform) {
    return ntPlatform && (v.major > 5 || (v.major == 5 && v.minor > 1));
}

// Returns false and leaves the font untouched when any condition fails. Otherwise the font is
// renamed and the size grows by one, so 8 becomes 9.
bool SetVistaFonts(FontSpec& font, bool segoeUiInstalled, const platform::WindowsVersion& v) {
    if (!IsWindowsVista(v) || SameText(font.name, "Segoe UI") || !segoeUiInstalled) return false;
    font.name = "Segoe UI";
    font.pointSize += 1;
    return true;
}

// An empty path gives "/".
std::string IncludeTrailingSlash(const std::string& path) {
    if (!path.empty() && path.back() == '/') return path;
    return path + "/";
}

void OpenHelpTopic(const std::string& topic, const UserPrompts& prompts,
                   std::function<void(const std::string& line)> notShown) {
    const std::string folder = IncludeTrailingSlash(platform::ProgramFolder()) + kHelpFolder;
    std::string page = topic;
    while (!page.empty() && (page[0] == '/' || page[0] == '\\')) page.erase(0, 1);
    std::string anchor;
    if (size_t hash = page.find('#'); hash != std::string::npos) {
        anchor = page.substr(hash);
        page.erase(hash);
    }
    // An empty page, or a topic that is only an anchor, opens index.htm.
    const std::string path = ResolvePathNoCase(folder, page.empty() ? "index.htm" : page);
    if (!platform::FileExists(path)) {
        prompts.Tell(platform::MessageKind::Information, "Could not find HTMLHelp at " + folder);
        return;
    }
    const std::string shown = anchor.empty() ? path : "file://" + path + anchor;
    // With a notShown callback, the launcher gets a closure carrying the prepared line. Otherwise
    // the plain call is used.
    const bool started = notShown ? platform::CurrentLauncher().OpenDocument(
                                        shown, [line = HelpNotShownText(path), notShown] { notShown(line); })
                                  : platform::CurrentLauncher().OpenDocument(shown);
    if (!started) prompts.Tell(platform::MessageKind::Information, HelpNotShownText(path));
}

std::string HelpNotShownText(const std::string& page) {
    return "No program on this computer could show the help page " + page + "; open it in a web browser.";
}

// Computed once. sizeof includes the terminating NUL, so the last value ends in a NUL.
const char* ProgramVersion() {
    // The block's first value, read from the block itself so both agree.
    static const std::string version =
        VersionValue(std::string(kVersionBlock, sizeof kVersionBlock), "FileVersion");
    return version.c_str();
}

void GetFileVersionStrings(const std::string& fileName, std::string& fileVersion,
                           std::string& productVersion) {
    std::string data;
    try {
        data = platform::ReadFile(fileName);
    } catch (const std::exception&) {
        return;
    }
    // Built in two pieces so this routine's own text never matches.
    const std::string tag = std::string("TELVO-VERSION-") + "INFO" + std::string(1, '\0') + "File";
    size_t at = data.find(tag);
    if (at == std::string::npos) return;
    // The block ends at the first double NUL, keeping one NUL so the last value stays terminated.
    // Without a double NUL, 512 bytes are taken.
    size_t end = data.find(std::string(2, '\0'), at);
    const std::string block = data.substr(at, end == std::string::npos ? 512 : end - at + 1);
    fileVersion = VersionValue(block, "FileVersion");
    productVersion = VersionValue(block, "ProductVersion");
}

}  // namespace telvo

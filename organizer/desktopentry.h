#pragma once
// Desktop entries (".desktop" files) in an applications gadget: the
// [Desktop Entry] group read by the Desktop Entry rules, its Exec line split
// into a program and its arguments (no shell ever sees it), field codes
// dropped. A bare program name is looked for in the suite's program folder
// first, then on PATH (the launcher's search).
//
//   auto entry = ReadDesktopEntry(text);
//   auto call = EntryLaunch(*entry, programFolder, isProgram);
//   if (call.program.empty()) show(call.refusal);

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace telvo::gadgets {

struct DesktopEntry {
    std::string type;   // "Application", "Link", "Directory"
    std::string name;   // the unlocalised Name
    std::string exec;   // as stored, string escapes undone
    std::string path;   // the working folder, may be empty
    std::string url;    // of a Link
    std::string icon;
    bool terminal = false;
};

// None when the text has no [Desktop Entry] group.
std::optional<DesktopEntry> ReadDesktopEntry(const std::string& text);

// The Exec value split into arguments: blanks separate, double quotes
// group (inside them \" \` \$ \\ stand for the character), field codes
// (%f %F %u %U %i %c %k and the deprecated ones) go, "%%" is "%". None for
// an unterminated quote or an empty line.
std::optional<std::vector<std::string>> SplitExec(const std::string& exec);

struct EntryCall {
    std::string program;  // empty: refused
    std::vector<std::string> args;
    std::string workingDir;
    std::string url;      // a Link entry: the address to open instead
    std::string refusal;
};
// What starting the entry runs. isProgram tells whether a path is an
// executable file.
EntryCall EntryLaunch(const DesktopEntry& entry, const std::string& programFolder,
                      const std::function<bool(const std::string&)>& isProgram);

}  // namespace telvo::gadgets

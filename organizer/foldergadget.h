#pragma once
// The rules of the folder gadgets (applications, keys, notes, templates)
// without a window: their layout keys, where "back" and "up" go, what a
// double-click does, the names of new notes, documents, keys and
// templates, and when a text drag may start. The gadget windows only wire
// these to a file list.
//
//   FolderSettings s = FolderSettings::Read(keys);   // from the layout
//   switch (DecideDoubleClick(kNotesRules, target)) { ... }
//   auto name = NewNoteName(folder, exists);

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "layout.h"

namespace telvo::gadgets {

// The view styles as the layout stores them.
enum class ViewStyle { LargeIcons = 0, SmallIcons = 1, List = 2, Report = 3 };

// The layout keys of a folder gadget: "Path" (the folder shown), "BasePath"
// (its start folder) and "ViewStyle".
struct FolderSettings {
    std::string path, basePath;
    int viewStyle = 0;
    // A missing style reads as 0, any number outside 0-3 as 1.
    static FolderSettings Read(const GadgetKeys& keys);
    void Write(GadgetKeys& keys) const;
    // The folder a gadget opens: the start folder, else the path, else the
    // kind's default folder.
    std::string FolderToOpen(const std::string& defaultFolder) const;
};

// What a double-click on the list does.
enum class DoubleClick {
    NewItem,       // empty space: the kind's new note, template or key
    OpenInEditor,  // a ".rtf" or ".txt" file: the suite's editor
    RunEntry,      // a ".desktop" entry: its program
    OpenAsUsual,   // the list's own handling: a folder opens, a file in its program
    Nothing,
};

// How one folder kind differs from the others.
struct FolderRules {
    const char* caption;        // group caption and the layout's kind
    const char* defaultFolder;  // relative to the Telvo folder in use
    int creationViewStyle;      // of a gadget the manager adds
    const char* upStopField;    // settings field where "up" stops
    const char* helpTopic;      // empty: no help button
    bool newItemOnEmpty;        // a double-click on empty space makes a new item
    bool textFilesInEditor;     // ".rtf" and ".txt" open in the suite's editor
    bool runsEntries;           // ".desktop" entries start their program
};
extern const FolderRules kApplicationsRules, kKeysRules, kNotesRules, kTemplatesRules;

struct ClickTarget {
    bool none = true;   // empty space, nothing selected
    bool folder = false;
    std::string name;   // the file name
};
DoubleClick DecideDoubleClick(const FolderRules& rules, const ClickTarget& target);

// Whether a name ends in the extension, without regard to case (".RTF").
bool HasExtension(const std::string& name, const char* extension);

// "Go back 1 level": refused when the current folder is the stop folder
// (both normalised: "/a/b/", "/a//b" and "/a/./b" name one folder) or
// the root.
bool MayGoUp(const std::string& current, const std::string& stopFolder);
// The parent of a folder, normalised; the folder itself at the root.
std::string ParentFolder(const std::string& folder);

// "New Note<n>.rtf" in the folder for the first n from 0 that names no
// file; none when 0 to 10000 all exist.
std::optional<std::string> NewNoteName(const std::string& folder,
                                       const std::function<bool(const std::string&)>& exists);
// "New <caption><n><extension>" likewise.
std::optional<std::string> NewDocumentName(const std::string& folder, const std::string& caption,
                                           const std::string& extension,
                                           const std::function<bool(const std::string&)>& exists);

// A name the user typed for a new file: the file name, or why it is refused.
struct NameAnswer {
    std::optional<std::string> name;  // none: nothing to make
    std::string refusal;              // shown when not empty
};
// Keys: blank ends it; ".url" is added unless the name holds it in any
// case; a name holding "/", "\" or ".." is refused.
NameAnswer KeyFileName(const std::string& typed);
// Templates: ".txt" is added unless the name holds it exactly; the same
// refusals.
NameAnswer TemplateFileName(const std::string& typed);

// Why an item of a folder gadget cannot be renamed to name ("" when the
// name itself is fine): a name that would leave the folder or names no
// item of it. existsHere tells whether the folder already has that name.
std::string RenameRefusal(const std::string& name, bool existsHere);

// Why a text drag cannot start from the selection, or empty when it can
// (exactly one ".txt" file).
std::string TextDragRefusal(const std::vector<std::string>& selectedFiles);

// The suite's editor on a document: its program and its one argument.
struct ProgramCall {
    std::string program;
    std::vector<std::string> args;
};
ProgramCall EditorCall(const std::string& programFolder, const std::string& document);

}  // namespace telvo::gadgets

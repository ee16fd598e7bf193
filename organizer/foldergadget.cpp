#include "foldergadget.h"

#include <filesystem>

#include "common/text.h"

namespace telvo::gadgets {

namespace fs = std::filesystem;

const FolderRules kApplicationsRules{"Applications", "Favorites", 2, "favPath1", "ToolsPanel", false, true, true};
const FolderRules kKeysRules{"Keys", "Folders/Keys", 1, "LinksPath1", "", true, false, false};
const FolderRules kNotesRules{"Notes", "Folders/Notes", 1, "LinksPath2", "Notes", true, true, false};
const FolderRules kTemplatesRules{"Templates", "Folders/Templates", 1, "LinksPath3", "Templates", true, true, false};

FolderSettings FolderSettings::Read(const GadgetKeys& keys) {
    FolderSettings s;
    s.path = keys.Get("Path");
    s.basePath = keys.Get("BasePath");
    s.viewStyle = StoredViewStyle(keys.Int("ViewStyle", 0));
    return s;
}

void FolderSettings::Write(GadgetKeys& keys) const {
    keys.Set("Path", path);
    keys.Set("BasePath", basePath);
    keys.Set("ViewStyle", viewStyle);
}

std::string FolderSettings::FolderToOpen(const std::string& defaultFolder) const {
    if (!Trim(basePath).empty()) return basePath;
    if (!Trim(path).empty()) return path;
    return defaultFolder;
}

bool HasExtension(const std::string& name, const char* extension) {
    const std::string ext = extension;
    return name.size() > ext.size() && SameText(name.substr(name.size() - ext.size()), ext);
}

DoubleClick DecideDoubleClick(const FolderRules& rules, const ClickTarget& target) {
    if (target.none) return rules.newItemOnEmpty ? DoubleClick::NewItem : DoubleClick::Nothing;
    if (target.folder) return DoubleClick::OpenAsUsual;
    if (rules.textFilesInEditor && (HasExtension(target.name, ".rtf") || HasExtension(target.name, ".txt")))
        return DoubleClick::OpenInEditor;
    if (rules.runsEntries && HasExtension(target.name, ".desktop")) return DoubleClick::RunEntry;
    return DoubleClick::OpenAsUsual;
}

namespace {

std::string Normalised(const std::string& folder) {
    std::string s = fs::path(folder).lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

}  // namespace

bool MayGoUp(const std::string& current, const std::string& stopFolder) {
    const std::string here = Normalised(current);
    if (here.empty() || here == "/") return false;
    return Trim(stopFolder).empty() || here != Normalised(stopFolder);
}

std::string ParentFolder(const std::string& folder) {
    const std::string here = Normalised(folder);
    if (here.empty() || here == "/") return here;
    const std::string parent = fs::path(here).parent_path().string();
    return parent.empty() ? here : parent;
}

namespace {

std::optional<std::string> FirstFree(const std::string& folder, const std::string& stem, const std::string& extension,
                                     const std::function<bool(const std::string&)>& exists) {
    const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    for (int n = 0; n <= 10000; ++n) {
        const std::string path = base + stem + std::to_string(n) + extension;
        if (!exists(path)) return path;
    }
    return std::nullopt;
}

// A name that would leave the folder it is made in.
bool LeavesFolder(const std::string& name) {
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos) return true;
    return name == "." || name == "..";
}

}  // namespace

std::optional<std::string> NewNoteName(const std::string& folder,
                                       const std::function<bool(const std::string&)>& exists) {
    return FirstFree(folder, "New Note", ".rtf", exists);
}

std::optional<std::string> NewDocumentName(const std::string& folder, const std::string& caption,
                                           const std::string& extension,
                                           const std::function<bool(const std::string&)>& exists) {
    if (LeavesFolder(caption) || LeavesFolder(extension)) return std::nullopt;
    return FirstFree(folder, "New " + caption, extension, exists);
}

namespace {

constexpr const char* kNameRefused = "A name may not hold \"/\", \"\\\" or \"..\".";

NameAnswer FileName(const std::string& typed, const char* extension, bool anyCase) {
    NameAnswer a;
    if (Trim(typed).empty()) return a;
    std::string name = typed;  // as typed, not trimmed
    const bool holds = anyCase ? LowerCase(name).find(extension) != std::string::npos
                               : name.find(extension) != std::string::npos;
    if (!holds) name += extension;
    if (LeavesFolder(typed) || typed.find("..") != std::string::npos || name.find('\0') != std::string::npos) {
        a.refusal = kNameRefused;
        return a;
    }
    a.name = name;
    return a;
}

}  // namespace

NameAnswer KeyFileName(const std::string& typed) { return FileName(typed, ".url", true); }

NameAnswer TemplateFileName(const std::string& typed) { return FileName(typed, ".txt", false); }

std::string RenameRefusal(const std::string& name, bool existsHere) {
    const std::string quoted = "The name \"" + name + "\" cannot be used: ";
    if (name.empty()) return "A name may not be empty.";
    if (name.find('/') != std::string::npos) return quoted + "a name may not hold \"/\".";
    if (name.find('\0') != std::string::npos) return quoted + "a name may not hold a zero character.";
    if (name == "." || name == "..") return quoted + "\".\" and \"..\" stand for folders themselves.";
    if (existsHere) return quoted + "this folder already holds an item of that name.";
    return {};
}

std::string TextDragRefusal(const std::vector<std::string>& selectedFiles) {
    if (selectedFiles.empty()) return "No file selected.";
    if (selectedFiles.size() > 1) return "Please select only 1 text file";
    if (!HasExtension(selectedFiles[0], ".txt")) return "Please select a text file";
    return {};
}

ProgramCall EditorCall(const std::string& programFolder, const std::string& document) {
    const std::string base = programFolder.empty() || programFolder.back() == '/' ? programFolder : programFolder + "/";
    return {base + "telvoeditor", {document}};
}

}  // namespace telvo::gadgets

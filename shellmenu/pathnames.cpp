#include "shellmenu/pathnames.h"

#include <sys/stat.h>

namespace telvo::shellmenu {

namespace {
bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
}  // namespace

std::string IncludeBackslash(std::string_view path) {
    std::string p(path);
    if (!p.empty() && p.back() != '/') p += '/';
    return p;
}

std::string ExcludeBackslash(std::string_view path) {
    std::string p(path);
    if (!p.empty() && p.back() == '/') p.pop_back();
    return p;
}

std::string FileNameOf(std::string_view path) {
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string FolderOf(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string ExtensionOf(std::string_view path) {
    const std::string name = FileNameOf(path);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string StripExtension(std::string_view path) {
    const std::string ext = ExtensionOf(path);
    return std::string(path.substr(0, path.size() - ext.size()));
}

ProposedArchive ProposeArchive(const std::string& firstPath) {
    ProposedArchive a;
    if (firstPath.empty()) return a;
    if (IsFolder(firstPath)) {
        a.path = ExcludeBackslash(firstPath) + ".zip";
        a.name = FileNameOf(a.path);
        // The comparisons are exact: only a root gives a bare ".zip".
        if (a.name == ".zip") {
            a.path = IncludeBackslash(firstPath) + "Drive.zip";
            a.name = "Drive.zip";
        }
        return a;
    }
    a.name = FileNameOf(ExcludeBackslash(FolderOf(firstPath)) + ".zip");
    if (a.name == ".zip") a.name = StripExtension(FileNameOf(firstPath)) + ".zip";
    a.path = IncludeBackslash(FolderOf(firstPath)) + a.name;
    return a;
}

bool IsZipName(std::string_view path) {
    std::string ext = ExtensionOf(path);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return ext == ".zip";
}

bool HasLineBreak(std::string_view path) { return path.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace telvo::shellmenu

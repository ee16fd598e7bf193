#pragma once
// The archive commands of the file managers' context menus, kept to the
// shell-extension contract the suite has always had: Initialize with the
// selection, QueryContextMenu into a menu, GetCommandString while the user
// hovers, InvokeCommand when one is picked. No Qt: the file-manager entries
// reach it through libtelvozipcontext.so (contextmenu_c.h).
//
//   TMyContextMenu menu;                     // reads Software\Telvo\StartAt
//   menu.Initialize(folder, &paths);
//   MenuModel items;
//   if (Succeeded(menu.QueryContextMenu(items, 0, 100, 200, 0))) ...
//   menu.InvokeCommand(offset);              // writes the list, starts the program
//
// A command's offset (its id minus the first id) is the command number the
// started program gets: 0-3 zip (TelvoQuickZip), 7 and 8 extract
// (TelvoQuickZip), 9 open (TelvoZip).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace telvo::shellmenu {

using HRESULT = int32_t;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_FAIL = int32_t(0x80004005u);
inline constexpr HRESULT E_INVALIDARG = int32_t(0x80070057u);
inline bool Succeeded(HRESULT r) { return r >= 0; }

// QueryContextMenu flags.
inline constexpr uint32_t CMF_NORMAL = 0x0, CMF_DEFAULTONLY = 0x1, CMF_VERBSONLY = 0x2, CMF_EXPLORE = 0x4,
                          CMF_NOVERBS = 0x8, CMF_CANRENAME = 0x10, CMF_EXTENDEDVERBS = 0x100;
// GetCommandString types.
inline constexpr uint32_t GCS_VERBA = 0, GCS_HELPTEXTA = 1, GCS_VALIDATEA = 2, GCS_VERBW = 4,
                          GCS_HELPTEXTW = 5, GCS_VALIDATEW = 6;

// A plain text menu item.
struct MenuItem {
    uint32_t id = 0;
    std::string caption;
};

// The menu the items go into; insertion by position, as a shell menu.
class MenuModel {
public:
    // Inserts before position (past the end: appends).
    void InsertAt(uint32_t position, MenuItem item);
    const std::vector<MenuItem>& Items() const { return items_; }
    void Clear() { items_.clear(); }

private:
    std::vector<MenuItem> items_;
};

class TCustomContextMenu {
public:
    TCustomContextMenu() = default;
    virtual ~TCustomContextMenu() = default;
    TCustomContextMenu(const TCustomContextMenu&) = delete;
    TCustomContextMenu& operator=(const TCustomContextMenu&) = delete;

    // The selection: paths in the file manager's order (null: E_INVALIDARG;
    // none: E_FAIL) and its folder (empty: the first path's folder). A
    // second call replaces the list.
    HRESULT Initialize(const std::string& folder, const std::vector<std::string>* paths);
    // Adds the items at index with ids from firstId when the low four bits
    // of flags are 0 or CMF_EXPLORE is set: the code part of the answer is
    // the largest id used minus firstId plus one; E_FAIL when none was added.
    HRESULT QueryContextMenu(MenuModel& menu, uint32_t index, uint32_t firstId, uint32_t lastId, uint32_t flags);
    // verb: a command offset in the low word; a pointer to a text verb (high
    // word set) or an offset the menu does not offer gives E_FAIL.
    HRESULT InvokeCommand(uintptr_t verb);
    // Copies the verb or help text into buffer: 8-bit for GCS_VERBA and
    // GCS_HELPTEXTA, UTF-16 for GCS_VERBW and GCS_HELPTEXTW, nothing for
    // other types; never more than size characters, the zero included.
    HRESULT GetCommandString(uintptr_t idOffset, uint32_t type, uint32_t* reserved, void* buffer, uint32_t size);

    const std::vector<std::string>& FileList() const { return FFileList; }
    const std::string& Folder() const { return FFolder; }
    bool ExtendedVerbs() const { return FExtendedVerbs; }
    uint32_t FirstCommandId() const { return FFirstCommandId; }

protected:
    // Inserts the items at index with ids from firstId; the largest id used,
    // 0 when none was added.
    virtual uint32_t AddMenuItems(MenuModel& menu, uint32_t index, uint32_t firstId, uint32_t lastId) = 0;
    virtual std::string GetHelpText(int offset) = 0;
    virtual std::string GetVerb(int offset) = 0;
    // True when something was started.
    virtual bool ExecuteCommand(int offset) = 0;
    // Whether the menu for the current selection holds offset.
    virtual bool Offers(int offset) const = 0;

    std::vector<std::string> FFileList;
    std::string FFolder;
    bool FExtendedVerbs = false;
    uint32_t FFirstCommandId = 0;
};

class TMyContextMenu : public TCustomContextMenu {
public:
    // registryStore: the registry store file (empty: the user's).
    explicit TMyContextMenu(std::string registryStore = {});

    // The offsets the current selection's menu holds, in offset order:
    // 7, 8, 9 for exactly one zip file, 0-3 otherwise, none when a path
    // cannot be written as one line of the list file.
    std::vector<int> MenuOffsets() const;
    // The caption of an offset for the current selection.
    std::string Caption(int offset) const;
    const std::string& UserFolder() const { return FUserFolder; }
    // Why the last ExecuteCommand started nothing, in words for the user;
    // empty when it started its program. The menu itself shows nothing.
    const std::string& Failure() const { return FFailure; }

    std::string GetHelpText(int offset) override;
    std::string GetVerb(int offset) override;
    bool ExecuteCommand(int offset) override;

protected:
    uint32_t AddMenuItems(MenuModel& menu, uint32_t index, uint32_t firstId, uint32_t lastId) override;
    bool Offers(int offset) const override;

private:
    // "Name" (the result) and "UserFolder" (into FUserFolder).
    std::string ReadQuickZipSettings();
    // "NameTelvoZip".
    std::string ReadArchiverPath() const;
    // A new list file "FilesToZip<unique>.txt" in FUserFolder holding the
    // paths; its path, or empty (errno set) when it could not be written.
    std::string WriteListFile(const std::vector<std::string>& paths) const;

    std::string FUserFolder;
    std::string FFailure;
    std::string FRegistryStore;
};

// The registry key the programs' paths are read from.
inline constexpr const char* kStartAtKey = "Software\\Telvo\\StartAt";
// The list file's name: kListPrefix, six unique characters, kListSuffix.
inline constexpr const char* kListPrefix = "FilesToZip";
inline constexpr const char* kListSuffix = ".txt";
// True for a name the menu gives its list files.
bool IsListFileName(std::string_view fileName);

}  // namespace telvo::shellmenu

/*
 * Implements the menu in two layers. TCustomContextMenu keeps the shell's contract: Initialize
 * stores the selection and works out its folder, QueryContextMenu records the first id and flags
 * and hands the insertion to AddMenuItems, InvokeCommand checks a numeric verb against Offers
 * before calling ExecuteCommand, and GetCommandString fits the verb or help text into the caller's
 * buffer. TMyContextMenu picks the offsets from the selection, reads program paths from the
 * registry store, and writes the selection into a fresh list file for the zip and extract
 * commands. Failures go into FFailure while InvokeCommand still answers S_OK, so Initialize must
 * come first and Failure must be read after each command.
 */
#include "shellmenu/contextmenu.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "platform/launcher.h"
#include "platform/registry.h"
#include "shellmenu/pathnames.h"

namespace telvo::shellmenu {

void MenuModel::InsertAt(uint32_t position, MenuItem item) {
    // A position past the end is clamped: with 2 items, position 5 inserts at 2, which appends.
    const size_t at = position < items_.size() ? position : items_.size();
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
}

// --- the shell's side -----------------------------------------------------

HRESULT TCustomContextMenu::Initialize(const std::string& folder, const std::vector<std::string>* paths) {
    // A null list is refused before any field changes, so the previous selection stays.
    if (!paths) return E_INVALIDARG;
    // The list holds exactly the current selection.
    FFileList = *paths;
    FFolder = folder;
    if (FFolder.empty() && !FFileList.empty()) {
        FFolder = FolderOf(FFileList.front());
        // A folder of one character is kept as it is.
        if (FFolder.size() > 1) FFolder = ExcludeBackslash(FFolder);
    }
    // An empty list still replaces the old one before E_FAIL is returned.
    return FFileList.empty() ? E_FAIL : S_OK;
}

HRESULT TCustomContextMenu::QueryContextMenu(MenuModel& menu, uint32_t index, uint32_t firstId, uint32_t lastId,
                                             uint32_t flags) {
    // Both fields are recorded even when nothing is added.
    FFirstCommandId = firstId;
    FExtendedVerbs = (flags & CMF_EXTENDEDVERBS) != 0;
    uint32_t largest = 0;
    // Items go in only when none of DEFAULTONLY, VERBSONLY, EXPLORE or NOVERBS is set, or when
    // EXPLORE is set. Flags 0x1 add nothing (E_FAIL), while flags 0x5 add the items.
    if ((flags & 0xF) == 0 || (flags & CMF_EXPLORE) != 0) largest = AddMenuItems(menu, index, firstId, lastId);
    if (largest == 0) return E_FAIL;
    // The count also covers unused ids below the largest. With firstId 100, offsets 7, 8, 9 give
    // largest 109 and an answer of 10.
    return static_cast<HRESULT>(largest - firstId + 1);
}

HRESULT TCustomContextMenu::InvokeCommand(uintptr_t verb) {
    // A value such as 0x10003 is taken as a text-verb pointer and refused.
    if ((verb >> 16) != 0) return E_FAIL;
    const int offset = static_cast<int>(verb & 0xFFFF);
    // Once the offer check passes, the answer is S_OK even if ExecuteCommand starts nothing.
    if (!Offers(offset)) return E_FAIL;
    ExecuteCommand(offset);
    return S_OK;
}

namespace {

// Bytes of a UTF-8 text that fit max bytes without splitting a character.
size_t FitUtf8(const std::string& s, size_t max) {
    if (s.size() <= max) return s.size();
    size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return n;
}

// Continuation bytes are not checked. A stray byte, or a lead byte without enough bytes after it,
// becomes U+FFFD and only one byte is used.
std::u16string ToUtf16(const std::string& s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t cp = 0xFFFD;
        size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 6 && i + 1 < s.size()) {
            cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
            len = 2;
        } else if ((c >> 4) == 14 && i + 2 < s.size()) {
            cp = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6) |
                 (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
            len = 3;
        } else if ((c >> 3) == 30 && i + 3 < s.size()) {
            cp = ((c & 0x07u) << 18) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 12) |
                 ((static_cast<unsigned char>(s[i + 2]) & 0x3Fu) << 6) | (static_cast<unsigned char>(s[i + 3]) & 0x3Fu);
            len = 4;
        }
        // U+1F600 minus 0x10000 is 0xF600, which gives 0xD800+0x3D and 0xDC00+0x200.
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            // Only a four-byte form decoding above 0x10FFFF reaches this branch with cp over the
            // limit.
            out.push_back(char16_t(cp > 0x10FFFF ? 0xFFFD : cp));
        }
        i += len;
    }
    return out;
}

}  // namespace

HRESULT TCustomContextMenu::GetCommandString(uintptr_t idOffset, uint32_t type, uint32_t* reserved, void* buffer,
                                             uint32_t size) {
    (void)reserved;
    // No buffer or no room means nothing is written, yet S_OK is returned.
    if (!buffer || size == 0) return S_OK;
    // Only the low word is used here, and no offer check is made.
    const int offset = static_cast<int>(idOffset & 0xFFFF);
    if (type == GCS_VERBA || type == GCS_HELPTEXTA) {
        const std::string text = type == GCS_VERBA ? GetVerb(offset) : GetHelpText(offset);
        char* out = static_cast<char*>(buffer);
        // size counts bytes here, and one is kept back for the terminating zero.
        const size_t n = FitUtf8(text, size - 1);
        text.copy(out, n);
        out[n] = '\0';
    } else if (type == GCS_VERBW || type == GCS_HELPTEXTW) {
        std::u16string text = ToUtf16(type == GCS_VERBW ? GetVerb(offset) : GetHelpText(offset));
        // size counts UTF-16 units. With size 3 and text "a" followed by a surrogate pair, n
        // becomes 2 and then drops to 1.
        size_t n = text.size() < size - 1 ? text.size() : size - 1;
        // Never half of a surrogate pair.
        if (n > 0 && n < text.size() && text[n - 1] >= 0xD800 && text[n - 1] < 0xDC00) --n;
        char16_t* out = static_cast<char16_t*>(buffer);
        text.copy(out, n);
        out[n] = u'\0';
    }
    return S_OK;
}

// --- the suite's menu -----------------------------------------------------

TMyContextMenu::TMyContextMenu(std::string registryStore) : FRegistryStore(std::move(registryStore)) {}

// The offsets come back in ascending order, and AddMenuItems takes back() as the largest.
std::vector<int> TMyContextMenu::MenuOffsets() const {
    if (FFileList.empty()) return {};
    // One path a line: a name holding a line break could not be passed on.
    for (const auto& p : FFileList)
        if (HasLineBreak(p)) return {};
    // Two or more zip files get the zip commands.
    if (FFileList.size() == 1 && IsZipName(FFileList.front())) return {7, 8, 9};
    return {0, 1, 2, 3};
}

// The offsets are worked out again from FFileList on each call, so the answer follows the latest
// Initialize.
bool TMyContextMenu::Offers(int offset) const {
    for (int o : MenuOffsets())
        if (o == offset) return true;
    return false;
}

std::string TMyContextMenu::Caption(int offset) const {
    // Offsets outside the switch get an empty caption.
    const std::string quoted = FFileList.empty() ? "\"\"" : "\"" + ArchiveName(FFileList.front()) + "\"";
    switch (offset) {
        case 0: return "Zip to " + quoted + " and email";
        case 1: return "Zip and email";
        case 2: return "Add to " + quoted;
        case 3: return "Add to Zip file";
        case 7: return "Extract to here";
        case 8: return "Extract to ...";
        case 9: return "Open with TelvoZip";
        default: return {};
    }
}

uint32_t TMyContextMenu::AddMenuItems(MenuModel& menu, uint32_t index, uint32_t firstId, uint32_t lastId) {
    // The returned name is not used here. The call refreshes FUserFolder each time the menu is
    // built.
    ReadQuickZipSettings();
    const std::vector<int> offsets = MenuOffsets();
    if (offsets.empty()) return 0;
    // Ids past lastId belong to other handlers of the same menu.
    const uint32_t largest = static_cast<uint32_t>(offsets.back());
    // lastId is compared first so the subtraction cannot wrap. With firstId 100 and lastId 105,
    // offsets 0-3 fit, but 7-9 give 0.
    if (lastId < firstId || lastId - firstId < largest) return 0;
    // Each item goes in at index, above the one before.
    for (int offset : offsets) menu.InsertAt(index, {firstId + static_cast<uint32_t>(offset), Caption(offset)});
    // Ids between used offsets, such as 101-106 for the zip-file menu, still count as taken.
    return firstId + largest;
}

std::string TMyContextMenu::GetHelpText(int offset) {
    // Offsets 0 and 2 name the archive as their captions do.
    if (offset >= 0 && offset <= 3) return Caption(offset);
    return "Zip";
}

std::string TMyContextMenu::GetVerb(int offset) {
    (void)offset;
    // Every offset gets the same verb.
    return "Open";
}

std::string TMyContextMenu::ReadQuickZipSettings() {
    platform::Registry registry(FRegistryStore);
    FUserFolder = registry.ReadString(kStartAtKey, "UserFolder");
    return registry.ReadString(kStartAtKey, "Name");
}

std::string TMyContextMenu::ReadArchiverPath() const {
    platform::Registry registry(FRegistryStore);
    return registry.ReadString(kStartAtKey, "NameTelvoZip");
}

std::string TMyContextMenu::WriteListFile(const std::vector<std::string>& paths) const {
    // FUserFolder is joined to the prefix with no separator in between. The 4 passed below is the
    // length of ".txt", which follows the six X characters that mkstemps replaces in place.
    std::string name = FUserFolder + kListPrefix + "XXXXXX" + kListSuffix;
    // Each command its own file: a second command cannot change the input
    // of one still reading its list.
    const int fd = ::mkstemps(name.data(), 4);
    // errno comes from mkstemps, and ExecuteCommand reports it.
    if (fd < 0) return {};
    std::string data;
    // Each path, the last one included, ends with CRLF.
    for (const auto& p : paths) data += p + "\r\n";
    int err = 0;
    const char* at = data.data();
    size_t left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, at, left);
        // An interrupted write is retried. A write that returns 0 is counted as ENOSPC.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            err = n < 0 ? errno : ENOSPC;
            break;
        }
        at += n;
        left -= static_cast<size_t>(n);
    }
    // A close error counts only when no write error came first.
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) {
        ::unlink(name.c_str());
        // errno is set again because unlink may have changed it.
        errno = err;
        return {};
    }
    return name;
}

bool TMyContextMenu::ExecuteCommand(int offset) {
    // Cleared first, so a started program leaves Failure empty.
    FFailure.clear();
    // This check repeats the one in InvokeCommand because the method is public.
    if (!Offers(offset)) {
        FFailure = "The command is not offered for this selection. Nothing was started.";
        return false;
    }
    const std::vector<std::string> files = FFileList;
    // Offset 9 reads "NameTelvoZip". The other offsets read "Name" and refresh FUserFolder as
    // well.
    const std::string program = offset == 9 ? ReadArchiverPath() : ReadQuickZipSettings();
    const std::string title = offset == 9 ? "TelvoZip" : "TelvoQuickZip";
    // Telvo records where its programs and its user folder are at every start.
    if (program.empty()) {
        FFailure = title + " could not be started: Telvo has not recorded where it is. Start Telvo once, then "
                           "try again.";
        return false;
    }
    std::vector<std::string> args;
    std::string listFile;
    if (offset == 9) {
        // Open passes the single zip file itself, so no list file or user folder is needed.
        args = {files.front(), "9", FFolder};
    } else {
        if (FUserFolder.empty()) {
            FFailure = title + " could not be started: Telvo has not recorded its user folder for the list of "
                               "selected files. Start Telvo once, then try again.";
            return false;
        }
        listFile = WriteListFile(files);
        if (listFile.empty()) {
            FFailure = title + " could not be started: the list of selected files could not be written in " +
                       FUserFolder + "\n" + std::strerror(errno);
            return false;
        }
        // For offset 2, the program gets {list path, "2", folder}.
        args = {listFile, std::to_string(offset), FFolder};
    }
    // Cleared so that a failure which sets no errno adds no reason line.
    errno = 0;
    if (platform::CurrentLauncher().StartProgram(program, args)) return true;
    const int err = errno;
    FFailure = title + " could not be started:\n" + program + (err ? "\n" + std::string(std::strerror(err)) : "");
    // Nobody will read it.
    if (!listFile.empty()) ::unlink(listFile.c_str());
    return false;
}

// The name must match exactly, case included. For example, "FilesToZipAb12Cd.txt" passes, but a
// seven-character middle or "filestozip…" fails.
bool IsListFileName(std::string_view fileName) {
    const std::string_view prefix = kListPrefix, suffix = kListSuffix;
    if (fileName.size() != prefix.size() + 6 + suffix.size()) return false;
    if (fileName.substr(0, prefix.size()) != prefix) return false;
    if (fileName.substr(fileName.size() - suffix.size()) != suffix) return false;
    for (char c : fileName.substr(prefix.size(), 6))
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

}  // namespace telvo::shellmenu

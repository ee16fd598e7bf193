#pragma once
// The skin loader of TelvoZip, TelvoEditor, TelvoQuickZip and TelvoSnip:
// each calls LoadSkinSetting once while its main window is made, then gives
// ContentColor() to the controls that follow the skin.
//
//   telvo::skinloader::LoadSkinSetting();  // [Skins] "CurrentSkin" of telvo.ini
//   panel->setPalette(...ContentColor()...);
//
// The organizer writes the setting; this unit only reads it. Nothing here
// raises or shows a message for a missing file or skin: the program keeps
// its look.

#include <QColor>
#include <string>
#include <string_view>

namespace telvo::skinloader {

// Shell folder id of the per-user application-data folder.
inline constexpr int kCsidlAppData = 0x001A;
// What GetSpecialFolder gives for a folder it cannot find.
inline constexpr const char* kNoFolderFound = "No Desktop Folder found.";

// The path without surrounding blanks and control characters, ending in
// exactly one "/" (this system's path delimiter); empty stays empty.
std::string IncludeBackslash(std::string_view path);
// The path of a shell special folder, or kNoFolderFound.
std::string GetSpecialFolder(int csidl);
std::string GetAppDataFolder();

// Loads the skin of the current index from the program folder's
// "myskins.skinres" into the user skin (indexes outside 0 to 24 load
// nothing) and takes the user skin's "ContentColor".
void ApplySkin();
// Reads [Skins] "CurrentSkin" (default 6) of the user's telvo.ini, then
// ApplySkin.
void LoadSkinSetting();

// The index last read (0 before LoadSkinSetting).
int SkinIndex();
// The colour the user skin names "ContentColor"; until one is taken, the
// application palette's window colour.
QColor ContentColor();
// Back to the start values (for tests).
void ResetSkinSetting();

}  // namespace telvo::skinloader

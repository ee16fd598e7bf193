#include "platform/ui/funcsskin.h"

#include <QGuiApplication>
#include <QPalette>
#include <climits>
#include <mutex>
#include <optional>

#include "common/fileio.h"
#include "common/inifile.h"
#include "common/text.h"
#include "platform/folders.h"
#include "platform/hooks.h"
#include "platform/ui/skins.h"

namespace telvo::skinloader {

namespace {

std::mutex gMutex;
int gSkinIndex = 0;
// Unset until a skin's colour is taken: black would paint the panels of an
// unskinned program black.
std::optional<QColor> gContentColor;

}  // namespace

std::string IncludeBackslash(std::string_view path) {
    size_t begin = 0, end = path.size();
    while (begin < end && static_cast<unsigned char>(path[begin]) <= ' ') ++begin;
    while (end > begin && static_cast<unsigned char>(path[end - 1]) <= ' ') --end;
    std::string out(path.substr(begin, end - begin));
    if (!out.empty() && out.back() != '/') out += '/';
    return out;
}

std::string GetSpecialFolder(int csidl) {
    std::string result = kNoFolderFound;
    if (csidl == kCsidlAppData) {
        std::string folder = platform::AppDataFolder();
        if (!folder.empty()) result = folder;
    }
    return result;
}

std::string GetAppDataFolder() { return GetSpecialFolder(kCsidlAppData); }

void ApplySkin() {
    const int index = SkinIndex();
    ui::SkinController& skins = ui::skinController();
    if (index >= 0 && index < static_cast<int>(ui::kSkins.size())) {
        const std::string folder = platform::ProgramFolder();
        const std::string file = FindFileNoCase(folder, ui::kSkinFileName).value_or(folder + ui::kSkinFileName);
        // A missing file or skin keeps the look the program has.
        skins.loadSkin(QString::fromStdString(file), ui::kSkins[static_cast<size_t>(index)].name);
    }
    if (skins.hasUserSkin())
        if (std::optional<QColor> c = skins.elementColor("ContentColor")) {
            std::lock_guard lock(gMutex);
            gContentColor = *c;
        }
}

void LoadSkinSetting() {
    std::string path;
    try {
        path = IncludeBackslash(GetAppDataFolder()) + "Telvo/telvo.ini";
        const std::string folder = IncludeBackslash(GetAppDataFolder()) + "Telvo";
        if (std::optional<std::string> found = FindFileNoCase(folder, "telvo.ini")) path = *found;
        // Opened without waiting: a pipe under the name would hold the
        // program before its window shows, and its end with it.
        std::string text;
        if (ReadRegularFile(path, text) == RegularRead::NotRegular) {
            platform::MessageRequest notice;
            notice.kind = platform::MessageKind::Warning;
            notice.text = "Could not open " + path + "\r\nIt is not a regular file: the skin setting in it was passed over.";
            notice.aside = true;
            platform::showMessage(notice);
        }
        TMemIniFile ini("");
        ini.SetText(text);
        try {
            // A value beyond a 32-bit integer is no number, as a stored
            // 4294967302 must not wrap round to a valid index.
            const long long stored = ini.ReadInteger("Skins", "CurrentSkin", ui::kDefaultSkinIndex);
            const int index = stored < INT_MIN || stored > INT_MAX ? ui::kDefaultSkinIndex : static_cast<int>(stored);
            std::lock_guard lock(gMutex);
            gSkinIndex = index;
        } catch (...) {
            // A setting that cannot be read keeps the skin shown: no reason to stop the program.
        }
    } catch (...) {
        platform::showMessage(platform::MessageKind::Information, "Could not open " + path);
    }
    ApplySkin();
}

int SkinIndex() {
    std::lock_guard lock(gMutex);
    return gSkinIndex;
}

QColor ContentColor() {
    {
        std::lock_guard lock(gMutex);
        if (gContentColor) return *gContentColor;
    }
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return QGuiApplication::palette().color(QPalette::Window);
    return QPalette().color(QPalette::Window);
}

void ResetSkinSetting() {
    std::lock_guard lock(gMutex);
    gSkinIndex = 0;
    gContentColor.reset();
}

}  // namespace telvo::skinloader

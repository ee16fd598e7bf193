#pragma once
// Whether the desktop has a program that opens a file, by the freedesktop
// associations: the file's MIME type, or one it derives from, named by an
// installed desktop entry or by a "mimeapps.list" (default or added, and
// not removed there). xdg-open fails without a word when none does.
//
//   if (!DesktopCanOpen(path)) tell the user that no program is set for it;

#include <QString>
#include <QStringList>

namespace telvo::zipman {

struct DesktopFolders {
    QStringList dataDirs;    // XDG_DATA_HOME first, then XDG_DATA_DIRS
    QStringList configDirs;  // XDG_CONFIG_HOME first, then XDG_CONFIG_DIRS
    QStringList desktops;    // XDG_CURRENT_DESKTOP, lower case
    // From the environment, with the specification's defaults.
    static DesktopFolders FromEnvironment();
};

bool DesktopCanOpen(const QString& file, const DesktopFolders& folders = DesktopFolders::FromEnvironment());
// The desktop's name for the file's type ("plain text document").
QString DesktopTypeName(const QString& file);

}  // namespace telvo::zipman

#include "archive/manager/ui/desktopapps.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QMimeDatabase>
#include <QSet>
#include <QTextStream>

namespace telvo::zipman {

namespace {

QStringList PathList(const char* variable, const QString& fallback) {
    const QString value = qEnvironmentVariable(variable);
    QStringList dirs;
    for (const QString& d : (value.isEmpty() ? fallback : value).split(':', Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(d)) dirs << d;
    return dirs;
}

QString HomeDir(const char* variable, const QString& underHome) {
    const QString value = qEnvironmentVariable(variable);
    return QDir::isAbsolutePath(value) ? value : QDir::homePath() + "/" + underHome;
}

// Groups of an ini-style file: group -> key -> value.
using Groups = QHash<QString, QHash<QString, QString>>;

Groups ReadGroups(const QString& path, const QSet<QString>& wanted) {
    Groups groups;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return groups;
    QTextStream in(&file);
    QString group;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        if (line.startsWith('[') && line.endsWith(']')) {
            group = line.mid(1, line.size() - 2);
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0 || !wanted.contains(group)) continue;
        QHash<QString, QString>& keys = groups[group];
        const QString key = line.left(eq).trimmed();
        if (!keys.contains(key)) keys.insert(key, line.mid(eq + 1).trimmed());
    }
    return groups;
}

QStringList Ids(const QString& list) { return list.split(';', Qt::SkipEmptyParts); }

struct Entry {
    QStringList types;
};

// The installed desktop entries by id; an earlier folder hides a later one,
// and a hidden entry hides the id.
QHash<QString, Entry> InstalledEntries(const QStringList& dataDirs) {
    QHash<QString, Entry> entries;
    QSet<QString> seen;
    for (const QString& dataDir : dataDirs) {
        const QString root = dataDir + "/applications";
        QDirIterator it(root, {"*.desktop"}, QDir::Files | QDir::Readable, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString id = QDir(root).relativeFilePath(path).replace('/', '-');
            if (seen.contains(id)) continue;
            seen.insert(id);
            const auto group = ReadGroups(path, {"Desktop Entry"}).value("Desktop Entry");
            if (group.value("Hidden") == "true" || group.value("Type", "Application") != "Application") continue;
            entries.insert(id, Entry{Ids(group.value("MimeType"))});
        }
    }
    return entries;
}

}  // namespace

DesktopFolders DesktopFolders::FromEnvironment() {
    DesktopFolders f;
    f.dataDirs << HomeDir("XDG_DATA_HOME", ".local/share") << PathList("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
    f.configDirs << HomeDir("XDG_CONFIG_HOME", ".config") << PathList("XDG_CONFIG_DIRS", "/etc/xdg");
    for (const QString& d : qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(':', Qt::SkipEmptyParts))
        f.desktops << d.toLower();
    return f;
}

bool DesktopCanOpen(const QString& file, const DesktopFolders& folders) {
    static const QMimeDatabase db;
    const QMimeType mime = db.mimeTypeForFile(file);
    // The type, its other names and the types it derives from; every file
    // derives from the plain byte stream, which counts only for itself.
    QStringList types{mime.name()};
    types << mime.aliases();
    for (const QString& parent : mime.allAncestors())
        if (parent != "application/octet-stream") types << parent;

    // The association lists, most important first.
    QStringList lists;
    auto addLists = [&](const QString& dir) {
        for (const QString& desktop : folders.desktops) lists << dir + "/" + desktop + "-mimeapps.list";
        lists << dir + "/mimeapps.list";
    };
    for (const QString& d : folders.configDirs) addLists(d);
    for (const QString& d : folders.dataDirs) addLists(d + "/applications");
    for (const QString& d : folders.dataDirs) lists << d + "/applications/defaults.list";

    const QHash<QString, Entry> installed = InstalledEntries(folders.dataDirs);
    for (const QString& type : types) {
        QSet<QString> removed;
        for (const QString& list : lists) {
            const Groups g =
                ReadGroups(list, {"Default Applications", "Added Associations", "Removed Associations"});
            // A list's removals apply to the lists after it.
            for (const char* group : {"Default Applications", "Added Associations"})
                for (const QString& id : Ids(g.value(group).value(type)))
                    if (installed.contains(id) && !removed.contains(id)) return true;
            for (const QString& id : Ids(g.value("Removed Associations").value(type))) removed.insert(id);
        }
        for (auto it = installed.cbegin(); it != installed.cend(); ++it)
            if (it->types.contains(type) && !removed.contains(it.key())) return true;
    }
    return false;
}

QString DesktopTypeName(const QString& file) {
    static const QMimeDatabase db;
    const QMimeType mime = db.mimeTypeForFile(file);
    return mime.comment().isEmpty() ? mime.name() : mime.comment();
}

}  // namespace telvo::zipman

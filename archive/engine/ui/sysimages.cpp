/*
 * Keeps one process-wide list of file-kind icons that only ever grows, and hands out indexes into
 * it; each icon is keyed by the icon name of the MIME type guessed from a file's name.
 * GetFileIconIndex looks a name up or appends a new icon, falling back from theme to style to a
 * drawn icon so no entry is null. AttachSysImageLists hangs two TImageList objects on a view
 * through dynamic properties, and LargeImages and SmallImages read them back. A list owned by a
 * separate form clears its property when destroyed, so the view does not keep a pointer to it.
 */
#include "archive/engine/ui/sysimages.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFileIconProvider>
#include <QHash>
#include <QMimeDatabase>
#include <QPainter>
#include <QStyle>
#include <QVariant>

#include <algorithm>
#include <vector>

namespace telvo::arc {

namespace {
// Names of the view's dynamic properties that each hold a QObject* to one of its two lists; ListOf
// and the TImageList destructor use the same names.
constexpr const char* kLargeProperty = "telvoLargeImages";
constexpr const char* kSmallProperty = "telvoSmallImages";

// Icons is indexed by the numbers handed out, and ByName maps an icon-name key to its index.
// Entries are only appended, which keeps earlier indexes valid.
struct TSharedIcons {
    std::vector<QIcon> Icons;
    QHash<QString, int> ByName;
};

// Never destroyed: views may still draw from it while the program ends.
TSharedIcons& Shared() {
    static TSharedIcons* icons = new TSharedIcons;
    return *icons;
}

// Drawn when neither the theme nor the style has one, so the list never
// holds a null icon.
QIcon DrawnIcon(bool folder) {
    QPixmap pixmap(kLargeIconSize, kLargeIconSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(Qt::darkGray);
    if (folder) {
        p.setBrush(QColor(0xE8, 0xC0, 0x60));
        p.drawRect(2, 8, 27, 20);
        p.drawRect(2, 5, 11, 3);
    } else {
        p.setBrush(Qt::white);
        p.drawRect(6, 2, 20, 27);
        for (int y = 9; y < 26; y += 4) p.drawLine(10, y, 22, y);
    }
    p.end();
    return QIcon(pixmap);
}

QIcon FallbackIcon(bool folder) {
    // Tried in turn: the file icon provider, then the widget style, then a drawn icon. The style
    // is asked only when the application is a QApplication, because QApplication::style() needs
    // one; under a bare QGuiApplication the cast gives null.
    QIcon icon = QFileIconProvider().icon(folder ? QFileIconProvider::Folder : QFileIconProvider::File);
    if (icon.isNull() && qobject_cast<QApplication*>(QCoreApplication::instance()))
        icon = QApplication::style()->standardIcon(folder ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
    if (icon.isNull()) icon = DrawnIcon(folder);
    return icon;
}

QIcon IconForKind(const QMimeType& mime, bool folder) {
    QIcon icon = QIcon::fromTheme(mime.iconName());
    if (icon.isNull()) icon = QIcon::fromTheme(mime.genericIconName());
    if (icon.isNull()) icon = FallbackIcon(folder);
    return icon;
}

TImageList* ListOf(const QAbstractItemView* view, const char* property) {
    if (!view) return nullptr;
    // An unset property yields a null QObject*, and dynamic_cast yields null for anything that is
    // not a TImageList.
    return dynamic_cast<TImageList*>(view->property(property).value<QObject*>());
}
}  // namespace

int GetFileIconIndex(const std::string& fileName) {
    const QString name = QString::fromStdString(fileName);
    // Either separator counts, so archive paths written with backslashes work too.
    const bool folder = name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\'));
    QString base = name;
    // Keeps the part after the last separator of either kind. With no separator, lastIndexOf gives
    // -1 and the whole name is kept; 'dir\\sub\\LOG.TXT' gives 'LOG.TXT'.
    if (!folder) base = name.mid(int(std::max(name.lastIndexOf(QLatin1Char('/')),
                                              name.lastIndexOf(QLatin1Char('\\')))) + 1);
    // By name only: the file may be an archive entry that exists nowhere.
    const QMimeDatabase db;
    QMimeType mime;
    if (folder) {
        mime = db.mimeTypeForName(QStringLiteral("inode/directory"));
    } else {
        // Matched by file-name pattern alone. When several kinds match, the first is taken; when
        // none matches, the generic binary type is used.
        const QList<QMimeType> kinds = db.mimeTypesForFileName(base);
        mime = kinds.isEmpty() ? db.mimeTypeForName(QStringLiteral("application/octet-stream"))
                               : kinds.first();
    }
    // The key is the icon name, not the MIME type, so kinds that draw the same icon share one
    // index.
    QString key = mime.iconName();
    if (key.isEmpty()) key = folder ? QStringLiteral("inode-directory") : QStringLiteral("application-octet-stream");
    TSharedIcons& shared = Shared();
    const auto found = shared.ByName.constFind(key);
    if (found != shared.ByName.constEnd()) return found.value();
    const int index = int(shared.Icons.size());
    shared.Icons.push_back(IconForKind(mime, folder));
    shared.ByName.insert(key, index);
    return index;
}

int SysImageCount() { return int(Shared().Icons.size()); }

QIcon SysImageIcon(int index) {
    const TSharedIcons& shared = Shared();
    if (index < 0 || index >= int(shared.Icons.size())) return {};
    return shared.Icons[size_t(index)];
}

TImageList::TImageList(QObject* owner, int iconSize) : QObject(owner), iconSize_(iconSize) {}

TImageList::~TImageList() {
    // Owned by the form, which may go before the view: the view must not
    // keep pointing here.
    // A view that owns its lists is being destroyed itself when they go.
    if (!view_ || view_ == parent() || !slot_) return;
    // Cleared only while the property still points at this object, so a list attached later under
    // the same name is left in place.
    if (view_->property(slot_).value<QObject*>() == this) view_->setProperty(slot_, QVariant());
}

QPixmap TImageList::Pixmap(int index) const {
    const QIcon icon = Icon(index);
    return icon.isNull() ? QPixmap() : icon.pixmap(iconSize_, iconSize_);
}

void AttachSysImageLists(QWidget* owner, QAbstractItemView* view) {
    if (!view) return;
    // Freeing first makes a second attach replace the two lists instead of adding two more.
    FreeSysImageLists(view);
    QObject* holder = owner ? static_cast<QObject*>(owner) : view;
    auto* large = new TImageList(holder, kLargeIconSize);
    auto* small = new TImageList(holder, kSmallIconSize);
    large->view_ = small->view_ = view;
    large->slot_ = kLargeProperty;
    small->slot_ = kSmallProperty;
    view->setProperty(kLargeProperty, QVariant::fromValue(static_cast<QObject*>(large)));
    view->setProperty(kSmallProperty, QVariant::fromValue(static_cast<QObject*>(small)));
    view->setIconSize(QSize(kSmallIconSize, kSmallIconSize));
}

void FreeSysImageLists(QAbstractItemView* view) {
    if (!view) return;
    delete LargeImages(view);
    delete SmallImages(view);
}

TImageList* LargeImages(const QAbstractItemView* view) { return ListOf(view, kLargeProperty); }
TImageList* SmallImages(const QAbstractItemView* view) { return ListOf(view, kSmallProperty); }

}  // namespace telvo::arc

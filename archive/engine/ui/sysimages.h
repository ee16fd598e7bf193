#pragma once
// The system image list of the archive file lists: one process-wide list of
// file-kind icons, found by a file's name alone (never by reading the file),
// whose indexes stay valid for the life of the process. List views borrow
// it through two image-list objects (large and small icons) that share the
// icons and own none of them. Use from the GUI thread with a
// QGuiApplication running.

#include <QIcon>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QString>

#include <string>

class QAbstractItemView;
class QWidget;

namespace telvo::arc {

inline constexpr int kLargeIconSize = 32;
inline constexpr int kSmallIconSize = 16;

// The index of the icon for a file of this name (by its extension; a name
// ending in a separator is a folder). Never fails: an unknown kind gets the
// plain file icon.
int GetFileIconIndex(const std::string& fileName);
// The icons of the shared list; an index out of range gives a null icon.
int SysImageCount();
QIcon SysImageIcon(int index);

// An image-list object as a list view holds it: an icon size and the
// shared icons it draws from. Deleting it leaves the shared list alone.
class TImageList : public QObject {
public:
    TImageList(QObject* owner, int iconSize);
    ~TImageList() override;

    int IconSize() const { return iconSize_; }
    bool ShareImages() const { return true; }
    int Count() const { return SysImageCount(); }
    QIcon Icon(int index) const { return SysImageIcon(index); }
    QPixmap Pixmap(int index) const;

private:
    friend void AttachSysImageLists(QWidget*, QAbstractItemView*);
    int iconSize_;
    QPointer<QObject> view_;
    const char* slot_ = nullptr;  // the view property that points here
};

// Gives the view a large and a small image list owned by owner (by the view
// itself when owner is null) and shows small icons.
void AttachSysImageLists(QWidget* owner, QAbstractItemView* view);
// Frees the view's two image-list objects; the shared icons stay.
void FreeSysImageLists(QAbstractItemView* view);
// The view's image lists, or null when none is attached.
TImageList* LargeImages(const QAbstractItemView* view);
TImageList* SmallImages(const QAbstractItemView* view);

}  // namespace telvo::arc

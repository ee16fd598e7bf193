#pragma once
// A ribbon gallery: items (picture, caption, tag) in groups with optional
// headers, shown in columns inside the ribbon and in a drop-down that adds
// extra menu items below the items (e.g. "&No Color", "&More Colors...").
//
//   ui::RibbonGallery colours;
//   colours.setColumns(10);
//   int standard = colours.addGroup("Standard Colors");
//   colours.addItem(standard, {"clRed", {}, ui::RibbonGallery::swatch(Qt::red, 16), QColor(Qt::red)});
//   colours.addMenuAction(noColor);
//   connect(&colours, &ui::RibbonGallery::itemClicked, ...);
//
// Captions and descriptions are drawn as plain text.

#include <QAction>
#include <QColor>
#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QVariant>
#include <QWidget>
#include <vector>

namespace telvo::ui {

struct GalleryItem {
    QString caption;
    QString description;  // the item's tool tip
    QIcon icon;
    QVariant tag;
};

// A position in a gallery; group -1 means none.
struct GalleryIndex {
    int group = -1;
    int item = -1;
    bool valid() const { return group >= 0 && item >= 0; }
    bool operator==(const GalleryIndex&) const = default;
};

class RibbonGallery : public QObject {
    Q_OBJECT
public:
    explicit RibbonGallery(QObject* parent = nullptr);
    ~RibbonGallery() override;

    int addGroup(const QString& header = {});  // empty: no header line
    int groupCount() const { return static_cast<int>(groups_.size()); }
    QString groupHeader(int g) const;
    void setGroupHeader(int g, const QString& header);
    void setGroupVisible(int g, bool visible);
    bool groupVisible(int g) const;
    void setGroupRowSpacing(int g, int pixels);  // extra space between rows

    int addItem(int g, const GalleryItem& item);
    void insertItem(int g, int at, const GalleryItem& item);
    void clearGroup(int g);
    int itemCount(int g) const;
    GalleryItem item(GalleryIndex at) const;
    void setItemIcon(GalleryIndex at, const QIcon& icon);

    void setColumns(int columns);
    int columns() const { return columns_; }
    void setItemSize(QSize size);  // the picture's size
    QSize itemSize() const { return itemSize_; }
    // An item's whole width, picture and caption; 0: the picture's and the
    // widest caption's.
    void setItemWidth(int pixels);
    int itemWidth() const { return itemWidth_; }
    void setShowCaptions(bool show);  // caption beside the picture
    bool showCaptions() const { return showCaptions_; }
    void setItemSpacing(int pixels);  // between items; may be 0 or -1
    int itemSpacing() const { return spacing_; }

    // Off: a click fires itemClicked but nothing stays selected.
    void setSelectable(bool selectable);
    bool selectable() const { return selectable_; }
    // Items before the one under the pointer light up too (an undo list).
    void setHighlightUpToHover(bool on);
    bool highlightUpToHover() const { return upToHover_; }
    void select(GalleryIndex at);  // fires itemClicked as a click would
    GalleryIndex selected() const { return selected_; }
    void clearSelection();

    // The drop-down: every item group, then these actions.
    void addMenuAction(QAction* action);
    QMenu* dropDown();
    // A label under the drop-down's items (e.g. the undo list's "Cancel").
    void setInfoText(const QString& text);
    QString infoText() const { return info_; }

    // A view of the items with their group headers; rows > 0: the in-ribbon
    // form, items only, that many rows high with a scroll bar for the rest.
    QWidget* createView(QWidget* parent, int rows = 0);

    static QIcon swatch(const QColor& colour, int size);

signals:
    void itemClicked(telvo::ui::GalleryIndex at);
    void itemHovered(telvo::ui::GalleryIndex at);  // invalid index: none
    void changed();

private:
    friend class GalleryView;
    struct Group {
        QString header;
        bool visible = true;
        int rowSpacing = 0;
        std::vector<GalleryItem> items;
    };
    bool valid(GalleryIndex at) const;
    void click(GalleryIndex at);
    QWidget* makeScrolledView(QWidget* parent, int rows, int maxHeight);

    std::vector<Group> groups_;
    int columns_ = 4;
    QSize itemSize_{16, 16};
    int itemWidth_ = 0;
    bool showCaptions_ = false;
    int spacing_ = 2;
    bool selectable_ = true;
    bool upToHover_ = false;
    GalleryIndex selected_;
    QString info_;
    QList<QPointer<QAction>> menuActions_;
    QPointer<QMenu> dropDown_;
};

}  // namespace telvo::ui

Q_DECLARE_METATYPE(telvo::ui::GalleryIndex)

/*
 * Draws the items of a RibbonGallery and keeps the gallery's model of groups, selection and
 * drop-down. A GalleryView holds no copy of the items, only a rectangle and a GalleryIndex per
 * cell, and it rebuilds them each time the gallery emits changed. The item-changing setters all
 * emit changed, so every open view re-lays out and repaints right away. Mouse releases and
 * Enter/Space in a view reach RibbonGallery::click, which records the selection, emits changed and
 * itemClicked, and closes an open drop-down. The drop-down is a lazily made QMenu whose contents
 * are rebuilt on each opening, and makeScrolledView wraps a view in a QScrollArea that refits its
 * fixed size on every change.
 */
#include "platform/ui/ribbon_gallery.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <algorithm>

#include "platform/ui/bars.h"

namespace telvo::ui {

// Draws a gallery's groups and items; one per place the gallery shows.
class GalleryView : public QWidget {
public:
    // Inline (in the ribbon): items only; group headers show in the drop-down.
    GalleryView(RibbonGallery* gallery, QWidget* parent, bool inlineView)
        : QWidget(parent), gallery_(gallery), inline_(inlineView) {
        // Mouse tracking delivers move events with no button pressed, and those moves are what
        // drive hovering.
        setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
        // paintEvent fills the whole rect with the Base colour first, so Qt need not erase the
        // background.
        setAttribute(Qt::WA_OpaquePaintEvent);
        // The view's cells refer to gallery indices, so any change to the gallery must rebuild
        // them before the next paint or lookup.
        connect(gallery, &RibbonGallery::changed, this, [this] {
            layoutItems();
            updateGeometry();
            update();
        });
        layoutItems();
    }

    QSize sizeHint() const override { return size_; }
    // An enclosing layout may squeeze the view to one cell row but no lower; e.g. size_ 98x80 with
    // cells 22 high gives 98x22.
    QSize minimumSizeHint() const override { return {size_.width(), std::min(size_.height(), cellSize().height())}; }
    // Spacing is clamped at 0 here, so a spacing of -1 (overlapping cells) does not make scrolled
    // views shorter than their rows; e.g. cell 22 high, spacing 2 gives 24.
    int rowHeight() const { return cellSize().height() + std::max(gallery_->spacing_, 0); }

    // A linear search; a point in a gap between cells or on a group header gives an invalid index.
    GalleryIndex indexAt(QPoint pos) const {
        for (const Cell& c : cells_)
            if (c.rect.contains(pos)) return c.at;
        return {};
    }
    // Gives an empty rect for an index with no cell, e.g. an item of a hidden group.
    QRect rectOf(GalleryIndex at) const {
        for (const Cell& c : cells_)
            if (c.at == at) return c.rect;
        return {};
    }

protected:
    // Paint order per cell: selection tint, hover-range fill, hover outline, focus rectangle,
    // icon, then caption, so later marks sit on top of earlier ones.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Base));
        QFont bold = font();
        bold.setBold(true);
        for (const Header& h : headers_) {
            p.fillRect(h.rect, palette().color(QPalette::Button));
            p.setPen(palette().color(QPalette::ButtonText));
            p.setFont(bold);
            p.drawText(h.rect.adjusted(6, 0, -6, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, h.text);
        }
        p.setFont(font());
        const QSize icon = gallery_->itemSize_;
        // The hovered cell's position in cells_, which runs through all visible groups; -1 when
        // nothing is hovered.
        int hoveredPos = -1;
        for (size_t i = 0; i < cells_.size(); ++i)
            if (cells_[i].at == hovered_) hoveredPos = static_cast<int>(i);
        for (size_t i = 0; i < cells_.size(); ++i) {
            const Cell& c = cells_[i];
            // cells_ is rebuilt on every changed signal, so its indices are within groups_ when
            // painting.
            const GalleryItem& item = gallery_->groups_[static_cast<size_t>(c.at.group)].items[static_cast<size_t>(c.at.item)];
            const bool selected = gallery_->selectable_ && c.at == gallery_->selected_;
            // In up-to-hover mode every cell at or before the hovered one is lit; e.g. hovering
            // the third cell (position 2) lights cells 0, 1 and 2, across group boundaries too.
            const bool lit = gallery_->upToHover_ && hoveredPos >= 0 && static_cast<int>(i) <= hoveredPos;
            if (selected) p.fillRect(c.rect, palette().color(QPalette::Highlight).lighter(150));
            if (lit) p.fillRect(c.rect, palette().color(QPalette::Highlight));
            // The outline marks the hovered cell only outside up-to-hover mode, where the fill
            // already marks it.
            if (c.at == hovered_ && !gallery_->upToHover_) {
                p.setPen(palette().color(QPalette::Highlight));
                p.drawRect(c.rect.adjusted(0, 0, -1, -1));
            }
            if (hasFocus() && c.at == current_) {
                p.setPen(QPen(palette().color(QPalette::Text), 1, Qt::DotLine));
                p.drawRect(c.rect.adjusted(1, 1, -2, -2));
            }
            // The icon sits 3 px from the cell's left edge and is centred vertically; cellSize
            // adds 6 px to the icon height for this margin.
            const QRect iconRect(c.rect.left() + 3, c.rect.top() + (c.rect.height() - icon.height()) / 2, icon.width(),
                                 icon.height());
            item.icon.paint(&p, iconRect);
            // The caption is cut with an ellipsis to the room captionRect leaves beside the icon.
            if (gallery_->showCaptions_) {
                p.setPen(palette().color(lit ? QPalette::HighlightedText : QPalette::Text));
                const QRect text = captionRect(c.rect);
                p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                           fontMetrics().elidedText(item.caption, Qt::ElideRight, text.width()));
            }
        }
    }

    // setHovered ignores moves that stay in the same cell, so itemHovered fires only when the
    // hovered item changes.
    void mouseMoveEvent(QMouseEvent* e) override { setHovered(indexAt(e->position().toPoint())); }
    void leaveEvent(QEvent*) override { setHovered({}); }
    // A click takes effect on release, only for the left button over an item, and moves the
    // keyboard's current item there as well.
    void mouseReleaseEvent(QMouseEvent* e) override {
        const GalleryIndex at = indexAt(e->position().toPoint());
        if (e->button() != Qt::LeftButton || !at.valid()) return;
        current_ = at;
        gallery_->click(at);
    }

    // Keys move through cells_ order, row by row across all visible groups; Up and Down step by
    // the column count, so from a short last row they can land in the next group. E.g. 4 columns,
    // position 5, Down gives 9.
    void keyPressEvent(QKeyEvent* e) override {
        const int n = static_cast<int>(cells_.size());
        // With no cells the key goes to the base class instead of being swallowed.
        if (n == 0) return QWidget::keyPressEvent(e);
        // If current_ has no cell (unset, or in a now-hidden group) moves start from the first
        // cell.
        int pos = 0;
        for (int i = 0; i < n; ++i)
            if (cells_[static_cast<size_t>(i)].at == current_) pos = i;
        const int cols = std::max(gallery_->columns_, 1);
        int next = pos;
        switch (e->key()) {
        case Qt::Key_Left: next = pos - 1; break;
        case Qt::Key_Right: next = pos + 1; break;
        case Qt::Key_Up: next = pos - cols; break;
        case Qt::Key_Down: next = pos + cols; break;
        case Qt::Key_Home: next = 0; break;
        case Qt::Key_End: next = n - 1; break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            if (current_.valid()) gallery_->click(current_);
            return;
        default: return QWidget::keyPressEvent(e);
        }
        // Ignoring the key lets an enclosing widget, such as the drop-down QMenu, take it and move
        // on to its actions.
        if (next < 0 || next >= n) return e->ignore();  // a menu around moves on
        current_ = cells_[static_cast<size_t>(next)].at;
        // A keyboard move also sets the hover, so the up-to-hover range and itemHovered follow the
        // keyboard.
        setHovered(current_);
        update();
    }
    void focusInEvent(QFocusEvent* e) override {
        // The first focus lands on the selected item when there is one, otherwise on the first
        // cell.
        if (!current_.valid() && !cells_.empty())
            current_ = gallery_->selected_.valid() ? gallery_->selected_ : cells_.front().at;
        QWidget::focusInEvent(e);
        update();
    }

    // Tool tips are shown per item and tied to that item's rect, so the tip goes when the pointer
    // leaves the cell.
    bool event(QEvent* e) override {
        if (e->type() == QEvent::ToolTip) {
            auto* help = static_cast<QHelpEvent*>(e);
            const GalleryIndex at = indexAt(help->pos());
            // Returning true over a gap keeps the default widget tool tip from appearing.
            if (!at.valid()) {
                QToolTip::hideText();
                return true;
            }
            const GalleryItem& item = gallery_->groups_[static_cast<size_t>(at.group)].items[static_cast<size_t>(at.item)];
            // The description is the tip; an empty description falls back to the caption.
            const QString tip = item.description.isEmpty() ? item.caption : item.description;
            // A tip that only repeats the caption shown whole says nothing
            // and covers what lies below the pointer (the undo list's count).
            if (tip == item.caption && CaptionWhole(item, rectOf(at))) {
                QToolTip::hideText();
                return true;
            }
            // The rect argument makes QToolTip hide the text once the pointer leaves this cell.
            QToolTip::showText(help->globalPos(), plainToolTip(tip), this, rectOf(at));
            return true;
        }
        return QWidget::event(e);
    }

private:
    struct Cell {
        GalleryIndex at;
        QRect rect;
    };

    // The caption starts after the icon's 3 px margin plus a 6 px gap and stops 3 px before the
    // right edge; e.g. a 16 px icon in a 100 px cell leaves 100 - 25 - 3 = 72 px.
    QRect captionRect(const QRect& cell) const { return cell.adjusted(gallery_->itemSize_.width() + 9, 0, -3, 0); }
    // True only when captions are drawn at all and the caption fits unelided in its room.
    bool CaptionWhole(const GalleryItem& item, const QRect& cell) const {
        const int room = captionRect(cell).width();
        return gallery_->showCaptions_ && fontMetrics().elidedText(item.caption, Qt::ElideRight, room) == item.caption;
    }
    struct Header {
        QString text;
        QRect rect;
    };

    // A cell is the icon plus 6 px each way; with captions it widens by the widest caption, capped
    // at 240, plus 8, and grows to fit the text height; a set itemWidth overrides the width. E.g.
    // 16x16 icon, widest caption 50: width 22 + 58 = 80.
    QSize cellSize() const {
        const QSize icon = gallery_->itemSize_;
        int w = icon.width() + 6;
        int h = icon.height() + 6;
        if (gallery_->showCaptions_) {
            int widest = 0;
            for (const auto& g : gallery_->groups_)
                for (const GalleryItem& item : g.items) widest = std::max(widest, fontMetrics().horizontalAdvance(item.caption));
            // Two pixels of slack: a caption exactly as wide as its room
            // would be elided.
            w += std::min(widest, 240) + 8;
            h = std::max(h, fontMetrics().height() + 6);
        }
        if (gallery_->itemWidth_ > 0) w = gallery_->itemWidth_;
        return {w, h};
    }

    // Cells fill rows of `cols` within each visible group, groups stacked downwards; each group
    // adds its rowSpacing between rows and 4 px after its last row.
    void layoutItems() {
        cells_.clear();
        headers_.clear();
        const QSize cell = cellSize();
        const int cols = std::max(gallery_->columns_, 1);
        const int sp = gallery_->spacing_;
        // Columns plus the spacing between them, plus a 2 px margin each side; e.g. 4 cells 22
        // wide with spacing 2 give 4*24 - 2 + 4 = 98.
        const int width = cols * (cell.width() + sp) - sp + 4;
        int y = 2;
        for (int g = 0; g < static_cast<int>(gallery_->groups_.size()); ++g) {
            const auto& group = gallery_->groups_[static_cast<size_t>(g)];
            if (!group.visible) continue;
            // Hidden groups get no cells, so their items cannot be hovered, clicked or reached by
            // keys in this view.
            if (!group.header.isEmpty() && !inline_) {
                const int hh = fontMetrics().height() + 6;
                headers_.push_back({group.header, QRect(0, y, width, hh)});
                y += hh + 2;
            }
            const int n = static_cast<int>(group.items.size());
            for (int i = 0; i < n; ++i) {
                const int row = i / cols;
                const int col = i % cols;
                // g is the index in groups_, counting hidden groups, so GalleryIndex values stay
                // the same when groups are hidden.
                cells_.push_back({{g, i},
                                  QRect(2 + col * (cell.width() + sp), y + row * (cell.height() + sp + group.rowSpacing),
                                        cell.width(), cell.height())});
            }
            // Rows round up: 10 items in 4 columns take 3 rows; an empty group takes none and adds
            // only the 4 px gap.
            const int rows = (n + cols - 1) / cols;
            y += rows * (cell.height() + sp + group.rowSpacing) + 4;
        }
        // At least one cell row plus margin, so an empty gallery keeps a one-row view; the view
        // lives in a QScrollArea that by default uses the widget's own size, so the size is set
        // here.
        size_ = QSize(width, std::max(y, cell.height() + 4));
        resize(size_);
    }

    // emit from the view works through GalleryView's friend access to the gallery's signal.
    void setHovered(GalleryIndex at) {
        if (at == hovered_) return;
        hovered_ = at;
        update();
        emit gallery_->itemHovered(at);
    }

    RibbonGallery* gallery_;
    bool inline_;
    std::vector<Cell> cells_;
    std::vector<Header> headers_;
    QSize size_;
    GalleryIndex hovered_;
    GalleryIndex current_;
};

RibbonGallery::RibbonGallery(QObject* parent) : QObject(parent) {
    qRegisterMetaType<GalleryIndex>();
}

// dropDown() creates the menu with no parent, so the gallery deletes it; the QPointer is null if
// the menu is already gone.
RibbonGallery::~RibbonGallery() { delete dropDown_; }

int RibbonGallery::addGroup(const QString& header) {
    // A new group is visible, has no extra row spacing and no items.
    groups_.push_back({header, true, 0, {}});
    emit changed();
    return groupCount() - 1;
}

QString RibbonGallery::groupHeader(int g) const {
    return g >= 0 && g < groupCount() ? groups_[static_cast<size_t>(g)].header : QString();
}

void RibbonGallery::setGroupHeader(int g, const QString& header) {
    if (g < 0 || g >= groupCount()) return;
    groups_[static_cast<size_t>(g)].header = header;
    emit changed();
}

void RibbonGallery::setGroupVisible(int g, bool visible) {
    if (g < 0 || g >= groupCount()) return;
    groups_[static_cast<size_t>(g)].visible = visible;
    emit changed();
}

bool RibbonGallery::groupVisible(int g) const { return g >= 0 && g < groupCount() && groups_[static_cast<size_t>(g)].visible; }

void RibbonGallery::setGroupRowSpacing(int g, int pixels) {
    if (g < 0 || g >= groupCount()) return;
    groups_[static_cast<size_t>(g)].rowSpacing = pixels;
    emit changed();
}

int RibbonGallery::addItem(int g, const GalleryItem& item) {
    if (g < 0 || g >= groupCount()) return -1;
    groups_[static_cast<size_t>(g)].items.push_back(item);
    emit changed();
    // Returns the new item's index, or -1 when g is out of range.
    return itemCount(g) - 1;
}

void RibbonGallery::insertItem(int g, int at, const GalleryItem& item) {
    if (g < 0 || g >= groupCount()) return;
    auto& items = groups_[static_cast<size_t>(g)].items;
    // Out-of-range positions insert at an end; e.g. at 99 in a 3-item group appends at 3.
    at = std::clamp(at, 0, static_cast<int>(items.size()));
    items.insert(items.begin() + at, item);
    // Items at or after `at` shift down by one, so the selection keeps pointing at the same item.
    if (selected_.group == g && selected_.item >= at) ++selected_.item;
    emit changed();
}

void RibbonGallery::clearGroup(int g) {
    if (g < 0 || g >= groupCount()) return;
    groups_[static_cast<size_t>(g)].items.clear();
    // Emptying the selected item's group drops the selection.
    if (selected_.group == g) selected_ = {};
    emit changed();
}

int RibbonGallery::itemCount(int g) const {
    return g >= 0 && g < groupCount() ? static_cast<int>(groups_[static_cast<size_t>(g)].items.size()) : 0;
}

// Unlike GalleryIndex::valid, which only checks for non-negative values, this checks against the
// current groups and items.
bool RibbonGallery::valid(GalleryIndex at) const { return at.group >= 0 && at.group < groupCount() && at.item >= 0 && at.item < itemCount(at.group); }

GalleryItem RibbonGallery::item(GalleryIndex at) const {
    // An out-of-range index gives a default GalleryItem.
    return valid(at) ? groups_[static_cast<size_t>(at.group)].items[static_cast<size_t>(at.item)] : GalleryItem{};
}

void RibbonGallery::setItemIcon(GalleryIndex at, const QIcon& icon) {
    if (!valid(at)) return;
    groups_[static_cast<size_t>(at.group)].items[static_cast<size_t>(at.item)].icon = icon;
    emit changed();
}

void RibbonGallery::setColumns(int columns) {
    // Setters clamp their input: at least 1 column, an icon of at least 1x1, width 0 or more,
    // spacing -1 or more.
    columns_ = std::max(columns, 1);
    emit changed();
}

void RibbonGallery::setItemSize(QSize size) {
    itemSize_ = size.expandedTo(QSize(1, 1));
    emit changed();
}

void RibbonGallery::setItemWidth(int pixels) {
    itemWidth_ = std::max(pixels, 0);
    emit changed();
}

void RibbonGallery::setShowCaptions(bool show) {
    showCaptions_ = show;
    emit changed();
}

void RibbonGallery::setItemSpacing(int pixels) {
    // With -1, layoutItems places neighbouring cells one pixel over each other.
    spacing_ = std::max(pixels, -1);
    emit changed();
}

void RibbonGallery::setSelectable(bool selectable) {
    selectable_ = selectable;
    // Turning selection off forgets the current selection so it is no longer drawn.
    if (!selectable) selected_ = {};
    emit changed();
}

void RibbonGallery::setHighlightUpToHover(bool on) {
    upToHover_ = on;
    emit changed();
}

void RibbonGallery::select(GalleryIndex at) {
    // Going through click means select also emits itemClicked and closes an open drop-down, as a
    // user click would.
    if (valid(at)) click(at);
}

void RibbonGallery::clearSelection() {
    selected_ = {};
    emit changed();
}

// Order: record the selection, emit changed so views repaint, emit itemClicked, then close the
// drop-down; an invalid index does nothing.
void RibbonGallery::click(GalleryIndex at) {
    if (!valid(at)) return;
    if (selectable_) selected_ = at;
    emit changed();
    emit itemClicked(at);
    if (dropDown_ && dropDown_->isVisible()) dropDown_->close();
}

// Emits no changed; the action shows from the next opening of the drop-down, and an action
// destroyed meanwhile is skipped.
void RibbonGallery::addMenuAction(QAction* action) { menuActions_.push_back(action); }

void RibbonGallery::setInfoText(const QString& text) {
    info_ = text;
    emit changed();
}

// Made once and with no parent; its contents are rebuilt on every aboutToShow.
QMenu* RibbonGallery::dropDown() {
    if (dropDown_) return dropDown_;
    dropDown_ = new QMenu;
    connect(dropDown_, &QMenu::aboutToShow, this, [this] {
        QMenu* menu = dropDown_;
        // QMenu::clear deletes the actions the menu owns, which takes the previous QWidgetAction
        // and its holder widget with it; the menuActions_ entries are only removed.
        menu->clear();
        auto* holder = new QWidget;
        auto* v = new QVBoxLayout(holder);
        v->setContentsMargins(2, 2, 2, 2);
        v->setSpacing(2);
        // Long lists (an undo history) scroll instead of leaving the screen.
        v->addWidget(makeScrolledView(holder, 0, 420));
        if (!info_.isEmpty()) {
            auto* info = new QLabel(holder);
            info->setTextFormat(Qt::PlainText);
            info->setAlignment(Qt::AlignCenter);
            info->setText(info_);
            // The connection ends when the label is destroyed with the next rebuild, since the
            // label is its context object.
            connect(this, &RibbonGallery::changed, info, [this, info] { info->setText(info_); });
            v->addWidget(info);
        }
        auto* items = new QWidgetAction(menu);
        items->setDefaultWidget(holder);
        menu->addAction(items);
        bool separated = false;
        // One separator goes before the first surviving action only; none is added if every action
        // is gone.
        for (const QPointer<QAction>& a : menuActions_) {
            if (!a) continue;
            if (!separated) menu->addSeparator();
            separated = true;
            menu->addAction(a);
        }
    });
    return dropDown_;
}

QWidget* RibbonGallery::createView(QWidget* parent, int rows) {
    // rows <= 0 gives a bare view with headers and no scroll area; otherwise an inline, scrolled
    // view.
    if (rows <= 0) return new GalleryView(this, parent, false);
    return makeScrolledView(parent, rows, 0);
}

QWidget* RibbonGallery::makeScrolledView(QWidget* parent, int rows, int maxHeight) {
    // The view starts parentless; setWidget reparents it into the scroll area.
    auto* view = new GalleryView(this, nullptr, rows > 0);
    auto* scroll = new QScrollArea(parent);
    scroll->setWidget(view);
    scroll->setFrameShape(rows > 0 ? QFrame::StyledPanel : QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Focusing the scroll area passes focus to the view, which handles the keys.
    scroll->setFocusProxy(view);
    // The height is the smaller of the view's and the room (rows times rowHeight plus 6, or
    // maxHeight); the scroll bar's width is added only when the view is taller. E.g. rows 3,
    // rowHeight 24: room 78, so a 150 px view shows 78 px plus a bar.
    auto fit = [scroll, view, rows, maxHeight] {
        const int room = rows > 0 ? rows * view->rowHeight() + 6 : maxHeight;
        const int wanted = std::min(view->sizeHint().height(), room);
        const int bar = view->sizeHint().height() > wanted ? scroll->verticalScrollBar()->sizeHint().width() : 0;
        scroll->setFixedSize(view->sizeHint().width() + bar + 2 * scroll->frameWidth(), wanted + 2 * scroll->frameWidth());
    };
    fit();
    // Refits on every change, for as long as the scroll area exists.
    connect(this, &RibbonGallery::changed, scroll, fit);
    return scroll;
}

QIcon RibbonGallery::swatch(const QColor& colour, int size) {
    // Sizes below 4 are raised to 4, leaving room for the border and the slash.
    size = std::max(size, 4);
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    // An invalid or fully transparent colour is drawn as the "no colour" swatch.
    if (colour.isValid() && colour.alpha() > 0) {
        p.fillRect(0, 0, size, size, colour);
        p.setPen(colour.darker(140));
        p.drawRect(0, 0, size - 1, size - 1);
    } else {
        // No colour: white with a red slash.
        p.fillRect(0, 0, size, size, Qt::white);
        p.setPen(Qt::gray);
        p.drawRect(0, 0, size - 1, size - 1);
        p.setPen(QPen(Qt::red, 2));
        // The slash runs from bottom-left to top-right, one pixel inside the border.
        p.drawLine(1, size - 2, size - 2, 1);
    }
    p.end();
    return QIcon(pm);
}

}  // namespace telvo::ui

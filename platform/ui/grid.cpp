/*
 * Shows a GridModel built over a DataSource as a tree view: data rows, optional group rows and
 * detail rows, with GridDelegate styling and editing single cells. Data rows are painted through
 * the delegate. Group and detail rows are painted by the view itself, and the view hit-tests
 * clicks and hints on detail rows against its own column layout. Column settings live in the model
 * and applyColumns copies them onto the header, with fitColumns sharing out the width afterwards.
 * The current row and the data source's cursor follow each other: onCurrentChanged moves the
 * source, cursorMoved moves the view, and syncing_ stops each from echoing the other.
 */
#include "platform/ui/grid.h"

#include <QApplication>
#include <QDropEvent>
#include <QHelpEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QToolTip>
#include <algorithm>

namespace telvo::ui {

namespace {
// Centres a square the size of the style's indicator in the cell. For example, a 100 px wide cell
// and a 13 px indicator put it at x + (100 - 13) / 2 = x + 43. Enabled is always set, so a check
// drawn here never looks disabled.
void drawCheck(QPainter* painter, const QWidget* widget, const QStyleOptionViewItem& base,
               QRect cell, bool checked) {
    QStyleOptionViewItem opt = base;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    const int size = style->pixelMetric(QStyle::PM_IndicatorWidth, &opt, widget);
    opt.rect = QRect(cell.x() + (cell.width() - size) / 2, cell.y() + (cell.height() - size) / 2,
                     size, size);
    // The base option can carry the index's own check state; clearing the three state bits lets
    // only the checked argument decide what is drawn.
    opt.state &= ~(QStyle::State_On | QStyle::State_Off | QStyle::State_NoChange);
    opt.state |= (checked ? QStyle::State_On : QStyle::State_Off) | QStyle::State_Enabled;
    style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &opt, painter, widget);
}

// An invalid QColor leaves the option's colour as it is, so several CellStyles can be layered and
// each overrides only what it sets.
void applyCell(QStyleOptionViewItem* option, const CellStyle& s) {
    if (s.background.isValid()) option->backgroundBrush = s.background;
    if (s.text.isValid()) option->palette.setColor(QPalette::Text, s.text);
}
}  // namespace

// ---- delegate

GridDelegate::GridDelegate(Grid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

// Styles are layered so that later ones win: content, then the even or odd stripe, the selection
// palette, the row style's text, the single cell's colour, then the row background and the font
// flags. Group and detail rows return before any layering and keep the plain item style.
void GridDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    const GridModel* m = grid_->gridModel();
    if (m->rowKind(index) != GridRowKind::Data) return;
    const bool selected = option->state & QStyle::State_Selected;
    const GridStyles& s = m->styles();
    applyCell(option, s.content);
    const int position = index.data(GridModel::PositionRole).toInt();
    // The stripe comes from PositionRole: positions 0, 2 and 4 take the even style, and 1 and 3
    // take the odd one.
    applyCell(option, position % 2 == 0 ? s.even : s.odd);
    if (s.selection.background.isValid())
        option->palette.setColor(QPalette::Highlight, s.selection.background);
    if (s.selection.text.isValid())
        option->palette.setColor(QPalette::HighlightedText, s.selection.text);

    // Row and cell styles are looked up by the data source's row, not by the row's place in the
    // view. The cell colour is set after the row text, so it wins over it.
    const int row = index.data(GridModel::SourceRowRole).toInt();
    const RowStyle rs = m->rowStyle(row, selected);
    if (rs.text.isValid()) option->palette.setColor(QPalette::Text, rs.text);
    const QColor cell = m->cellColour(row, index.column());
    if (cell.isValid()) option->palette.setColor(QPalette::Text, cell);
    if (rs.background.isValid()) option->backgroundBrush = rs.background;
    if (rs.strikeOut) option->font.setStrikeOut(true);
    if (rs.bold) option->font.setBold(true);

    const int c = index.column();
    if (c >= 0 && c < static_cast<int>(m->columns().size())) {
        const GridColumn& col = m->columns()[c];
        // Link cells are underlined and painted in the Link colour, but a selected row keeps the
        // highlighted text colour.
        if (col.kind == ColumnKind::Link) {
            option->font.setUnderline(true);
            if (!selected)
                option->palette.setColor(QPalette::Text, option->palette.color(QPalette::Link));
        }
        // The style's own check indicator is dropped here because paint draws a centred one in its
        // place.
        if (col.kind == ColumnKind::Check)
            option->features &= ~QStyleOptionViewItem::HasCheckIndicator;
        if (col.kind == ColumnKind::Image) option->decorationAlignment = Qt::AlignCenter;
    }
}

// Check cells of data rows get only the item panel (background and selection) and a centred check,
// with no text. Every other cell goes through the normal item drawing.
void GridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
    const GridModel* m = grid_->gridModel();
    const int c = index.column();
    if (m->rowKind(index) == GridRowKind::Data && c >= 0 &&
        c < static_cast<int>(m->columns().size()) && m->columns()[c].kind == ColumnKind::Check) {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QWidget* w = opt.widget;
        (w ? w->style() : QApplication::style())
            ->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, w);
        // Only Qt::Checked draws as checked; a partially checked state draws as unchecked.
        drawCheck(painter, w, opt, opt.rect, index.data(Qt::CheckStateRole).toInt() == Qt::Checked);
        return;
    }
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // Where the text takes the whole cell (whole-row selection, decoration
    // beside it) its size changes no rectangle, yet the style would lay the
    // text out once per rectangle it asks for. Without the flag it skips
    // those layouts and still draws the text.
    if (opt.showDecorationSelected && (opt.decorationPosition == QStyleOptionViewItem::Left ||
                                       opt.decorationPosition == QStyleOptionViewItem::Right))
        opt.features &= ~QStyleOptionViewItem::HasDisplay;
    const QWidget* w = opt.widget;
    (w ? w->style() : QApplication::style())->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);
}

namespace {
// True only for data rows whose column is in range and is a Memo column.
bool isMemoCell(const GridModel* m, const QModelIndex& index) {
    const int c = index.column();
    return m->rowKind(index) == GridRowKind::Data && c >= 0 &&
           c < static_cast<int>(m->columns().size()) && m->columns()[c].kind == ColumnKind::Memo;
}
}  // namespace

// A memo cell gets a multi-line plain-text editor. Tab moves the focus instead of typing a tab, so
// Tab still leaves the editor. Any other cell gets the default editor.
QWidget* GridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    if (!isMemoCell(grid_->gridModel(), index))
        return QStyledItemDelegate::createEditor(parent, option, index);
    auto* editor = new QPlainTextEdit(parent);
    editor->setObjectName(QStringLiteral("memoEditor"));
    editor->setTabChangesFocus(true);
    return editor;
}

// A memo editor is filled with the cell's EditRole value as plain text.
void GridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    if (auto* memo = qobject_cast<QPlainTextEdit*>(editor)) {
        memo->setPlainText(index.data(Qt::EditRole).toString());
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

// A memo editor's plain text is written back under EditRole; other editors use the default path.
void GridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                const QModelIndex& index) const {
    if (auto* memo = qobject_cast<QPlainTextEdit*>(editor)) {
        model->setData(index, memo->toPlainText(), Qt::EditRole);
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}

void GridDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const {
    if (qobject_cast<QPlainTextEdit*>(editor)) {
        // A few lines below the cell, so that more than its first line shows.
        QRect r = option.rect;
        // The editor is five cell heights or five text lines tall, whichever is larger. For
        // example, a 20 px row with 16 px line spacing gives max(100, 80) = 100 px.
        r.setHeight(std::max(r.height() * 5, editor->fontMetrics().lineSpacing() * 5));
        editor->setGeometry(r);
        return;
    }
    QStyledItemDelegate::updateEditorGeometry(editor, option, index);
}

// ---- view

Grid::Grid(DataSource& source, QWidget* parent)
    : QTreeView(parent), model_(new GridModel(source, this)) {
    // The grid owns the model, parented to this view, and installs its own delegate.
    setModel(model_);
    setItemDelegate(new GridDelegate(this));
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Editing stays off until setEditingEnabled turns it on.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setRootIsDecorated(false);
    setMouseTracking(true);
    header()->setMinimumSectionSize(8);  // narrow check columns keep their width
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(true);
    // Section -1 means no column shows a sort arrow at start.
    header()->setSortIndicator(-1, Qt::AscendingOrder);
    // Clicking a header sorts the model directly.
    connect(header(), &QHeaderView::sortIndicatorChanged, this,
            [this](int section, Qt::SortOrder order) { model_->sort(section, order); });
    // After each regroup the tree shape and the expanded state of the groups are set again.
    connect(model_, &GridModel::regrouped, this, &Grid::restoreGroups);
    connect(model_, &GridModel::detailChanged, viewport(), [this] { viewport()->update(); });
    connect(model_, &GridModel::postFailed, this, &Grid::postFailed);
    // The data source moved its cursor, so the view follows. The row is skipped when the move came
    // from the view itself or the row is already current.
    connect(model_, &GridModel::cursorMoved, this, [this](int row) {
        if (syncing_ || row == focusedSourceRow()) return;
        const QModelIndex i = model_->indexOfSourceRow(row);
        if (!i.isValid()) return;
        // syncing_ stops the currentChanged this causes from calling moveTo on the source again.
        syncing_ = true;
        // Keep a selection that holds the row (a walk over the selected rows).
        const bool keep = selectionModel()->isSelected(i);
        // NoUpdate moves only the current index when the row is already selected. Any other row
        // becomes the single selected row.
        selectionModel()->setCurrentIndex(i, keep ? QItemSelectionModel::NoUpdate
                                                  : QItemSelectionModel::ClearAndSelect |
                                                        QItemSelectionModel::Rows);
        syncing_ = false;
    });
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { onCurrentChanged(current); });
    // Groups are remembered by caption, not by index, so a group that comes back after a regroup
    // under the same caption stays collapsed.
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& i) {
        if (model_->rowKind(i) == GridRowKind::Group)
            collapsedGroups_.insert(model_->groupCaption(i.row()));
    });
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex& i) {
        if (model_->rowKind(i) == GridRowKind::Group)
            collapsedGroups_.remove(model_->groupCaption(i.row()));
    });
}

// The model takes the columns first; applyColumns then copies visibility, resize mode and width
// onto the header.
void Grid::setColumns(std::vector<GridColumn> columns) {
    model_->setColumns(std::move(columns));
    applyColumns();
}

void Grid::setColumnVisible(int column, bool visible) {
    model_->setColumnVisible(column, visible);
    applyColumns();
}

// The tree's branches sit in the first shown column, which widens by the
// indentation of its deepest data rows.
int Grid::sectionWidth(int column) const {
    // The column must be an index into the model's columns. For example, a 100 px tree column with
    // 20 px indentation becomes 140 px when grouped (two levels) and 120 px when only decorated.
    const auto& cols = model_->columns();
    int w = cols[column].width;
    if (column == treePosition() && rootIsDecorated())
        w += indentation() * (model_->groupColumn() >= 0 ? 2 : 1);
    return w;
}

void Grid::applyColumns() {
    const auto& cols = model_->columns();
    int tree = -1;
    // The tree column is the first visible column in visual order; logicalIndex maps the header's
    // visual position back to the column.
    for (int v = 0; v < header()->count() && tree < 0; ++v) {
        const int i = header()->logicalIndex(v);
        if (i >= 0 && i < static_cast<int>(cols.size()) && cols[i].visible) tree = i;
    }
    // With no visible column, column 0 holds the tree.
    setTreePosition(std::max(0, tree));
    for (int i = 0; i < static_cast<int>(cols.size()); ++i) {
        setColumnHidden(i, !cols[i].visible);
        header()->setSectionResizeMode(i, cols[i].fixed ? QHeaderView::Fixed
                                                        : QHeaderView::Interactive);
        header()->resizeSection(i, sectionWidth(i));
    }
    // Fitting runs last, so it works on the widths just set.
    fitColumns();
}

void Grid::setHeaderShown(bool shown) { setHeaderHidden(!shown); }

// Fitting turns off stretching of the last section and the horizontal scroll bar. Turning it off
// sets the columns' own widths again through applyColumns.
void Grid::setFitToWidth(bool fit) {
    fitToWidth_ = fit;
    header()->setStretchLastSection(!fit);
    setHorizontalScrollBarPolicy(fit ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    if (fit)
        fitColumns();
    else
        applyColumns();
}

// Columns share the width in proportion to their own widths; fixed ones
// keep theirs.
void Grid::fitColumns() {
    // For example, a 500 px viewport with 100 px of fixed columns and flexible widths of 100 and
    // 300 leaves 400 px. The first column gets 400 * 100 / 400 = 100 px and the last gets the
    // remaining 300 px.
    if (!fitToWidth_) return;
    const auto& cols = model_->columns();
    int fixedWidth = 0, flexible = 0, last = -1;
    for (int i = 0; i < static_cast<int>(cols.size()); ++i) {
        if (!cols[i].visible) continue;
        if (cols[i].fixed)
            fixedWidth += sectionWidth(i);
        else {
            // A width of 0 or less counts as 1, so the divisor is never zero and every flexible
            // column gets a share.
            flexible += std::max(1, cols[i].width);
            last = i;
        }
    }
    if (last < 0) return;
    // When fixed columns are wider than the viewport, the room is 0 and each flexible column falls
    // to the 16 px floor.
    const int room = std::max(0, viewport()->width() - fixedWidth);
    int used = 0;
    for (int i = 0; i < static_cast<int>(cols.size()); ++i) {
        if (!cols[i].visible || cols[i].fixed) continue;
        // The last flexible column takes what is left, so rounding losses from integer division
        // land on it.
        const int w = i == last ? room - used : room * std::max(1, cols[i].width) / flexible;
        header()->resizeSection(i, std::max(16, w));
        used += w;
    }
}

// Each resize shares out the new width again.
void Grid::resizeEvent(QResizeEvent* event) {
    QTreeView::resizeEvent(event);
    fitColumns();
}

void Grid::setGridLines(bool on) {
    gridLines_ = on;
    viewport()->update();
}

void Grid::setMultiSelect(bool on) {
    setSelectionMode(on ? QAbstractItemView::ExtendedSelection
                        : QAbstractItemView::SingleSelection);
}

void Grid::setEmptyText(const QString& text) {
    emptyText_ = text;
    // CRLF must be replaced before lone CR; otherwise one Windows line break would become two
    // newlines in the word-wrapped text.
    emptyText_.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace('\r', '\n');
    viewport()->update();
}

void Grid::setEditingEnabled(bool on) {
    model_->setEditable(on);
    // The edit key or a click on a selected cell opens an editor. Double-click is left out, so
    // double-clicking a data row only emits rowDoubleClicked.
    setEditTriggers(on ? QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked
                       : QAbstractItemView::NoEditTriggers);
}

// The drag mode combines this setting with dropsAccepted_. Both setters must keep the same
// four-way choice.
void Grid::setRowDrag(bool on) {
    model_->setRowDrag(on);
    if (dropsAccepted_)
        setDragDropMode(on ? QAbstractItemView::DragDrop : QAbstractItemView::DropOnly);
    else
        setDragDropMode(on ? QAbstractItemView::DragOnly : QAbstractItemView::NoDragDrop);
    setDragEnabled(on);
}

void Grid::setDropsAccepted(bool on) {
    dropsAccepted_ = on;
    // The drag setting is read before the mode changes and set again afterwards, so switching
    // drops leaves dragging as it was.
    const bool drag = dragEnabled();
    setDragDropMode(on ? (drag ? QAbstractItemView::DragDrop : QAbstractItemView::DropOnly)
                       : (drag ? QAbstractItemView::DragOnly : QAbstractItemView::NoDragDrop));
    setDragEnabled(drag);
    viewport()->setAcceptDrops(on);
}

// While drops are accepted, any proposed action is taken, whatever the data is.
void Grid::dragEnterEvent(QDragEnterEvent* event) {
    if (!dropsAccepted_) return QTreeView::dragEnterEvent(event);
    event->acceptProposedAction();
}

void Grid::dragMoveEvent(QDragMoveEvent* event) {
    if (!dropsAccepted_) return QTreeView::dragMoveEvent(event);
    event->acceptProposedAction();
}

// The base drop handling is skipped. Receivers of dropped get the mime data and the source row
// under the point, or -1 over a group row, a detail row or empty space.
void Grid::dropEvent(QDropEvent* event) {
    if (!dropsAccepted_) return QTreeView::dropEvent(event);
    const QModelIndex i = indexAt(event->position().toPoint());
    event->acceptProposedAction();
    emit dropped(event->mimeData(),
                 model_->rowKind(i) == GridRowKind::Data ? model_->sourceRow(i) : -1);
}

// The content background is also set as the viewport's Base colour, so the area below the last row
// matches the rows.
void Grid::setStyles(const GridStyles& styles) {
    model_->setStyles(styles);
    if (styles.content.background.isValid()) {
        QPalette p = viewport()->palette();
        p.setColor(QPalette::Base, styles.content.background);
        viewport()->setPalette(p);
    }
    viewport()->update();
}

void Grid::setGroupColumn(int column) { model_->setGroupColumn(column); }

// The shape packs decorated (1) and grouped (2) into one number. Grouping also decorates, so the
// possible values are 0, 1 and 3.
void Grid::restoreGroups() {
    const bool decorated = model_->groupColumn() >= 0 || model_->detailVisible();
    const int shape = (decorated ? 1 : 0) + (model_->groupColumn() >= 0 ? 2 : 0);
    // applyColumns resets every section width, so it runs only when the shape changes.
    if (shape != treeShape_) {  // user's column widths stay otherwise
        treeShape_ = shape;
        setRootIsDecorated(decorated);
        applyColumns();
    }
    // Every group is expanded unless its caption was collapsed before.
    for (int g = 0; g < model_->groupCount(); ++g)
        setExpanded(model_->groupIndex(g), !collapsedGroups_.contains(model_->groupCaption(g)));
}

void Grid::setGroupExpanded(int group, bool expanded) {
    setExpanded(model_->groupIndex(group), expanded);
}

bool Grid::isGroupExpanded(int group) const { return isExpanded(model_->groupIndex(group)); }

void Grid::setDetailExpanded(int sourceRow, bool expanded) {
    setExpanded(model_->indexOfSourceRow(sourceRow), expanded);
}

// Gives -1 when the current index is a group or detail row, or when there is none.
int Grid::focusedSourceRow() const {
    const QModelIndex i = currentIndex();
    return model_->rowKind(i) == GridRowKind::Data ? model_->sourceRow(i) : -1;
}

// A source row that has no index in the view is ignored. Otherwise the change of current index
// also moves the data source through onCurrentChanged.
void Grid::setFocusedSourceRow(int sourceRow) {
    const QModelIndex i = model_->indexOfSourceRow(sourceRow);
    if (!i.isValid()) return;
    selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect |
                                             QItemSelectionModel::Rows);
    scrollTo(i);
}

// selectedRows(0) gives one index per fully selected row. Sorting by positionOf returns the rows
// in the order they are shown, not the order they were selected, and group and detail rows are
// left out.
std::vector<int> Grid::selectedSourceRows() const {
    std::vector<std::pair<int, int>> found;  // position, row
    for (const QModelIndex& i : selectionModel()->selectedRows(0))
        if (model_->rowKind(i) == GridRowKind::Data) {
            const int r = model_->sourceRow(i);
            found.emplace_back(model_->positionOf(r), r);
        }
    std::sort(found.begin(), found.end());
    std::vector<int> rows;
    for (const auto& f : found) rows.push_back(f.second);
    return rows;
}

QStringList Grid::selectedKeys() const {
    QStringList keys;
    for (int r : selectedSourceRows()) keys << model_->keyOf(r);
    return keys;
}

// Only data and detail rows move a source: the main source for data rows, and the detail level's
// source (which may be null) for detail rows.
void Grid::onCurrentChanged(const QModelIndex& current) {
    if (syncing_) return;
    const GridRowKind kind = model_->rowKind(current);
    if (kind != GridRowKind::Data && kind != GridRowKind::DetailRow) return;
    const int row = model_->sourceRow(current);
    DataSource* src = kind == GridRowKind::Data ? &model_->source() : model_->detail().source;
    syncing_ = true;
    // A std::exception from moveTo is reported through postFailed instead of leaving the slot;
    // syncing_ is cleared either way.
    try {
        if (src && src->currentRow() != row) src->moveTo(row);
    } catch (const std::exception& e) {
        emit postFailed(QString::fromStdString(e.what()));
    }
    syncing_ = false;
    // The focus signals are sent even when the move failed, and only after syncing_ is cleared.
    if (kind == GridRowKind::Data)
        emit focusedRowChanged(row);
    else
        emit detailFocusChanged(row);
}

// ---- detail rows, drawn across the row with their own columns

std::vector<std::pair<int, int>> Grid::detailLayout(const QModelIndex& detailIndex) const {
    // The detail row's depth sets its indent, and the header offset follows horizontal scrolling.
    // For example, depth 2, 20 px indentation, no scroll and widths 50 and 80 give cells (40, 50)
    // and (90, 80).
    int depth = 0;
    for (QModelIndex p = detailIndex.parent(); p.isValid(); p = p.parent()) ++depth;
    int x = -header()->offset() + depth * indentation();
    std::vector<std::pair<int, int>> cells;
    for (const GridColumn& c : model_->detail().columns) {
        if (!c.visible) {
            // Hidden columns keep a (-1, 0) slot, so cell indexes match the detail level's column
            // indexes.
            cells.emplace_back(-1, 0);
            continue;
        }
        cells.emplace_back(x, c.width);
        x += c.width;
    }
    return cells;
}

// Cells are half-open, so x at a cell's right edge belongs to the next cell. Gaps, hidden columns
// and anything past the last cell give -1.
int Grid::detailColumnAt(const QModelIndex& detailIndex, int x) const {
    const auto cells = detailLayout(detailIndex);
    for (int i = 0; i < static_cast<int>(cells.size()); ++i)
        if (cells[i].first >= 0 && x >= cells[i].first && x < cells[i].first + cells[i].second)
            return i;
    return -1;
}

void Grid::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                   const QModelIndex& index) const {
    // Group and detail rows are painted completely by the view. Only data rows go through the
    // delegate.
    switch (model_->rowKind(index)) {
    case GridRowKind::Group: drawGroupRow(painter, option, index); return;
    case GridRowKind::DetailHeader:
    case GridRowKind::DetailRow:
    case GridRowKind::DetailEmpty: drawDetailRow(painter, option, index); return;
    default: break;
    }
    QTreeView::drawRow(painter, option, index);
    if (!gridLines_) return;
    painter->save();
    painter->setPen(palette().color(QPalette::Midlight));
    const QRect r = option.rect;
    painter->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    // Each shown section gets a vertical line on its last pixel, at viewport position + size - 1.
    for (int i = 0; i < header()->count(); ++i) {
        if (header()->isSectionHidden(i)) continue;
        const int x = header()->sectionViewportPosition(i) + header()->sectionSize(i) - 1;
        painter->drawLine(x, r.top(), x, r.bottom());
    }
    painter->restore();
}

void Grid::drawGroupRow(QPainter* painter, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const {
    painter->save();
    // Group rows span the whole viewport width, whatever the columns are.
    const QRect r(0, option.rect.y(), viewport()->width(), option.rect.height());
    const bool selected = selectionModel()->isSelected(index);
    painter->fillRect(r, palette().color(selected ? QPalette::Highlight : QPalette::AlternateBase));
    const int x = -header()->offset();
    // The expand arrow sits in the first indentation step; the bold caption follows it and is
    // elided to the room left.
    drawBranches(painter, QRect(x, r.y(), indentation(), r.height()), index);
    QFont f = font();
    f.setBold(true);
    painter->setFont(f);
    painter->setPen(palette().color(selected ? QPalette::HighlightedText : QPalette::Text));
    const QRect text = r.adjusted(x + indentation() + 4, 0, -4, 0);
    painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                      painter->fontMetrics().elidedText(model_->groupCaption(index.row()),
                                                        Qt::ElideRight, text.width()));
    painter->setPen(palette().color(QPalette::Mid));
    painter->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    painter->restore();
}

void Grid::drawDetailRow(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
    painter->save();
    const GridRowKind kind = model_->rowKind(index);
    const DetailLevel& d = model_->detail();
    const QRect r(0, option.rect.y(), viewport()->width(), option.rect.height());
    const auto cells = detailLayout(index);
    // A detail row under a grouped data row starts two indentation steps in, otherwise one; this
    // matches the depth used by detailLayout. With no detail columns the area starts at the
    // viewport's left edge.
    const int left =
        cells.empty()
            ? r.x()
            : -header()->offset() + (index.parent().parent().isValid() ? 2 : 1) * indentation();
    const QRect area(left, r.y(), r.right() - left, r.height());
    // Only detail data rows can show as selected; the header and empty rows never do.
    const bool selected = kind == GridRowKind::DetailRow && selectionModel()->isSelected(index);

    if (kind == GridRowKind::DetailHeader) {
        painter->fillRect(area, palette().color(QPalette::Button));
        painter->setPen(palette().color(QPalette::ButtonText));
        for (size_t i = 0; i < cells.size(); ++i) {
            if (cells[i].first < 0) continue;
            // Captions get 4 px padding on each side of their cell.
            const QRect cell(cells[i].first + 4, r.y(), cells[i].second - 8, r.height());
            painter->drawText(cell, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                              painter->fontMetrics().elidedText(d.columns[i].caption,
                                                                Qt::ElideRight, cell.width()));
        }
    } else if (kind == GridRowKind::DetailEmpty) {
        QFont f = font();
        f.setItalic(true);
        painter->setFont(f);
        painter->setPen(palette().color(QPalette::PlaceholderText));
        painter->drawText(
            area.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
            painter->fontMetrics().elidedText(d.emptyText, Qt::ElideRight, area.width() - 8));
    } else {
        const int row = model_->sourceRow(index);
        const RowStyle rs = model_->detailRowStyle(row, selected);
        const CellStyle& content = model_->styles().content;
        // The background is the highlight when selected, then the row style, then the content
        // style. If none of these is valid, nothing is filled.
        QColor bg = selected ? palette().color(QPalette::Highlight)
                             : (rs.background.isValid() ? rs.background : content.background);
        if (bg.isValid()) painter->fillRect(area, bg);
        // The text colour is the highlighted text when selected, then the row style, then the
        // content style, then the palette's Text.
        QColor fg =
            selected
                ? palette().color(QPalette::HighlightedText)
                : (rs.text.isValid()
                       ? rs.text
                       : (content.text.isValid() ? content.text : palette().color(QPalette::Text)));
        QFont f = font();
        f.setStrikeOut(rs.strikeOut);
        f.setBold(rs.bold);
        QStyleOptionViewItem opt = option;
        opt.palette = palette();
        for (size_t i = 0; i < cells.size(); ++i) {
            if (cells[i].first < 0) continue;
            const GridColumn& col = d.columns[i];
            const QRect cell(cells[i].first, r.y(), cells[i].second, r.height());
            const QVariant v = model_->detailValue(row, static_cast<int>(i));
            // Check cells in detail rows are drawn like those of data rows, centred, with the
            // check taken from the value as a bool.
            if (col.kind == ColumnKind::Check) {
                drawCheck(painter, this, opt, cell, v.toBool());
                continue;
            }
            QFont cf = f;
            painter->setPen(fg);
            if (col.kind == ColumnKind::Link) {
                cf.setUnderline(true);
                // As in data rows, links take the Link colour only while the row is not selected.
                if (!selected) painter->setPen(palette().color(QPalette::Link));
            }
            painter->setFont(cf);
            const QRect tr = cell.adjusted(4, 0, -4, 0);
            painter->drawText(tr, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                              painter->fontMetrics().elidedText(GridModel::cellText(v, col),
                                                                Qt::ElideRight, tr.width()));
        }
    }
    if (gridLines_) {
        painter->setPen(palette().color(QPalette::Midlight));
        painter->drawLine(area.left(), r.bottom(), area.right(), r.bottom());
    }
    painter->restore();
}

void Grid::paintEvent(QPaintEvent* event) {
    QTreeView::paintEvent(event);
    // The empty text shows only when the model has no top-level rows and a text has been set.
    if (model_->rowCount() > 0 || emptyText_.isEmpty()) return;
    QPainter p(viewport());
    p.setPen(palette().color(QPalette::PlaceholderText));
    p.drawText(viewport()->rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap,
               emptyText_);
}

// ---- mouse and keys

void Grid::mousePressEvent(QMouseEvent* event) {
    // The pressed index is kept so that a release counts as a click only on the same cell.
    pressed_ = indexAt(event->position().toPoint());
    QTreeView::mousePressEvent(event);
}

void Grid::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const QModelIndex i = indexAt(pos);
    // Only the left button counts, and a release over empty space never does because the index
    // must be valid.
    const bool click = event->button() == Qt::LeftButton && i.isValid() && i == pressed_;
    pressed_ = QModelIndex();
    QTreeView::mouseReleaseEvent(event);
    if (!click) return;
    switch (model_->rowKind(i)) {
    case GridRowKind::Data: {
        const int c = i.column();
        const auto& cols = model_->columns();
        if (c < 0 || c >= static_cast<int>(cols.size())) break;
        if (cols[c].kind == ColumnKind::Check)
            model_->toggleCheck(i);
        else if (cols[c].kind == ColumnKind::Link)
            emit linkClicked(model_->sourceRow(i), c);
        break;
    }
    case GridRowKind::DetailRow: {
        // A detail row is one index across the whole row, so the clicked column is found from x;
        // it is also remembered as the focused detail column.
        const int dc = detailColumnAt(i, pos.x());
        if (dc < 0) break;
        focusedDetailColumn_ = dc;
        const int row = model_->sourceRow(i);
        const ColumnKind k = model_->detail().columns[dc].kind;
        if (k == ColumnKind::Check)
            model_->toggleDetailCheck(row, dc);
        else if (k == ColumnKind::Link)
            emit detailLinkClicked(row, dc);
        break;
    }
    default: break;
    }
}

void Grid::mouseDoubleClickEvent(QMouseEvent* event) {
    // An invalid pressed index can never equal a valid release index, so the release that follows
    // a double-click cannot toggle a check again.
    pressed_ = QModelIndex();  // the second release is no click
    const QModelIndex i = indexAt(event->position().toPoint());
    if (!i.isValid()) {
        emit emptyDoubleClicked();
        return;
    }
    const GridRowKind kind = model_->rowKind(i);
    // Group rows get the base double-click handling; data and detail rows report through their own
    // signals instead.
    if (kind == GridRowKind::Group) {
        QTreeView::mouseDoubleClickEvent(event);
        return;
    }
    if (kind == GridRowKind::Data) {
        if (editTriggers() & QAbstractItemView::DoubleClicked)
            QTreeView::mouseDoubleClickEvent(event);
        emit rowDoubleClicked(model_->sourceRow(i));
    } else if (kind == GridRowKind::DetailRow) {
        emit detailRowDoubleClicked(model_->sourceRow(i));
    }
}

void Grid::keyPressEvent(QKeyEvent* event) {
    // Delete asks for the keys of the selected rows, in display order (possibly none), unless an
    // editor is open.
    if (event->key() == Qt::Key_Delete && state() != QAbstractItemView::EditingState) {
        emit deleteRequested(selectedKeys());
        event->accept();
        return;
    }
    // Space flips the check column of the focused row: the keyboard's click.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter on a data row acts as a double-click; while editing, the editor gets the key.
    if (enter && state() != QAbstractItemView::EditingState &&
        model_->rowKind(currentIndex()) == GridRowKind::Data) {
        emit rowDoubleClicked(model_->sourceRow(currentIndex()));
        event->accept();
        return;
    }
    // Space toggles the first visible check column. With no such column, the key goes to the base
    // handler.
    if (event->key() == Qt::Key_Space && model_->rowKind(currentIndex()) == GridRowKind::Data) {
        const auto& cols = model_->columns();
        for (int c = 0; c < static_cast<int>(cols.size()); ++c)
            if (cols[c].kind == ColumnKind::Check && cols[c].visible) {
                model_->toggleCheck(currentIndex().siblingAtColumn(c));
                event->accept();
                return;
            }
    }
    QTreeView::keyPressEvent(event);
}

// Detail rows are drawn by the view, so their hints are found here.
bool Grid::viewportEvent(QEvent* event) {
    // Returning true for a detail row keeps the base handler from showing the model's tooltip for
    // that index. A null hint hides any shown tip, and other rows get the base handling.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex i = indexAt(help->pos());
        if (model_->rowKind(i) == GridRowKind::DetailRow) {
            const QVariant hint =
                model_->detailHint(model_->sourceRow(i), detailColumnAt(i, help->pos().x()));
            if (hint.isNull())
                QToolTip::hideText();
            else
                QToolTip::showText(help->globalPos(), hint.toString(), viewport());
            return true;
        }
    }
    return QTreeView::viewportEvent(event);
}

}  // namespace telvo::ui

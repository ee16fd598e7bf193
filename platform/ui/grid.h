#pragma once
// The data-aware grid: a tree view over a DataSource (which must outlive
// it) with typed columns, sorting, a row filter, grouping by a column
// (dates relative to today), one detail level below each row and per-row
// styles.
//
//   ui::Grid grid(eventsSource);
//   grid.setColumns({{"COMPLETED", "", ui::ColumnKind::Check, 20},
//                    {"CAPTION", "Subject"},
//                    {"START", "Start", ui::ColumnKind::Date}});
//   grid.setKeyField("ID");
//   grid.setGroupColumn(2);  // by date
//   connect(&grid, &ui::Grid::deleteRequested, ...);
//
// The model reads values only for the rows on screen; sorting, filtering
// and grouping keep an order of row numbers, never the values.

#include "platform/ui/datasource.h"

#include <QAbstractItemModel>
#include <QDate>
#include <QIcon>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <functional>
#include <unordered_map>
#include <vector>

namespace telvo::ui {

enum class ColumnKind { Text, Date, Check, Image, Link, Memo };

struct GridColumn {
    GridColumn() = default;
    GridColumn(QString field, QString caption, ColumnKind kind = ColumnKind::Text, int width = 100)
        : field(std::move(field)), caption(std::move(caption)), kind(kind), width(width) {}
    // Copies with one setting changed, for column lists written in place.
    GridColumn hidden() const {
        return with([](GridColumn& c) { c.visible = false; });
    }
    GridColumn fixedWidth() const {
        return with([](GridColumn& c) { c.fixed = true; });
    }
    GridColumn withoutHint() const {
        return with([](GridColumn& c) { c.hint = false; });
    }
    GridColumn inPlaceEditing() const {
        return with([](GridColumn& c) { c.editable = true; });
    }
    GridColumn withLinkText(const QString& text) const {
        return with([&](GridColumn& c) { c.linkText = text; });
    }
    GridColumn withDateFormat(const QString& f) const {
        return with([&](GridColumn& c) { c.dateFormat = f; });
    }
    GridColumn withImages(const QList<QIcon>& i) const {
        return with([&](GridColumn& c) { c.images = i; });
    }

    QString field;  // the source's field; a link column may have none
    QString caption;
    ColumnKind kind = ColumnKind::Text;
    int width = 100;
    bool visible = true;
    bool fixed = false;     // keeps its width when the grid fits its width
    bool hint = true;       // shows the full text as a hint when hints are on
    bool editable = false;  // in-place editing when the grid allows it
    QString linkText;       // a link column's text (empty: the value)
    QString dateFormat;     // empty: the locale's short format
    QList<QIcon> images;    // an image column's value picks one

private:
    template <typename F> GridColumn with(F change) const {
        GridColumn c = *this;
        change(c);
        return c;
    }
};

// Colours left invalid keep what is under them.
struct CellStyle {
    QColor text;
    QColor background;
};

struct GridStyles {
    CellStyle content;    // every data row
    CellStyle even;       // over content, rows 0, 2, 4 ...
    CellStyle odd;        // over content, rows 1, 3, 5 ...
    CellStyle selection;  // selected rows
};

struct RowStyle {
    QColor text;
    QColor background;
    bool strikeOut = false;
    bool bold = false;
};

// Source row, and whether the row is selected.
using RowStyler = std::function<RowStyle(int row, bool selected)>;
// Source row and column; an invalid colour keeps the row's.
using CellColourer = std::function<QColor(int row, int column)>;
// Source row; false hides it.
using RowFilter = std::function<bool(int row)>;

struct DetailLevel {
    DataSource* source = nullptr;
    std::vector<GridColumn> columns;
    bool header = true;
    QString emptyText;
    QString masterKey;  // field of the master source
    QString detailKey;  // field of the detail source holding the master's key
    RowStyler styler;   // detail source rows
};

enum class GridRowKind { None, Group, Data, DetailHeader, DetailRow, DetailEmpty };

class GridModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role {
        RowKindRole = Qt::UserRole + 1,  // GridRowKind as int
        SourceRowRole,                   // data and detail rows
        PositionRole,                    // data rows: place in display order
        GroupCaptionRole,
    };
    static constexpr const char* keysMimeType = "application/x-telvo-record-keys";

    explicit GridModel(DataSource& source, QObject* parent = nullptr);
    ~GridModel() override;

    DataSource& source() const { return source_; }

    void setColumns(std::vector<GridColumn> columns);
    const std::vector<GridColumn>& columns() const { return columns_; }
    void setColumnVisible(int column, bool visible);
    void setKeyField(const QString& field);
    QString keyOf(int sourceRow) const;

    // Grouping; -1 for none. Date columns group relative to today.
    void setGroupColumn(int column);
    int groupColumn() const { return groupColumn_; }
    void setToday(std::function<QDate()> today);
    void setFirstDayOfWeek(Qt::DayOfWeek day);
    int groupCount() const { return static_cast<int>(groups_.size()); }
    QString groupCaption(int group) const;
    int groupSize(int group) const;

    void setRowFilter(RowFilter filter);
    void refilter();  // runs the filter over every row again

    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    int sortColumn() const { return sortColumn_; }
    Qt::SortOrder sortOrder() const { return sortOrder_; }

    void setDetail(DetailLevel detail);
    const DetailLevel& detail() const { return detail_; }
    void setDetailVisible(bool visible);
    bool detailVisible() const { return detailVisible_; }

    void setStyles(GridStyles styles) { styles_ = styles; }
    const GridStyles& styles() const { return styles_; }
    void setRowStyler(RowStyler styler) { styler_ = std::move(styler); }
    RowStyle rowStyle(int sourceRow, bool selected) const;
    void setCellColourer(CellColourer colourer) { colourer_ = std::move(colourer); }
    QColor cellColour(int sourceRow, int column) const {
        return colourer_ ? colourer_(sourceRow, column) : QColor();
    }

    void setCellHints(bool on) { hints_ = on; }
    void setEditable(bool on) { editable_ = on; }
    void setRowDrag(bool on) { drag_ = on; }

    // Rows in display order (data rows only).
    int visibleRowCount() const;
    int sourceRowAt(int position) const;
    int positionOf(int sourceRow) const;  // -1 when hidden
    QModelIndex indexOfSourceRow(int sourceRow, int column = 0) const;
    QModelIndex groupIndex(int group) const;

    GridRowKind rowKind(const QModelIndex& index) const;
    int sourceRow(const QModelIndex& index) const;  // data and detail rows, else -1
    // Detail rows of a master row, in the detail source's order.
    const std::vector<int>& detailRows(int masterSourceRow) const;

    // Sets a check cell and posts it at once; false when the post failed
    // (the source is left as it was and postFailed is emitted).
    bool toggleCheck(const QModelIndex& index);
    bool toggleDetailCheck(int detailRow, int detailColumn);
    // The text a cell shows (nothing for check and image columns).
    static QString cellText(const QVariant& value, const GridColumn& column);
    QVariant detailValue(int detailRow, int detailColumn) const;
    // The hint of a detail cell (rich text, its value escaped); null when off.
    QVariant detailHint(int detailRow, int detailColumn) const;
    RowStyle detailRowStyle(int detailRow, bool selected) const;

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override {
        return Qt::CopyAction | Qt::MoveAction;
    }

signals:
    void cursorMoved(int sourceRow);
    void detailChanged();  // a detail record changed in place
    void postFailed(const QString& message);
    void regrouped();  // groups were rebuilt (the view re-expands them)

private:
    struct Group {
        QString caption;
        int first = 0;  // position of its first row
        int count = 0;
    };
    void rebuild();
    void onSourceChange(const DataChange& change);
    void onDetailChange(const DataChange& change);
    int groupOfPosition(int position) const;
    int dataPosition(const QModelIndex& dataIndex) const;
    QModelIndex indexOfPosition(int position, int column) const;
    bool post(DataSource& source, int row, int field, const QVariant& value);
    void buildDetailIndex() const;
    QVariant hintOf(const QVariant& value, const GridColumn& column) const;

    DataSource& source_;
    int subscription_ = 0;
    std::vector<GridColumn> columns_;
    std::vector<int> fieldOfColumn_;
    std::vector<int> detailFieldOf_;
    int masterKeyField_ = -1;
    int detailKeyField_ = -1;
    int keyField_ = -1;

    bool identity_ = true;  // rows_ unused: display order is the source's
    std::vector<int> rows_;
    mutable std::unordered_map<int, int> positionOf_;  // built on first need
    std::vector<Group> groups_;
    int groupColumn_ = -1;
    std::function<QDate()> today_;
    Qt::DayOfWeek firstDay_ = Qt::Monday;
    RowFilter filter_;
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;

    DetailLevel detail_;
    int detailSubscription_ = 0;
    bool detailVisible_ = false;
    mutable bool detailIndexed_ = false;
    mutable std::unordered_map<QString, std::vector<int>> detailIndex_;

    GridStyles styles_;
    RowStyler styler_;
    CellColourer colourer_;
    bool hints_ = false;
    bool editable_ = false;
    bool drag_ = false;
};

class Grid;

class GridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit GridDelegate(Grid* grid);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    // Memo cells edit their whole text, lines and all.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    Grid* grid_;
};

class Grid : public QTreeView {
    Q_OBJECT
public:
    explicit Grid(DataSource& source, QWidget* parent = nullptr);

    GridModel* gridModel() const { return model_; }

    void setColumns(std::vector<GridColumn> columns);
    void setColumnVisible(int column, bool visible);
    void setKeyField(const QString& field) { model_->setKeyField(field); }
    void setHeaderShown(bool shown);
    void setFitToWidth(bool fit);
    void setGridLines(bool on);
    bool gridLines() const { return gridLines_; }
    void setMultiSelect(bool on);
    // Shown in the middle when there are no rows; lines split at CR or LF.
    void setEmptyText(const QString& text);
    QString emptyText() const { return emptyText_; }
    void setCellHints(bool on) { model_->setCellHints(on); }
    void setEditingEnabled(bool on);
    void setRowDrag(bool on);
    // Anything dragged over the grid is accepted and handed on by dropped().
    void setDropsAccepted(bool on);

    void setStyles(const GridStyles& styles);
    void setRowStyler(RowStyler styler) { model_->setRowStyler(std::move(styler)); }
    // The text colour of single cells (a column coloured by its value).
    void setCellColourer(CellColourer colourer) { model_->setCellColourer(std::move(colourer)); }
    void setRowFilter(RowFilter filter) { model_->setRowFilter(std::move(filter)); }
    void refilter() { model_->refilter(); }
    void setToday(std::function<QDate()> today) { model_->setToday(std::move(today)); }

    // Group rows start expanded; a collapsed group stays collapsed across
    // rebuilds.
    void setGroupColumn(int column);
    void setGroupExpanded(int group, bool expanded);
    bool isGroupExpanded(int group) const;

    void setDetail(DetailLevel detail) { model_->setDetail(std::move(detail)); }
    void setDetailVisible(bool visible) { model_->setDetailVisible(visible); }
    void setDetailExpanded(int sourceRow, bool expanded);

    int sortColumn() const { return model_->sortColumn(); }
    Qt::SortOrder sortOrder() const { return model_->sortOrder(); }

    int focusedSourceRow() const;
    void setFocusedSourceRow(int sourceRow);
    std::vector<int> selectedSourceRows() const;  // in display order
    QStringList selectedKeys() const;

    // Detail columns' place in a detail row: left edge and width, -1 left
    // when the column is hidden.
    std::vector<std::pair<int, int>> detailLayout(const QModelIndex& detailIndex) const;
    int detailColumnAt(const QModelIndex& detailIndex, int x) const;
    // The detail column last clicked, -1 before any.
    int focusedDetailColumn() const { return focusedDetailColumn_; }

signals:
    void rowDoubleClicked(int sourceRow);  // also Enter on the focused row
    void detailRowDoubleClicked(int detailRow);
    void emptyDoubleClicked();  // a double-click outside every row
    void deleteRequested(const QStringList& keys);
    void focusedRowChanged(int sourceRow);
    void detailFocusChanged(int detailRow);
    void linkClicked(int sourceRow, int column);
    void detailLinkClicked(int detailRow, int detailColumn);
    void postFailed(const QString& message);
    // Source row under the drop, -1 outside the data rows.
    void dropped(const QMimeData* data, int sourceRow);

protected:
    void paintEvent(QPaintEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void applyColumns();
    int sectionWidth(int column) const;
    void fitColumns();
    void restoreGroups();
    void onCurrentChanged(const QModelIndex& current);
    void drawGroupRow(QPainter* painter, const QStyleOptionViewItem& option,
                      const QModelIndex& index) const;
    void drawDetailRow(QPainter* painter, const QStyleOptionViewItem& option,
                       const QModelIndex& index) const;

    GridModel* model_;
    bool gridLines_ = true;
    bool fitToWidth_ = false;
    bool syncing_ = false;
    int treeShape_ = 0;
    int focusedDetailColumn_ = -1;
    bool dropsAccepted_ = false;
    QString emptyText_;
    QSet<QString> collapsedGroups_;
    QPersistentModelIndex pressed_;
};

}  // namespace telvo::ui

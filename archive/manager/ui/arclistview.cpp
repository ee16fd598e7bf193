#include "archive/manager/ui/arclistview.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMimeData>
#include <QMimeDatabase>
#include <QStyleOption>
#include <QUrl>
#include <algorithm>

#include "archive/engine/ui/sysimages.h"

namespace telvo::zipman {

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
QString ExtensionKey(const std::string& fileName) { return QFileInfo(Q(fileName)).suffix().toLower(); }
}  // namespace

int EntryModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }
int EntryModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QString EntryModel::TypeName(const std::string& fileName) const {
    const QString key = ExtensionKey(fileName);
    auto it = typeNames_.constFind(key);
    if (it != typeNames_.constEnd()) return *it;
    // By name only: the file itself is inside the archive.
    static const QMimeDatabase db;
    const QMimeType type = db.mimeTypeForFile(Q(fileName), QMimeDatabase::MatchExtension);
    QString name = type.isDefault() || key.isEmpty() ? Q(FallbackTypeName(fileName)) : type.comment();
    typeNames_.insert(key, name);
    return name;
}

QIcon EntryModel::IconFor(const std::string& fileName) const {
    const QString key = ExtensionKey(fileName);
    auto it = icons_.constFind(key);
    if (it != icons_.constEnd()) return *it;
    QIcon icon = arc::SysImageIcon(arc::GetFileIconIndex(fileName));
    icons_.insert(key, icon);
    return icon;
}

QVariant EntryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || size_t(index.row()) >= rows_.size()) return {};
    const EntryRow& row = rows_[size_t(index.row())];
    const int column = index.column();
    switch (role) {
        case Qt::DisplayRole:
            return column == colType && !row.link ? TypeName(row.name) : Q(CellText(row, column));
        case Qt::ToolTipRole:  // the whole text of a cell too narrow for it
            return column == colName || column == colFolder || column == colVolume || (column == colType && row.link)
                       ? Q(CellText(row, column))
                       : QVariant();
        case Qt::DecorationRole:
            return column == colName ? IconFor(row.name) : QVariant();
        case Qt::TextAlignmentRole:
            return ColumnOf(column).rightAligned ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
        case Qt::UserRole:
            return QVariant::fromValue<qlonglong>(row.offset);
        default: return {};
    }
}

QVariant EntryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount) return {};
    if (role == Qt::DisplayRole) return QString(ColumnOf(section).caption);
    if (role == Qt::TextAlignmentRole && ColumnOf(section).rightAligned)
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

void EntryModel::Clear() {
    if (rows_.empty()) return;
    beginResetModel();
    rows_.clear();
    endResetModel();
}

void EntryModel::AddRows(std::vector<EntryRow> batch) {
    if (batch.empty()) return;
    auto less = [this](const EntryRow& a, const EntryRow& b) { return sort_.Less(a, b); };
    // Batches mostly come in order or in reverse (the archive's order under
    // the fresh list's descending one): a pass over them instead of a sort.
    bool reversed = batch.size() > 1;
    for (size_t i = 1; i < batch.size() && reversed; ++i) reversed = less(batch[i], batch[i - 1]);
    if (reversed)
        std::reverse(batch.begin(), batch.end());  // strictly descending: no equal rows to keep in order
    else if (!std::is_sorted(batch.begin(), batch.end(), less))
        std::stable_sort(batch.begin(), batch.end(), less);
    // Appending keeps the shown rows where they are when the batch sorts
    // after them, the common case of an archive stored in name order.
    if (rows_.empty() || !less(batch.front(), rows_.back())) {
        beginInsertRows({}, int(rows_.size()), int(rows_.size() + batch.size()) - 1);
        rows_.insert(rows_.end(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
        endInsertRows();
        return;
    }
    // Before all of them: a name-ordered archive under the fresh list's
    // descending order. No merge (and its buffer the size of the list) per batch.
    if (less(batch.back(), rows_.front())) {
        beginInsertRows({}, 0, int(batch.size()) - 1);
        rows_.insert(rows_.begin(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
        endInsertRows();
        return;
    }
    emit layoutAboutToBeChanged();
    const size_t middle = rows_.size();
    rows_.insert(rows_.end(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
    std::inplace_merge(rows_.begin(), rows_.begin() + std::ptrdiff_t(middle), rows_.end(), less);
    emit layoutChanged();
}

void EntryModel::RemoveRows(std::vector<int> indexes) {
    std::sort(indexes.begin(), indexes.end(), std::greater<>());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    for (int i : indexes) {
        if (i < 0 || size_t(i) >= rows_.size()) continue;
        beginRemoveRows({}, i, i);
        rows_.erase(rows_.begin() + i);
        endRemoveRows();
    }
}

void EntryModel::ClickHeader(int column) {
    sort_.Click(column);
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<size_t> order(rows_.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [this](size_t a, size_t b) { return sort_.Less(rows_[a], rows_[b]); });
    std::vector<int> newPlace(rows_.size());
    std::vector<EntryRow> sorted;
    sorted.reserve(rows_.size());
    for (size_t i = 0; i < order.size(); ++i) {
        newPlace[order[i]] = int(i);
        sorted.push_back(std::move(rows_[order[i]]));
    }
    rows_ = std::move(sorted);
    QModelIndexList after;
    for (const QModelIndex& old : before) after << index(newPlace[size_t(old.row())], old.column());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

ArcListHeader::ArcListHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    // As a tree view's own header.
    setSectionsMovable(true);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void ArcListHeader::initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const {
    QHeaderView::initStyleOptionForIndex(option, logicalIndex);
    if (option->sortIndicator == QStyleOptionHeader::None) return;
    option->sortIndicator =
        sortIndicatorOrder() == Qt::AscendingOrder ? QStyleOptionHeader::SortUp : QStyleOptionHeader::SortDown;
}

TArcListView::TArcListView(QWidget* parent) : QTreeView(parent), model_(new EntryModel(this)) {
    setHeader(new ArcListHeader(this));
    setModel(model_);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(false);
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(true);
    header()->setStretchLastSection(false);
    // The stated widths fit a small dialog font; wider fonts get room for a
    // date, a size past 4 GiB and a typical name.
    const QFontMetrics fm(font());
    const int pad = fm.averageCharWidth() * 2;
    const int room[kColumnCount] = {fm.horizontalAdvance("report-2026-final.odt") + 24,
                                    fm.horizontalAdvance("00/00/00 00:00 pm"),
                                    fm.horizontalAdvance("99999999999"),
                                    fm.horizontalAdvance("99999999999"),
                                    fm.horizontalAdvance("Ratio 100%"),
                                    fm.horizontalAdvance("documents/2026/"),
                                    fm.horizontalAdvance("plain text document"),
                                    fm.horizontalAdvance("archive.zip")};
    for (int c = 0; c < kColumnCount; ++c) setColumnWidth(c, std::max(ColumnOf(c).width, room[c] + pad));
    header()->setSortIndicator(colName, Qt::DescendingOrder);
    connect(header(), &QHeaderView::sectionClicked, this, [this](int section) {
        model_->ClickHeader(section);
        header()->setSortIndicator(model_->Sort().Column(),
                                   model_->Sort().Ascending() ? Qt::AscendingOrder : Qt::DescendingOrder);
    });
}

std::vector<int> TArcListView::SelectedRows() const {
    std::vector<int> rows;
    for (const QModelIndex& i : selectionModel()->selectedRows()) rows.push_back(i.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TArcListView::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TArcListView::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

QStringList TArcListView::DroppedPaths(const QMimeData& data) {
    QStringList paths;
    for (const QUrl& url : data.urls()) {
        if (!url.isLocalFile()) continue;
        const QFileInfo file(url.toLocalFile());
        if (file.isDir())
            paths << QDir(file.filePath()).filePath("*.*");
        else if (file.exists())
            paths << file.filePath();
    }
    return paths;
}

void TArcListView::dropEvent(QDropEvent* event) {
    const QStringList paths = DroppedPaths(*event->mimeData());
    event->acceptProposedAction();
    if (!paths.isEmpty()) emit droppedFiles(paths);
}

}  // namespace telvo::zipman

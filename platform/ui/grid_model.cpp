/*
 * Presents a DataSource as a Qt item model of up to three levels: group rows, data rows, and a
 * detail level under each data row. rebuild() filters, then stable-sorts by group key and sort
 * key, and keeps only the resulting order of source row numbers and the group ranges over it. The
 * identity_ shortcut skips all of this when nothing filters, sorts or groups. Each index stores in
 * its internal id what its parent is, so index, parent, rowKind and sourceRow work without stored
 * nodes. Detail rows are looked up through a lazily built map from key text to detail row numbers.
 * Every edit goes through post().
 */
#include "platform/ui/grid.h"
#include "platform/ui/grid_dates.h"

#include <QLocale>
#include <QMimeData>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <numeric>

namespace telvo::ui {

namespace {
// internalId: what the parent of an index is.
constexpr quintptr kindShift = 56;
// Parent kinds: topLevel for groups, or for data rows when nothing is grouped; underGroup for rows
// under group n; underData for detail rows under the data row at display position n.
constexpr quintptr topLevel = 0;
constexpr quintptr underGroup = 1;
constexpr quintptr underData = 2;
// The kind sits from bit 56 up and the number below it. For example, encode(underGroup, 3) is 1 <<
// 56 | 3, which kindOf reads back as 1 and numberOf as 3.
quintptr encode(quintptr kind, int n) { return (kind << kindShift) | static_cast<quintptr>(n); }
quintptr kindOf(quintptr id) { return id >> kindShift; }
int numberOf(quintptr id) { return static_cast<int>(id & ((quintptr(1) << kindShift) - 1)); }

// Sort key of a value: nulls first, numbers and dates by value, text
// without regard to case.
struct Key {
    // A rank of 0 marks a null, so nulls sort before every value that has one.
    int rank = 0;
    double num = 0;
    QString text;
    // Compares rank first, then the number, then the text. Text values keep num at 0 and numbers
    // keep empty text, so each kind is ordered by its own part.
    int compare(const Key& o) const {
        if (rank != o.rank) return rank < o.rank ? -1 : 1;
        if (num != o.num) return num < o.num ? -1 : 1;
        return text.compare(o.text);
    }
};

// Dates compare by Julian day, date-times by milliseconds since the epoch, and bools and numbers
// as doubles. Everything else compares by its case-folded string, so "abc" and "ABC" tie.
Key sortKey(const QVariant& v) {
    Key k;
    if (v.isNull() || !v.isValid()) return k;
    k.rank = 1;
    switch (v.typeId()) {
    case QMetaType::QDate: k.num = static_cast<double>(v.toDate().toJulianDay()); break;
    case QMetaType::QDateTime:
        k.num = static_cast<double>(v.toDateTime().toMSecsSinceEpoch());
        break;
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float: k.num = v.toDouble(); break;
    default: k.text = v.toString().toCaseFolded(); break;
    }
    return k;
}

QDate dateOf(const QVariant& v) {
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().date();
    if (v.typeId() == QMetaType::QDate) return v.toDate();
    if (v.typeId() == QMetaType::QString)
        return QDate::fromString(v.toString().left(10), Qt::ISODate);
    if (v.typeId() == QMetaType::Double)  // days since 30 December 1899, the tables' own form
        return QDate(1899, 12, 30).addDays(static_cast<qint64>(std::trunc(v.toDouble())));  // before it too
    return {};
}

// A string counts as checked only when, trimmed, it reads "T" or "true" in any case, or "1". So
// "yes" is unchecked. Every other type goes through QVariant::toBool.
bool isChecked(const QVariant& v) {
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed();
        return s.compare("T", Qt::CaseInsensitive) == 0 ||
               s.compare("true", Qt::CaseInsensitive) == 0 || s == "1";
    }
    return v.toBool();
}

// A shared empty list lets detailRows return a reference even when nothing matches.
const std::vector<int> noRows;
}  // namespace

GridModel::GridModel(DataSource& source, QObject* parent)
    : QAbstractItemModel(parent), source_(source), today_([] { return QDate::currentDate(); }) {
    // The subscription id is kept so the destructor can release it.
    subscription_ = source_.subscribe([this](const DataChange& c) { onSourceChange(c); });
}

GridModel::~GridModel() {
    // Both subscriptions are dropped so no change notice reaches a destroyed model.
    source_.unsubscribe(subscription_);
    if (detail_.source) detail_.source->unsubscribe(detailSubscription_);
}

// Each column's field is resolved once into fieldOfColumn_, with -1 for a column that has no
// field. A group or sort column past the new end is switched off. The master key is resolved again
// against the source, and rebuild() resets the whole model.
void GridModel::setColumns(std::vector<GridColumn> columns) {
    columns_ = std::move(columns);
    fieldOfColumn_.clear();
    for (const GridColumn& c : columns_)
        fieldOfColumn_.push_back(c.field.isEmpty() ? -1
                                                   : source_.fieldIndex(c.field.toStdString()));
    if (groupColumn_ >= static_cast<int>(columns_.size())) groupColumn_ = -1;
    if (sortColumn_ >= static_cast<int>(columns_.size())) sortColumn_ = -1;
    masterKeyField_ =
        detail_.masterKey.isEmpty() ? -1 : source_.fieldIndex(detail_.masterKey.toStdString());
    rebuild();
}

void GridModel::setColumnVisible(int column, bool visible) {
    // Only the flag changes; no reset or signal follows.
    if (column >= 0 && column < static_cast<int>(columns_.size()))
        columns_[column].visible = visible;
}

void GridModel::setKeyField(const QString& field) {
    keyField_ = source_.fieldIndex(field.toStdString());
}

QString GridModel::keyOf(int sourceRow) const {
    // Without a key field, the row number's text serves as the key. Otherwise the key value is
    // trimmed, so " 12 " and "12" match.
    if (keyField_ < 0) return QString::number(sourceRow);
    return source_.valueAt(sourceRow, keyField_).toString().trimmed();
}

void GridModel::setGroupColumn(int column) {
    // A column out of range turns grouping off.
    groupColumn_ = column >= 0 && column < static_cast<int>(columns_.size()) ? column : -1;
    rebuild();
}

void GridModel::setToday(std::function<QDate()> today) {
    today_ = std::move(today);
    // Only grouping reads today, so without grouping no rebuild is needed.
    if (groupColumn_ >= 0) rebuild();
}

void GridModel::setFirstDayOfWeek(Qt::DayOfWeek day) {
    firstDay_ = day;
    if (groupColumn_ >= 0) rebuild();
}

QString GridModel::groupCaption(int group) const {
    return group >= 0 && group < groupCount() ? groups_[group].caption : QString();
}

int GridModel::groupSize(int group) const {
    return group >= 0 && group < groupCount() ? groups_[group].count : 0;
}

void GridModel::setRowFilter(RowFilter filter) {
    filter_ = std::move(filter);
    rebuild();
}

// The filter may read state outside the model, so the whole order is recomputed.
void GridModel::refilter() { rebuild(); }

void GridModel::sort(int column, Qt::SortOrder order) {
    // An invalid column clears the sort, and the rebuild brings back the source's order unless a
    // filter or grouping still applies.
    sortColumn_ = column >= 0 && column < static_cast<int>(columns_.size()) ? column : -1;
    sortOrder_ = order;
    rebuild();
}

void GridModel::setDetail(DetailLevel detail) {
    // The model is reset because every data row's children change. The old detail source is
    // unsubscribed before it is replaced, and the detail key is resolved on the new detail source.
    beginResetModel();
    if (detail_.source) detail_.source->unsubscribe(detailSubscription_);
    detail_ = std::move(detail);
    detailFieldOf_.clear();
    detailKeyField_ = -1;
    masterKeyField_ =
        detail_.masterKey.isEmpty() ? -1 : source_.fieldIndex(detail_.masterKey.toStdString());
    if (detail_.source) {
        for (const GridColumn& c : detail_.columns)
            detailFieldOf_.push_back(
                c.field.isEmpty() ? -1 : detail_.source->fieldIndex(c.field.toStdString()));
        detailKeyField_ = detail_.source->fieldIndex(detail_.detailKey.toStdString());
        detailSubscription_ =
            detail_.source->subscribe([this](const DataChange& c) { onDetailChange(c); });
    }
    // The key map is marked stale and is rebuilt on the next detailRows call.
    detailIndexed_ = false;
    endResetModel();
    emit regrouped();
}

void GridModel::setDetailVisible(bool visible) {
    if (visible == detailVisible_) return;
    beginResetModel();
    // Visibility stays false when there is no detail source, so no data row offers children it
    // cannot fill.
    detailVisible_ = visible && detail_.source;
    endResetModel();
    emit regrouped();
}

RowStyle GridModel::rowStyle(int sourceRow, bool selected) const {
    return styler_ ? styler_(sourceRow, selected) : RowStyle{};
}

RowStyle GridModel::detailRowStyle(int detailRow, bool selected) const {
    return detail_.styler ? detail_.styler(detailRow, selected) : RowStyle{};
}

QVariant GridModel::hintOf(const QVariant& value, const GridColumn& col) const {
    // A memo shows its full text here rather than its first line. Blank text gives a null value,
    // which means no hint. pre-wrap keeps the text's line breaks.
    QString text = col.kind == ColumnKind::Memo ? value.toString() : cellText(value, col);
    if (text.trimmed().isEmpty()) return {};
    // Outside text: escaped so that a hint never reads it as markup.
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

QVariant GridModel::detailHint(int detailRow, int detailColumn) const {
    if (!hints_ || detailColumn < 0 || detailColumn >= static_cast<int>(detail_.columns.size()) ||
        !detail_.columns[detailColumn].hint)
        return {};
    return hintOf(detailValue(detailRow, detailColumn), detail_.columns[detailColumn]);
}

QVariant GridModel::detailValue(int detailRow, int detailColumn) const {
    // A null value comes back when there is no detail source, the column is out of range, or the
    // column has no field.
    if (!detail_.source || detailColumn < 0 ||
        detailColumn >= static_cast<int>(detailFieldOf_.size()) || detailFieldOf_[detailColumn] < 0)
        return {};
    return detail_.source->valueAt(detailRow, detailFieldOf_[detailColumn]);
}

// ---- order of rows

void GridModel::rebuild() {
    // Everything is recomputed inside one model reset. positionOf_ is cleared because it maps the
    // old order.
    beginResetModel();
    rows_.clear();
    groups_.clear();
    positionOf_.clear();
    const int n = source_.recordCount();
    // In identity mode rows_ stays empty and display positions equal source rows, so no pass over
    // the rows is made at all.
    identity_ = !filter_ && sortColumn_ < 0 && groupColumn_ < 0;
    if (!identity_) {
        rows_.reserve(n);
        for (int r = 0; r < n; ++r) {
            bool keep = true;
            if (filter_) {
                try {
                    keep = filter_(r);
                } catch (const std::exception&) {
                    keep = false;  // a row that cannot be read is hidden
                }
            }
            if (keep) rows_.push_back(r);
        }
        // A sort column that has no field gives -1 here, and then no sort keys are built.
        const int groupField = groupColumn_ >= 0 ? fieldOfColumn_[groupColumn_] : -1;
        const int sortField = sortColumn_ >= 0 ? fieldOfColumn_[sortColumn_] : -1;
        const bool byDate = groupColumn_ >= 0 && columns_[groupColumn_].kind == ColumnKind::Date;
        // With only a filter set, rows_ keeps the source's order and this block is skipped.
        if (groupColumn_ >= 0 || sortField >= 0) {
            const size_t m = rows_.size();
            // Today is read once, so every row is banded against the same day.
            const QDate today = today_ ? today_() : QDate::currentDate();
            std::vector<Key> groupKeys(groupColumn_ >= 0 ? m : 0), sortKeys(sortField >= 0 ? m : 0);
            for (size_t i = 0; i < m; ++i) {
                if (groupColumn_ >= 0) {
                    const QVariant v =
                        groupField >= 0 ? source_.valueAt(rows_[i], groupField) : QVariant();
                    if (byDate) {
                        // Every date-grouped row gets rank 1, so only the band key orders the
                        // groups. For example, today's key of 56 sorts after yesterday's 48.
                        groupKeys[i].rank = 1;
                        groupKeys[i].num = dateGroupKey(dateOf(v), today, firstDay_);
                    } else {
                        // Other columns group by their value key, so text differing only in case
                        // falls into one group.
                        groupKeys[i] = sortKey(v);
                    }
                }
                if (sortField >= 0) sortKeys[i] = sortKey(source_.valueAt(rows_[i], sortField));
            }
            // Sorting by the grouped column turns the groups around too.
            const bool groupsDescending =
                sortColumn_ == groupColumn_ && sortOrder_ == Qt::DescendingOrder;
            const bool descending = sortOrder_ == Qt::DescendingOrder;
            std::vector<int> order(m);
            std::iota(order.begin(), order.end(), 0);
            // The sort permutes indices into rows_. Comparing group keys first keeps each group
            // contiguous. The stable sort keeps source order among rows that tie. Sorting another
            // column in descending order reverses rows only within each group; the groups keep
            // ascending order.
            std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
                if (!groupKeys.empty()) {
                    const int c = groupKeys[a].compare(groupKeys[b]);
                    if (c != 0) return groupsDescending ? c > 0 : c < 0;
                }
                if (!sortKeys.empty()) {
                    const int c = sortKeys[a].compare(sortKeys[b]);
                    if (c != 0) return descending ? c > 0 : c < 0;
                }
                return false;
            });
            std::vector<int> sorted(m);
            // sorted holds source row numbers in their new display order.
            for (size_t i = 0; i < m; ++i) sorted[i] = rows_[order[i]];
            if (groupColumn_ >= 0) {
                const GridColumn& gc = columns_[groupColumn_];
                for (size_t i = 0; i < m; ++i) {
                    // A row whose group key equals the previous row's joins the last group.
                    // Otherwise a new group starts at position i. Keys A, A, B give the groups
                    // {first 0, count 2} and {first 2, count 1}.
                    if (i > 0 && groupKeys[order[i]].compare(groupKeys[order[i - 1]]) == 0) {
                        ++groups_.back().count;
                        continue;
                    }
                    // The caption is taken from the group's first row, so a group of mixed-case
                    // text shows the casing of that row.
                    const QVariant v =
                        groupField >= 0 ? source_.valueAt(sorted[i], groupField) : QVariant();
                    QString caption;
                    if (byDate) {
                        const QDate d = dateOf(v);
                        caption = dateGroupCaption(dateGroupOf(d, today, firstDay_), d);
                    } else if (gc.kind == ColumnKind::Check) {
                        caption = isChecked(v) ? QStringLiteral("Yes") : QStringLiteral("No");
                    } else {
                        caption = cellText(v, gc);
                    }
                    // A null or empty value still gets a readable caption.
                    if (caption.isEmpty()) caption = QStringLiteral("None");
                    groups_.push_back({caption, static_cast<int>(i), 1});
                }
            }
            rows_ = std::move(sorted);
        }
    }
    endResetModel();
    // regrouped follows the reset so listeners can restore the groups' expansion.
    emit regrouped();
}

int GridModel::visibleRowCount() const {
    return identity_ ? source_.recordCount() : static_cast<int>(rows_.size());
}

int GridModel::sourceRowAt(int position) const {
    if (position < 0 || position >= visibleRowCount()) return -1;
    return identity_ ? position : rows_[position];
}

// The reverse map is built on the first call after a rebuild. For rows_ [4, 1, 7] it maps 4 to 0,
// 1 to 1 and 7 to 2; a filtered-out row is absent and gives -1.
int GridModel::positionOf(int sourceRow) const {
    if (identity_) return sourceRow >= 0 && sourceRow < source_.recordCount() ? sourceRow : -1;
    if (positionOf_.empty() && !rows_.empty()) {
        positionOf_.reserve(rows_.size());
        for (size_t i = 0; i < rows_.size(); ++i)
            positionOf_.emplace(rows_[i], static_cast<int>(i));
    }
    const auto it = positionOf_.find(sourceRow);
    return it == positionOf_.end() ? -1 : it->second;
}

int GridModel::groupOfPosition(int position) const {
    // upper_bound finds the first group starting after the position, so the group before it holds
    // that position. With groups starting at 0, 2 and 5, position 3 gives 2 - 1 = 1. With no
    // groups the result is -1.
    const auto it = std::upper_bound(groups_.begin(), groups_.end(), position,
                                     [](int p, const Group& g) { return p < g.first; });
    return static_cast<int>(it - groups_.begin()) - 1;
}

QModelIndex GridModel::indexOfPosition(int position, int column) const {
    if (position < 0 || position >= visibleRowCount()) return {};
    // Without grouping, a data row's row number is its position. With grouping, it is the offset
    // within its group, and the internal id carries the group number.
    if (groupColumn_ < 0) return createIndex(position, column, encode(topLevel, 0));
    const int g = groupOfPosition(position);
    if (g < 0) return {};
    return createIndex(position - groups_[g].first, column, encode(underGroup, g));
}

QModelIndex GridModel::indexOfSourceRow(int sourceRow, int column) const {
    return indexOfPosition(positionOf(sourceRow), column);
}

QModelIndex GridModel::groupIndex(int group) const {
    if (groupColumn_ < 0 || group < 0 || group >= groupCount()) return {};
    // Group rows are top-level rows numbered by group.
    return createIndex(group, 0, encode(topLevel, 0));
}

GridRowKind GridModel::rowKind(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != this) return GridRowKind::None;
    switch (kindOf(index.internalId())) {
    // A top-level row is a group only while grouping is on.
    case topLevel: return groupColumn_ >= 0 ? GridRowKind::Group : GridRowKind::Data;
    case underGroup: return GridRowKind::Data;
    case underData: {
        int r = index.row();
        // When the detail level has a header, it is child 0 of each data row.
        if (detail_.header) {
            if (r == 0) return GridRowKind::DetailHeader;
            --r;
        }
        // numberOf gives the master's display position. A master with no detail rows has a single
        // child, the empty row.
        const int master = sourceRowAt(numberOf(index.internalId()));
        return detailRows(master).empty() ? GridRowKind::DetailEmpty : GridRowKind::DetailRow;
    }
    }
    return GridRowKind::None;
}

int GridModel::sourceRow(const QModelIndex& index) const {
    switch (rowKind(index)) {
    case GridRowKind::Data: return sourceRowAt(dataPosition(index));
    case GridRowKind::DetailRow: {
        const auto& rows = detailRows(sourceRowAt(numberOf(index.internalId())));
        // The header row is skipped before indexing into the master's detail list. A row past the
        // list's end gives -1.
        const int r = index.row() - (detail_.header ? 1 : 0);
        return r >= 0 && r < static_cast<int>(rows.size()) ? rows[r] : -1;
    }
    default: return -1;
    }
}

int GridModel::dataPosition(const QModelIndex& index) const {
    const quintptr id = index.internalId();
    // Under a group, the display position is the group's first position plus the row; a top-level
    // data row's row already is its position. This is only meaningful for data indexes.
    return kindOf(id) == underGroup ? groups_[numberOf(id)].first + index.row() : index.row();
}

void GridModel::buildDetailIndex() const {
    detailIndex_.clear();
    // The map is marked as built even when there is no detail source, so the scan is not repeated
    // on every call.
    detailIndexed_ = true;
    if (!detail_.source || detailKeyField_ < 0) return;
    const int n = detail_.source->recordCount();
    for (int r = 0; r < n; ++r) {
        const QVariant k = detail_.source->valueAt(r, detailKeyField_);
        // Null keys match no master. Keys are compared as trimmed text, so the number 5 and the
        // string " 5" meet. Rows are appended in increasing order, so each list keeps the detail
        // source's order.
        if (k.isNull()) continue;
        detailIndex_[k.toString().trimmed()].push_back(r);
    }
}

// The returned reference points into detailIndex_ or noRows. A later buildDetailIndex clears that
// map, so callers must not hold the reference across changes.
const std::vector<int>& GridModel::detailRows(int masterSourceRow) const {
    if (masterSourceRow < 0 || masterKeyField_ < 0) return noRows;
    if (!detailIndexed_) buildDetailIndex();
    const QVariant k = source_.valueAt(masterSourceRow, masterKeyField_);
    if (k.isNull()) return noRows;
    const auto it = detailIndex_.find(k.toString().trimmed());
    return it == detailIndex_.end() ? noRows : it->second;
}

// ---- changes

void GridModel::onSourceChange(const DataChange& change) {
    switch (change.kind) {
    case DataChange::Kind::Reset:
    case DataChange::Kind::RecordInserted:
    // Inserts, removals and resets shift positions, so the whole order is rebuilt.
    case DataChange::Kind::RecordRemoved: rebuild(); break;
    case DataChange::Kind::RecordChanged: {
        // A changed record only repaints its row. It keeps its place in the sort and grouping
        // until the next rebuild.
        const QModelIndex first = indexOfSourceRow(change.row, 0);
        if (first.isValid()) emit dataChanged(first, first.siblingAtColumn(columnCount() - 1));
        if (detailVisible_) detailIndexed_ = false;  // the master key may have changed
        break;
    }
    // Cursor moves are passed on; state changes need nothing.
    case DataChange::Kind::CursorMoved: emit cursorMoved(change.row); break;
    case DataChange::Kind::StateChanged: break;
    }
}

void GridModel::onDetailChange(const DataChange& change) {
    switch (change.kind) {
    case DataChange::Kind::RecordChanged: {
        // A changed value repaints; a changed key moves the row to another master.
        const auto before = detailIndex_;
        const bool had = detailIndexed_;
        buildDetailIndex();
        // If there was no map before, or no row changed master, a repaint signal is enough.
        // Otherwise child counts differ, and only a reset keeps the view consistent.
        if (!had || before == detailIndex_) {
            emit detailChanged();
            break;
        }
        beginResetModel();
        endResetModel();
        emit regrouped();
        break;
    }
    case DataChange::Kind::Reset:
    case DataChange::Kind::RecordInserted:
    case DataChange::Kind::RecordRemoved:
        // The map is left stale and is rebuilt lazily after the reset.
        beginResetModel();
        detailIndexed_ = false;
        endResetModel();
        emit regrouped();
        break;
    default: break;
    }
}

// ---- editing

bool GridModel::post(DataSource& source, int row, int field, const QVariant& value) {
    // A negative row or field fails without emitting postFailed.
    if (row < 0 || field < 0) return false;
    try {
        // The cursor is moved first so that edit() opens the intended row.
        source.moveTo(row);
        source.edit();
        source.setValue(field, value);
        source.post();
    } catch (const std::exception& e) {
        try {
            // Errors from cancel are swallowed so that postFailed is still emitted with the first
            // error.
            source.cancel();
        } catch (const std::exception&) {
        }
        emit postFailed(QString::fromStdString(e.what()));
        return false;
    }
    return true;
}

bool GridModel::toggleCheck(const QModelIndex& index) {
    if (rowKind(index) != GridRowKind::Data) return false;
    const int c = index.column();
    if (c < 0 || c >= static_cast<int>(columns_.size()) || columns_[c].kind != ColumnKind::Check)
        return false;
    const int row = sourceRow(index);
    const int field = fieldOfColumn_[c];
    if (field < 0) return false;
    // The current value is read through isChecked and its negation is written as a bool. A "T"
    // string therefore becomes false.
    return post(source_, row, field, !isChecked(source_.valueAt(row, field)));
}

bool GridModel::toggleDetailCheck(int detailRow, int detailColumn) {
    if (!detail_.source || detailColumn < 0 ||
        detailColumn >= static_cast<int>(detail_.columns.size()) ||
        detail_.columns[detailColumn].kind != ColumnKind::Check)
        return false;
    const int field = detailFieldOf_[detailColumn];
    if (field < 0) return false;
    return post(*detail_.source, detailRow, field,
                !isChecked(detail_.source->valueAt(detailRow, field)));
}

// ---- QAbstractItemModel

QModelIndex GridModel::index(int row, int column, const QModelIndex& parent) const {
    // Checking the range through rowCount turns indexes into stale rows into invalid ones.
    if (row < 0 || column < 0 || column >= columnCount(parent) || row >= rowCount(parent))
        return {};
    if (!parent.isValid()) return createIndex(row, column, encode(topLevel, 0));
    switch (rowKind(parent)) {
    // Children of a group carry the group's row number; children of a data row carry its display
    // position, from which parent() rebuilds the data row.
    case GridRowKind::Group: return createIndex(row, column, encode(underGroup, parent.row()));
    case GridRowKind::Data:
        return createIndex(row, column, encode(underData, dataPosition(parent)));
    default: return {};
    }
}

QModelIndex GridModel::parent(const QModelIndex& child) const {
    if (!child.isValid()) return {};
    const quintptr id = child.internalId();
    switch (kindOf(id)) {
    // A data row under a group has that group's top-level row as its parent. A detail row's parent
    // is found again from its master's position, under its group when grouping is on.
    case underGroup: return createIndex(numberOf(id), 0, encode(topLevel, 0));
    case underData: return indexOfPosition(numberOf(id), 0);
    default: return {};
    }
}

int GridModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return groupColumn_ >= 0 ? groupCount() : visibleRowCount();
    // Only column 0 has children.
    if (parent.column() != 0) return 0;
    switch (rowKind(parent)) {
    case GridRowKind::Group: return groupSize(parent.row());
    case GridRowKind::Data:
        if (!detailVisible_) return 0;
        // A master shows the header plus its detail rows, and always at least one row: with the
        // header on, no detail rows gives 2, and three detail rows give 4.
        return (detail_.header ? 1 : 0) +
               std::max<int>(1, static_cast<int>(detailRows(sourceRow(parent)).size()));
    default: return 0;
    }
}

int GridModel::columnCount(const QModelIndex&) const { return static_cast<int>(columns_.size()); }

bool GridModel::hasChildren(const QModelIndex& parent) const {
    if (!parent.isValid()) return rowCount() > 0;
    if (parent.column() != 0) return false;
    const GridRowKind k = rowKind(parent);
    // A data row reports children whenever the detail level is shown, even when it holds only the
    // empty row.
    return k == GridRowKind::Group || (k == GridRowKind::Data && detailVisible_);
}

QString GridModel::cellText(const QVariant& value, const GridColumn& column) {
    switch (column.kind) {
    case ColumnKind::Check:
    case ColumnKind::Image: return {};
    // A fixed link text wins over the value.
    case ColumnKind::Link: return column.linkText.isEmpty() ? value.toString() : column.linkText;
    case ColumnKind::Date:
        if (value.isNull()) return {};
        if (value.typeId() == QMetaType::QDateTime) {
            const QDateTime dt = value.toDateTime();
            return column.dateFormat.isEmpty() ? QLocale().toString(dt, QLocale::ShortFormat)
                                               : QLocale().toString(dt, column.dateFormat);
        }
        if (value.typeId() == QMetaType::QDate) {
            const QDate d = value.toDate();
            return column.dateFormat.isEmpty() ? QLocale().toString(d, QLocale::ShortFormat)
                                               : QLocale().toString(d, column.dateFormat);
        }
        // Values that are neither dates nor date-times, such as date strings, show as plain text.
        return value.toString();
    case ColumnKind::Memo: {
        const QString text = value.toString();
        const qsizetype end = text.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
        // Only the first line is shown, with " …" after it, so "a\nb" shows as "a …".
        return end < 0 ? text : text.left(end) + QStringLiteral(" \u2026");
    }
    case ColumnKind::Text: break;
    }
    return value.toString();
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
    const GridRowKind kind = rowKind(index);
    if (kind == GridRowKind::None) return {};
    // The row kind is answered for every kind of row, so a delegate can tell rows apart before
    // asking anything else.
    if (role == RowKindRole) return static_cast<int>(kind);
    switch (kind) {
    case GridRowKind::Group:
        if (role == GroupCaptionRole || (role == Qt::DisplayRole && index.column() == 0))
            return groups_[index.row()].caption;
        return {};
    case GridRowKind::DetailHeader:
    case GridRowKind::DetailEmpty:
        if (role == Qt::DisplayRole && index.column() == 0 && kind == GridRowKind::DetailEmpty)
            return detail_.emptyText;
        return {};
    // Detail rows answer only with their source row; their cell values come through detailValue.
    case GridRowKind::DetailRow:
        if (role == SourceRowRole) return sourceRow(index);
        return {};
    default: break;
    }

    const int row = sourceRow(index);
    if (role == SourceRowRole) return row;
    if (role == PositionRole) return dataPosition(index);
    const int c = index.column();
    if (c < 0 || c >= static_cast<int>(columns_.size())) return {};
    const GridColumn& col = columns_[c];
    const int field = fieldOfColumn_[c];
    switch (role) {
    case Qt::DisplayRole:
        // A link column with fixed text shows it even when it has no field.
        if (col.kind == ColumnKind::Link && !col.linkText.isEmpty()) return col.linkText;
        return field < 0 ? QVariant() : cellText(source_.valueAt(row, field), col);
    case Qt::EditRole: return field < 0 ? QVariant() : source_.valueAt(row, field);
    case Qt::CheckStateRole:
        if (col.kind != ColumnKind::Check || field < 0) return {};
        return isChecked(source_.valueAt(row, field)) ? Qt::Checked : Qt::Unchecked;
    case Qt::DecorationRole: {
        if (col.kind != ColumnKind::Image || field < 0) return {};
        // The value is read as an int and picks an image by its index. An index out of range shows
        // no image.
        const int i = source_.valueAt(row, field).toInt();
        return i >= 0 && i < col.images.size() ? QVariant(col.images[i]) : QVariant();
    }
    case Qt::ToolTipRole:
        if (!hints_ || !col.hint || field < 0) return {};
        return hintOf(source_.valueAt(row, field), col);
    default: return {};
    }
}

bool GridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (rowKind(index) != GridRowKind::Data) return false;
    const int c = index.column();
    if (c < 0 || c >= static_cast<int>(columns_.size()) || fieldOfColumn_[c] < 0) return false;
    // A check column changes through CheckStateRole whether or not the cell is editable. The
    // Qt::Checked int becomes a bool.
    if (role == Qt::CheckStateRole && columns_[c].kind == ColumnKind::Check)
        return post(source_, sourceRow(index), fieldOfColumn_[c], value.toInt() == Qt::Checked);
    // Any other change needs EditRole and the editable flag.
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable)) return false;
    return post(source_, sourceRow(index), fieldOfColumn_[c], value);
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 ||
        section >= static_cast<int>(columns_.size()))
        return {};
    if (role == Qt::DisplayRole) return columns_[section].caption;
    return {};
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const {
    switch (rowKind(index)) {
    case GridRowKind::Group:
    case GridRowKind::DetailRow: return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    case GridRowKind::Data: {
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (drag_) f |= Qt::ItemIsDragEnabled;
        const int c = index.column();
        // A cell is editable only when the model allows editing, the column is marked editable,
        // the column is text, date or memo, and it has a field.
        if (editable_ && c < static_cast<int>(columns_.size()) && columns_[c].editable &&
            (columns_[c].kind == ColumnKind::Text || columns_[c].kind == ColumnKind::Date ||
             columns_[c].kind == ColumnKind::Memo) &&
            fieldOfColumn_[c] >= 0)
            f |= Qt::ItemIsEditable;
        return f;
    }
    case GridRowKind::DetailHeader:
    // Header and empty rows are enabled but cannot be selected.
    case GridRowKind::DetailEmpty: return Qt::ItemIsEnabled;
    default: return Qt::NoItemFlags;
    }
}

QStringList GridModel::mimeTypes() const { return {QString::fromLatin1(keysMimeType)}; }

QMimeData* GridModel::mimeData(const QModelIndexList& indexes) const {
    std::vector<int> rows;
    for (const QModelIndex& i : indexes)
        if (rowKind(i) == GridRowKind::Data) rows.push_back(sourceRow(i));
    // The index list holds one entry per column, so the rows are sorted by display position and
    // deduplicated, which leaves each key once, in display order.
    std::sort(rows.begin(), rows.end(),
              [this](int a, int b) { return positionOf(a) < positionOf(b); });
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // A drag with no data rows yields no mime data.
    if (rows.empty()) return nullptr;
    QStringList keys;
    for (int r : rows) keys << keyOf(r);
    auto* mime = new QMimeData;
    // The keys are written as UTF-8, one per line.
    mime->setData(QString::fromLatin1(keysMimeType), keys.join('\n').toUtf8());
    return mime;
}

}  // namespace telvo::ui

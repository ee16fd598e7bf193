#pragma once
// The archive list: a table model of entry values (never texts) in the
// eight columns, and the view that shows it. Rows arrive in batches while
// a listing runs and stay in the order of the sort state.

#include <QAbstractTableModel>
#include <QHash>
#include <QHeaderView>
#include <QIcon>
#include <QTreeView>
#include <vector>

#include "archive/manager/listing.h"

class QMimeData;

namespace telvo::zipman {

class EntryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    const std::vector<EntryRow>& Rows() const { return rows_; }
    const SortState& Sort() const { return sort_; }
    void Clear();
    // Sorted into place; the rows already shown keep their order.
    void AddRows(std::vector<EntryRow> batch);
    // Removes the rows at these indexes.
    void RemoveRows(std::vector<int> indexes);
    // A header click: the same column turns the order, another ascends.
    void ClickHeader(int column);

    // The desktop's name for the file's type, cached per extension.
    QString TypeName(const std::string& fileName) const;

private:
    QIcon IconFor(const std::string& fileName) const;

    std::vector<EntryRow> rows_;
    SortState sort_;
    mutable QHash<QString, QString> typeNames_;
    mutable QHash<QString, QIcon> icons_;
};

// The list's header. Its arrow follows the desktop file managers' reading:
// pointing up for A to Z, down for Z to A (Qt's own styles draw the
// opposite, which reads as the wrong order).
class ArcListHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit ArcListHeader(QWidget* parent = nullptr);

protected:
    void initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const override;
};

class TArcListView : public QTreeView {
    Q_OBJECT
public:
    explicit TArcListView(QWidget* parent = nullptr);
    EntryModel* Model() const { return model_; }
    // The selected rows, in the list's order.
    std::vector<int> SelectedRows() const;
    // The dropped paths that exist; a folder with the mask "*.*" joined on.
    static QStringList DroppedPaths(const QMimeData& data);

signals:
    // Files dropped from the desktop, as paths.
    void droppedFiles(const QStringList& paths);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    EntryModel* model_;
};

}  // namespace telvo::zipman

#include "notifier/ui/maillist.h"

#include <QDateTime>
#include <QDropEvent>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMimeData>
#include <QStyle>
#include <algorithm>
#include <cmath>

#include "notifier/mailview.h"
#include "notifier/traymodel.h"
#include "notifier/utils.h"
#include "platform/ui/adapters/datetime_values.h"

namespace telvo::notifier::ui {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The stored wall time, zone-free: before 1899-12-30 too, and neither a
// daylight-saving change nor another offset since then shifts it.
QDateTime ToQDateTime(TDateTime t) {
    if (t == 0) return {};
    return telvo::ui::toQDateTime(t);
}

}  // namespace

MailListSource::MailListSource(const TAccountList& accounts) : accounts_(accounts) {}

void MailListSource::SetRows(std::vector<Row> rows) {
    rows_ = std::move(rows);
    current_ = rows_.empty() ? -1 : 0;
    notify({telvo::ui::DataChange::Kind::Reset, -1});
}

void MailListSource::AddRow(Row row) {
    rows_.push_back(std::move(row));
    if (current_ < 0) current_ = 0;
    notify({telvo::ui::DataChange::Kind::RecordInserted, int(rows_.size()) - 1});
}

void MailListSource::Changed() { notify({telvo::ui::DataChange::Kind::Reset, -1}); }

const MailListSource::Row* MailListSource::RowAt(int row) const {
    return row >= 0 && row < int(rows_.size()) ? &rows_[size_t(row)] : nullptr;
}

int MailListSource::StatusImage(int row) const {
    const Row* r = RowAt(row);
    return r && r->item ? GetStatusIcon(*r->item) : 0;
}

int MailListSource::RowOf(int num, int msgNum) const {
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].num == num && rows_[i].item && rows_[i].item->MsgNum == msgNum) return int(i);
    return -1;
}

void MailListSource::moveTo(int row) {
    if (row < 0 || row >= int(rows_.size())) return;
    current_ = row;
    notify({telvo::ui::DataChange::Kind::CursorMoved, row});
}

std::vector<telvo::ui::FieldInfo> MailListSource::fields() const {
    using telvo::ui::FieldKind;
    return {{"Image", FieldKind::Integer}, {"Status", FieldKind::Text},  {"ToDelete", FieldKind::Boolean},
            {"Account", FieldKind::Text},  {"From", FieldKind::Text},    {"Subject", FieldKind::Text},
            {"Date", FieldKind::DateTime}, {"Size", FieldKind::Text},    {"MsgNum", FieldKind::Integer},
            {"DateStr", FieldKind::Text},  {"Num", FieldKind::Integer},  {"New", FieldKind::Boolean},
            {"To", FieldKind::Text}};
}

QVariant MailListSource::valueAt(int row, int field) const {
    const Row* r = RowAt(row);
    if (!r || !r->item) return {};
    const TMailItem& m = *r->item;
    switch (Field(field)) {
        case fImage: return GetStatusIcon(m);
        case fStatus: return Q(m.Fields().Status);
        case fToDelete: return bool(m.ToDelete);
        case fAccount: {
            auto a = accounts_.Get(r->num);
            return a ? Q(a->Name) : QString();
        }
        case fFrom: return Q(m.Fields().From);
        case fSubject: return Q(m.Fields().Subject);
        case fDate: return ToQDateTime(m.Fields().Date);
        case fSize: return QString::number(m.Size) + " " + Q(kb_);
        case fMsgNum: return m.MsgNum;
        case fDateStr: return Q(m.Fields().DateStr);
        case fNum: return r->num;
        case fNew: return bool(m.New);
        case fTo: return Q(m.Fields().MailTo);
        case kFieldCount: break;
    }
    return {};
}

MailGrid::MailGrid(MailListSource& source, const TAccountList& accounts, bool junk,
                   const std::vector<QIcon>& images, QWidget* parent)
    : telvo::ui::Grid(source, parent), source_(source), junk_(junk) {
    using telvo::ui::ColumnKind;
    using telvo::ui::GridColumn;
    QList<QIcon> icons(images.begin(), images.end());
    setColumns({GridColumn("Image", "Action", ColumnKind::Image, 37).fixedWidth().withImages(icons),
                GridColumn("Status", "Status", ColumnKind::Text, 80),
                GridColumn("ToDelete", "Delete", ColumnKind::Check, 40).hidden(),
                GridColumn("Account", "Account", ColumnKind::Text, 80),
                GridColumn("From", "From", ColumnKind::Text, 140),
                GridColumn("Subject", "Subject", ColumnKind::Text, 220),
                GridColumn("Date", "Date", ColumnKind::Date, 110),
                GridColumn("Size", "Size", ColumnKind::Text, 60),
                GridColumn("MsgNum", "MsgNum", ColumnKind::Text, 40).hidden(),
                GridColumn("DateStr", "DateStr", ColumnKind::Text, 40).hidden(),
                GridColumn("Num", "Num", ColumnKind::Text, 40).hidden(),
                GridColumn("New", "New", ColumnKind::Check, 40).hidden(),
                GridColumn("To", "To", ColumnKind::Text, 120)});
    setMultiSelect(true);
    // Fitted to the width by FitColumns, not in proportion to the designed
    // widths, which cuts every column of a narrow list; a list too narrow
    // for the captions scrolls sideways.
    setFitToWidth(false);
    header()->setStretchLastSection(false);
    fitLater_.setSingleShot(true);
    connect(&fitLater_, &QTimer::timeout, this, &MailGrid::FitColumns);
    auto fit = [this] { fitLater_.start(0); };
    connect(gridModel(), &QAbstractItemModel::modelReset, this, fit);
    connect(gridModel(), &QAbstractItemModel::layoutChanged, this, fit);
    connect(gridModel(), &QAbstractItemModel::rowsInserted, this, fit);
    setGridLines(false);
    setDropsAccepted(true);  // dragging onto a grid is accepted and does nothing
    setRowFilter([this](int row) { return (source_.StatusImage(row) == kSpamImage) == junk_; });
    setRowStyler([this](int row, bool) {
        telvo::ui::RowStyle style;
        const auto* r = source_.RowAt(row);
        if (!r || r->num <= 0) return style;
        // the skin's text colour: black on the light skins, readable on the dark ones
        style.bold = r->item && r->item->New;
        return style;
    });
    setCellColourer([this, &accounts](int row, int column) -> QColor {
        if (column != MailListSource::fAccount) return {};
        const auto* r = source_.RowAt(row);
        auto a = r ? accounts.Get(r->num) : nullptr;
        return a ? ToQColor(StringToColorDef(a->Color, 0x808080)) : QColor();
    });
    // A reset (new values, a check's new list) forgets the selection: it
    // is kept by message and put back.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { Remember(); });
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { Remember(); });
    connect(gridModel(), &QAbstractItemModel::modelReset, this, [this] { Restore(); });
}

int MailGrid::CaptionWidth(int column) const {
    // What the header leaves a caption before it cuts it: its margins, and
    // the sort arrow's room in the sorted section where the arrow stands
    // beside the caption. (The header's own size hint gives every section
    // room for an arrow.)
    const QHeaderView* h = header();
    QStyle* style = h->style();
    const QString caption = gridModel()->headerData(column, Qt::Horizontal).toString();
    int width = int(std::ceil(QFontMetricsF(h->font()).horizontalAdvance(caption))) +
                2 * style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
    const auto arrow = Qt::Alignment(style->styleHint(QStyle::SH_Header_ArrowAlignment, nullptr, h));
    if (h->isSortIndicatorShown() && h->sortIndicatorSection() == column && (arrow & Qt::AlignVCenter))
        width += style->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, h);
    return width;
}

namespace {

// Widens the columns towards what they need, in proportion to what each
// still lacks, with at most extra pixels, and takes what it gave from extra.
void Widen(const std::vector<int>& columns, const std::vector<int>& need, std::vector<int>& width, int& extra) {
    int64_t lack = 0;
    for (int c : columns) lack += std::max(0, need[size_t(c)] - width[size_t(c)]);
    const int64_t give = std::min<int64_t>(lack, std::max(0, extra));
    int64_t seen = 0;
    int given = 0;
    for (int c : columns) {
        seen += std::max(0, need[size_t(c)] - width[size_t(c)]);
        const int upTo = int(give * seen / std::max<int64_t>(1, lack));
        width[size_t(c)] += upTo - given;
        given = upTo;
    }
    extra -= given;
}

}  // namespace

int MailGrid::FewWordsWidth(int first, int last) const {
    // Twelve characters of each subject on screen, measured in the font its
    // row is drawn in (new messages' is bold, and capitals are wide), with
    // the mark of a cut and the cell's margins; at least twelve average
    // characters, which is what a list without rows keeps.
    const int margins = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
    const QChar cut(0x2026);
    int width = fontMetrics().averageCharWidth() * 12 + fontMetrics().horizontalAdvance(cut) + margins;
    QFont bold = font();
    bold.setBold(true);
    const QFontMetricsF plainMetrics(font()), boldMetrics(bold);
    for (int row = first; row <= last; ++row) {
        const QString text = gridModel()->index(row, MailListSource::fSubject).data().toString();
        QString head = text.left(12);
        if (head.size() < text.size() && head.back().isHighSurrogate()) head.chop(1);
        const QFontMetricsF& fm =
            gridModel()->rowStyle(gridModel()->sourceRowAt(row), false).bold ? boldMetrics : plainMetrics;
        // A cut text keeps the characters that end short of the room left
        // beside the mark; a whole one needs its own width.
        const int need = head.size() < text.size()
                             ? int(std::floor(fm.horizontalAdvance(head) + fm.horizontalAdvance(cut))) + 1
                             : int(std::ceil(fm.horizontalAdvance(head)));
        width = std::max(width, need + margins);
    }
    return width;
}

void MailGrid::FitColumns() {
    fitLater_.stop();
    const auto& columns = gridModel()->columns();
    const size_t count = columns.size();
    auto shown = [&](int c) { return c < int(count) && columns[size_t(c)].visible; };
    const int subject = MailListSource::fSubject;

    // The texts are measured on the rows on screen: a list of thousands is
    // not laid out text by text on every rebuild.
    int first = 0, last = -1;
    if (const int rows = gridModel()->rowCount(); rows > 0 && viewport()->height() > 0) {
        const QModelIndex top = indexAt(QPoint(0, 0));
        const QModelIndex bottom = indexAt(QPoint(0, viewport()->height() - 1));
        first = top.isValid() ? top.row() : 0;
        last = std::min(bottom.isValid() ? bottom.row() : rows - 1, first + 200);
    }
    auto textWidth = [&](int c) {
        int w = 0;
        for (int row = first; row <= last; ++row)
            w = std::max(w, sizeHintForIndex(gridModel()->index(row, c)).width());
        return w;
    };

    // width starts as each caption whole; need is the caption and the texts.
    std::vector<int> width(count, 0), need(count, 0);
    std::vector<int> shortColumns, others;  // others: sender and recipient
    int fixed = 0, total = 0;
    for (int c = 0; c < int(count); ++c) {
        if (!shown(c)) continue;
        const telvo::ui::GridColumn& column = columns[size_t(c)];
        width[size_t(c)] = CaptionWidth(c);
        if (column.fixed) {
            width[size_t(c)] = std::max(width[size_t(c)], column.width);
            fixed += width[size_t(c)];
        } else if (c == MailListSource::fFrom || c == MailListSource::fTo) {
            others.push_back(c);
        } else if (c != subject) {
            shortColumns.push_back(c);
        }
        need[size_t(c)] = std::max(width[size_t(c)], column.fixed ? 0 : textWidth(c));
        total += width[size_t(c)];
    }
    // Too narrow for the captions: they stay whole and the list scrolls
    // sideways. Else the room over them is given out in turn.
    int extra = viewport()->width() - total;
    auto widenSubject = [&](int upTo) {
        if (!shown(subject)) return;
        const int lack = std::min(upTo, need[size_t(subject)]) - width[size_t(subject)];
        const int add = std::clamp(lack, 0, std::max(0, extra));
        width[size_t(subject)] += add;
        extra -= add;
    };
    // What a user reads: a few words of the subject first, then the short
    // columns' texts whole, then sender and recipient whole up to a name or
    // an address's length, then the subject up to half of what the short
    // columns leave, then sender and recipient whole, and the subject takes
    // the rest.
    const int ch = fontMetrics().averageCharWidth();
    widenSubject(FewWordsWidth(first, last));
    Widen(shortColumns, need, width, extra);
    std::vector<int> upToName = need;
    for (int c : others) upToName[size_t(c)] = std::min(need[size_t(c)], std::max(width[size_t(c)], ch * 30));
    Widen(others, upToName, width, extra);
    int shortTotal = 0;
    for (int c : shortColumns) shortTotal += width[size_t(c)];
    widenSubject((viewport()->width() - fixed - shortTotal) / 2);
    Widen(others, need, width, extra);
    if (shown(subject) && extra > 0) width[size_t(subject)] += extra;
    for (int c = 0; c < int(count); ++c)
        if (shown(c)) header()->resizeSection(c, width[size_t(c)]);
}

bool MailGrid::viewportEvent(QEvent* event) {
    const bool handled = telvo::ui::Grid::viewportEvent(event);
    // The list's own size and a scroll bar coming or going both change it.
    if (event->type() == QEvent::Resize) FitColumns();
    return handled;
}

MailGrid::Key MailGrid::KeyOf(int sourceRow) const {
    const auto* r = source_.RowAt(sourceRow);
    if (!r || !r->item) return {};
    return {r->num, !r->item->UID.empty() ? r->item->UID : r->item->MsgID};
}

void MailGrid::Remember() {
    if (restoring_) return;
    selected_.clear();
    for (int row : selectedSourceRows()) selected_.push_back(KeyOf(row));
    focused_ = KeyOf(focusedSourceRow());
}

void MailGrid::Restore() {
    if (selected_.empty() && focused_.first == 0) return;
    restoring_ = true;
    auto* selection = selectionModel();
    QItemSelection rows;
    int focus = -1;
    for (int position = 0; position < gridModel()->visibleRowCount(); ++position) {
        const int row = gridModel()->sourceRowAt(position);
        const Key key = KeyOf(row);
        if (key.first == 0) continue;
        if (key == focused_) focus = row;
        if (std::find(selected_.begin(), selected_.end(), key) != selected_.end()) {
            const QModelIndex i = gridModel()->indexOfSourceRow(row);
            rows.select(i, i.siblingAtColumn(gridModel()->columnCount() - 1));
        }
    }
    if (focus >= 0)
        selection->setCurrentIndex(gridModel()->indexOfSourceRow(focus), QItemSelectionModel::NoUpdate);
    selection->select(rows, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    restoring_ = false;
}

void MailGrid::SetCaptions(const std::function<std::string(const std::string&)>& translate) {
    static const char* const captions[] = {"Action", "Status",  "Delete", "Account", "From",
                                           "Subject", "Date",   "Size",   "MsgNum",  "DateStr",
                                           "Num",    "New",     "To"};
    std::vector<telvo::ui::GridColumn> columns = gridModel()->columns();
    for (size_t i = 0; i < columns.size() && i < std::size(captions); ++i)
        columns[i].caption = Q(translate ? translate(captions[i]) : captions[i]);
    setColumns(std::move(columns));
    FitColumns();
}

std::vector<Notifier::MailRef> MailGrid::SelectedRefs() const {
    std::vector<Notifier::MailRef> refs;
    for (int row : selectedSourceRows())
        if (const auto* r = source_.RowAt(row); r && r->item) refs.push_back({r->num, r->item->MsgNum});
    return refs;
}

Notifier::MailRef MailGrid::FocusedRef() const {
    const auto* r = source_.RowAt(focusedSourceRow());
    return r && r->item ? Notifier::MailRef{r->num, r->item->MsgNum} : Notifier::MailRef{};
}

int MailGrid::SelectedCount() const { return int(selectedSourceRows().size()); }

void MailGrid::keyPressEvent(QKeyEvent* event) {
    emit pressed();
    if (event->text() == ".") {
        emit keyTyped('.');
        return;
    }
    telvo::ui::Grid::keyPressEvent(event);
}

void MailGrid::mousePressEvent(QMouseEvent* event) {
    emit pressed();
    telvo::ui::Grid::mousePressEvent(event);
}

void MailGrid::dragEnterEvent(QDragEnterEvent* event) {
    // Files and addresses are the window's: it mails dropped files.
    if (event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    telvo::ui::Grid::dragEnterEvent(event);
}

void MailGrid::focusInEvent(QFocusEvent* event) {
    emit pressed();
    telvo::ui::Grid::focusInEvent(event);
}

}  // namespace telvo::notifier::ui

/*
 * Lays out a Grid's rows as printed pages and paints them for a report link. layout works out the
 * printed column order and widths in points, the row height, a scale, and a flat list of lines. A
 * line is either a group line (sourceRow -1) or a data row, and the list is cut into pages by
 * recording where each page starts. pageCount runs layout for a body size. paintPage paints that
 * page's header row and then its lines through paintLine, and it lays out only when no layout
 * exists yet. All of this works from the state layout leaves in columns_, widths_, lines_,
 * pageStarts_ and scale_.
 */
#include "gridlink.h"

#include "platform/ui/grid.h"
#include "platform/ui/print/reportlink.h"

#include <QFontMetricsF>
#include <QHeaderView>
#include <QIcon>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace telvo::ui::print {

namespace {

constexpr qreal kFontPoints = 9;
constexpr qreal kPointsPerPixel = 72.0 / 96.0;  // screen widths to paper
constexpr qreal kPad = 3;
const QColor kRule(160, 160, 160);
const QColor kHeaderFill(225, 225, 225);
const QColor kGroupFill(242, 242, 242);

}  // namespace

GridLink::GridLink(const Grid& grid, GridLinkOptions options) : grid_(grid), options_(options) {}

void GridLink::layout(const QSizeF& body) {
    const GridModel& model = *grid_.gridModel();
    const auto& cols = model.columns();
    const QHeaderView& header = *grid_.header();

    // The user's order and widths once the grid has been shown, else the
    // widths the columns were made with.
    columns_.clear();
    std::vector<qreal> natural;
    // Visual positions are walked in order and mapped to logical columns, so the print follows the
    // user's column order; columns that are out of range, invisible or hidden are skipped.
    for (int v = 0; v < header.count(); ++v) {
        const int c = header.logicalIndex(v);
        if (c < 0 || c >= static_cast<int>(cols.size()) || !cols[c].visible || header.isSectionHidden(c))
            continue;
        columns_.push_back(c);
        // The section size counts only while the grid is shown and the section has a size;
        // otherwise the column's own width is used.
        const int px = grid_.isVisible() && header.sectionSize(c) > 0 ? header.sectionSize(c) : cols[c].width;
        // Widths are at least 8 pixels, then converted to points: a 100 px column prints 75 points
        // wide.
        natural.push_back(std::max(px, 8) * kPointsPerPixel);
    }

    font_ = printFont(grid_.font(), kFontPoints);
    // Worked out in points, not from a screen's font metrics.
    rowHeight_ = std::ceil(kFontPoints * 1.25 + 2 * kPad);
    const bool grouped = model.groupColumn() >= 0 && model.groupCount() > 0;
    // Under groups, data rows are indented by 12 points; a group column with no groups counts as
    // ungrouped.
    indent_ = grouped ? 12 : 0;

    qreal total = indent_;
    for (qreal w : natural) total += w;
    scale_ = 1;
    // Scaling shrinks everything, text included: 618 points in a 500 point body gives a scale of
    // about 0.809. room then equals the total, so the shrink below never applies together with a
    // scale.
    if (options_.scaleToFit && total > body.width()) scale_ = body.width() / total;
    const qreal room = body.width() / scale_;
    if (options_.shrinkToPageWidth && total > room + 0.01) {
        // Only the column widths shrink and the indent stays: 700 points with a 12 point indent in
        // a 500 point body multiplies each width by 488 / 688. The max(…, 1) keeps both sides
        // positive.
        const qreal factor = std::max<qreal>(room - indent_, 1) / std::max<qreal>(total - indent_, 1);
        for (qreal& w : natural) w *= factor;
    }
    widths_ = std::move(natural);

    lines_.clear();
    // Each group gets one group line, followed by its rows when it is expanded. position advances
    // by the group's size even for collapsed groups, so the next group's rows are read from the
    // right place.
    if (grouped) {
        int position = 0;
        for (int g = 0; g < model.groupCount(); ++g) {
            lines_.push_back({g, -1});
            const int size = model.groupSize(g);
            if (grid_.isGroupExpanded(g))
                for (int i = 0; i < size; ++i) lines_.push_back({g, model.sourceRowAt(position + i)});
            position += size;
        }
    } else {
        // Without groups, there is one line per visible row, in display order.
        for (int p = 0; p < model.visibleRowCount(); ++p) lines_.push_back({-1, model.sourceRowAt(p)});
    }

    // The column headers open every page; a group row never ends one
    // when its rows follow on the next.
    const qreal height = body.height() / scale_;
    // One row of each page goes to the column headers: a 700 point body with 18 point rows holds
    // (700 - 18) / 18 = 37 lines, and a page never holds fewer than 1.
    const int perPage = std::max(1, static_cast<int>((height - rowHeight_) / rowHeight_));
    // There is always a first page starting at 0, so an empty grid still prints one page.
    pageStarts_.assign(1, 0);
    size_t start = 0;
    while (start + perPage < lines_.size()) {
        size_t next = start + perPage;
        // A group line that would end a page moves to the next page: with 37 lines per page and a
        // group line at index 36, page 0 ends after 36 lines. The comparison with start keeps at
        // least one line on every page.
        if (lines_[next - 1].sourceRow < 0 && next - 1 > start) --next;
        pageStarts_.push_back(static_cast<int>(next));
        start = next;
    }
}

int GridLink::pageCount(const QSizeF& body) {
    // Each call lays out afresh, so the count follows the grid's current rows and widths, and
    // paintPage then uses this layout.
    layout(body);
    return static_cast<int>(pageStarts_.size());
}

std::vector<GridLink::Line> GridLink::pageLines(int page) const {
    // A page number out of range gives no lines; the last page runs to the end of lines_.
    if (page < 0 || page >= static_cast<int>(pageStarts_.size())) return {};
    const size_t first = pageStarts_[page];
    const size_t end = page + 1 < static_cast<int>(pageStarts_.size()) ? pageStarts_[page + 1] : lines_.size();
    return {lines_.begin() + first, lines_.begin() + end};
}

void GridLink::paintLine(QPainter& painter, const Line& line, qreal y, qreal width) const {
    const GridModel& model = *grid_.gridModel();
    const QFontMetricsF metrics(font_, painter.device());
    // A group line is one filled band across the whole printed width with the bold caption elided
    // to fit; it is not split into cells.
    if (line.sourceRow < 0) {
        const QRectF row(0, y, width, rowHeight_);
        painter.fillRect(row, kGroupFill);
        QFont bold = font_;
        bold.setBold(true);
        painter.setFont(bold);
        painter.setPen(Qt::black);
        const QRectF text = row.adjusted(kPad, 0, -kPad, 0);
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         QFontMetricsF(bold, painter.device())
                             .elidedText(model.groupCaption(line.group), Qt::ElideRight, text.width()));
        painter.setPen(kRule);
        painter.drawLine(row.bottomLeft(), row.bottomRight());
        return;
    }
    // The grid changed since the layout: the row is gone.
    if (line.sourceRow >= model.source().recordCount()) return;

    const RowStyle style = model.rowStyle(line.sourceRow, false);
    QFont font = font_;
    font.setStrikeOut(style.strikeOut);
    font.setBold(style.bold);
    painter.setFont(font);
    // Cells begin after the indent, so rows under a group sit 12 points in.
    qreal x = indent_;
    for (size_t i = 0; i < columns_.size(); ++i) {
        const int c = columns_[i];
        const QRectF cell(x, y, widths_[i], rowHeight_);
        x += widths_[i];
        painter.setPen(kRule);
        painter.drawLine(cell.topRight(), cell.bottomRight());
        const QModelIndex index = model.indexOfSourceRow(line.sourceRow, c);
        const GridColumn& col = model.columns()[c];
        const QRectF inner = cell.adjusted(kPad, 0, -kPad, 0);
        if (col.kind == ColumnKind::Check) {
            // The box is at most 9 points (with 18 point rows, min(12, 9) = 9) and is centred in
            // the cell; Qt::Checked adds a tick drawn as two strokes.
            const qreal side = std::min<qreal>(rowHeight_ - 2 * kPad, 9);
            const QRectF box(inner.center().x() - side / 2, cell.center().y() - side / 2, side, side);
            painter.setPen(QPen(Qt::black, 0.6));
            painter.drawRect(box);
            if (model.data(index, Qt::CheckStateRole).toInt() == Qt::Checked) {
                painter.setPen(QPen(Qt::black, 1.2));
                painter.drawLine(QPointF(box.left() + side * 0.2, box.top() + side * 0.5),
                                 QPointF(box.left() + side * 0.45, box.bottom() - side * 0.2));
                painter.drawLine(QPointF(box.left() + side * 0.45, box.bottom() - side * 0.2),
                                 QPointF(box.right() - side * 0.15, box.top() + side * 0.2));
            }
        } else if (col.kind == ColumnKind::Image) {
            const QIcon icon = model.data(index, Qt::DecorationRole).value<QIcon>();
            // An icon fills a square of rowHeight_ minus the padding, at the cell's left.
            const qreal side = rowHeight_ - 2 * kPad;
            if (!icon.isNull())
                icon.paint(&painter, QRectF(inner.left(), cell.top() + kPad, side, side).toRect());
        } else {
            const QColor colour = model.cellColour(line.sourceRow, c);
            // The cell's own colour wins, then the row style's text colour, then black.
            painter.setPen(colour.isValid() ? colour : style.text.isValid() ? style.text : QColor(Qt::black));
            const QString text = model.data(index, Qt::DisplayRole).toString();
            painter.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                             metrics.elidedText(text, Qt::ElideRight, inner.width()));
        }
    }
    painter.setPen(kRule);
    painter.drawLine(QPointF(0, y + rowHeight_), QPointF(width, y + rowHeight_));
}

void GridLink::paintPage(QPainter& painter, int index, const QRectF& body) {
    // Lays out only when no layout exists yet; otherwise it uses the layout from the last
    // pageCount, so body should be the size given there.
    if (pageStarts_.empty()) layout(body.size());
    const GridModel& model = *grid_.gridModel();
    painter.save();
    painter.translate(body.topLeft());
    // The translate comes before the scale, so everything below is drawn in unscaled points from
    // the body's top left.
    painter.scale(scale_, scale_);
    qreal width = indent_;
    for (qreal w : widths_) width += w;
    // The width is capped at the body, so rules and fills stop at its edge even when unshrunk
    // columns are wider.
    width = std::min(width, body.width() / scale_);

    // Column headers.
    QFont bold = font_;
    bold.setBold(true);
    painter.setFont(bold);
    const QFontMetricsF boldMetrics(bold, painter.device());
    painter.fillRect(QRectF(0, 0, width, rowHeight_), kHeaderFill);
    painter.setPen(Qt::black);
    qreal x = indent_;
    for (size_t i = 0; i < columns_.size(); ++i) {
        const QRectF inner = QRectF(x, 0, widths_[i], rowHeight_).adjusted(kPad, 0, -kPad, 0);
        painter.setPen(Qt::black);
        // Every page repeats the column headers, each caption elided to its column with a rule
        // after it.
        painter.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         boldMetrics.elidedText(model.columns()[columns_[i]].caption, Qt::ElideRight,
                                                inner.width()));
        x += widths_[i];
        painter.setPen(kRule);
        painter.drawLine(QPointF(x, 0), QPointF(x, rowHeight_));
    }
    painter.setPen(kRule);
    painter.drawLine(QPointF(0, rowHeight_), QPointF(width, rowHeight_));

    // Lines start below the header row, one rowHeight_ apart.
    qreal y = rowHeight_;
    const auto lines = pageLines(index);
    for (const Line& line : lines) {
        paintLine(painter, line, y, width);
        y += rowHeight_;
    }
    // The grid's empty text, with CR turned into line breaks, shows only when there are no lines
    // at all, one row below the headers.
    if (lines_.empty() && !grid_.emptyText().isEmpty()) {
        painter.setFont(font_);
        painter.setPen(Qt::darkGray);
        painter.drawText(QRectF(0, y + rowHeight_, width, rowHeight_ * 4), Qt::AlignHCenter | Qt::AlignTop,
                         QString(grid_.emptyText()).replace('\r', '\n'));
    }
    // Inside the body, so the clip leaves the frame whole.
    painter.setPen(kRule);
    painter.drawRect(QRectF(0, 0, width - 0.5, y));
    painter.restore();
}

}  // namespace telvo::ui::print

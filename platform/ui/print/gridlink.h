#pragma once
// Prints a kit grid as it is shown: its visible columns in their order and
// widths, its group rows (a collapsed group prints its row alone), the
// column headers on top of every page. Row values are read when a page is
// painted, so a long grid costs no copy.
//
//   ReportLink link("Tasks");
//   link.setContent(std::make_unique<GridLink>(tasksGrid,
//       GridLinkOptions{.scaleToFit = true, .shrinkToPageWidth = true}));

#include "platform/ui/print/printcontent.h"

#include <QFont>
#include <QString>
#include <vector>

namespace telvo::ui {
class Grid;
}

namespace telvo::ui::print {

struct GridLinkOptions {
    // Scales everything down until the row fits the page width.
    bool scaleToFit = false;
    // Narrows the columns (not the text) to the page width; columns past
    // the edge are cut off when neither is set.
    bool shrinkToPageWidth = false;
    // The grid's screen furniture; the kit grid has no footers or filter
    // bar, and the printed page never shows expand buttons.
    bool footers = false;
    bool groupFooters = false;
    bool expandButtons = false;
    bool filterBar = false;
};

class GridLink : public PrintContent {
public:
    // The grid must outlive the link.
    explicit GridLink(const Grid& grid, GridLinkOptions options = {});

    const GridLinkOptions& options() const { return options_; }
    void setOptions(const GridLinkOptions& options) { options_ = options; }

    int pageCount(const QSizeF& body) override;
    void paintPage(QPainter& painter, int index, const QRectF& body) override;

    // After pageCount: the factor the page is drawn at, the printed column
    // widths (in the page's units before that factor) and the rows of each
    // page as (group, source row) with source row -1 on a group row.
    qreal scale() const { return scale_; }
    const std::vector<qreal>& columnWidths() const { return widths_; }
    struct Line {
        int group = -1;
        int sourceRow = -1;
    };
    std::vector<Line> pageLines(int page) const;

private:
    void layout(const QSizeF& body);
    void paintLine(QPainter& painter, const Line& line, qreal y, qreal width) const;

    const Grid& grid_;
    GridLinkOptions options_;
    QFont font_;
    std::vector<int> columns_;  // logical columns in printed order
    std::vector<qreal> widths_;
    std::vector<Line> lines_;
    std::vector<int> pageStarts_;  // index into lines_ of each page's first line
    qreal scale_ = 1;
    qreal rowHeight_ = 16;
    qreal indent_ = 0;
};

}  // namespace telvo::ui::print

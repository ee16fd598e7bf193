// Grid links over small kit grids: printed columns and their widths under
// each fitting option, group rows and pagination, and the PDF a tasks and
// an events link write, read back with poppler.

#include "platform/ui/print/gridlink.h"

#include "pdf_tools.h"
#include "platform/ui/grid.h"
#include "platform/ui/grid_memsource.h"
#include "platform/ui/print/reportlink.h"
#include "platform/ui/tests/ui_test_app.h"

#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <numeric>

namespace telvo::ui::print {
namespace {

using test::pdfInfo;
using test::pdfText;

// Tasks: subject, category, done; every fifth one done.
std::unique_ptr<MemorySource> tasks(int n) {
    // NOTE is a memo field that the fixture's grid hides, so its text must never reach paper.
    auto src = std::make_unique<MemorySource>(std::vector<FieldInfo>{
        {"SUBJECT", FieldKind::Text}, {"CATEGORY", FieldKind::Text},
        {"COMPLETED", FieldKind::Boolean}, {"NOTE", FieldKind::Memo}});
    std::vector<std::vector<QVariant>> rows;
    const char* categories[] = {"Home", "Office", "Travel"};
    for (int i = 0; i < n; ++i)
        rows.push_back({QString("Task %1").arg(i + 1, 3, 10, QChar('0')), categories[i % 3], i % 5 == 0,
                        "secret note"});
    src->setRows(std::move(rows));
    return src;
}

struct GridFixture : ::testing::Test {
    void SetUp() override {
        ui::test::ensureApp();
        // 120 rows run over more than one page of a body this size.
        source = tasks(120);
        grid = std::make_unique<Grid>(*source);
        // Widths are screen pixels; the NOTE column exists but is hidden.
        grid->setColumns({{"COMPLETED", "Done", ColumnKind::Check, 40},
                          {"SUBJECT", "Subject", ColumnKind::Text, 240},
                          {"CATEGORY", "Category", ColumnKind::Text, 120},
                          GridColumn("NOTE", "Note", ColumnKind::Memo).hidden()});
    }
    // Every printed line, page after page.
    static std::vector<GridLink::Line> allLines(const GridLink& link, int pages) {
        std::vector<GridLink::Line> lines;
        for (int p = 0; p < pages; ++p)
            for (const auto& l : link.pageLines(p)) lines.push_back(l);
        return lines;
    }

    std::unique_ptr<MemorySource> source;
    std::unique_ptr<Grid> grid;
    // A body roughly the size of an A4 page's, in points.
    const QSizeF a4Body{530, 740};
};

TEST_F(GridFixture, RowsRunAcrossPagesOnceEachInDisplayOrder) {
    // Sorting on Subject, descending, makes display order differ from source order, so the lines
    // must follow the view's model.
    grid->gridModel()->sort(1, Qt::DescendingOrder);
    GridLink link(*grid);
    const int pages = link.pageCount(a4Body);
    ASSERT_GT(pages, 1);
    const auto lines = allLines(link, pages);
    ASSERT_EQ(lines.size(), 120u);
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].sourceRow, grid->gridModel()->sourceRowAt(static_cast<int>(i))) << i;
    // Source row 119 is "Task 120", which sorts first when descending.
    EXPECT_EQ(lines.front().sourceRow, 119) << "sorted descending";

    // A taller body holds more rows per page.
    GridLink tall(*grid);
    // A fresh link, so the layout is done for the taller body alone.
    EXPECT_LT(tall.pageCount({530, 1400}), pages);
}

TEST_F(GridFixture, GroupRowsAndCollapsedGroups) {
    // Grouping on Category gives three groups, cycling Home, Office, Travel.
    grid->setGroupColumn(2);
    const GridModel& model = *grid->gridModel();
    ASSERT_EQ(model.groupCount(), 3);
    // Group 1 is collapsed: its caption row prints but its task rows do not.
    grid->setGroupExpanded(1, false);

    GridLink link(*grid);
    const int pages = link.pageCount({530, 300});  // short pages: many breaks
    const auto lines = allLines(link, pages);
    int groupRows = 0;
    for (const auto& l : lines) {
        if (l.sourceRow < 0) {
            ++groupRows;
            continue;
        }
        EXPECT_NE(l.group, 1) << "rows of a collapsed group are not printed";
        EXPECT_EQ(source->valueAt(l.sourceRow, 1).toString(), model.groupCaption(l.group));
    }
    // One caption row for each group, the collapsed one included.
    EXPECT_EQ(groupRows, 3);
    // Three caption rows plus the rows of the two expanded groups.
    EXPECT_EQ(lines.size(), 3u + model.groupSize(0) + model.groupSize(2));
    // A caption row must not close a page apart from its rows, except possibly on the last page.
    for (int p = 0; p + 1 < pages; ++p)
        EXPECT_GE(link.pageLines(p).back().sourceRow, 0) << "page " << p << " ends on a group row";
}

TEST_F(GridFixture, FittingOptions) {
    grid->setColumns({{"SUBJECT", "Subject", ColumnKind::Text, 500},
                      {"CATEGORY", "Category", ColumnKind::Text, 300},
                      {"NOTE", "Note", ColumnKind::Memo, 200}});
    // 0.75 points per pixel here: 1000 pixels of columns make 750 points.
    const qreal natural = (500 + 300 + 200) * 0.75;  // 750 points
    const qreal page = a4Body.width();
    const struct {
        GridLinkOptions options;
        qreal scale;
        // No option prints at natural size. scaleToFit keeps the widths and scales by 530/750,
        // about 0.707. shrinkToPageWidth narrows the widths to 530 at scale 1. With both, scaling
        // wins and the widths stay natural.
        qreal widths;  // printed widths added up, before the scale
    } cases[] = {
        {{}, 1, natural},
        {{.scaleToFit = true}, page / natural, natural},
        {{.shrinkToPageWidth = true}, 1, page},
        {{.scaleToFit = true, .shrinkToPageWidth = true}, page / natural, natural},
    };
    for (const auto& c : cases) {
        GridLink link(*grid, c.options);
        link.pageCount(a4Body);
        const auto& w = link.columnWidths();
        EXPECT_NEAR(link.scale(), c.scale, 0.001);
        EXPECT_NEAR(std::accumulate(w.begin(), w.end(), 0.0), c.widths, 0.5);
        ASSERT_EQ(w.size(), 3u);
        // 500/300 holds in every case, so fitting never changes one column more than another.
        EXPECT_NEAR(w[0] / w[1], 500.0 / 300, 0.01) << "columns keep their proportions";
    }
    // A grid narrower than the page is never widened.
    GridLink narrow(*grid, {.scaleToFit = true, .shrinkToPageWidth = true});
    // A 2000-point body is wider than 750, so nothing grows: scale 1, and the first column is 500
    // × 0.75 = 375.
    narrow.pageCount({2000, 740});
    EXPECT_EQ(narrow.scale(), 1);
    EXPECT_NEAR(narrow.columnWidths()[0], 375, 0.01);
}

TEST_F(GridFixture, RowsRemovedAfterLayoutAreSkipped) {
    GridLink link(*grid);
    const int pages = link.pageCount(a4Body);
    // The source shrinks to one row after layout. Painting the pages laid out for 120 rows must
    // finish without reading the missing rows; the test holds if it does.
    source->setRows({{"Only", "Home", false, ""}});
    QImage image(600, 800, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int p = 0; p < pages; ++p) link.paintPage(painter, p, QRectF(QPointF(30, 30), a4Body));
}

class GridPdfTest : public GridFixture {
protected:
    QTemporaryDir dir;
};

TEST_F(GridPdfTest, TasksLinkOnA4) {
    // The stored width differs from A4's 210000, yet the PDF must still be A4, because the paper
    // code chooses the sheet.
    ReportLink link("ComponentPrinter1Tasks", {.paperCode = kPaperA4, .pageWidth = 210010, .pageHeight = 297000});
    link.setContent(std::make_unique<GridLink>(*grid, GridLinkOptions{.scaleToFit = true, .shrinkToPageWidth = true}));
    link.setReportTitle("Tasks");
    link.setFooter({kDatePrintedField, "", kPageOfPagesField});
    // Counted through the link, so the grid is laid out on the body under the title.
    const int pages = link.pageCount();
    ASSERT_GE(pages, 2);
    const QString file = dir.filePath("tasks.pdf");
    ASSERT_TRUE(link.exportPdf(file));

    const auto info = pdfInfo(file);
    EXPECT_TRUE(info.value("Page size").contains("(A4)")) << info.value("Page size").toStdString();
    EXPECT_EQ(info.value("Pages"), QString::number(pages));
    for (int p = 1; p <= pages; ++p) {
        const QString text = pdfText(file, p, p);
        SCOPED_TRACE(p);
        EXPECT_TRUE(text.contains("Tasks"));
        EXPECT_TRUE(text.contains(QString("Page %1 of %2").arg(p).arg(pages)));
        EXPECT_TRUE(text.contains("Subject") && text.contains("Category")) << "headers on every page";
        // Neither the hidden column's header nor its "secret note" text may appear.
        EXPECT_FALSE(text.contains("Note") || text.contains("secret")) << "hidden column";
    }
    EXPECT_TRUE(pdfText(file, 1, 1).contains("Task 001"));
    EXPECT_TRUE(pdfText(file, pages, pages).contains("Task 120"));
}

TEST_F(GridPdfTest, ColumnsFollowTheScreen) {
    // Moving the header section puts Subject first on screen, and Category is hidden.
    grid->header()->moveSection(1, 0);  // Subject first
    grid->setColumnVisible(2, false);
    grid->resize(800, 400);
    grid->show();
    // The user's 400 pixels for Subject must print as 300 points.
    grid->header()->resizeSection(1, 400);
    GridLink link(*grid);
    link.pageCount(a4Body);
    ASSERT_EQ(link.columnWidths().size(), 2u);
    EXPECT_NEAR(link.columnWidths()[0], 400 * 0.75, 0.01) << "the width the user gave it";

    ReportLink report("Columns");
    report.setContent(std::make_unique<GridLink>(*grid));
    const QString file = dir.filePath("columns.pdf");
    ASSERT_TRUE(report.exportPdf(file));
    const QString text = pdfText(file, 1, 1);
    const QString header = text.section('\n', 0, 0);
    // Only "Do" is searched, since the narrow Done header may print cut short.
    EXPECT_LT(header.indexOf("Subject"), header.indexOf("Do")) << header.toStdString();
    EXPECT_FALSE(text.contains("Category"));
    // "Travel" appears only as a Category value, so it must be missing too.
    EXPECT_FALSE(text.contains("Travel"));
}

TEST_F(GridPdfTest, EventsLinkOnLetterWithGroups) {
    grid->setGroupColumn(2);
    // The Letter code with its own size; pdfinfo names the sheet "letter".
    ReportLink link("ComponentPrinter1Events", {.paperCode = kPaperLetter, .pageWidth = 215900, .pageHeight = 279400});
    link.setContent(std::make_unique<GridLink>(*grid));
    link.setReportTitle("Events");
    const QString file = dir.filePath("events.pdf");
    ASSERT_TRUE(link.exportPdf(file));
    EXPECT_TRUE(pdfInfo(file).value("Page size").contains("(letter)", Qt::CaseInsensitive))
        << pdfInfo(file).value("Page size").toStdString();
    const QString text = pdfText(file);
    // The title, all three group captions and a row from an expanded group must all be printed.
    for (const char* caption : {"Events", "Home", "Office", "Travel", "Task 002"})
        EXPECT_TRUE(text.contains(caption)) << caption << text.toStdString();
}

TEST_F(GridPdfTest, EmptyGridPrintsItsHeadersAndEmptyText) {
    // No rows at all; the grid's empty text should print in their place.
    source->setRows({});
    grid->setEmptyText("There are no tasks defined");
    ReportLink link("Empty");
    link.setContent(std::make_unique<GridLink>(*grid));
    const QString file = dir.filePath("empty.pdf");
    ASSERT_TRUE(link.exportPdf(file));
    const QString text = pdfText(file);
    // An empty grid still takes exactly one page.
    EXPECT_EQ(pdfInfo(file).value("Pages"), "1");
    EXPECT_TRUE(text.contains("Subject"));
    EXPECT_TRUE(text.contains("There are no tasks defined")) << text.toStdString();
}

}  // namespace
}  // namespace telvo::ui::print

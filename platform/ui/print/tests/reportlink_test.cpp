// Report links: page texts, sheet and body layout, page setup kept in the
// registry store across a restart, and pages written to PDF and read back
// with poppler.

#include "platform/ui/print/reportlink.h"

#include "lines_content.h"
#include "pdf_tools.h"
#include "platform/registry.h"
#include "platform/ui/tests/ui_test_app.h"

#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

namespace telvo::ui::print {
namespace {

using test::LinesContent;
using test::pdfInfo;
using test::pdfText;

// A fixed print time, given to the links through setClock, so the date text in every case and PDF
// can be predicted exactly.
const QDateTime kPrinted(QDate(2026, 12, 15), QTime(9, 30));

class ReportLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::test::ensureApp();
        ASSERT_TRUE(dir.isValid());
    }
    QString path(const char* name) const { return dir.filePath(name); }
    // The raw content pointer is kept before ownership moves to the link. It stays valid only
    // while the returned link lives, and the next linesLink call overwrites it.
    std::unique_ptr<ReportLink> linesLink(const QString& name, int lines, PageSetup setup = {}) {
        auto link = std::make_unique<ReportLink>(name, setup);
        auto content = std::make_unique<LinesContent>(lines);
        this->content = content.get();
        link->setContent(std::move(content));
        link->setClock([] { return kPrinted; });
        return link;
    }

    QTemporaryDir dir;
    LinesContent* content = nullptr;
};

// Expected dates are built with the same locale short format as the code under test, so the test
// holds in any locale.
TEST(PageText, FieldsExpand) {
    const QString date = QLocale().toString(kPrinted, QLocale::ShortFormat);
    const struct {
        const char* text;
        int page, pages;
        QString expected;
    } cases[] = {
        {"[Page # of Pages #]", 2, 5, "Page 2 of 5"},
        {"[Date & Time Printed]", 1, 1, date},
        {"Tasks - [Page # of Pages #] ([Date & Time Printed])", 1, 3, "Tasks - Page 1 of 3 (" + date + ")"},
        {"[Page # of Pages #] / [Page # of Pages #]", 3, 3, "Page 3 of 3 / Page 3 of 3"},
        {"[Page #] stays as written", 1, 2, "[Page #] stays as written"},
        {"", 1, 1, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(expandPageText(c.text, c.page, c.pages, kPrinted), c.expected) << c.text;
}

TEST_F(ReportLinkTest, SheetFollowsPaperCodeAndOrientation) {
    const struct {
        PageSetup setup;
        qreal width, height;  // points
    } cases[] = {
        {{.paperCode = kPaperA4, .pageWidth = 210820, .pageHeight = 297180}, 595.28, 841.89},
        {{.paperCode = kPaperLetter, .pageWidth = 215900, .pageHeight = 279400}, 612, 792},
        {{.paperCode = kPaperLetter, .landscape = true}, 792, 612},
        // A code without a size of its own keeps the stored sheet.
        {{.paperCode = 8, .pageWidth = 297000, .pageHeight = 420000}, 841.89, 1190.55},
        {{.paperCode = 256, .pageWidth = 100000, .pageHeight = 150000, .landscape = true}, 425.2, 283.46},
    };
    for (const auto& c : cases) {
        ReportLink link("Sheet", c.setup);
        EXPECT_NEAR(link.paperSize().width(), c.width, 0.05) << c.setup.paperCode;
        EXPECT_NEAR(link.paperSize().height(), c.height, 0.05) << c.setup.paperCode;
    }
}

TEST_F(ReportLinkTest, BandsSitBetweenMarginsAndDistances) {
    ReportLink link("Bands", {.paperCode = kPaperA4, .marginLeft = 10000, .marginTop = 20000,
                              .marginRight = 15000, .marginBottom = 25400,
                              .header = 5000, .footer = 12700});
    // Points per millimetre. Setup values are thousandths of a millimetre, so marginLeft 10000 is
    // 10 mm, or 28.35 points.
    const qreal mm = 72 / 25.4;
    const QRectF content = link.contentRect();
    EXPECT_NEAR(content.left(), 10 * mm, 0.01);
    EXPECT_NEAR(content.top(), 20 * mm, 0.01);
    EXPECT_NEAR(content.right(), (210 - 15) * mm, 0.01);
    EXPECT_NEAR(content.bottom(), (297 - 25.4) * mm, 0.01);
    // The header band runs from 5 mm below the sheet top down to the content top. The footer band
    // runs from the content bottom down to 12.7 mm above the sheet bottom.
    EXPECT_NEAR(link.headerRect().top(), 5 * mm, 0.01);
    EXPECT_NEAR(link.headerRect().bottom(), content.top(), 0.01);
    EXPECT_NEAR(link.footerRect().top(), content.bottom(), 0.01);
    EXPECT_NEAR(link.footerRect().bottom(), (297 - 12.7) * mm, 0.01);

    EXPECT_EQ(link.bodyRect(), content) << "no title, no title band";
    // A report title adds a band at the top of the content rect. The body starts below that band,
    // while its bottom does not move.
    link.setReportTitle("Tasks");
    EXPECT_GT(link.bodyRect().top(), content.top());
    EXPECT_EQ(link.bodyRect().bottom(), content.bottom());
}

TEST_F(ReportLinkTest, ContentIsLaidOutOnTheBody) {
    auto link = linesLink("Tasks", 100);
    link->setReportTitle("Tasks");
    const int pages = link->pageCount();
    ASSERT_FALSE(content->bodies.empty());
    // The content records each body size it was laid out on; the last one must be the current body
    // rect.
    EXPECT_EQ(content->bodies.back(), link->bodyRect().size());
    const int perPage = static_cast<int>(link->bodyRect().height() / LinesContent::kLine);
    // Pages are rounded up: with 40 lines to a page, 100 lines need (100 + 39) / 40 = 3 pages.
    EXPECT_EQ(pages, (100 + perPage - 1) / perPage);

    // A link with no content at all still counts one page.
    ReportLink empty("Empty");
    EXPECT_EQ(empty.pageCount(), 1) << "a link without content still prints a page";
}

TEST_F(ReportLinkTest, PageSetupSurvivesARestart) {
    const std::string store = path("registry.ini").toStdString();
    const PageSetup changed{.paperCode = kPaperLetter, .pageWidth = 215900, .pageHeight = 279400,
                            .landscape = true, .marginLeft = 10000, .marginTop = 11000,
                            .marginRight = 12000, .marginBottom = 13000, .header = 4000,
                            .footer = 6000};
    const PageSetup odd{.paperCode = 256, .pageWidth = 123450, .pageHeight = 234560};
    {
        platform::Registry registry(store);
        ReportLink tasks("ComponentPrinter1Tasks");
        tasks.setPageSetup(changed);
        tasks.saveSetup(registry);
        ReportLink other("Custom");
        other.setPageSetup(odd);
        other.saveSetup(registry);
    }
    platform::Registry registry(store);  // as after a restart
    // The setup is saved under a key named after the link.
    EXPECT_TRUE(registry.KeyExists("Software\\Quennock\\ComponentPrinter1Tasks"));

    ReportLink tasks("ComponentPrinter1Tasks");
    tasks.loadSetup(registry);
    EXPECT_EQ(tasks.pageSetup(), changed);

    // The key name differs only in case from "Custom" but still finds that saved setup.
    ReportLink custom("custom");  // key names compare without case
    custom.loadSetup(registry);
    EXPECT_EQ(custom.pageSetup(), odd) << "an unknown paper code and its size are kept";

    const PageSetup events{.paperCode = kPaperLetter, .pageWidth = 215900, .pageHeight = 279400};
    // No setup was saved under this name, so loading leaves the setup the link was built with.
    ReportLink never("ComponentPrinter1Events", events);
    never.loadSetup(registry);
    EXPECT_EQ(never.pageSetup(), events) << "a link never saved keeps its defaults";
}

TEST_F(ReportLinkTest, DamagedSetupKeepsTheDefaults) {
    platform::Registry registry(path("registry.ini").toStdString());
    const std::string key = "Software\\Quennock\\Damaged";
    const struct {
        const char* value;
        int64_t number;
    } cases[] = {
        {"MarginLeft", 200000},  // wider than the sheet with the right margin
        {"MarginTop", -5},
        {"PageWidth", 0},
        {"PageHeight", int64_t(1) << 40},
    };
    for (const auto& c : cases) {
        registry.DeleteKey(key);
        registry.WriteInteger(key, c.value, c.number);
        ReportLink link("Damaged");
        link.loadSetup(registry);
        EXPECT_EQ(link.pageSetup(), PageSetup{}) << c.value;
        EXPECT_GT(link.bodyRect().height(), 100) << c.value;
    }
}

TEST_F(ReportLinkTest, PdfHasTheSheetTitlesAndFooters) {
    // The width is 210010 rather than exact A4, yet the A4 code must still make the PDF report an
    // A4 page size.
    auto link = linesLink("Tasks", 90, {.paperCode = kPaperA4, .pageWidth = 210010, .pageHeight = 297000});
    link->setReportTitle("Tasks");
    // The print title becomes the PDF document's Title entry.
    link->setPrintTitle("Telvo : Tuesday, December 15, 2026");
    link->setHeader({"", "Header middle", ""});
    link->setFooter({kDatePrintedField, "", kPageOfPagesField});
    const int pages = link->pageCount();
    ASSERT_GE(pages, 2);

    const QString file = path("tasks.pdf");
    QString error;
    ASSERT_TRUE(link->exportPdf(file, &error)) << error.toStdString();
    const auto info = pdfInfo(file);
    EXPECT_EQ(info.value("Pages"), QString::number(pages));
    EXPECT_TRUE(info.value("Page size").contains("(A4)")) << info.value("Page size").toStdString();
    EXPECT_EQ(info.value("Title"), "Telvo : Tuesday, December 15, 2026");

    const QString first = pdfText(file, 1, 1);
    EXPECT_TRUE(first.contains("Tasks"));
    EXPECT_TRUE(first.contains("Header middle"));
    EXPECT_TRUE(first.contains(QString("Page 1 of %1").arg(pages))) << first.toStdString();
    EXPECT_TRUE(first.contains(QLocale().toString(kPrinted, QLocale::ShortFormat)));
    EXPECT_TRUE(first.contains("Line 1\n") || first.contains("Line 1 "));
    const QString last = pdfText(file, pages, pages);
    EXPECT_TRUE(last.contains(QString("Page %1 of %1").arg(pages)));
    EXPECT_TRUE(last.contains("Line 90"));
    EXPECT_FALSE(last.contains("Line 1 ")) << "each line is on one page only";
}

TEST_F(ReportLinkTest, LandscapeLetterThroughAPrinter) {
    auto link = linesLink("Events", 120, {.paperCode = kPaperLetter, .landscape = true});
    link->setFooter({"", "", kPageOfPagesField});
    const int pages = link->pageCount();
    ASSERT_GE(pages, 3);

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString file = path("events.pdf");
    printer.setOutputFileName(file);
    // The page numbers given to print count from 1, while content->painted records 0-based
    // indices, so pages 2 and 3 show up as {1, 2}.
    ASSERT_TRUE(link->print(printer, 2, 3));

    const auto info = pdfInfo(file);
    EXPECT_EQ(info.value("Pages"), "2");
    EXPECT_TRUE(info.value("Page size").startsWith("792 x 612")) << info.value("Page size").toStdString();
    const QString text = pdfText(file);
    EXPECT_TRUE(text.contains(QString("Page 2 of %1").arg(pages)));
    EXPECT_TRUE(text.contains(QString("Page 3 of %1").arg(pages)));
    EXPECT_FALSE(text.contains(QString("Page 1 of %1").arg(pages)));
    EXPECT_EQ(content->painted, (std::vector<int>{1, 2}));

    const QString past = path("past.pdf");
    printer.setOutputFileName(past);
    // A range that starts past the last page still prints one page, the last one.
    ASSERT_TRUE(link->print(printer, pages + 3, pages + 9));
    EXPECT_EQ(pdfInfo(past).value("Pages"), "1");
    EXPECT_TRUE(pdfText(past).contains(QString("Page %1 of %1").arg(pages)));
}

TEST_F(ReportLinkTest, UnwritablePdfSaysWhere) {
    auto link = linesLink("Tasks", 3);
    QString error;
    const QString missing = path("no/such/folder/out.pdf");
    // The error text names the full path that could not be written.
    EXPECT_FALSE(link->exportPdf(missing, &error));
    EXPECT_TRUE(error.contains(missing)) << error.toStdString();
}

}  // namespace
}  // namespace telvo::ui::print

// Printing the lists and the calendar: the link chosen for what is printed,
// read back from the PDFs by poppler's pdfinfo and pdftotext.

#include "calendar/ui/printing.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <filesystem>

#include "calendar/tests/helpers.h"
#include "calendar/ui/demo/scheduler_data.h"
#include "platform/hooks.h"
#include "platform/registry.h"
#include "platform/ui/grid.h"
#include "platform/ui/grid_memsource.h"
#include "platform/ui/print/tests/pdf_tools.h"
#include "platform/ui/tests/ui_test_app.h"

namespace telvo::ui::scheduler {
namespace printing_test {

using calendar::testing::TempFolder;
using print::test::pdfInfo;
using print::test::pdfText;

// Builds an in-memory source with SUBJECT and CATEGORY text fields and n rows named with the
// prefix and a count from 1, such as "Task 1". Each row's category is "Office".
std::unique_ptr<MemorySource> Rows(int n, const char* prefix) {
    auto src = std::make_unique<MemorySource>(
        std::vector<FieldInfo>{{"SUBJECT", FieldKind::Text}, {"CATEGORY", FieldKind::Text}});
    std::vector<std::vector<QVariant>> rows;
    for (int i = 0; i < n; ++i) rows.push_back({QString("%1 %2").arg(prefix).arg(i + 1), "Office"});
    src->setRows(std::move(rows));
    return src;
}

// Each test gets a fresh temporary folder and a PrintService whose preview is replaced by a PDF
// export.
struct PrintFixture : ::testing::Test {
    PrintFixture() { test::ensureApp(); }
    // Lays a grid over the source with a Subject column 240 wide and a Category column 120 wide.
    std::unique_ptr<Grid> GridOver(MemorySource& src) {
        auto g = std::make_unique<Grid>(src);
        g->setColumns({{"SUBJECT", "Subject", ColumnKind::Text, 240}, {"CATEGORY", "Category", ColumnKind::Text, 120}});
        return g;
    }
    TempFolder dir;
    int previews = 0;
    QString last;
    PrintService service;
    void SetUp() override {
        // Each preview is written as out1.pdf, out2.pdf and so on in the temporary folder. last
        // holds the newest path for pdfinfo and pdftotext, and previews counts the exports.
        service.ShowPreview = [this](print::ReportLink& link) {
            last = QString::fromStdString(dir / ("out" + std::to_string(++previews) + ".pdf"));
            // A failing ASSERT inside this lambda returns only from the lambda, not from the test.
            ASSERT_TRUE(link.exportPdf(last));
        };
    }
};

TEST_F(PrintFixture, ListsPrintOnTheirOwnSheetsWithTheirTitles) {
    auto tasks = Rows(30, "Task");
    auto mail = Rows(5, "Mail");
    auto events = Rows(8, "Event");
    auto tasksGrid = GridOver(*tasks), mailGrid = GridOver(*mail), eventsGrid = GridOver(*events);
    int pauses = 0;
    QString pauseText;
    // Counts the wait notices and keeps the text of the notice's lbText label.
    service.OnPause = [&](QWidget& w) {
        ++pauses;
        pauseText = w.findChild<QLabel*>("lbText")->text();
    };
    struct Case {
        PrintSource source;
        const Grid* grid;
        const char* title;
        const char* paper;
        CalendarPrinter::Link link;
        const char* row;
    } cases[] = {
        {PrintSource::Tasks, tasksGrid.get(), "Tasks", "A4", CalendarPrinter::Link::Tasks, "Task 1"},
        {PrintSource::EMail, mailGrid.get(), "EMail", "A4", CalendarPrinter::Link::EMail, "Mail 5"},
        {PrintSource::Events, eventsGrid.get(), "Events", "letter", CalendarPrinter::Link::Events, "Event 8"},
        {PrintSource::Tasks, tasksGrid.get(), "Tasks", "A4", CalendarPrinter::Link::Tasks, "Task 30"},
    };
    // Each source must select its own link and paper, print its title and the named row, and
    // number its pages.
    for (const Case& c : cases) {
        service.PrintPreview(c.source, c.grid);
        EXPECT_EQ(service.Printer()->CurrentLink(), c.link) << c.title;
        const auto info = pdfInfo(last);
        EXPECT_TRUE(info.value("Page size").contains(c.paper)) << c.title << " " << info.value("Page size").toStdString();
        const QString text = pdfText(last);
        EXPECT_TRUE(text.contains(c.title)) << c.title;
        EXPECT_TRUE(text.contains(c.row)) << c.title;
        EXPECT_TRUE(text.contains("Page 1 of")) << text.toStdString();
    }
    // The e-mail list never printed on the tasks link.
    EXPECT_EQ(service.Printer()->LinkOf(CalendarPrinter::Link::Tasks).reportTitle(), "Tasks");
    EXPECT_EQ(service.Printer()->LinkOf(CalendarPrinter::Link::EMail).reportTitle(), "EMail");
    // Across the four previews, the wait notice is expected to appear only once.
    EXPECT_EQ(pauses, 1);
    EXPECT_EQ(pauseText, "Please wait..Initializing printer\nThis can take up to 15 seconds");
}

TEST_F(PrintFixture, AnEmptyGridSaysSoAndOpensNothing) {
    auto none = Rows(0, "Task");
    auto grid = GridOver(*none);
    std::vector<std::string> shown;
    // Captures each message instead of showing it and answers Ok. The hook is cleared right after
    // the call so that later tests see no hook.
    platform::setMessageHook([&](const platform::MessageRequest& r) {
        shown.push_back(r.text);
        return platform::MessageAnswer::Ok;
    });
    service.PrintPreview(PrintSource::Tasks, grid.get());
    platform::setMessageHook({});
    EXPECT_EQ(shown, std::vector<std::string>{"There are no records to preview."});
    // An empty list produces no PDF.
    EXPECT_EQ(previews, 0);
}

// Each scheduler view name must choose its print style. "Work week" is expected to print in the
// monthly style. The range given runs from the demo day to six days after it.
TEST_F(PrintFixture, TheCalendarPrintsAPdfPerView) {
    calendar::THolidays holidays;
    auto store = demo::MakeDemoStore(holidays);
    const TDateTime day = DateOf(demo::DemoNow());
    struct Case {
        const char* view;
        print::SchedulerPrintStyle style;
    } cases[] = {
        {"Daily", print::SchedulerPrintStyle::Daily},     {"Weekly", print::SchedulerPrintStyle::Weekly},
        {"Monthly", print::SchedulerPrintStyle::Monthly}, {"Work week", print::SchedulerPrintStyle::Monthly},
        {"Time Grid", print::SchedulerPrintStyle::TimeLine}, {"Yearly", print::SchedulerPrintStyle::Yearly},
    };
    for (const Case& c : cases) {
        service.PrepareReport(store.get(), c.view, nullptr, day, day + 6);
        EXPECT_EQ(service.Printer()->CurrentLink(), CalendarPrinter::Link::Scheduler);
        EXPECT_EQ(service.Printer()->Scheduler().Style(), c.style) << c.view;
        const auto info = pdfInfo(last);
        EXPECT_GE(info.value("Pages").toInt(), 1) << c.view;
        const QString text = pdfText(last);
        EXPECT_TRUE(text.contains("Calendar")) << c.view;
        EXPECT_TRUE(text.contains("Page 1 of")) << c.view;
    }
    // One PDF per view, six in all.
    EXPECT_EQ(previews, 6);
}

// Page setup is saved per link into an ini-backed registry in the temporary folder. Sizes and
// margins read as thousandths of a millimetre: 210000 × 297000 is A4's 210 × 297 mm. The tasks'
// margins add up to 240 mm on a 215.9 mm wide sheet, leaving no printable width.
TEST_F(PrintFixture, TheLinksStartFromThePageSetupKeptInTheRegistry) {
    platform::Registry registry(dir / "registry.ini");
    // The events list was set to A4 across, the tasks to margins with no room left.
    print::ReportLink events("Events", kEventsPageSetup);
    events.setPageSetup({.paperCode = print::kPaperA4, .pageWidth = 210000, .pageHeight = 297000, .landscape = true});
    events.saveSetup(registry);
    print::ReportLink tasks("Tasks", kTasksPageSetup);
    tasks.setPageSetup({.paperCode = print::kPaperLetter, .pageWidth = 215900, .pageHeight = 279400,
                        .marginLeft = 120000, .marginRight = 120000});
    tasks.saveSetup(registry);
    service.SetupStore = &registry;

    auto rows = Rows(4, "Row");
    auto grid = GridOver(*rows);
    const struct {
        PrintSource source;
        const char* paper;
        const char* orientation;
    } cases[] = {
        {PrintSource::Events, "A4", "landscape"},
        {PrintSource::Tasks, "A4", "portrait"},  // kept values with no room: the designed sheet
        {PrintSource::EMail, "A4", "portrait"},  // nothing kept for it
    };
    for (const auto& c : cases) {
        service.PrintPreview(c.source, grid.get());
        const QString size = pdfInfo(last).value("Page size");
        EXPECT_TRUE(size.contains(c.paper)) << size.toStdString();
        // pdfinfo reports the size as width, "x", height, for example "595.276 x 841.89 pts (A4)".
        // Words 0 and 2 are therefore the sides, and a wider than tall sheet is landscape.
        const QStringList wh = size.split(' ');
        ASSERT_GE(wh.size(), 3) << size.toStdString();
        const bool across = wh[0].toDouble() > wh[2].toDouble();
        EXPECT_EQ(across, std::string(c.orientation) == "landscape") << size.toStdString();
    }
}

TEST_F(PrintFixture, AnUnreadableSetupStoreLeavesTheSheetsAsDesigned) {
    // A directory sits at the store's path, so the registry cannot be read as a file. The events
    // list then keeps its designed letter sheet.
    std::filesystem::create_directories(dir / "registry.ini");  // a folder where the store should be
    platform::Registry registry(dir / "registry.ini");
    service.SetupStore = &registry;
    auto rows = Rows(2, "Row");
    auto grid = GridOver(*rows);
    service.PrintPreview(PrintSource::Events, grid.get());
    EXPECT_TRUE(pdfInfo(last).value("Page size").contains("letter"));
}

}  // namespace printing_test
}  // namespace telvo::ui::scheduler

// The scheduler printout rendered to PDF and read back with poppler's
// pdftotext and pdfinfo: what each style prints, and how periods split
// into pages.

#include <gtest/gtest.h>

#include <functional>

#include <QPageLayout>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>

#include "calendar/tests/helpers.h"
#include "calendar/ui/schedulerlink.h"
#include "platform/ui/print/tests/pdf_tools.h"
#include "platform/ui/tests/ui_test_app.h"

namespace telvo::ui::print {
namespace schedulerlink_test {

using calendar::testing::At;
using calendar::testing::StoreFixture;
using calendar::testing::TempFolder;
using namespace telvo::calendar;
using Style = SchedulerPrintStyle;

// Every page into a PDF at a printer's resolution, the painter scaled to points.
int RenderPdf(PrintContent& content, const std::string& path, QPageSize size = QPageSize(QPageSize::A4)) {
    // The writer works at 300 dots per inch, and the scale applied to the painter below is 300/72
    // (about 4.17). Because of that scale, paintPage draws in points, and a body given in points
    // fills the whole paint rect.
    QPdfWriter writer(QString::fromStdString(path));
    writer.setResolution(300);
    writer.setPageLayout(QPageLayout(size, QPageLayout::Portrait, QMarginsF(36, 36, 36, 36), QPageLayout::Point));
    // The body starts at zero because the painter's origin already sits at the margin corner. For
    // A4 (595 by 842 points) with 36-point margins on each side, the body is about 523 by 770
    // points.
    const QRectF body(QPointF(0, 0), writer.pageLayout().paintRect(QPageLayout::Point).size());
    // The content splits its period into pages here, so pageCount must be called before paintPage,
    // and with the same size that paintPage later gets.
    const int pages = content.pageCount(body.size());
    QPainter p(&writer);
    p.scale(300 / 72.0, 300 / 72.0);
    for (int i = 0; i < pages; ++i) {
        // The writer already has its first page open, so newPage is called only between pages;
        // calling it for page 0 would leave a blank first page.
        if (i > 0) writer.newPage();
        content.paintPage(p, i, body);
    }
    return pages;
}

// The text of one page (1-based), or of all, spaces run together: the
// reader lays columns out with runs of blanks.
std::string PdfText(const std::string& path, int page = 0) {
    const QString text = test::pdfText(QString::fromStdString(path), page, page);
    // An empty read fails this expectation but still returns, so a missing pdftotext shows as one
    // clear failure before the text checks fail.
    EXPECT_FALSE(text.isEmpty()) << "pdftotext (poppler-utils) read nothing from " << path;
    // simplified() turns every run of whitespace, newlines included, into one space. A phrase that
    // the reader spreads over columns, such as "10:00-11:00 Budget review", therefore still
    // matches as one string.
    return text.simplified().toStdString();
}

// A PDF without a "Pages" entry reads as -1, which never equals an expected count.
int PdfPages(const std::string& path) { return test::pdfInfo(QString::fromStdString(path)).value("Pages", "-1").toInt(); }

bool HasWord(const std::string& text, const char* word) {
    // The word must be bounded by the text's ends or by a character other than a letter or digit.
    // So "8:00" is not found inside "18:00", and "Mon" is not found inside "Monday". escape()
    // makes characters such as "+" and "." match literally.
    return QRegularExpression("(^|[^0-9A-Za-z])" + QRegularExpression::escape(word) + "($|[^0-9A-Za-z])")
        .match(QString::fromStdString(text))
        .hasMatch();
}

// A week of March 2026 (Monday the 2nd) with an event past the printed
// hours, one before them, a two-day all-day event and a holiday.
struct PrintFixture {
    PrintFixture() {
        // Painting text and fonts needs the application object, so it is made before anything is
        // laid out.
        ui::test::ensureApp();
        f.Add("Budget review", At(2026, 3, 2, 10), At(2026, 3, 2, 11));
        f.Add("Late call", At(2026, 3, 3, 18, 30), At(2026, 3, 3, 19, 30));
        f.Add("Early run", At(2026, 3, 4, 6), At(2026, 3, 4, 7));
        TSchedulerEvent* fair = f.Add("Trade fair", At(2026, 3, 5), At(2026, 3, 7));
        fair->SetAllDayEvent(true);
        // The all-day flag is set after Add has stored the event, so the event is posted again to
        // keep the change.
        fair->Post();
        f.Add("Quarter close", At(2026, 3, 31, 14), At(2026, 3, 31, 15));
        // There is one location holding a single holiday, on Friday 6 March, which the daily,
        // weekly and monthly cases expect to see in their headers.
        holidays.Locations = {{"Home", true, {{"Founders Day", At(2026, 3, 6), true}}}};
        f.store->SetHolidays(&holidays);
        content->SetStorage(f.store.get());
    }
    std::string Render(Style style, TDateTime first, TDateTime last) {
        // SetStyle returns false for a style that is not printed, and the style in use then stays
        // as it was (see the test of refused styles below).
        EXPECT_TRUE(content->SetStyle(style));
        content->SetPeriod(first, last);
        // The count that the content reports is kept, so a test can compare it with the count
        // pdfinfo reads from the file.
        pages = RenderPdf(*content, pdf);
        return pdf;
    }
    StoreFixture f;
    THolidays holidays;
    // owned holds the link until a test moves it into a ReportLink. content is a plain pointer and
    // stays valid as long as whichever owner it has lives.
    std::unique_ptr<SchedulerLink> owned = std::make_unique<SchedulerLink>();
    SchedulerLink* content = owned.get();
    TempFolder dir;
    // dir is declared before pdf, so the folder exists when this path is built from it.
    std::string pdf = dir / "out.pdf";
    int pages = 0;
};

TEST(SchedulerPrint, EachStylePrintsItsPagesAndTheirText) {
    struct Case {
        const char* name;
        Style style;
        TDateTime first, last;
        int pages;
        TDateTime firstPageDay;
        int page;  // the page whose text is checked (1-based)
        std::vector<const char*> present, absent;
    };
    // Worked case: a weekly printout of March (Sunday 1 March to 31 March) starts on Monday 23
    // February. It runs six weeks, 23 February, 2, 9, 16, 23 and 30 March, and its sixth page, 30
    // March to 5 April, holds Quarter close on the 31st. Daily pages print the hours 8:00 to
    // 16:00, and widen to 18:00 and 19:00 for the 18:30 call or down to 6:00 for the 6:00 run.
    const std::vector<Case> cases{
        {"daily: a page per day of March", Style::Daily, At(2026, 3, 1), At(2026, 3, 31), 31, At(2026, 3, 1), 2,
         {"Monday, 2 March 2026", "10:00-11:00 Budget review", "8:00", "16:00"},
         {"7:00", "17:00", "Late call"}},
        {"daily: an event past the hours widens the day", Style::Daily, At(2026, 3, 1), At(2026, 3, 31), 31,
         At(2026, 3, 1), 3, {"18:30-19:30 Late call", "18:00", "19:00"}, {"20:00"}},
        {"daily: an event before the hours", Style::Daily, At(2026, 3, 4), At(2026, 3, 4), 1, At(2026, 3, 4), 1,
         {"06:00-07:00 Early run", "6:00", "8:00"}, {"5:00"}},
        {"daily: all-day event and holiday in the header", Style::Daily, At(2026, 3, 6), At(2026, 3, 6), 1,
         At(2026, 3, 6), 1, {"Friday, 6 March 2026", "Founders Day", "Trade fair"}, {}},
        {"weekly: the captions of a week", Style::Weekly, At(2026, 3, 2), At(2026, 3, 8), 1, At(2026, 3, 2), 1,
         {"Monday, 2 March", "Sunday, 8 March", "10:00 Budget review", "18:30 Late call", "06:00 Early run",
          "Trade fair", "Founders Day"},
         {"Quarter close"}},
        {"weekly: a month is its weeks from Monday", Style::Weekly, At(2026, 3, 1), At(2026, 3, 31), 6,
         At(2026, 2, 23), 6, {"Monday, 30 March", "14:00 Quarter close"}, {"Budget review"}},
        {"monthly: a page per month", Style::Monthly, At(2026, 3, 1), At(2026, 5, 31), 3, At(2026, 3, 1), 1,
         {"March 2026", "Trade fair", "Founders Day", "Mon", "Sun", "1 Apr"}, {"April 2026"}},
        {"monthly: part of two months", Style::Monthly, At(2026, 3, 15), At(2026, 4, 2), 2, At(2026, 3, 1), 2,
         {"April 2026"}, {"Budget review"}},
        {"time line: one row per event", Style::TimeLine, At(2026, 3, 2), At(2026, 3, 8), 1, At(2026, 3, 2), 1,
         {"10:00 Budget review", "18:30 Late call", "Trade fair", "Mon 2", "Sun 8"}, {"Quarter close"}},
        {"yearly: a page per year", Style::Yearly, At(2026, 3, 1), At(2027, 1, 10), 2, At(2026, 1, 1), 1,
         {"2026", "January", "December"}, {"Budget review"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh fixture, so no style, period or output file carries over from the
        // case before.
        PrintFixture fx;
        const std::string pdf = fx.Render(c.style, c.first, c.last);
        EXPECT_EQ(fx.pages, c.pages);
        EXPECT_EQ(PdfPages(pdf), c.pages);
        // The first day of page 1 may come before the requested start. Weeks and months round
        // outward, so monthly 15 March to 2 April begins on 1 March.
        EXPECT_DOUBLE_EQ(fx.content->PageDays(0).first, c.firstPageDay);
        const std::string text = PdfText(pdf, c.page);
        // HasWord is used rather than a plain find so that an absent "7:00" is not reported found
        // inside "17:00".
        for (const char* s : c.present) EXPECT_TRUE(HasWord(text, s)) << "missing \"" << s << "\" in:\n" << text;
        for (const char* s : c.absent) EXPECT_FALSE(HasWord(text, s)) << "unexpected \"" << s << "\" in:\n" << text;
    }
}

TEST(SchedulerPrint, StylesThatAreNotPrintedKeepTheStyleInUse) {
    ui::test::ensureApp();
    SchedulerLink content;
    ASSERT_TRUE(content.SetStyle(Style::Weekly));
    // Each of these three styles is refused, and after every refusal Weekly is still the style in
    // use.
    for (Style s : {Style::Details, Style::Memo, Style::Trifold}) {
        EXPECT_FALSE(content.SetStyle(s));
        EXPECT_EQ(content.Style(), Style::Weekly);
    }
    EXPECT_TRUE(content.SetStyle(Style::TimeLine));
    EXPECT_EQ(content.Style(), Style::TimeLine);
}

TEST(SchedulerPrint, CaptionsGoThroughTheHookAsOnePlainLine) {
    PrintFixture fx;
    // The caption's newline must come out as a space, so its two lines print as one.
    fx.f.Add("Line one\nLine two", At(2026, 3, 3, 9), At(2026, 3, 3, 9, 30));
    // The hook appends a name to one event only. The same extra text must appear in both the
    // weekly and the time-line printouts.
    fx.content->OnGetEventDisplayText = [](const TSchedulerListEntry& e, QString& text) {
        if (e.Caption() == "Budget review") text += " Ann Lee";
    };
    for (Style style : {Style::Weekly, Style::TimeLine}) {
        SCOPED_TRACE(static_cast<int>(style));
        const std::string text = PdfText(fx.Render(style, At(2026, 3, 2), At(2026, 3, 8)));
        EXPECT_TRUE(HasWord(text, "Budget review Ann Lee")) << text;
        EXPECT_TRUE(HasWord(text, "Line one Line two")) << text;
    }
}

TEST(SchedulerPrint, MonthDayThatOverflowsCountsTheRest) {
    PrintFixture fx;
    constexpr int kCalls = 40;
    // There are 40 calls from 8:00 on 19 March, each starting one minute (1/1440 of a day) after
    // the last and lasting five minutes. They overlap and cannot all fit in the day's cell.
    for (int i = 0; i < kCalls; ++i) fx.f.Add("Call", At(2026, 3, 19, 8) + i / 1440.0, At(2026, 3, 19, 8) + (i + 5) / 1440.0);
    const std::string text = PdfText(fx.Render(Style::Monthly, At(2026, 3, 1), At(2026, 3, 31)));
    const QRegularExpressionMatch more = QRegularExpression("\\+(\\d+)").match(QString::fromStdString(text));
    ASSERT_TRUE(more.hasMatch()) << text;
    // What is shown and what "+N" counts make up the day.
    int shown = 0;
    // find is case-sensitive, so the "Late call" of the fixture is not counted, only the "Call"
    // entries added here.
    for (size_t at = text.find("Call"); at != std::string::npos; at = text.find("Call", at + 1)) ++shown;
    EXPECT_GT(shown, 0);
    // Example: if 12 calls are printed and the cell shows "+28", then 12 + 28 = 40.
    EXPECT_EQ(shown + more.captured(1).toInt(), kCalls);
}

TEST(SchedulerPrint, TimeLineRowsContinueOnFurtherPages) {
    PrintFixture fx;
    // There are 150 visits from Monday 9 March, one every 48 minutes (1/30 of a day), each lasting
    // half an hour (1/48 of a day). The last starts about 4.97 days in, late on Friday, so all
    // fall inside the printed week.
    for (int i = 0; i < 150; ++i) {
        char caption[32];
        // The zero padding gives every caption the same width, so "Visit 1" cannot be found as the
        // start of "Visit 100" or "Visit 10".
        std::snprintf(caption, sizeof caption, "Visit %03d", i);
        fx.f.Add(caption, At(2026, 3, 9) + i / 30.0, At(2026, 3, 9) + i / 30.0 + 1.0 / 48);
    }
    const std::string pdf = fx.Render(Style::TimeLine, At(2026, 3, 9), At(2026, 3, 15));
    ASSERT_GT(fx.pages, 1);
    EXPECT_EQ(PdfPages(pdf), fx.pages);
    // Every row printed once, in start order, the last on the last page.
    const std::string text = PdfText(pdf);
    int last = -1;
    for (int i = 0; i < 150; ++i) {
        char caption[32];
        std::snprintf(caption, sizeof caption, "Visit %03d", i);
        const size_t at = text.find(caption);
        ASSERT_NE(at, std::string::npos) << caption;
        // A second find after the first hit shows that no row is repeated on a later page.
        EXPECT_EQ(text.find(caption, at + 1), std::string::npos) << caption;
        // Positions that rise strictly across the text of all pages show the rows in start order,
        // even where they cross page breaks.
        EXPECT_GT(static_cast<int>(at), last) << caption;
        last = static_cast<int>(at);
    }
    // The last visit must be on the page that pageCount reported as the last.
    EXPECT_NE(PdfText(pdf, fx.pages).find("Visit 149"), std::string::npos);
    // Days that do not fit the width go in whole weeks.
    fx.Render(Style::TimeLine, At(2026, 3, 2), At(2026, 5, 31));
    EXPECT_DOUBLE_EQ(fx.content->PageDays(0).first, At(2026, 3, 2));
    // Both ends of the span count, so 2 to 8 March gives 8 - 2 + 1 = 7 days.
    EXPECT_EQ(static_cast<int>(fx.content->PageDays(0).second - fx.content->PageDays(0).first + 1) % 7, 0);
}

// The time line's bars of a week before 1900, and of one across
// 1899-12-30, cover the hours their events take: the same pixels as the
// same events a week of 2026 that starts on the same weekday.
TEST(SchedulerPrint, TimeLineBarsBefore1900CoverTheirHours) {
    ui::test::ensureApp();
    // The pixels of the bars (their fill, no label) on the first page.
    const auto bars = [](TDateTime monday) {
        StoreFixture f;
        // The offsets are in days from Monday. 1.25 to 1.75 is Tuesday 6:00 to 18:00. 3.875 to
        // 4.125 is Thursday 21:00 to Friday 3:00. 4.5 to 6.5 is Friday noon to Sunday noon.
        f.Add("Half a day", AddDays(monday, 1.25), AddDays(monday, 1.75));
        f.Add("Over midnight", AddDays(monday, 3.875), AddDays(monday, 4.125));
        f.Add("Two days", AddDays(monday, 4.5), AddDays(monday, 6.5));
        SchedulerLink link;
        link.SetStorage(f.store.get());
        EXPECT_TRUE(link.SetStyle(Style::TimeLine));
        link.SetPeriod(monday, AddDays(monday, 6));
        QImage page(600, 400, QImage::Format_RGB32);
        page.fill(Qt::white);
        const QRectF body(0, 0, 600, 400);
        // pageCount lays out the period for this size, so it has to run before the page can be
        // painted.
        link.pageCount(body.size());
        QPainter p(&page);
        link.paintPage(p, 0, body);
        p.end();
        // Each pixel row as its runs of bar pixels, "y: from-to ...".
        std::string out;
        for (int y = 0; y < page.height(); ++y) {
            std::string runs;
            for (int x = 0; x < page.width(); ++x) {
                // Only pixels of exactly this fill count. Anti-aliased edges, labels and grid
                // lines have other colours, so the runs describe the bars alone.
                if (page.pixel(x, y) != QColor(170, 190, 220).rgb()) continue;
                const int from = x;
                while (x + 1 < page.width() && page.pixel(x + 1, y) == QColor(170, 190, 220).rgb()) ++x;
                runs += " " + std::to_string(from) + "-" + std::to_string(x);
            }
            if (!runs.empty()) out += std::to_string(y) + ":" + runs + "\n";
        }
        return out;
    };
    const std::string want = bars(At(2026, 3, 16));
    // More than 20 dashes means more than 20 runs. This keeps two empty renderings from passing
    // the comparisons below as equal.
    ASSERT_GT(std::count(want.begin(), want.end(), '-'), 20) << want;
    EXPECT_EQ(bars(At(1879, 3, 17)), want);
    // The week of 25 December 1899 crosses 1899-12-30, and its bars must cover the same pixels as
    // those of a week of 2026.
    EXPECT_EQ(bars(At(1899, 12, 25)), want);
}

TEST(SchedulerPrint, FollowsTheStoreAndLetsGoOfIt) {
    auto fx = std::make_unique<PrintFixture>();
    std::string text = PdfText(fx->Render(Style::Weekly, At(2026, 3, 2), At(2026, 3, 8)));
    EXPECT_FALSE(HasWord(text, "Dentist"));
    // The event is added after the first printout. It shows in the second, so each render reads
    // the store again rather than reusing what it printed before.
    fx->f.Add("Dentist", At(2026, 3, 4, 15), At(2026, 3, 4, 16));
    text = PdfText(fx->Render(Style::Weekly, At(2026, 3, 2), At(2026, 3, 8)));
    EXPECT_TRUE(HasWord(text, "15:00 Dentist")) << text;
    // The store goes first: the content prints empty days, not freed events.
    fx->f.store.reset();
    EXPECT_EQ(fx->content->Storage(), nullptr);
    text = PdfText(fx->Render(Style::Weekly, At(2026, 3, 2), At(2026, 3, 8)));
    EXPECT_TRUE(HasWord(text, "Monday, 2 March"));
    EXPECT_FALSE(HasWord(text, "Dentist"));
}

TEST(SchedulerPrint, ThroughAReportLinkOnLetterWithTitleAndFooter) {
    PrintFixture fx;
    fx.content->SetStyle(Style::Weekly);
    fx.content->SetPeriod(At(2026, 3, 1), At(2026, 3, 31));
    // This is the scheduler's page setup with the paper changed to Letter, which pdfinfo reports
    // as 612 by 792 points.
    PageSetup letter = kSchedulerPageSetup;
    letter.paperCode = kPaperLetter;
    ReportLink link("Scheduler", letter);
    // The link now owns the content, so fx.owned is empty. fx.content still points at the same
    // object, which lives as long as the ReportLink does.
    link.setContent(std::move(fx.owned));
    link.setReportTitle("Calendar");
    link.setFooter({kDatePrintedField, "", kPageOfPagesField});
    // A fixed clock keeps the printed date the same on every run.
    link.setClock([] { return QDateTime(QDate(2026, 3, 2), QTime(9, 0)); });
    QString error;
    ASSERT_TRUE(link.exportPdf(QString::fromStdString(fx.pdf), &error)) << error.toStdString();

    const QMap<QString, QString> info = test::pdfInfo(QString::fromStdString(fx.pdf));
    // Weekly March begins on 23 February and spans six weeks, as in the weekly case above, so
    // there are six pages.
    EXPECT_EQ(info.value("Pages"), "6");
    EXPECT_TRUE(info.value("Page size").contains("612 x 792")) << info.value("Page size").toStdString();
    const std::string first = PdfText(fx.pdf, 1), second = PdfText(fx.pdf, 2), last = PdfText(fx.pdf, 6);
    EXPECT_TRUE(HasWord(first, "Calendar")) << first;
    EXPECT_TRUE(HasWord(first, "Page 1 of 6")) << first;
    EXPECT_TRUE(HasWord(first, "Monday, 23 February")) << first;
    // Page 2 is the week of 2 March, with Budget review on Monday and Founders Day on Friday.
    EXPECT_TRUE(HasWord(second, "10:00 Budget review")) << second;
    EXPECT_TRUE(HasWord(second, "Founders Day")) << second;
    EXPECT_TRUE(HasWord(last, "Page 6 of 6")) << last;
    EXPECT_TRUE(HasWord(last, "14:00 Quarter close")) << last;
}

TEST(SchedulerPrint, AViewPrintsItsDaysInTheMatchingStyle) {
    PrintFixture fx;  // today: Monday 2 March 2026
    scheduler::SchedulerView view;
    view.resize(900, 700);
    view.SetStorage(fx.f.store.get());
    struct Case {
        const char* name;
        std::function<void()> show;
        Style style;
        TDateTime first, last;
    };
    const Case cases[] = {
        {"day view: its days, daily", [&] { view.GoToDate(At(2026, 3, 4), scheduler::DateMode::Day); }, Style::Daily,
         At(2026, 3, 4), At(2026, 3, 4)},
        {"week view: the week, weekly", [&] { view.GoToDate(At(2026, 3, 4), scheduler::DateMode::Week); }, Style::Weekly,
         At(2026, 3, 2), At(2026, 3, 8)},
        {"work week: its days, weekly", [&] {
             view.SelectWorkWeek();
         }, Style::Weekly, At(2026, 3, 2), At(2026, 3, 8)},
        {"month mode: the month, not the weeks around it", [&] { view.GoToDate(At(2026, 4, 15), scheduler::DateMode::Month); },
         Style::Monthly, At(2026, 4, 1), At(2026, 4, 30)},
        {"weeks view: the weeks shown, monthly", [&] {
             view.SetActiveView(scheduler::ViewKind::Month);
             view.SelectDays(At(2026, 3, 4), At(2026, 3, 12));
         }, Style::Monthly, At(2026, 3, 2), At(2026, 3, 15)},
        {"time grid: its days, time line", [&] {
             view.SelectDays({At(2026, 3, 3)});
             view.SetActiveView(scheduler::ViewKind::TimeGrid);
         }, Style::TimeLine, At(2026, 3, 3), At(2026, 3, 9)},
        {"year view: the year, yearly", [&] { view.SetActiveView(scheduler::ViewKind::Year); }, Style::Yearly,
         At(2026, 1, 1), At(2026, 12, 31)},
    };
    // All cases share one view and run in order, so each case starts from the view state that the
    // previous one left.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.show();
        const ViewPrintout out = PrintoutOfView(view);
        EXPECT_EQ(out.style, c.style);
        // Day values are floating point, so they are compared within a tiny tolerance rather than
        // exactly.
        EXPECT_NEAR(out.first, c.first, 1e-9);
        EXPECT_NEAR(out.last, c.last, 1e-9);
    }
}

}  // namespace schedulerlink_test
}  // namespace telvo::ui::print

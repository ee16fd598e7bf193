#pragma once
// The printout of a scheduler store: its events over a period of days in
// one of the print styles, laid out with the views' geometry (layout.h) and
// painted in points.
//
//   auto scheduler = std::make_unique<SchedulerLink>();
//   scheduler->SetStorage(&store);
//   scheduler->SetPeriod(EncodeDate(2026, 3, 1), EncodeDate(2026, 3, 31));
//   scheduler->SetStyle(SchedulerPrintStyle::Monthly);   // a page per month
//   ReportLink link("Scheduler", kSchedulerPageSetup);
//   link.setContent(std::move(scheduler));
//   link.exportPdf(path);
//
// Pages: daily, one per day; weekly, one per week touching the period;
// monthly, one per month; yearly, one per year; time line, the period's
// days as columns (split into whole weeks when they do not fit the width)
// and one row per event, continued on further pages.

#include <QFont>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "calendar/storage.h"
#include "calendar/ui/layout.h"
#include "calendar/ui/view.h"
#include "platform/ui/print/printcontent.h"
#include "platform/ui/print/reportlink.h"

namespace telvo::ui::print {

// The calendar's sheet: A4 a little over its standard size, as kept.
inline constexpr PageSetup kSchedulerPageSetup{.paperCode = kPaperA4, .pageWidth = 210820, .pageHeight = 297180};

// Details, Memo and Trifold are named so callers can map every style name,
// but they are not printed: choosing one keeps the style in use.
enum class SchedulerPrintStyle { Daily, Weekly, Monthly, TimeLine, Yearly, Details, Memo, Trifold };

class SchedulerLink : public PrintContent, private calendar::IStoreListener {
public:
    SchedulerLink();
    ~SchedulerLink() override;
    SchedulerLink(const SchedulerLink&) = delete;
    SchedulerLink& operator=(const SchedulerLink&) = delete;

    // Not owned; the content lets go of a store that is destroyed.
    void SetStorage(calendar::TCustomSchedulerStorage* store);
    calendar::TCustomSchedulerStorage* Storage() const { return store_; }

    // First and last printed day (whole days, either order).
    void SetPeriod(TDateTime first, TDateTime last);
    TDateTime PeriodStart() const { return first_; }
    TDateTime PeriodFinish() const { return last_; }

    SchedulerPrintStyle Style() const { return style_; }
    // False, with the style unchanged, for a style that is not printed.
    bool SetStyle(SchedulerPrintStyle style);

    // Daily: the time of day printed. Timed events outside it widen the
    // printed range of their day to whole hours, so none is left out.
    TDateTime TimePrintFrom = 8.0 / 24.0;
    TDateTime TimePrintTo = 17.0 / 24.0;
    // Week start, week columns and weekend handling of the weekly and
    // monthly pages; the time range above overrides the work time.
    scheduler::ViewOptions Options;
    // Size in points; the family is the application's.
    QFont Font;

    // The caption of an entry, as the views' hook: called with the stored
    // caption. Printed as one plain line.
    scheduler::DisplayTextHook OnGetEventDisplayText;

    int pageCount(const QSizeF& body) override;
    void paintPage(QPainter& painter, int index, const QRectF& body) override;

    // The first and last day a page shows; valid after pageCount.
    std::pair<TDateTime, TDateTime> PageDays(int index) const;

private:
    struct Page {
        TDateTime first = 0, last = 0;  // days shown
        int rowFrom = 0, rowTo = 0;     // time line: rows of events
    };
    void StoreChanged(calendar::TCustomSchedulerStorage*) override { dirty_ = true; }
    void StoreRemoved(calendar::TCustomSchedulerStorage*) override;

    void Paginate(const QSizeF& body);
    void Refresh();
    std::vector<const calendar::TSchedulerListEntry*> EntriesIn(TDateTime first, TDateTime last) const;
    QString DisplayText(const calendar::TSchedulerListEntry& e) const;
    QString TitleOf(const Page& page) const;
    double TitleHeight() const;
    // Time line: header lines over the day columns, and event rows a page holds.
    int TimeLineHeaderLines(const Page& page) const;
    int TimeLineRowsPerPage(const Page& page, const QSizeF& body) const;

    void PaintDaily(QPainter& p, const Page& page, const QRectF& area);
    void PaintBoxes(QPainter& p, const Page& page, const QRectF& area);
    void PaintTimeLine(QPainter& p, const Page& page, const QRectF& area);
    void PaintYearly(QPainter& p, const Page& page, const QRectF& area);
    void PaintEntry(QPainter& p, const calendar::TSchedulerListEntry& e, const QRectF& r, const QString& text);

    calendar::TCustomSchedulerStorage* store_ = nullptr;
    // Made anew with each store, so no entry outlives what it points at.
    std::unique_ptr<calendar::TSchedulerCachedEventList> list_;
    TDateTime listFirst_ = 0, listLast_ = -1;
    bool dirty_ = true;
    TDateTime first_ = 0, last_ = 0;
    SchedulerPrintStyle style_ = SchedulerPrintStyle::Daily;
    std::vector<Page> pages_;
    QSizeF body_;
    bool paginated_ = false;
};

// What printing a view gives: the style that matches its kind and the days
// it shows (the month itself in month mode, not the weeks around it).
struct ViewPrintout {
    SchedulerPrintStyle style = SchedulerPrintStyle::Daily;
    TDateTime first = 0, last = 0;
};
ViewPrintout PrintoutOfView(scheduler::SchedulerView& view);

}  // namespace telvo::ui::print

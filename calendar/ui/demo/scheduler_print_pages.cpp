// The first printed page of each scheduler print style over the demo's
// events, as the calendar's report link lays it out on its sheet.

#include <QDateTime>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>

#include "calendar/ui/demo/scheduler_data.h"
#include "calendar/ui/schedulerlink.h"
#include "platform/ui/demo/pages.h"
#include "platform/ui/print/preview.h"
#include "platform/ui/print/reportlink.h"

namespace telvo::ui::print::demo {
namespace {

using namespace telvo::calendar;
namespace sdemo = telvo::ui::scheduler::demo;

class SchedulerSheet : public QWidget {
public:
    SchedulerSheet(SchedulerPrintStyle style, TDateTime first, TDateTime last) {
        store_ = sdemo::MakeDemoStore(holidays_);
        auto content = std::make_unique<SchedulerLink>();
        content->SetStorage(store_.get());
        content->SetStyle(style);
        content->SetPeriod(first, last);
        link_.setContent(std::move(content));
        link_.setReportTitle("Calendar");
        link_.setFooter({kDatePrintedField, "", kPageOfPagesField});
        // Pictures stay the same from run to run: the footer's date is the demo's now.
        link_.setClock([] { return QDateTime(QDate(2026, 3, 4), QTime(10, 15)); });

        preview_ = new PreviewWindow(link_, nullptr, this);
        preview_->setWindowFlags(Qt::Widget);
        preview_->setZoom(PreviewState::Zoom::WholePage);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(preview_);
    }
    // The preview paints from the link, the link from the store.
    ~SchedulerSheet() override {
        delete preview_;
        link_.setContent(nullptr);
    }

private:
    THolidays holidays_;
    std::unique_ptr<TCustomSchedulerStorage> store_;
    ReportLink link_{"Scheduler", kSchedulerPageSetup};
    PreviewWindow* preview_ = nullptr;
};

telvo::ui::demo::Page Sheet(const char* name, SchedulerPrintStyle style, int firstOffset, int lastOffset,
                            bool wholeMonth = false, bool wholeYear = false) {
    telvo::ui::demo::Page page;
    page.name = name;
    page.size = {900, 1000};
    page.make = [=]() -> QWidget* {
        const TDateTime today = DateOf(sdemo::DemoNow());
        TDateTime first = today + firstOffset, last = today + lastOffset;
        const DateParts d = DecodeDate(today);
        if (wholeMonth) first = EncodeDate(d.year, d.month, 1), last = first + DaysInMonth(d.year, d.month) - 1;
        if (wholeYear) first = EncodeDate(d.year, 1, 1), last = EncodeDate(d.year, 12, 31);
        return new SchedulerSheet(style, first, last);
    };
    return page;
}

using telvo::ui::demo::registerPage;

const bool registered = [] {
    // The demo's today is a Wednesday: its week runs from two days before.
    registerPage(Sheet("print-scheduler-daily", SchedulerPrintStyle::Daily, 0, 0));
    registerPage(Sheet("print-scheduler-weekly", SchedulerPrintStyle::Weekly, -2, 4));
    registerPage(Sheet("print-scheduler-monthly", SchedulerPrintStyle::Monthly, 0, 0, true));
    registerPage(Sheet("print-scheduler-timeline", SchedulerPrintStyle::TimeLine, -2, 4));
    registerPage(Sheet("print-scheduler-yearly", SchedulerPrintStyle::Yearly, 0, 0, false, true));
    return true;
}();

}  // namespace
}  // namespace telvo::ui::print::demo

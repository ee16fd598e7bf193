// The print holder's links, each on its first preview page, and the window
// that shows while the holder is made.

#include <QDateTime>
#include <QVBoxLayout>
#include <memory>

#include "calendar/ui/demo/scheduler_data.h"
#include "calendar/ui/printing.h"
#include "platform/ui/demo/pages.h"
#include "platform/ui/grid.h"
#include "platform/ui/grid_memsource.h"
#include "platform/ui/print/preview.h"

namespace telvo::ui::scheduler::demo {
namespace {

using namespace telvo::calendar;

// Builds an in-memory source with two text columns, SUBJECT and DETAIL, and one row for each pair,
// in the given order.
std::unique_ptr<MemorySource> Rows(const std::vector<std::pair<QString, QString>>& rows) {
    auto src = std::make_unique<MemorySource>(
        std::vector<FieldInfo>{{"SUBJECT", FieldKind::Text}, {"DETAIL", FieldKind::Text}});
    std::vector<std::vector<QVariant>> values;
    for (const auto& [a, b] : rows) values.push_back({a, b});
    src->setRows(std::move(values));
    return src;
}

class LinkPage : public QWidget {
public:
    explicit LinkPage(CalendarPrinter::Link which) {
        store_ = MakeDemoStore(holidays_);
        // The grids are made in this same order, so grids_[0] shows the tasks, grids_[1] the mail
        // and grids_[2] the events.
        tasks_ = Rows({{"Send the quarterly report", "Office"}, {"Book the ferry", "Travel"}, {"Call the plumber", "Home"}});
        mail_ = Rows({{"Re: Budget review", "dana@example.com"}, {"Lunch on Friday?", "sam@example.com"}});
        events_ = Rows({{"Budget review", "Mar 2 10:00"}, {"Design workshop", "Mar 3 13:00"}, {"Dentist", "Mar 4 11:00"}});
        for (auto* src : {tasks_.get(), mail_.get(), events_.get()}) {
            auto grid = std::make_unique<Grid>(*src);
            grid->setColumns({{"SUBJECT", "Subject", ColumnKind::Text, 260}, {"DETAIL", "Detail", ColumnKind::Text, 160}});
            grids_.push_back(std::move(grid));
        }
        // An empty handler, so the service opens no window of its own; the page embeds the preview
        // itself.
        service_.ShowPreview = [](print::ReportLink&) {};
        const TDateTime day = DateOf(DemoNow());
        switch (which) {
            // The weekly report covers two days before the demo day through four days after it;
            // the daily grid report reads the events grid.
            case CalendarPrinter::Link::Scheduler: service_.PrepareReport(store_.get(), "Weekly", nullptr, day - 2, day + 4); break;
            case CalendarPrinter::Link::Tasks: service_.PrintPreview(PrintSource::Tasks, grids_[0].get()); break;
            case CalendarPrinter::Link::EMail: service_.PrintPreview(PrintSource::EMail, grids_[1].get()); break;
            case CalendarPrinter::Link::Events: service_.PrintPreview(PrintSource::Events, grids_[2].get()); break;
            case CalendarPrinter::Link::SchedulerGrid: service_.PrepareReport(store_.get(), "Daily", grids_[2].get()); break;
        }
        // The printer's current link is the one that the call above prepared.
        print::ReportLink& link = service_.Printer()->Current();
        // A fixed clock, so the printed date and time are the same on every run.
        link.setClock([] { return QDateTime(QDate(2026, 3, 4), QTime(10, 15)); });
        preview_ = new print::PreviewWindow(link, nullptr, this);
        preview_->setWindowFlags(Qt::Widget);
        preview_->setZoom(print::PreviewState::Zoom::WholePage);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(preview_);
    }
    // The preview paints from a link held by service_, so it is freed first, before the members
    // are destroyed.
    ~LinkPage() override { delete preview_; }

private:
    // Declared before store_, which keeps a pointer to it.
    THolidays holidays_;
    std::unique_ptr<TCustomSchedulerStorage> store_;
    std::unique_ptr<MemorySource> tasks_, mail_, events_;
    std::vector<std::unique_ptr<Grid>> grids_;
    PrintService service_;
    print::PreviewWindow* preview_ = nullptr;
};

telvo::ui::demo::Page Link(const char* name, CalendarPrinter::Link which) {
    return {name, [which] { return new LinkPage(which); }, {}, {900, 1000}};
}

const bool registered = [] {
    using telvo::ui::demo::registerPage;
    registerPage(Link("print-link-scheduler", CalendarPrinter::Link::Scheduler));
    registerPage(Link("print-link-tasks", CalendarPrinter::Link::Tasks));
    registerPage(Link("print-link-email", CalendarPrinter::Link::EMail));
    registerPage(Link("print-link-events", CalendarPrinter::Link::Events));
    registerPage(Link("print-link-scheduler-grid", CalendarPrinter::Link::SchedulerGrid));
    registerPage({"print-pause", [] {
                      auto* w = new PauseForm;
                      w->setWindowFlags(Qt::Widget);
                      // The cast gives the lambda a QWidget* return type.
                      return static_cast<QWidget*>(w);
                  },
                  {}, {320, 90}});
    return true;
}();

}  // namespace
}  // namespace telvo::ui::scheduler::demo

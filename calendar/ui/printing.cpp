/*
 * Prints the calendar and its lists. A CalendarPrinter holds one report link per printable thing,
 * and SelectReportLink decides which of them is current for each request. PrintService makes that
 * holder on its first use while a "please wait" window is shown. It then titles the current link
 * and opens the preview, or hands the link to the ShowPreview hook. Each link's page setup is read
 * from SetupStore when the holder is made.
 */
#include "calendar/ui/printing.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>
#include <cmath>
#include <stdexcept>

#include "platform/hooks.h"
#include "platform/registry.h"
#include "platform/ui/grid.h"
#include "platform/ui/print/gridlink.h"
#include "platform/ui/print/preview.h"

namespace telvo::ui::scheduler {

using print::GridLink;
using print::GridLinkOptions;
using print::PageTexts;
using print::ReportLink;
using print::SchedulerLink;
using print::SchedulerPrintStyle;

namespace {

// The same footer is put on whichever link is selected, with the print date on the left, nothing
// in the middle and the page count on the right.
const PageTexts kFooter{print::kDatePrintedField, QString(), print::kPageOfPagesField};

// Only the tasks and e-mail grids are scaled to fit and shrunk to the page width; the other links
// get default grid options.
GridLinkOptions OptionsOf(CalendarPrinter::Link link) {
    switch (link) {
        case CalendarPrinter::Link::Tasks:
        case CalendarPrinter::Link::EMail: return {.scaleToFit = true, .shrinkToPageWidth = true};
        default: return {};
    }
}

}  // namespace

// Matching is exact and case-sensitive, and style is written only on a match, so the caller's
// value stays as it was for any other name.
bool SchedulerStyleOfView(const QString& name, SchedulerPrintStyle& style) {
    static const std::pair<const char*, SchedulerPrintStyle> styles[] = {
        {"Daily", SchedulerPrintStyle::Daily},         {"Weekly", SchedulerPrintStyle::Weekly},
        {"Monthly", SchedulerPrintStyle::Monthly},     {"Time Grid", SchedulerPrintStyle::TimeLine},
        {"Yearly", SchedulerPrintStyle::Yearly},
    };
    for (const auto& [n, s] : styles)
        if (name == n) {
            style = s;
            return true;
        }
    return false;
}

CalendarPrinter::CalendarPrinter(const platform::Registry* registry)
    : scheduler_link_("Scheduler", print::kSchedulerPageSetup),
      tasks_("Tasks", kTasksPageSetup),
      // The e-mail list prints on a link of its own with the tasks' settings.
      email_("EMail", kTasksPageSetup),
      events_("Events", kEventsPageSetup),
      schedulerGrid_("SchedulerGrid", kSchedulerGridPageSetup) {
    // The scheduler content is made here so that scheduler_ can point into it before ownership
    // moves to the link; Scheduler() depends on that pointer.
    auto scheduler = std::make_unique<SchedulerLink>();
    // The print times are fractions of a day, so 8.0 / 24.0 to 17.0 / 24.0 prints from 08:00 to
    // 17:00.
    scheduler->TimePrintFrom = 8.0 / 24.0;
    scheduler->TimePrintTo = 17.0 / 24.0;
    scheduler_ = scheduler.get();
    scheduler_link_.setContent(std::move(scheduler));
    if (!registry) return;
    // The setup is loaded after the scheduler content is set. Each link is tried on its own, so a
    // runtime_error on one link does not stop the others from loading.
    for (ReportLink* link : {&scheduler_link_, &tasks_, &email_, &events_, &schedulerGrid_}) {
        try {
            link->loadSetup(*registry);
        } catch (const std::runtime_error&) {
            // An unreadable store leaves the sheets as designed.
        }
    }
}

ReportLink& CalendarPrinter::LinkOf(Link link) {
    switch (link) {
        case Link::Scheduler: return scheduler_link_;
        case Link::Tasks: return tasks_;
        case Link::EMail: return email_;
        case Link::Events: return events_;
        case Link::SchedulerGrid: return schedulerGrid_;
    }
    // Returned only for a value outside the enum; the tasks link is the fallback.
    return tasks_;
}

// grids_ is indexed by the Link value, so its five slots follow the enum's order.
void CalendarPrinter::SetGrid(Link link, const Grid* grid) {
    const int i = static_cast<int>(link);
    // A null grid keeps the link's previous content. The same grid as last time skips rebuilding
    // the GridLink.
    if (!grid || grids_[i] == grid) return;
    grids_[i] = grid;
    LinkOf(link).setContent(std::make_unique<GridLink>(*grid, OptionsOf(link)));
}

void CalendarPrinter::SelectReportLink(PrintSource source, const Grid* grid, const QString& title,
                                       const QString& viewStyleName, const QString& reportKind) {
    switch (source) {
        case PrintSource::CalendarWindow:
            // Any reportKind other than "Scheduler" prints the calendar window's grid on the
            // SchedulerGrid link.
            if (reportKind != "Scheduler") {
                current_ = Link::SchedulerGrid;
                SetGrid(current_, grid);
            } else {
                current_ = Link::Scheduler;
                SchedulerPrintStyle style;
                // An unknown view name leaves the scheduler's last style in place.
                if (SchedulerStyleOfView(viewStyleName, style)) scheduler_->SetStyle(style);
            }
            break;
        case PrintSource::Tasks: current_ = Link::Tasks; SetGrid(current_, grid); break;
        case PrintSource::EMail: current_ = Link::EMail; SetGrid(current_, grid); break;
        case PrintSource::Events: current_ = Link::Events; SetGrid(current_, grid); break;
        // Other leaves current_ as it was, but that link still gets the title and footer below.
        case PrintSource::Other: break;
    }
    Current().setReportTitle(title);
    Current().setFooter(kFooter);
}

PauseForm::PauseForm(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName("TfrmPause");
    setWindowTitle(tr("Initializing Printer"));
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(tr("Please wait..Initializing printer") + "\n" + tr("This can take up to 15 seconds"), this);
    text->setObjectName("lbText");
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    resize(320, 90);
    // Centres the window on the primary screen's available area, if a screen exists.
    if (QScreen* s = QGuiApplication::primaryScreen()) move(s->availableGeometry().center() - rect().center());
}

void PrintService::PreparePrinter(PrintSource source, const Grid* grid, const QString& title) {
    if (!printer_) {
        PauseForm pause;
        pause.show();
        if (OnPause) OnPause(pause);
        // Three passes of the event loop let the pause window show before the holder is built,
        // because building it blocks.
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        printer_ = std::make_unique<CalendarPrinter>(SetupStore);
        pause.hide();
    }
    // This runs on every call, not only on first use, so the link and title follow the latest
    // request.
    printer_->SelectReportLink(source, grid, title);
}

namespace {

QString TitleOf(PrintSource source) {
    switch (source) {
        case PrintSource::Tasks: return "Tasks";
        case PrintSource::EMail: return "EMail";
        case PrintSource::Events: return "Events";
        default: return {};
    }
}

// The print title carries the current date and time. When a show hook is set it replaces the
// preview window entirely.
void Preview(const std::function<void(ReportLink&)>& show, ReportLink& link, platform::Registry* store) {
    link.setPrintTitle("Telvo : " + QDateTime::currentDateTime().toString("dddd, MMMM d, yyyy, ' at ' hh:mm AP"));
    if (show) {
        show(link);
        return;
    }
    auto* window = new print::PreviewWindow(link, store);
    // The window deletes itself on close, so nothing here keeps it.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
}

}  // namespace

void PrintService::PrintPreview(PrintSource source, const Grid* grid) {
    // The link is selected before the row check, so an empty grid still leaves its link current.
    PreparePrinter(source, grid, TitleOf(source));
    // Only a grid whose model reports zero rows is refused. A null grid or a grid without a model
    // goes straight to the preview.
    if (grid && grid->model() && grid->model()->rowCount() == 0) {
        platform::showMessage(platform::MessageKind::Information, "There are no records to preview.");
        return;
    }
    Preview(ShowPreview, printer_->Current(), SetupStore);
}

void PrintService::PrepareReport(calendar::TCustomSchedulerStorage* store, const QString& viewStyleName,
                                 const Grid* grid, TDateTime first, TDateTime last) {
    // A null grid means the scheduler is printed; a grid means the calendar window's events grid.
    const bool scheduler = grid == nullptr;
    // Only makes the holder on first use; Other keeps the current link, and the real selection
    // follows below.
    PreparePrinter(PrintSource::Other, nullptr, {});
    if (scheduler) {
        SchedulerLink& s = printer_->Scheduler();
        s.SetStorage(store);
        // With no period given (both zero) and a store present, the period is the single day of
        // the store's current time, cut to whole days by floor.
        if (first == 0 && last == 0 && store) first = last = std::floor(store->Now());
        s.SetPeriod(first, last);
    }
    printer_->SelectReportLink(PrintSource::CalendarWindow, grid, scheduler ? "Calendar" : "Events", viewStyleName,
                               scheduler ? "Scheduler" : "Grid");
    Preview(ShowPreview, printer_->Current(), SetupStore);
}

}  // namespace telvo::ui::scheduler

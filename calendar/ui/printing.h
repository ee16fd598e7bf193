#pragma once
// Printing the calendar and the lists of the bar: the print holder with one
// report link per printable thing (the calendar's scheduler, the tasks,
// e-mail and events grids, the calendar window's grid), the choice of the
// link for what is printed, and the bar's print service that makes the
// holder on first use behind a "please wait" window.
//
//   PrintService service;
//   service.PrintPreview(PrintSource::Tasks, &tasksGrid);          // or "no records"
//   service.PrepareReport(store, "Monthly", nullptr);              // the calendar window
//   service.Printer()->Current().exportPdf(path);

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

#include "calendar/storage.h"
#include "calendar/ui/schedulerlink.h"
#include "platform/ui/print/reportlink.h"

namespace telvo::platform {
class Registry;
}

namespace telvo::ui {
class Grid;
}

namespace telvo::ui::scheduler {

enum class PrintSource { CalendarWindow, Tasks, EMail, Events, Other };

// The links' sheets.
inline constexpr print::PageSetup kTasksPageSetup{.paperCode = print::kPaperA4, .pageWidth = 210010, .pageHeight = 297000};
inline constexpr print::PageSetup kEventsPageSetup{.paperCode = print::kPaperLetter, .pageWidth = 215900,
                                                    .pageHeight = 279400};
inline constexpr print::PageSetup kSchedulerGridPageSetup{.paperCode = print::kPaperA4, .pageWidth = 210000,
                                                           .pageHeight = 297000, .header = 6350, .footer = 6350};

// The never-shown print holder.
class CalendarPrinter {
public:
    // Each link starts from its sheet above, then the page setup the user
    // kept for it in registry (none: the sheets as they are).
    explicit CalendarPrinter(const platform::Registry* registry = nullptr);
    enum class Link { Scheduler, Tasks, EMail, Events, SchedulerGrid };
    print::ReportLink& LinkOf(Link link);
    print::ReportLink& Current() { return LinkOf(current_); }
    Link CurrentLink() const { return current_; }
    print::SchedulerLink& Scheduler() { return *scheduler_; }

    // Chooses and titles the link for what is printed: the calendar window
    // prints its scheduler (style by its view's name) or its grid; each list
    // its own grid link; any other source keeps the current link.
    void SelectReportLink(PrintSource source, const Grid* grid, const QString& title,
                          const QString& viewStyleName = {}, const QString& reportKind = "Scheduler");

private:
    void SetGrid(Link link, const Grid* grid);
    Link current_ = Link::Tasks;
    print::ReportLink scheduler_link_, tasks_, email_, events_, schedulerGrid_;
    print::SchedulerLink* scheduler_;
    const Grid* grids_[5] = {};
};

// Style of the calendar's printout for a view's print name: daily, weekly,
// monthly, the time line for "Time Grid", yearly; false (keep the style)
// for any other, "Work week" among them.
bool SchedulerStyleOfView(const QString& viewStyleName, print::SchedulerPrintStyle& style);

// "Please wait" while the print holder is made.
class PauseForm : public QWidget {
    Q_OBJECT
public:
    explicit PauseForm(QWidget* parent = nullptr);
};

class PrintService {
public:
    // Shows the current link's preview; tests replace it (to write a PDF).
    std::function<void(print::ReportLink&)> ShowPreview;
    // Shown while the holder is made; tests look at it.
    std::function<void(QWidget& pause)> OnPause;
    // Where the links' page setup is kept: read when the holder is made,
    // written by the preview's page setup. Null keeps nothing.
    platform::Registry* SetupStore = nullptr;

    CalendarPrinter* Printer() const { return printer_.get(); }
    // Makes the holder on first use and selects the link for the source.
    void PreparePrinter(PrintSource source, const Grid* grid, const QString& title);
    // A list's print button: its grid and title, then the preview; a grid
    // without rows says so and opens nothing.
    void PrintPreview(PrintSource source, const Grid* grid);
    // The calendar window: the scheduler (over store, style by view name)
    // titled "Calendar", or its events grid titled "Events"; then the preview.
    void PrepareReport(calendar::TCustomSchedulerStorage* store, const QString& viewStyleName, const Grid* grid,
                       TDateTime first = 0, TDateTime last = 0);

private:
    std::unique_ptr<CalendarPrinter> printer_;
};

}  // namespace telvo::ui::scheduler

// A calendar as a user meets it: one store behind a view switcher, the view
// with its date navigator, and a print preview of what the view shows.

#include <QApplication>
#include <QButtonGroup>
#include <QDateTime>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

#include "calendar/ui/control.h"
#include "calendar/ui/demo/scheduler_data.h"
#include "calendar/ui/gotodate.h"
#include "calendar/ui/schedulerlink.h"
#include "platform/ui/demo/pages.h"
#include "platform/ui/print/preview.h"
#include "platform/ui/print/reportlink.h"

namespace telvo::ui::scheduler::demo {
namespace {

using namespace telvo::calendar;
using print::PreviewWindow;
using print::ReportLink;
using print::SchedulerLink;

// The seven switcher choices; each value's integer is its button's id in group_, and Show casts
// the id back, so every value needs a row in the kinds table or group_->button() in Show finds no
// button.
enum class Shown { Day, WorkWeek, Week, Weeks, Month, TimeGrid, Year };

// A page that owns one demo store, the scheduler control over it, and the report link and preview
// window made from the view on demand.
class CalendarPage : public QWidget {
public:
    explicit CalendarPage(Shown initial) {
        // The store keeps a pointer to holidays_, so holidays_ is declared before store_ and
        // outlives it.
        store_ = MakeDemoStore(holidays_);
        control_ = new SchedulerControl(this);
        control_->SetStorage(store_.get());
        SchedulerView* view = control_->View();
        // A null event means there is nothing to open, so nothing is shown; otherwise the event's
        // caption is shown in a message box.
        view->OnEditEvent = [this](TSchedulerControlEvent* e, TDateTime, bool) {
            if (!e) return;
            QMessageBox::information(this, tr("Event"), tr("Event: %1").arg(QString::fromStdString(e->Caption())));
        };

        auto* bar = new QHBoxLayout;
        bar->setSpacing(2);
        group_ = new QButtonGroup(this);
        // The ampersand in each label marks its keyboard mnemonic.
        const std::pair<Shown, QString> kinds[] = {
            {Shown::Day, tr("&Day")},         {Shown::WorkWeek, tr("W&ork Week")}, {Shown::Week, tr("&Week")},
            {Shown::Weeks, tr("Wee&ks")},     {Shown::Month, tr("&Month")},        {Shown::TimeGrid, tr("&Time Grid")},
            {Shown::Year, tr("&Year")},
        };
        for (const auto& [kind, text] : kinds) {
            auto* b = new QToolButton;
            b->setText(text);
            b->setCheckable(true);
            // Strong focus lets the tool buttons take focus from the keyboard, so they can join
            // the tab chain built below.
            b->setFocusPolicy(Qt::StrongFocus);
            b->setToolButtonStyle(Qt::ToolButtonTextOnly);
            // The button's id is the enum's integer, which idClicked hands back to Show.
            group_->addButton(b, static_cast<int>(kind));
            bar->addWidget(b);
        }
        bar->addStretch(1);
        auto* preview = new QPushButton(tr("Print Pre&view..."));
        bar->addWidget(preview);
        connect(group_, &QButtonGroup::idClicked, this, [this](int id) { Show(static_cast<Shown>(id)); });
        connect(preview, &QPushButton::clicked, this, [this] { OpenPreview(); });

        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(4, 4, 4, 4);
        layout->setSpacing(4);
        layout->addLayout(bar);
        layout->addWidget(control_, 1);
        // The control is made first, so the order is set: switcher, preview, view, navigator.
        QWidget* previous = nullptr;
        // buttons() lists the group's buttons in the order they were added, so tabbing follows the
        // bar from left to right.
        for (QAbstractButton* b : group_->buttons()) {
            if (previous) setTabOrder(previous, b);
            previous = b;
        }
        setTabOrder(previous, preview);
        setTabOrder(preview, control_->View());
        setTabOrder(control_->View(), control_->Navigator());
        // Called last, after the control exists; it also checks the initial button, since no click
        // has done so yet.
        Show(initial);
    }
    // The preview paints from the link and the control listens to the store:
    // both go before them.
    ~CalendarPage() override {
        // preview_ is a QPointer, so a window already closed and freed through WA_DeleteOnClose
        // reads as null here and the delete does nothing.
        delete preview_;
        delete control_;
    }

    // The preview window of what the view shows; opens a new one each time.
    PreviewWindow* OpenPreview() {
        // The old window goes before link_ is replaced, because it paints from that link.
        delete preview_;
        // The printout takes its style and its first and last day from whatever the view currently
        // shows.
        const print::ViewPrintout out = print::PrintoutOfView(*control_->View());
        auto content = std::make_unique<SchedulerLink>();
        content->SetStorage(store_.get());
        content->SetStyle(out.style);
        content->SetPeriod(out.first, out.last);
        link_ = std::make_unique<ReportLink>("Scheduler", print::kSchedulerPageSetup);
        link_->setContent(std::move(content));
        link_->setReportTitle(tr("Calendar"));
        link_->setFooter({print::kDatePrintedField, "", print::kPageOfPagesField});
        // The printed date is the store's today, as the views show it.
        link_->setClock([this] {
            const TDateTime now = store_->Now();
            // The fraction of the day is turned into whole minutes: 10:15 is 0.4270833 of a day,
            // times 1440 gives 615, which is 10 h 15 min. The % 1440 keeps a round-up to 1440
            // inside the day's range.
            const int minutes = static_cast<int>(std::lround((now - std::floor(now)) * 1440)) % 1440;
            return QDateTime(ToQDate(std::floor(now)), QTime(minutes / 60, minutes % 60));
        });
        // With WA_DeleteOnClose, closing the window frees it, and the QPointer then turns null.
        preview_ = new PreviewWindow(*link_, nullptr, this);
        preview_->setAttribute(Qt::WA_DeleteOnClose);
        preview_->resize(800, 900);
        preview_->show();
        return preview_;
    }

private:
    // The view's first selected day is kept as the anchor, so each switch stays on the date
    // already in view.
    void Show(Shown kind) {
        SchedulerView* view = control_->View();
        const TDateTime day = view->FirstSelectedDay();
        switch (kind) {
        case Shown::Day: view->GoToDate(day, DateMode::Day); break;
        case Shown::WorkWeek: {
            // Bit n-1 of the locale's work-day mask stands for a DayOfWeek value of n; a mask of
            // 0x3E keeps the days whose DayOfWeek is 2 to 6.
            const uint8_t work = store_->Locale().workDays;
            const TDateTime first = WeekStartOf(day, view->Options().weekStart);
            std::vector<TDateTime> days;
            for (int i = 0; i < 7; ++i)
                if (work & (1 << (DayOfWeek(first + i) - 1))) days.push_back(first + i);
            view->SetActiveView(ViewKind::Week);
            // With an empty mask no day passes the test, so only the anchor day is selected.
            view->SelectDays(days.empty() ? std::vector<TDateTime>{day} : days);
            break;
        }
        case Shown::Week: view->GoToDate(day, DateMode::Week); break;
        case Shown::Weeks: {
            // Two weeks from the chosen day's.
            const TDateTime first = WeekStartOf(day, view->Options().weekStart);
            view->SetActiveView(ViewKind::Month);
            // Both ends are included, so first to first + 13 is fourteen days.
            view->SelectDays(first, first + 13);
            break;
        }
        case Shown::Month: view->GoToDate(day, DateMode::Month); break;
        case Shown::TimeGrid: view->SetActiveView(ViewKind::TimeGrid); break;
        case Shown::Year: view->SetActiveView(ViewKind::Year); break;
        }
        // The group is exclusive by default, so checking this button unchecks the one checked
        // before.
        group_->button(static_cast<int>(kind))->setChecked(true);
    }

    THolidays holidays_;
    std::unique_ptr<TCustomSchedulerStorage> store_;
    std::unique_ptr<ReportLink> link_;
    SchedulerControl* control_ = nullptr;
    QButtonGroup* group_ = nullptr;
    QPointer<PreviewWindow> preview_;
};

// The factory captures the initial view, so each page made from it opens on the same view.
telvo::ui::demo::Page CalendarPageOf(const char* name, Shown initial) {
    telvo::ui::demo::Page page;
    page.name = name;
    page.make = [initial] { return new CalendarPage(initial); };
    page.size = {1100, 700};
    return page;
}

// Runs once, when the file's statics are initialized, and registers four pages: three that differ
// only in their first view, and one that is shot from its preview window instead of the page.
const bool registered = [] {
    telvo::ui::demo::registerPage(CalendarPageOf("scheduler-calendar", Shown::Month));
    telvo::ui::demo::registerPage(CalendarPageOf("scheduler-weeks", Shown::Weeks));
    telvo::ui::demo::registerPage(CalendarPageOf("scheduler-week-columns", Shown::Week));
    telvo::ui::demo::Page preview = CalendarPageOf("scheduler-calendar-preview", Shown::Weeks);
    preview.shoot = [](QWidget* w) {
        PreviewWindow* window = static_cast<CalendarPage*>(w)->OpenPreview();
        // Lets the new window lay itself out and paint before it is grabbed.
        QApplication::processEvents();
        return window->grab();
    };
    telvo::ui::demo::registerPage(preview);
    return true;
}();

}  // namespace
}  // namespace telvo::ui::scheduler::demo

// The scheduler's views and the date navigator on sample events. Dates are
// taken when a page is made: the date routines may not be ready while
// pages register.

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>
#include <memory>

#include "calendar/ui/control.h"
#include "calendar/ui/demo/scheduler_data.h"
#include "platform/ui/demo/pages.h"

namespace telvo::ui::scheduler::demo {
namespace {

using namespace telvo::calendar;

// Owns the store its control shows.
class SchedulerPage : public QWidget {
public:
    // The store is made and handed to the control before the hooks and the page's setup run, so
    // every setup lambda works on a view that already shows the demo's events. Setup runs last,
    // after the control is in the layout.
    explicit SchedulerPage(const std::function<void(SchedulerControl&)>& setup) {
        store = MakeDemoStore(holidays);
        control = new SchedulerControl(this);
        control->SetStorage(store.get());
        SchedulerView* view = control->View();
        // The calendar window's hooks: contact after the caption, red weekend captions.
        view->OnGetEventHintText = [](const TSchedulerListEntry& e, QString& hint) {
            // The hint is rebuilt from scratch: the caption, then a start line and a finish line,
            // each in the "d mmm yyyy hh:nn" form. The padding after "Start" and "Finish" lines
            // their colons up.
            hint = QString::fromStdString(e.Caption() + "\nStart    : " + FormatDateTime("d mmm yyyy hh:nn", e.Start()) +
                                          "\nFinish   : " + FormatDateTime("d mmm yyyy hh:nn", e.Finish()));
        };
        control->Navigator()->OnCustomDrawDayCaption = [](int column, DayLook& look) {
            // Every column index from 5 upwards gets the red caption; lower indexes keep the
            // navigator's own colour.
            if (column >= 5) look.color = QColor(200, 0, 0);
        };
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(control);
        setup(*control);
    }
    // The control goes before the store it listens to.
    ~SchedulerPage() override { delete control; }

    // Filled by MakeDemoStore. Members are destroyed in reverse order, so declaring it before the
    // store keeps it alive until after the store is gone.
    THolidays holidays;
    std::unique_ptr<TCustomSchedulerStorage> store;
    // Parented to the page, but the destructor deletes it explicitly. That body runs before any
    // member is destroyed, so the control is gone before the store it shows.
    SchedulerControl* control = nullptr;
};

// Each page made from this descriptor is a new SchedulerPage with its own store, and the same
// setup runs on it. The size defaults to 1100 by 680.
telvo::ui::demo::Page MakePage(const char* name, std::function<void(SchedulerControl&)> setup, QSize size = {1100, 680}) {
    telvo::ui::demo::Page page;
    page.name = name;
    // setup is captured by value because the factory outlives this call and may be invoked once
    // for each page made.
    page.make = [setup] { return new SchedulerPage(setup); };
    page.size = size;
    return page;
}

using telvo::ui::demo::registerPage;

// Runs during static initialisation and only registers factories. Each setup reads DemoNow() when
// its page is made, not at this point.
const bool registered = [] {
    registerPage(MakePage("scheduler-day", [](SchedulerControl& c) {
        const TDateTime today = DateOf(DemoNow());
        c.View()->SelectDays({today});
        // The top time is a fraction of a day: 8.0 / 24 = 0.333 puts 08:00 at the top of the
        // visible area.
        c.View()->SetTopTime(8.0 / 24);
    }));
    registerPage(MakePage("scheduler-day-three", [](SchedulerControl& c) {
        const TDateTime today = DateOf(DemoNow());
        ViewOptions o = c.View()->Options();
        o.allDayAreaLines = 3;
        o.minutesOnRuler = true;
        c.View()->SetOptions(o);
        // Selects the three days from two days before today up to today.
        c.View()->SelectDays(today - 2, today);
        c.View()->SetTopTime(8.0 / 24);
    }));
    // This page takes no date from DemoNow and relies on the view's own choice of work week.
    registerPage(MakePage("scheduler-workweek", [](SchedulerControl& c) { c.View()->SelectWorkWeek(); }));
    registerPage(MakePage("scheduler-week-single", [](SchedulerControl& c) {
        const TDateTime today = DateOf(DemoNow());
        ViewOptions o = c.View()->Options();
        o.singleColumn = true;
        c.View()->SetOptions(o);
        c.GoToDate(today, DateMode::Week);
    }));
    registerPage(MakePage("scheduler-month", [](SchedulerControl& c) {
        const TDateTime today = DateOf(DemoNow()); c.GoToDate(today, DateMode::Month); }));
    registerPage(MakePage("scheduler-month-noweekends", [](SchedulerControl& c) {
        const TDateTime today = DateOf(DemoNow());
        ViewOptions o = c.View()->Options();
        o.monthHideWeekends = true;
        c.View()->SetOptions(o);
        c.GoToDate(today, DateMode::Month);
    }));
    registerPage(MakePage("scheduler-timegrid", [](SchedulerControl& c) {
        const TDateTime today = DateOf(DemoNow());
        // The time grid opens on the day two days before today.
        c.View()->SelectDays({today - 2});
        c.SetActiveView(ViewKind::TimeGrid);
    }));
    registerPage(MakePage("scheduler-year", [](SchedulerControl& c) {
        const TDateTime today = DateOf(DemoNow());
        c.View()->SelectDays({today});
        c.SetActiveView(ViewKind::Year);
    }));
    // The event menu over the week.
    telvo::ui::demo::Page menu = MakePage("scheduler-eventmenu", [](SchedulerControl& c) {
        const TDateTime today = DateOf(DemoNow()); c.GoToDate(today, DateMode::Week); });
    // Replaces the plain grab. It opens the event menu over the first laid-out event and paints
    // that menu into the picture.
    menu.shoot = [](QWidget* w) {
        // w is the widget that this page's make returned, which is a SchedulerPage.
        auto* page = static_cast<SchedulerPage*>(w);
        SchedulerView* view = page->control->View();
        QPixmap shot = w->grab();
        const Layout& l = view->CurrentLayout();
        // With no events laid out, the plain grab is returned and no menu is shown.
        if (l.events.empty()) return shot;
        const EventBox& box = l.events.front();
        // The unique_ptr deletes the menu when shoot returns, after its picture has been painted.
        std::unique_ptr<QMenu> m(view->CreateEventPopupMenu(box.event));
        // The box's centre is mapped from view coordinates to page coordinates. The menu pops up
        // at that point on screen, and its picture is drawn at the same point in the shot.
        const QPoint at = view->mapTo(w, box.rect.center().toPoint());
        m->popup(w->mapToGlobal(at));
        // Lets the popup and the view's repaint happen before the second grab.
        QApplication::processEvents();
        shot = w->grab();  // the selection drawn
        QPainter p(&shot);
        // A popup is a window of its own, so it is missing from w->grab() and has to be painted in
        // from its own grab.
        p.drawPixmap(at, m->grab());
        return shot;
    };
    registerPage(menu);
    registerPage(MakePage("scheduler-navigator", [](SchedulerControl& c) {
        const TDateTime today = DateOf(DemoNow());
        c.View()->hide();
        c.Navigator()->SetRowCount(2);
        c.Navigator()->SetColumnCount(2);
        // A two-by-two grid of months with the four days from today + 5 to today + 8 selected; the
        // view is hidden.
        c.Navigator()->SelectRange(today + 5, today + 8);
    }, QSize(460, 300)));  // two rows of months, nothing below
    // The value is only there so that the initialiser runs.
    return true;
}();

}  // namespace
}  // namespace telvo::ui::scheduler::demo

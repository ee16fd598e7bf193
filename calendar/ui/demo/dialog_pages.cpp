// The calendar's event dialogs with sample values, each embedded in a page
// that owns the store and the working copy it edits.

#include <QAbstractButton>
#include <QVBoxLayout>
#include <functional>
#include <memory>

#include "calendar/storage.h"
#include "calendar/ui/demo/scheduler_data.h"
#include "calendar/reminders.h"
#include "calendar/timers.h"
#include "calendar/ui/eventeditor.h"
#include "calendar/ui/icaldialogs.h"
#include "calendar/ui/recurrencedialog.h"
#include "calendar/ui/reminderwindow.h"
#include "common/datetime.h"
#include "platform/ui/demo/pages.h"

namespace telvo::ui::scheduler::demo {
namespace {

using namespace telvo::calendar;

// A page holding one dialog as a plain child, over a store of its own.
class DialogPage : public QWidget {
public:
    // copy is the working event that a dialog edits; it is declared after store, so it is
    // destroyed first.
    std::unique_ptr<TSchedulerStorage> store = std::make_unique<TSchedulerStorage>();
    std::unique_ptr<TSchedulerControlEvent> copy;
    // Qt::Widget turns the dialog from a top-level window into a plain child of the page, and the
    // stretch keeps it at the top. Call this once per page, because Qt will not set a second
    // layout on a widget that already has one.
    void Embed(QWidget* dialog) {
        dialog->setWindowFlags(Qt::Widget);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(dialog);
        layout->addStretch();
    }
};

// The hour and minute become a fraction of a day: At(day, 9, 15) adds 555 / 1440, about 0.3854.
TDateTime At(TDateTime day, int h, int m = 0) { return day + (h * 60 + m) / 1440.0; }

// choose runs after the dialog is built and before it is embedded, so a page can change the
// dialog's starting state, for example by clicking one of its buttons.
QWidget* RecurrencePage(const std::function<void(RecurrenceDialog&)>& choose) {
    auto* page = new DialogPage;
    // The event is only built in memory over the page's store; it is never posted here.
    page->copy = std::make_unique<TSchedulerControlEvent>(page->store.get());
    const TDateTime day = DateOf(DemoNow());
    page->copy->SetCaption("Team stand-up");
    page->copy->SetStart(At(day, 9));
    page->copy->SetFinish(At(day, 9, 15));
    auto* dialog = new RecurrenceDialog(*page->copy, {}, page);
    choose(*dialog);
    page->Embed(dialog);
    return page;
}

// Nothing here uses the page's store; the dialog shows only the caption and the kind it is given.
QWidget* SelectionPage(const QString& caption, SelectionKind kind) {
    auto* page = new DialogPage;
    page->Embed(new RecurrenceSelectionDialog(caption, kind, page));
    return page;
}

// The reminder window as the engine brings it up, on a clock that stands
// still, embedded in the page.
class ReminderPage : public QWidget {
public:
    // Member order matters: clock_ is declared before timers_, which is built from it, and timers_
    // is declared before store_, which keeps a pointer to it, so each one outlives the member that
    // uses it.
    explicit ReminderPage(bool resources) : clock_(std::make_shared<FakeClock>(DemoNow())), timers_(*clock_) {
        store_ = std::make_unique<TSchedulerStorage>(nullptr, &timers_);
        store_->SetClock(clock_);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        TSchedulerReminders& engine = store_->Reminders();
        engine.ReminderByResource = resources;
        // An empty handler, so opening an event from the window does nothing.
        engine.OnOpenEvent = [](TSchedulerEvent*) {};
        // The engine calls this when it needs its window. It owns the window it gets back; the
        // window is also added to this page's layout, so it shows inside the page.
        engine.ReminderFormClass = [this, layout](TSchedulerReminders& e) -> std::unique_ptr<IReminderWindow> {
            auto w = std::make_unique<ReminderWindow>(e, this);
            w->setWindowFlags(Qt::Widget);
            layout->addWidget(w.get());
            return w;
        };
        const TDateTime now = clock_->Now();
        struct Item {
            const char* caption;
            int minutes;
            const char* resource;
        };
        const Item one[] = {{"Budget review", 12, nullptr}};
        // The minutes are offsets from now. With the 15-minute lead set below, reminders fall 3
        // and 1 minutes before now, and the Dentist event started 5 minutes ago, so every reminder
        // is already due.
        const Item three[] = {{"Budget review", 12, "Dana"}, {"Design workshop", 14, "Sam"}, {"Dentist", -5, "Dana"}};
        const Item* first = resources ? three : one;
        const int count = resources ? 3 : 1;
        if (resources)
            for (const char* name : {"Dana", "Sam"}) {
                auto& r = store_->Resources().Add();
                r.Name = name;
                r.ResourceID = Variant(std::string(name));
            }
        for (int i = 0; i < count; ++i) {
            TSchedulerEvent* e = store_->CreateEvent();
            e->SetCaption(first[i].caption);
            e->SetReminderMinutesBeforeStart(15);
            e->SetStart(now + first[i].minutes / 1440.0);
            e->SetFinish(now + (first[i].minutes + 60) / 1440.0);
            if (first[i].resource) e->SetResourceID(Variant(std::string(first[i].resource)));
            e->SetReminder(true);
            e->Post();
        }
        // These timers fire only when advanced by hand; the two steps run whatever is due within
        // 60 ms and then up to 30 seconds past now, so the reminder engine gets to run before the
        // page is shown.
        timers_.AdvanceMs(60);
        timers_.AdvanceTo(now + 30.0 / 86400.0);
    }

private:
    std::shared_ptr<FakeClock> clock_;
    ManualTimers timers_;
    std::unique_ptr<TSchedulerStorage> store_;
};

// The customized editor over a new event, or over a weekly series with a
// contact-free personal appointment.
QWidget* EditorPage(bool series) {
    auto* page = new DialogPage;
    TCustomSchedulerStorage& store = *page->store;
    // The custom fields are added before any event exists, so the event below can set values by
    // field name.
    for (const char* f : {"Unique_id", "contact", "priority"}) store.AddCustomField(f);
    store.AddCustomField("completed", "Boolean");
    int id = 0;
    for (const char* name : {"Calendar", "Work", "Family"}) {
        auto& r = store.Resources().Add();
        r.Name = name;
        // The resources get the IDs 0, 1 and 2; the series uses 1, which is "Work".
        r.ResourceID = Variant(id++);
    }
    const TDateTime day = DateOf(DemoNow());
    if (series) {
        TSchedulerEvent* e = store.CreateEvent();
        e->SetCaption("Team stand-up");
        e->SetLocation("Room 4");
        e->SetStart(At(day, 9));
        e->SetFinish(At(day, 9, 15));
        e->SetEventType(etPattern);
        // The mask uses one bit per day, the same layout as the locale's work-day mask.
        e->RecurrenceInfo().SetOccurDays(0x3E);
        e->SetMessage("Yesterday, today, blockers.");
        e->SetResourceID(Variant(1));
        e->SetCustomFieldValueByName("Unique_id", Variant(std::string(kPersonalAppointmentKey)));
        e->SetCustomFieldValueByName("priority", Variant(std::string("Med")));
        e->Post();
        // The store was empty before this Post, so index 0 is the series that was just added.
        page->copy = std::make_unique<TSchedulerControlEvent>(store.Events(0));
    } else {
        // A new event that is not in the store, with only its times set.
        page->copy = std::make_unique<TSchedulerControlEvent>(&store);
        page->copy->SetStart(At(day, 14));
        page->copy->SetFinish(At(day, 14, 30));
    }
    page->Embed(new CustomizedEventEditor(*page->copy, nullptr, page));
    return page;
}

const bool registered = [] {
    using telvo::ui::demo::registerPage;
    // The weekly page passes an empty chooser, so the dialog keeps its default pattern.
    registerPage({"calendar-recurrence-weekly", [] { return RecurrencePage([](RecurrenceDialog&) {}); }, {},
                  {560, 470}});
    registerPage({"calendar-recurrence-monthly",
                  [] {
                      return RecurrencePage([](RecurrenceDialog& d) {
                          // The button is looked up by its object name; if no child has that name,
                          // nothing is clicked and the dialog keeps its default.
                          if (auto* b = d.findChild<QAbstractButton*>("rbMonthly")) b->click();
                      });
                  },
                  {}, {560, 470}});
    registerPage({"calendar-occurrence-or-series",
                  [] { return SelectionPage("Team stand-up", SelectionKind::Open); }, {}, {380, 170}});
    registerPage({"calendar-occurrence-or-series-delete",
                  [] {
                      // The same dialog with a long caption, at a taller size than the open case.
                      return SelectionPage("Quarterly planning with the whole product and design team in the large "
                                           "meeting room on the fourth floor",
                                           SelectionKind::Delete);
                  },
                  {}, {380, 190}});
    registerPage({"calendar-reminder-one", [] { return new ReminderPage(false); }, {}, {456, 294}});
    registerPage({"calendar-reminder-resources", [] { return new ReminderPage(true); }, {}, {576, 294}});
    registerPage({"calendar-event-editor-new", [] { return EditorPage(false); }, {}, {546, 614}});
    registerPage({"calendar-event-editor-series", [] { return EditorPage(true); }, {}, {546, 614}});
    registerPage({"calendar-import",
                  [] {
                      auto* page = new DialogPage;
                      // These resources get names only, with no ResourceID.
                      for (const char* name : {"Home", "Work"}) {
                          auto& r = page->store->Resources().Add();
                          r.Name = name;
                      }
                      page->Embed(new ImportCalendarDialog(*page->store, page));
                      return page;
                  },
                  {}, {460, 170}});
    registerPage({"calendar-export", [] {
                      auto* page = new DialogPage;
                      // The export dialog is given no store.
                      page->Embed(new ExportCalendarDialog(page));
                      return page;
                  },
                  {}, {460, 130}});
    return true;
}();

}  // namespace
}  // namespace telvo::ui::scheduler::demo

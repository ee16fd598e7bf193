// The side bar's calendar: the calendar gadget with its window over the
// data module's tables, and the events, tasks and e-mail lists, the events
// list over the window's store.
#include <QPointer>

#include "barstyle.h"
#include "calendar/eventeditor.h"
#include "calendar/eventslist.h"
#include "calendar/ui/calendargadget.h"
#include "calendar/ui/datenavigator.h"
#include "calendar/ui/eventsgadget.h"
#include "calendar/ui/control.h"
#include "calendar/ui/holidayseditor.h"
#include "calendarlists.h"
#include "calendarside.h"
#include "gadgets/contacts.h"
#include "organizer/datamodules.h"
#include "common/text.h"
#include "organizer/utils.h"

namespace telvo::ui {
namespace {

using scheduler::TfrmMyCalendar;
using scheduler::TfrmMyCalFull;

class CalendarWindowSide final : public CalendarSide {
public:
    CalendarWindowSide(TDM& dm, TDMMain& dmMain, CalendarSideHooks hooks)
        : dm_(dm), dmMain_(dmMain), hooks_(std::move(hooks)), book_(dm.TableCustomer) {}

    QWidget* CalendarGadget() override {
        scheduler::CalendarWindowSetup setup;
        setup.events = &dm_.TableEvents;
        setup.resources = &dm_.TableResources;
        setup.global = &dm_.TableGlobal;
        setup.holidaysFile = DataFolder() + "Holidays.hol";
        setup.openHolidayTable = [this] { dmMain_.OpenHoliday(); };
        setup.eventsAfterAppend = [](xbase::Table& t) { TDM::EventsAfterAppend(t); };
        setup.eventsBeforePost = [](xbase::Table& t) { TDM::EventsBeforePost(t); };
        setup.resourcesAfterAppend = [this](xbase::Table&) { dm_.TableResourcesAfterAppend(); };
        setup.contactBook = &book_;
        setup.positionCustomer = [this](const std::string& key) { book_.MoveTo(key); };
        setup.makeContactsPage = [this](QWidget* parent) {
            ContactsOptions options;
            options.signature = [this] {
                return std::make_pair(dm_.TableSettings.AsBoolean("AddMailMergeSignature"),
                                      dm_.TableSettings.AsString("MailMergeSignature"));
            };
            options.dial = [this](const std::string& number) {
                if (hooks_.runActionUrl) hooks_.runActionUrl("dial:" + number);
            };
            contacts_ = new ContactsGadget(dm_.TableContacts, options, parent);
            scheduler::ContactsPage page;
            page.widget = contacts_;
            QPointer<ContactsGadget> form = contacts_;
            page.setMode = [form](bool dialer) {
                if (form) form->SetMode(dialer ? ContactsMode::Dialer : ContactsMode::MergeEmails);
            };
            return page;
        };
        setup.createEvent = hooks_.createEvent;
        if (!setup.createEvent)
            setup.createEvent = [this](const QMimeData*, TDateTime start, TDateTime finish, int64_t resID) {
                if (!gadget_) return;
                calendar::CreateListEvent(gadget_->CalendarWindow()->Storage(), int(resID), start, finish, &book_);
            };
        setup.holidaysEditor = hooks_.holidaysEditor;
        if (!setup.holidaysEditor)
            setup.holidaysEditor = [](calendar::THolidays& holidays, QWidget* parent) {
                scheduler::HolidaysEditor editor(holidays, DataFolder() + "Holidays.hol", parent);
                editor.exec();
            };
        setup.filterChanged = [this] {
            if (hooks_.filterChanged) hooks_.filterChanged();
            FollowNavigator();
        };
        setup.log = hooks_.log;
        gadget_ = new TfrmMyCalendar(std::move(setup));
        return gadget_;
    }
    QWidget* EventsGadget() override {
        // None before the calendar gadget: there is no store to list yet.
        scheduler::EventsGadget* events = Lists().Events();
        if (!events) return nullptr;
        // Its new events carry the current contact, as the bar's do.
        events->SetContactBook(&book_);
        TfrmMyCalFull* window = gadget_->CalendarWindow();
        QPointer<TfrmMyCalFull> guarded = window;
        events->EditEventByID = [guarded](const std::string& id) {
            return guarded && guarded->EditEventByID(id, true);
        };
        events->RefreshScheduler = [guarded] {
            if (guarded) guarded->update();
        };
        FollowNavigator();
        return events;
    }
    QWidget* TasksGadget() override { return Lists().Tasks(); }
    QWidget* EmailGadget() override { return Lists().Email(); }

    bool Available() const override { return !gadget_.isNull(); }
    void NewEvent() override {
        if (!gadget_) return;
        QPointer<TfrmMyCalFull> window = gadget_->CalendarWindow();
        calendar::NewListEvent(window->Storage(), NavigatorDay(), &book_, [window](calendar::TSchedulerEvent& posted) {
            if (window) window->EditEventByID(Trim(posted.ID().ToString()), true);
        });
    }
    void OpenCalendarWindow() override {
        if (gadget_) gadget_->DateNavigator1DblClick();
    }
    void GoToToday() override {
        if (gadget_) gadget_->GoToToday();
    }
    void ShowContacts() override {
        if (gadget_) gadget_->CalendarWindow()->ShowContacts(false);
    }
    void NewTask() override { Lists().NewTask(); }
    void EditTask() override { Lists().EditTask(); }
    void DeleteTasks() override { Lists().DeleteTasks(); }
    void DayChanged() override {
        if (gadget_) gadget_->GoToToday();
    }
    void SetWorkWeek(uint8_t days, const bar::CalendarWeekChoice& week) override {
        if (!gadget_) return;
        scheduler::CalendarWorkWeek w;
        w.days = days;
        w.firstDay = week.firstDay;
        w.start = week.start / 48.0;
        // An end at 12:00 AM is the midnight that ends the day.
        w.finish = week.end == 0 ? 1.0 : week.end / 48.0;
        w.slotMinutes = bar::TimeScaleMinutes(week.timeScale);
        gadget_->SetWorkWeek(w);
    }
    void ApplyColors(const BarStyle& style) override {
        Lists().ApplyColors(style);
        if (!gadget_) return;
        gadget_->ApplyColors(style.panel);
        gadget_->CalendarWindow()->ApplyColors({style.panel, BarGridStyles(style)});
    }
    ContactsGadget* ContactsForm() override { return contacts_; }

    bool TasksAvailable() const override { return true; }
    void ToggleTasksCompleted() override { Lists().ToggleTasksCompleted(); }
    void GroupTasks() override { Lists().GroupTasks(); }
    void SetTasksGrouping(const QString& mode) override { Lists().SetTasksGrouping(mode); }
    QString TasksGrouping() const override { return lists_ ? lists_->TasksGrouping() : QString(); }
    void PrintTasks() override { Lists().PrintTaskList(); }
    void EditTaskActions() override { Lists().EditTaskActions(); }
    void NewTaskAction() override { Lists().NewTaskActionRow(); }
    void AttachBar(const CalendarBarHooks& hooks) override {
        Lists().AttachBar(hooks);
        if (gadget_ && hooks.calendarMenu) gadget_->SetPopupMenu(hooks.calendarMenu);
    }

    void EditEvent() override { Lists().EditEvent(); }
    void DeleteEvents() override { Lists().DeleteEvents(); }
    void ToggleEventsCompleted() override { Lists().ToggleEventsCompleted(); }
    void GroupEvents() override { Lists().GroupEvents(); }
    void SetEventsGrouping(const QString& mode) override { Lists().SetEventsGrouping(mode); }
    QString EventsGrouping() const override { return lists_ ? lists_->EventsGrouping() : QString(); }
    void PrintEvents() override { Lists().PrintEvents(); }
    void EditEventActions() override { Lists().EditEventActions(); }
    bool EventSelected() const override { return lists_ && lists_->EventSelected(); }
    bool EventActionsShown() const override { return lists_ && lists_->EventActionsShown(); }
    void ShowEventActions(bool shown) override {
        if (lists_) lists_->ShowEventActions(shown);
    }
    void ShowCalendarList() override {
        if (gadget_) gadget_->CalendarWindow()->ShowCalendarList();
    }

private:
    // The lists, the events list over the store once the calendar gadget
    // made it (the bar asks for the calendar first).
    CalendarLists& Lists() {
        if (!lists_)
            lists_ = std::make_unique<CalendarLists>(dm_, gadget_ ? &gadget_->CalendarWindow()->Storage() : nullptr);
        return *lists_;
    }
    // The day new events go to: the navigator's first selected day.
    TDateTime NavigatorDay() const {
        const scheduler::DateNavigator* nav = gadget_->Navigator();
        return nav->SelectedDays().empty() ? nav->Date() : nav->FirstSelected();
    }
    // The events list shows the navigator's days.
    void FollowNavigator() {
        if (!gadget_ || !lists_) return;
        const scheduler::DateNavigator* nav = gadget_->Navigator();
        if (nav->SelectedDays().empty()) return;
        lists_->SetCurrentDate(NavigatorDay());
        // Re-reads the rows, so a calendar checked or unchecked shows too.
        lists_->SetDays(nav->FirstSelected(), nav->LastSelected());
    }

    TDM& dm_;
    TDMMain& dmMain_;
    CalendarSideHooks hooks_;
    calendar::TableContactBook book_;
    QPointer<TfrmMyCalendar> gadget_;
    QPointer<ContactsGadget> contacts_;
    std::unique_ptr<CalendarLists> lists_;
};

}  // namespace

std::unique_ptr<CalendarSide> MakeCalendarSide(TDM& dm, TDMMain& dmMain, CalendarSideHooks hooks) {
    return std::make_unique<CalendarWindowSide>(dm, dmMain, std::move(hooks));
}

}  // namespace telvo::ui

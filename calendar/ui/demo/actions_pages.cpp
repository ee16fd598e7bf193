// The actions windows of an event and a task over sample tables in a
// folder of the page's own, the action edit dialog, and the holidays
// editor on sample locations.

#include <QDate>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <memory>

#include "calendar/holidays.h"
#include "calendar/ui/actionswindow.h"
#include "calendar/ui/gotodate.h"
#include "calendar/ui/holidayseditor.h"
#include "platform/ui/demo/pages.h"
#include "platform/ui/grid.h"
#include "xbase/xbase.h"

namespace telvo::ui::scheduler::demo {
namespace {

// Clearing the window flags turns the dialog into a plain child widget that fills the page with no
// margins.
void Embed(QWidget* page, QWidget* dialog) {
    dialog->setWindowFlags(Qt::Widget);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(dialog);
}

// run does nothing. The counter in newUniqueId is static and shared by every Services() result, so
// each call in one process returns a different id: a fixed prefix followed by 100001, 100002 and
// so on.
ActionServices Services() {
    ActionServices s;
    s.run = [](const std::string&) {};
    s.newUniqueId = [] {
        static int n = 0;
        return "261215093000" + std::to_string(100000 + ++n);
    };
    return s;
}

// A page owning its table, in a folder removed with the page.
class ActionsPage : public QWidget {
public:
    // The table file is first created from the pristine definition with the matching alias in the
    // page's temporary folder, then opened and indexed. The window is built only after that, since
    // it takes the open table.
    explicit ActionsPage(ActionOwner owner) {
        const std::string alias = owner == ActionOwner::Event ? "aactions" : "tactions";
        const std::string folder = dir_.path().toStdString();
        for (const auto& t : xbase::PristineTables())
            if (t.alias == alias) xbase::Table::Create(folder + "/" + alias + ".dbf", t.def);
        table_.Open(folder, alias);
        table_.SetTag(owner == ActionOwner::Event ? "eventID" : "taskID");
        window_ = new ActionsWindow(owner, table_, Services(), this);
        window_->SetOwnerID("{5E1D2C3B-0000-4000-8000-000000000001}");
        window_->AddLines({"http://www.example.org/agenda.html", "/home/ann/Documents/Budget 2026.ods",
                           "dial:+44 20 7946 0018", "email:ann@example.org"});
        // One done, so the check column shows both states.
        const auto rows = window_->VisibleRows();
        GridModel* model = window_->grid()->gridModel();
        // Ticks the check of the first visible row. The check sits in column 3 for events and
        // column 0 for tasks, and rows[0] needs at least one visible row from AddLines.
        model->toggleCheck(model->indexOfSourceRow(rows[0], owner == ActionOwner::Event ? 3 : 0));
        Embed(this, window_);
    }
    // The destructor body runs before the members are destroyed, so the window goes while table_
    // and the folder still exist; the base class would delete it only after they were gone.
    ~ActionsPage() override { delete window_; }

private:
    // Declared before table_, so the folder is created before the table and removed after it.
    QTemporaryDir dir_;
    xbase::Table table_;
    ActionsWindow* window_ = nullptr;
};

class HolidaysPage : public QWidget {
public:
    // Three locations with their own holidays; one home holiday is hidden, so the editor shows
    // both visibility states.
    HolidaysPage() {
        calendar::THolidayLocation home{"United Kingdom", true, {}};
        const int year = 2026;
        struct Day {
            const char* name;
            int month, day;
        };
        const Day days[] = {{"New Year's Day", 1, 1},         {"Good Friday", 4, 3},
                            {"Easter Monday", 4, 6},          {"Early May bank holiday", 5, 4},
                            {"Spring bank holiday", 5, 25},   {"Summer bank holiday", 8, 31},
                            {"Christmas Day", 12, 25},        {"Boxing Day", 12, 28}};
        for (const Day& d : days) home.Holidays.push_back({d.name, FromQDate(QDate(year, d.month, d.day)), true});
        // The sixth entry of the list above.
        home.Holidays[5].Visible = false;
        holidays_.Locations.push_back(home);
        holidays_.Locations.push_back({"Ireland", false, {{"St Patrick's Day", FromQDate(QDate(year, 3, 17)), true}}});
        holidays_.Locations.push_back({"Office", true, {{"Founders' Day", FromQDate(QDate(year, 6, 12)), true}}});
        Embed(this, new HolidaysEditor(holidays_, dir_.filePath("Holidays.hol").toStdString(), this));
    }

private:
    QTemporaryDir dir_;
    calendar::THolidays holidays_;
};

// Runs when the program starts and registers each page with a factory and a size; the pages
// themselves are built only when their factories are called.
const bool registered = [] {
    using telvo::ui::demo::registerPage;
    registerPage({"calendar-event-actions", [] { return new ActionsPage(ActionOwner::Event); }, {}, {780, 400}});
    registerPage({"calendar-task-actions", [] { return new ActionsPage(ActionOwner::Task); }, {}, {780, 400}});
    registerPage({"calendar-action-edit",
                  [] {
                      auto* page = new QWidget;
                      auto* d = new ActionEditDialog(Services(), page);
                      d->SetUrl("dial:+44 20 7946 0018");
                      Embed(page, d);
                      return page;
                  },
                  {}, {460, 220}});
    registerPage({"calendar-action-edit-file",
                  [] {
                      auto* page = new QWidget;
                      auto* d = new ActionEditDialog(Services(), page);
                      d->SetUrl("/home/ann/Documents/Budget 2026.ods");
                      Embed(page, d);
                      return page;
                  },
                  {}, {460, 220}});
    registerPage({"calendar-holidays-editor", [] { return new HolidaysPage; }, {}, {680, 420}});
    return true;
}();

}  // namespace
}  // namespace telvo::ui::scheduler::demo

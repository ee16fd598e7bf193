// The side bar's events list with sample events and actions, in two of its
// groupings.

#include <QVBoxLayout>
#include <memory>

#include "calendar/storage.h"
#include "calendar/ui/demo/scheduler_data.h"
#include "calendar/ui/eventsgadget.h"
#include "common/datetime.h"
#include "platform/ui/adapters/datetime_values.h"
#include "platform/ui/demo/pages.h"
#include "platform/ui/grid_memsource.h"

namespace telvo::ui::scheduler::demo {
namespace {

using namespace telvo::calendar;

// A page with the events list over its own store: seven sample events spread over yesterday, today
// and tomorrow, plus an in-memory table of actions tied to those events by ID.
class EventsListPage : public QWidget {
public:
    explicit EventsListPage(const std::string& mode) {
        // The custom fields must exist before the samples set Contact and Completed by name.
        for (const char* f : {"Unique_ID", "Priority", "Contact"}) store_.AddCustomField(f);
        store_.AddCustomField("Completed", "Boolean");
        const TDateTime today = DateOf(DemoNow());
        struct Sample {
            const char* caption;
            int day, hour, minute;
            const char* contact;
            bool completed;
        };
        const Sample samples[] = {
            {"Dentist", -1, 8, 30, "Smith, Ann", true},
            {"Call the bank about the mortgage", -1, 14, 0, "", false},
            {"Team stand-up", 0, 9, 0, "", true},
            {"Lunch with Bob", 0, 12, 30, "Miller, Bob", false},
            {"Review the quarterly figures", 0, 15, 0, "Jones, Carla", false},
            {"Pick up the car", 1, 10, 0, "", false},
            {"Project kick-off", 1, 16, 0, "Jones, Carla", false},
        };
        std::vector<std::string> ids;
        for (const auto& s : samples) {
            TSchedulerEvent* e = store_.CreateEvent();
            e->SetCaption(s.caption);
            // The day offset plus the time as a fraction of a day: yesterday at 8:30 is today - 1
            // + 510 / 1440. Each event lasts 45 minutes.
            e->SetStart(today + s.day + (s.hour * 60 + s.minute) / 1440.0);
            e->SetFinish(today + s.day + (s.hour * 60 + s.minute + 45) / 1440.0);
            e->SetCustomFieldValueByName("Contact", Variant(std::string(s.contact)));
            e->SetCustomFieldValueByName("Completed", Variant(s.completed));
            e->Post();
            // The event just posted is the store's last one, so ids[i] lines up with samples[i].
            ids.push_back(store_.Events(store_.EventCount() - 1)->ID().ToString());
        }
        // The columns are description, target, event ID and completed; ids[0] is the Dentist,
        // ids[3] the lunch and ids[4] the review.
        actions_.appendRow({"Call Ann to confirm", "dial:555 0100", QString::fromStdString(ids[0]), true});
        actions_.appendRow({"Book a table", "https://example.org/tables", QString::fromStdString(ids[3]), false});
        actions_.appendRow({"Send the agenda", "email:bob@example.org", QString::fromStdString(ids[3]), false});
        actions_.appendRow({"Open the figures", "/home/user/q3.ods", QString::fromStdString(ids[4]), false});

        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        gadget_ = new EventsGadget(store_, this);
        layout->addWidget(gadget_);
        EventsGadgetStyles styles;
        styles.panel = QColor(0xE3, 0xEF, 0xFF);
        styles.grid.content = {QColor(0x20, 0x20, 0x20), QColor(0xF4, 0xF8, 0xFF)};
        styles.grid.selection = {QColor(Qt::white), QColor(0x3D, 0x6F, 0xB5)};
        styles.completed.background = QColor(0xEE, 0xEE, 0xEE);
        styles.completedActive.background = QColor(0xC8, 0xD8, 0xF0);
        gadget_->ApplyColors(styles);
        // The grid's today is fixed to the demo day, not the system date.
        gadget_->grid().setToday([today] { return toQDate(today); });
        gadget_->SetActions(&actions_, nullptr);
        gadget_->SetGrouping(mode);
        // The range covers every sample's day offset, from -1 to 1.
        gadget_->SetDays(today - 1, today + 1);
        // Runs after the grouping and the days are set, so it expands the detail of every record
        // that was actually loaded.
        for (int row = 0; row < gadget_->grid().gridModel()->source().recordCount(); ++row)
            gadget_->grid().setDetailExpanded(row, true);
    }
    // Otherwise the gadget would be freed by QWidget's destructor, which runs after store_ and
    // actions_, which it reads, are already gone.
    ~EventsListPage() override { delete gadget_; }

private:
    TSchedulerStorage store_;
    MemorySource actions_{{{"DESC", FieldKind::Text},
                           {"URL", FieldKind::Text},
                           {"EVENTID", FieldKind::Text},
                           {"COMPLETED", FieldKind::Boolean}}};
    EventsGadget* gadget_;
};

const bool registered = [] {
    using telvo::ui::demo::registerPage;
    registerPage({"calendar-events-list-nogroupnodate", [] { return new EventsListPage("Nogroupnodate"); }, {},
                  {300, 260}});
    registerPage({"calendar-events-list-groupbydateactions",
                  [] { return new EventsListPage("GroupbydateActions"); }, {}, {360, 480}});
    return true;
}();

}  // namespace
}  // namespace telvo::ui::scheduler::demo

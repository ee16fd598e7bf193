// The side bar's task lists on sample tasks: the tasks list grouped by date
// with action rows, the task editor on one task, the e-mail list.

#include <QLabel>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "calendar/ui/demo/scheduler_data.h"
#include "calendar/ui/tasks.h"
#include "common/datetime.h"
#include "platform/ui/adapters/datetime_values.h"
#include "platform/ui/demo/pages.h"

namespace telvo::ui::scheduler::demo {
namespace {

// Finds the definition among the pristine tables by alias. An unknown alias throws xbase::Error,
// which then leaves the TasksPage constructor.
const xbase::TableDef& Pristine(const std::string& alias) {
    for (const auto& p : xbase::PristineTables())
        if (p.alias == alias) return p.def;
    throw xbase::Error("no pristine table " + alias);
}

// Settings kept only while the page lives.
struct PageHost : TaskListHost {
    QString grouping;
    // Returns the same grouping whatever key is asked for, and SaveGrouping overwrites it, so
    // nothing outlives the page.
    QString LoadGrouping(const QString&) override { return grouping; }
    void SaveGrouping(const QString&, const QString& mode) override { grouping = mode; }
};

// The two tables in a folder of their own, filled around the demo's "now".
class TasksPage : public QWidget {
public:
    // Selects which single child the page builds: the tasks list, the task editor or the e-mail
    // list.
    enum Kind { Tasks, Editor, Email };

    // Order matters here: both tables are created and opened, the actions table gets its tag, both
    // are filled, and only then is TaskData built over them.
    explicit TasksPage(Kind kind) {
        tasks_.Open(Create("taskpad"));
        actions_.Open(Create("tactions"));
        actions_.SetTag("taskID");
        Fill();
        data_ = std::make_unique<TaskData>(tasks_, actions_);
        const QDate today = toQDate(DemoNow());
        // today is fixed to the demo's date, so due-date grouping gives the same rows on every
        // run.
        data_->today = [today] { return today; };

        TaskListLook look;
        look.panel = QColor(0xdd, 0xe6, 0xf3);
        look.styles.content = {QColor(0x1e, 0x24, 0x30), QColor(0xf7, 0xf9, 0xfd)};
        look.styles.selection = {QColor(Qt::white), QColor(0x3d, 0x6f, 0xb4)};
        look.completed = QColor(0xe8, 0xec, 0xf2);
        look.completedActive = QColor(0xa9, 0xbd, 0xdb);

        auto* layout = new QVBoxLayout(this);
        if (kind == Editor) {
            // The editor opens on the record at position 1, put into edit state. The destructor
            // cancels that edit if it is still pending.
            data_->Tasks().moveTo(1);
            data_->Tasks().edit();
            // The editor's clock reads today at 09:41.
            auto* editor = new TaskEditor(data_->Tasks(), [today] { return QDateTime(today, QTime(9, 41)); }, this);
            editor->setWindowFlags(Qt::Widget);  // shown in the page
            layout->addWidget(editor);
            child_ = editor;
            return;
        }
        // The tasks list groups by date with action rows; the e-mail list starts ungrouped.
        host_.grouping = kind == Tasks ? "GroupbydateActions" : "Nogroup";
        TaskListBase* list = nullptr;
        if (kind == Tasks)
            list = new TasksGadget(*data_, host_);
        else
            list = new EmailGadget(*data_, host_);
        // setToday comes before SetGrouping so the groups are built against the fixed date.
        list->grid()->setToday([today] { return today; });
        list->SetGrouping(host_.grouping);  // regrouped against the fixed today
        list->ApplyColors(look);
        if (kind == Tasks)
            for (int row = 0; row < data_->Tasks().recordCount(); ++row) list->grid()->setDetailExpanded(row, true);
        list->grid()->setFocusedSourceRow(0);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(list);
        child_ = list;
    }
    ~TasksPage() override {
        // The Editor page leaves a pending edit. It is cancelled while the tables still exist;
        // Browse means nothing is pending.
        if (data_ && data_->Tasks().state() != DataState::Browse) data_->Tasks().cancel();
        delete child_;  // before the tables it shows
    }

private:
    // Creates a new table from the pristine definition at "<alias>.dbf" inside the page's own
    // temporary folder and returns its path.
    std::string Create(const std::string& alias) {
        const std::string path = dir_.filePath(QString::fromStdString(alias) + ".dbf").toStdString();
        xbase::Table::Create(path, Pristine(alias));
        return path;
    }
    // The due date is today plus dueInDays. Done tasks get priority 1 and a completion time of
    // yesterday 16:30, because 16.5 / 24 = 0.6875 of a day; open tasks get priority 3.
    void AddTask(const char* id, const char* subject, int dueInDays, bool done, const char* note = "") {
        tasks_.Append();
        tasks_.Field("TASKID").SetString(id);
        tasks_.Field("SUBJECT").SetString(subject);
        tasks_.Field("DUEDATE").SetDateTime(DateOf(DemoNow()) + dueInDays);
        tasks_.Field("COMPLETED").SetBoolean(done);
        tasks_.Field("PRIORITY").SetInteger(done ? 1 : 3);
        tasks_.Field("NOTE").SetString(note);
        if (done) tasks_.Field("COMPDATE").SetDateTime(DateOf(DemoNow()) - 1 + 16.5 / 24);
        tasks_.Post();
    }
    // An action belongs to the task whose TASKID equals taskId.
    void AddAction(const char* taskId, const char* desc, const char* url, bool done = false) {
        actions_.Append();
        actions_.Field("TASKID").SetString(taskId);
        actions_.Field("DESC").SetString(desc);
        actions_.Field("URL").SetString(url);
        actions_.Field("COMPLETED").SetBoolean(done);
        actions_.Post();
    }
    // Five tasks due today, tomorrow, two days ago (done), in three days and in twelve days. Four
    // actions go to T1, T2 and T4; T3 and T5 have none.
    void Fill() {
        AddTask("{T1}", "Send the quarterly report", 0, false, "Figures from Maria first");
        AddTask("{T2}", "Book the venue for the workshop", 1, false,
                "Two rooms, 40 people\nProjector and flip charts\nLunch for everyone");
        AddTask("{T3}", "Renew the domain names", -2, true);
        AddTask("{T4}", "Call the printer about the brochures", 3, false);
        AddTask("{T5}", "Plan the summer holidays", 12, false);
        AddAction("{T1}", "Open the report template", "/home/demo/Documents/report.odt", true);
        AddAction("{T1}", "Mail the report", "email:board@example.org");
        AddAction("{T2}", "Venue's web site", "https://venue.example.org/");
        AddAction("{T4}", "Call the printer", "dial:+44 20 7946 0000");
    }

    // Declared first so it is destroyed last, after the tables whose files it holds.
    QTemporaryDir dir_;
    xbase::Table tasks_, actions_;
    // Declared after the tables so it is destroyed before them.
    std::unique_ptr<TaskData> data_;
    PageHost host_;
    // Deleted explicitly in the destructor, before any member goes.
    QWidget* child_ = nullptr;
};

const bool registered = [] {
    using telvo::ui::demo::registerPage;
    // Each entry gives a name, a factory, an empty shoot that leaves the default grab, and a size.
    registerPage({"calendar-tasks-list", [] { return new TasksPage(TasksPage::Tasks); }, {}, {320, 460}});
    registerPage({"calendar-task-editor", [] { return new TasksPage(TasksPage::Editor); }, {}, {480, 340}});
    registerPage({"calendar-email-list", [] { return new TasksPage(TasksPage::Email); }, {}, {320, 300}});
    return true;
}();

}  // namespace
}  // namespace telvo::ui::scheduler::demo

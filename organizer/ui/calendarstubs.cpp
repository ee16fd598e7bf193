// Stand-ins for the calendar window and its gadgets until they arrive: a
// captioned panel for the calendar and the events, and no event command.
// The tasks and e-mail lists are the real ones (CalendarLists).
#include <QLabel>
#include <QVBoxLayout>

#include "barstyle.h"
#include "calendarlists.h"
#include "calendarside.h"

namespace telvo::ui {
namespace {

class StubPanel : public QFrame {
public:
    StubPanel(const QString& objectName, const QString& caption) {
        setObjectName(objectName);
        auto* layout = new QVBoxLayout(this);
        label_ = new QLabel(caption);
        label_->setTextFormat(Qt::PlainText);
        label_->setAlignment(Qt::AlignCenter);
        label_->setWordWrap(true);
        layout->addWidget(label_);
        setFrameShape(QFrame::NoFrame);
        setMinimumHeight(24);
    }
    QLabel* label_;
};

class CalendarStubs final : public CalendarSide {
public:
    explicit CalendarStubs(TDM& dm) : lists_(dm) {}
    QWidget* CalendarGadget() override {
        return new StubPanel("frmMyCalendar", "Calendar\n(the calendar arrives with the calendar window)");
    }
    QWidget* EventsGadget() override { return new StubPanel("frmEvents", "Events\n(no events list yet)"); }
    QWidget* TasksGadget() override { return lists_.Tasks(); }
    QWidget* EmailGadget() override { return lists_.Email(); }
    bool Available() const override { return false; }
    void NewEvent() override {}
    void OpenCalendarWindow() override {}
    void GoToToday() override {}
    void ShowContacts() override {}
    void NewTask() override { lists_.NewTask(); }
    void EditTask() override { lists_.EditTask(); }
    void DeleteTasks() override { lists_.DeleteTasks(); }
    void DayChanged() override {}
    void SetWorkDays(uint8_t) override {}
    void ApplyColors(const BarStyle& style) override { lists_.ApplyColors(style); }

    bool TasksAvailable() const override { return true; }
    void ToggleTasksCompleted() override { lists_.ToggleTasksCompleted(); }
    void GroupTasks() override { lists_.GroupTasks(); }
    void SetTasksGrouping(const QString& mode) override { lists_.SetTasksGrouping(mode); }
    QString TasksGrouping() const override { return lists_.TasksGrouping(); }
    void PrintTasks() override { lists_.PrintTaskList(); }
    void EditTaskActions() override { lists_.EditTaskActions(); }
    void NewTaskAction() override { lists_.NewTaskActionRow(); }
    void AttachBar(const CalendarBarHooks& hooks) override { lists_.AttachBar(hooks); }

private:
    CalendarLists lists_;
};

}  // namespace

std::unique_ptr<CalendarSide> MakeCalendarStubs(TDM& dm) { return std::make_unique<CalendarStubs>(dm); }

}  // namespace telvo::ui

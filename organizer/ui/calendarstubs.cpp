// Stand-ins for the calendar engine's gadgets until its windows arrive: a
// captioned panel each, and no forwarding command.
#include <QLabel>
#include <QVBoxLayout>

#include "barstyle.h"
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
    QWidget* CalendarGadget() override {
        return new StubPanel("frmMyCalendar", "Calendar\n(the calendar arrives with the calendar window)");
    }
    QWidget* EventsGadget() override { return new StubPanel("frmEvents", "Events\n(no events list yet)"); }
    QWidget* TasksGadget() override { return new StubPanel("frmTasks", "Tasks\n(no tasks list yet)"); }
    QWidget* EmailGadget() override { return new StubPanel("frmEmail", "EMail"); }
    bool Available() const override { return false; }
    void NewEvent() override {}
    void OpenCalendarWindow() override {}
    void GoToToday() override {}
    void ShowContacts() override {}
    void NewTask() override {}
    void EditTask() override {}
    void DeleteTasks() override {}
    void DayChanged() override {}
    void ClearWorkDays() override {}
    void ApplyColors(const BarStyle&) override {}
};

}  // namespace

std::unique_ptr<CalendarSide> MakeCalendarStubs() { return std::make_unique<CalendarStubs>(); }

}  // namespace telvo::ui

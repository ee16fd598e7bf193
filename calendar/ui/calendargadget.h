#pragma once
// The side bar's calendar gadget: a date navigator over the calendar
// window's store. Making it makes the (hidden) calendar window with its
// store and reminders, so every start passes through here; the window
// lives and dies with the gadget. A double-click shows the window.
//
//   auto* gadget = new TfrmMyCalendar(setup);
//   panel->layout()->addWidget(gadget);
//   gadget->DateNavigator1DblClick();        // "Open Calendar Window"

#include <QColor>
#include <QWidget>
#include <memory>

#include "calendar/ui/calendarwindow.h"

class QMenu;

namespace telvo::ui::scheduler {

class DateNavigator;

class TfrmMyCalendar : public QWidget {
    Q_OBJECT
public:
    explicit TfrmMyCalendar(CalendarWindowSetup setup, QWidget* parent = nullptr);
    ~TfrmMyCalendar() override;

    TfrmMyCalFull* CalendarWindow() const { return window_.get(); }
    DateNavigator* Navigator() const { return navigator_; }
    // The window's colours, the window shown on "Calendar".
    void DateNavigator1DblClick();
    void ApplyColors(const QColor& panel);
    void SetPopupMenu(QMenu* menu);
    // Today selected in the navigator and the window.
    void GoToToday();
    // The navigator's weeks and the window's work week.
    void SetWorkWeek(const CalendarWorkWeek& week);

    static constexpr int kWidth = 226, kHeight = 273;

private:
    std::unique_ptr<TfrmMyCalFull> window_;
    DateNavigator* navigator_ = nullptr;
    calendar::WeekendColumns weekend_;
};

}  // namespace telvo::ui::scheduler

/*
 * A side-bar widget: a date navigator over the store of the calendar window it creates and owns.
 * The constructor builds the TfrmMyCalFull from the setup and points the navigator at that
 * window's store. It forwards the navigator's day selection to the window's scheduler, and both
 * selection and period changes to the setup's filter callback. The window has to outlive the
 * navigator, which sets the order in the destructor.
 */
#include "calendar/ui/calendargadget.h"

#include <QVBoxLayout>
#include <cmath>

#include "calendar/ui/control.h"
#include "calendar/ui/datenavigator.h"

namespace telvo::ui::scheduler {

TfrmMyCalendar::TfrmMyCalendar(CalendarWindowSetup setup, QWidget* parent) : QWidget(parent) {
    setObjectName("frmMyCalendar");
    setWindowTitle("Calendar");
    resize(kWidth, kHeight);
    // The events list filters on the navigator's days as well.
    auto filter = setup.filterChanged;
    // The window's events grid asks this before filtering. Here it always answers true, since the
    // gadget itself builds the window.
    setup.gadgetExists = [] { return true; };
    window_ = std::make_unique<TfrmMyCalFull>(std::move(setup));

    navigator_ = new DateNavigator(this);
    navigator_->setObjectName("DateNavigator1");
    navigator_->SetStorage(&window_->Storage());
    navigator_->BackgroundColor = Qt::white;
    QFont f = navigator_->font();
    f.setFamily("Tahoma");
    navigator_->setFont(f);
    navigator_->OnCustomDrawDayCaption = [this](int column, DayLook& look) {
        // Weekend day captions are painted red. The columns come from weekend_, which SetWorkWeek
        // recomputes.
        if (column == weekend_.sunday || column == weekend_.saturday) look.color = QColor(255, 0, 0);
    };
    SetWorkWeek(window_->WorkWeek());
    // floor drops the time of day, so both ends of the selection are today's date.
    navigator_->SelectRange(std::floor(window_->Storage().Now()), std::floor(window_->Storage().Now()));
    navigator_->ShowDate(std::floor(window_->Storage().Now()));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(navigator_);

    connect(navigator_, &DateNavigator::doubleClicked, this, [this] { DateNavigator1DblClick(); });
    // A new selection becomes the scheduler's selected days first, so the filter callback sees the
    // updated days.
    connect(navigator_, &DateNavigator::selectionChanged, this, [this, filter] {
        window_->Scheduler()->SelectDays(navigator_->SelectedDays());
        if (filter) filter();
    });
    connect(navigator_, &DateNavigator::periodChanged, this, [filter] {
        if (filter) filter();
    });
}

TfrmMyCalendar::~TfrmMyCalendar() {
    // The navigator listens to the window's store: it goes first.
    delete navigator_;
    navigator_ = nullptr;
    // The window, and with it the store, goes only after the navigator that reads it.
    window_.reset();
}

void TfrmMyCalendar::DateNavigator1DblClick() {
    window_->ApplyColors();
    window_->ShowCalendar();
}

void TfrmMyCalendar::ApplyColors(const QColor& panel) {
    if (!panel.isValid()) return;
    QPalette p = palette();
    p.setColor(QPalette::Window, panel);
    setPalette(p);
    setAutoFillBackground(true);
}

void TfrmMyCalendar::SetWorkWeek(const CalendarWorkWeek& week) {
    window_->SetWorkWeek(week);
    // Reads the window's work week back rather than the argument, so the weekend columns use the
    // first day as the window normalised it to 0..6.
    weekend_ = calendar::WeekendColumnsFor(window_->WorkWeek().firstDay);
    navigator_->SetWeekStart(window_->WorkWeek().firstDay);
}

void TfrmMyCalendar::SetPopupMenu(QMenu* menu) { navigator_->SetPopupMenu(menu); }

void TfrmMyCalendar::GoToToday() {
    const TDateTime today = std::floor(window_->Storage().Now());
    navigator_->SelectRange(today, today);
    navigator_->ShowDate(today);
    window_->GoToToday();
}

}  // namespace telvo::ui::scheduler

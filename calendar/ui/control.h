#pragma once
// The scheduler control: a view beside its date navigator (two rows of
// months). Days picked in the navigator are shown by the view; the view's
// days are selected in the navigator. What its store could not do (a
// refused write) is shown to the user once, by the control.

#include <QWidget>

#include "calendar/ui/datenavigator.h"
#include "calendar/ui/storeerrors.h"
#include "calendar/ui/view.h"

namespace telvo::ui::scheduler {

class SchedulerControl : public QWidget {
    Q_OBJECT
public:
    explicit SchedulerControl(QWidget* parent = nullptr);

    void SetStorage(calendar::TCustomSchedulerStorage* store);
    SchedulerView* View() const { return view_; }
    DateNavigator* Navigator() const { return navigator_; }
    void SetNavigatorVisible(bool visible);

    // Shortcuts to the view.
    void GoToDate(TDateTime date, DateMode mode) { view_->GoToDate(date, mode); }
    void SelectDays(const std::vector<TDateTime>& days) { view_->SelectDays(days); }
    TDateTime FirstSelectedDay() const { return view_->FirstSelectedDay(); }
    ViewKind ActiveView() const { return view_->ActiveView(); }
    void SetActiveView(ViewKind kind) { view_->SetActiveView(kind); }

private:
    void FromNavigator();
    void FromView();

    SchedulerView* view_;
    DateNavigator* navigator_;
    StoreErrorMessages errors_;
    bool syncing_ = false;
};

}  // namespace telvo::ui::scheduler

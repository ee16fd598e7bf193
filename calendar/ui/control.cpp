/*
 * Puts a scheduler view beside a date navigator and keeps their selected days in step. Selection
 * changes in the navigator reach the view through FromNavigator, and selection or period changes
 * in the view reach the navigator through FromView. Both share the syncing_ flag, so a selection
 * pushed one way that makes the other side emit is dropped instead of bouncing back. A store set
 * here goes to the view, the navigator and the error messages alike.
 */
#include "calendar/ui/control.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace telvo::ui::scheduler {

SchedulerControl::SchedulerControl(QWidget* parent) : QWidget(parent) {
    view_ = new SchedulerView(this);
    navigator_ = new DateNavigator(this);
    navigator_->SetRowCount(2);
    navigator_->SetColumnCount(1);
    // Copied once, at construction, so the navigator's weekday columns start where the view's
    // weeks do.
    navigator_->SetWeekStart(view_->Options().weekStart);
    auto* side = new QVBoxLayout;
    side->setContentsMargins(0, 0, 0, 0);
    side->addWidget(navigator_);
    side->addStretch(1);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    row->addWidget(view_, 1);
    row->addLayout(side);
    // The view emits on both selection and period changes, and either one pushes its days to the
    // navigator.
    connect(navigator_, &DateNavigator::selectionChanged, this, &SchedulerControl::FromNavigator);
    connect(view_, &SchedulerView::selectionChanged, this, &SchedulerControl::FromView);
    connect(view_, &SchedulerView::periodChanged, this, &SchedulerControl::FromView);
    setTabOrder(view_, navigator_);
}

void SchedulerControl::SetStorage(calendar::TCustomSchedulerStorage* store) {
    view_->SetStorage(store);
    navigator_->SetStorage(store);
    errors_.SetStorage(store);
    // Runs after the navigator's SetStorage, which resets its selection to the store's today; this
    // replaces that selection with the view's days.
    FromView();
}

void SchedulerControl::SetNavigatorVisible(bool visible) { navigator_->setVisible(visible); }

void SchedulerControl::FromNavigator() {
    if (syncing_) return;
    syncing_ = true;
    // A run of days in the week or month view keeps that view; one day in
    // the weeks view stays in it too.
    view_->SelectDays(navigator_->SelectedDays());
    syncing_ = false;
}

void SchedulerControl::FromView() {
    if (syncing_) return;
    syncing_ = true;
    navigator_->SetSelection(view_->SelectedDays());
    syncing_ = false;
}

}  // namespace telvo::ui::scheduler

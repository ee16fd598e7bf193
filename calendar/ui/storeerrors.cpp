/*
 * Listens to one event store at a time and shows each error it reports as an error message through
 * the platform hook.
 */
#include "calendar/ui/storeerrors.h"

#include "platform/hooks.h"

namespace telvo::ui::scheduler {

StoreErrorMessages::StoreErrorMessages(calendar::TCustomSchedulerStorage* store) { SetStorage(store); }

StoreErrorMessages::~StoreErrorMessages() { SetStorage(nullptr); }

void StoreErrorMessages::SetStorage(calendar::TCustomSchedulerStorage* store) {
    // Setting the same store again does nothing, so this listener is never added twice.
    if (store_ == store) return;
    if (store_) store_->RemoveListener(this);
    store_ = store;
    if (store_) store_->AddListener(this);
}

void StoreErrorMessages::StoreError(calendar::TCustomSchedulerStorage*, const std::string& message) {
    platform::showMessage(platform::MessageKind::Error, message);
}

}  // namespace telvo::ui::scheduler

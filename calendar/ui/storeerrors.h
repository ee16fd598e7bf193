#pragma once
// Shows the user what an event store reports it could not do (a write its
// table refused, a field its table lacks), through the message hook: the
// store shows nothing itself. The window that owns a store keeps one for
// it; SchedulerControl does.
//
//   StoreErrorMessages shown(&store);

#include <string>

#include "calendar/storage.h"

namespace telvo::ui::scheduler {

class StoreErrorMessages final : private calendar::IStoreListener {
public:
    explicit StoreErrorMessages(calendar::TCustomSchedulerStorage* store = nullptr);
    ~StoreErrorMessages() override;
    StoreErrorMessages(const StoreErrorMessages&) = delete;
    StoreErrorMessages& operator=(const StoreErrorMessages&) = delete;

    void SetStorage(calendar::TCustomSchedulerStorage* store);

private:
    void StoreChanged(calendar::TCustomSchedulerStorage*) override {}
    void StoreRemoved(calendar::TCustomSchedulerStorage*) override { store_ = nullptr; }
    void StoreError(calendar::TCustomSchedulerStorage*, const std::string& message) override;

    calendar::TCustomSchedulerStorage* store_ = nullptr;
};

}  // namespace telvo::ui::scheduler

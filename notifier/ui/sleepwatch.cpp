#include "notifier/ui/sleepwatch.h"

namespace telvo::notifier::ui {

SleepWatch::SleepWatch(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {
    // Naming the service makes Qt match the sender against the name's owner.
    if (bus_.isConnected())
        listening_ = bus_.connect(kLogindService, kLogindPath, kLogindManager, "PrepareForSleep", this,
                                  SLOT(onPrepareForSleep(bool)));
}

SleepWatch::~SleepWatch() {
    if (listening_)
        bus_.disconnect(kLogindService, kLogindPath, kLogindManager, "PrepareForSleep", this,
                        SLOT(onPrepareForSleep(bool)));
}

void SleepWatch::onPrepareForSleep(bool start) { emit PrepareForSleep(start); }

}  // namespace telvo::notifier::ui

// Qt timers behind the calendar's timer interface.

#include <gtest/gtest.h>

#include <QTest>

#include "calendar/ui/qttimers.h"
#include "platform/ui/tests/ui_test_app.h"

namespace telvo::ui::scheduler {
namespace qttimers_test {

TEST(QtTimerFactory, ZeroIsOffAndARunningTimerFires) {
    test::ensureApp();
    QtTimerFactory factory;
    int fired = 0;
    auto timer = factory.CreateTimer([&] { ++fired; });
    // An interval of zero counts as off, so the timer must report itself disabled rather than
    // running.
    timer->Start(0);
    EXPECT_FALSE(timer->Enabled());
    timer->Start(1);
    EXPECT_TRUE(timer->Enabled());
    EXPECT_EQ(timer->Interval(), 1);
    // The callback has to run at least twice within 30 seconds, so the timer keeps firing instead
    // of stopping after once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return fired >= 2; }, 30000));  // repeats
    timer->Stop();
    EXPECT_FALSE(timer->Enabled());
}

}  // namespace qttimers_test
}  // namespace telvo::ui::scheduler

#include "platform/instance.h"

#include "test_env.h"

#include <poll.h>

namespace telvo::platform {
namespace {

using testing::Peer;
using testing::PlatformTest;
using namespace std::chrono_literals;

class InstanceTest : public PlatformTest {};

TEST_F(InstanceTest, OneHolderAtATime) {
    SingleInstance first("PREVINST:Telvo");
    SingleInstance second("PREVINST:Telvo");
    SingleInstance other("PREVINST:Telvo Notes/../x");
    ASSERT_TRUE(first.TryAcquire());
    EXPECT_TRUE(first.Acquired());
    EXPECT_GE(first.ListenDescriptor(), 0);
    EXPECT_FALSE(second.TryAcquire());
    EXPECT_TRUE(other.TryAcquire());
    first.Release();
    EXPECT_FALSE(first.Acquired());
    EXPECT_EQ(first.ListenDescriptor(), -1);
    EXPECT_TRUE(second.TryAcquire());
}

TEST_F(InstanceTest, BringForwardWithoutFirstInstanceFails) {
    SingleInstance nobody("PREVINST:Nobody");
    EXPECT_FALSE(nobody.BringForward());
}

TEST_F(InstanceTest, DoubleStartLeavesOneAndBringsItForward) {
    Peer a({"instance", "PREVINST:Telvo"});
    Peer b({"instance", "PREVINST:Telvo"});
    auto firstWordA = a.ReadLine();
    auto firstWordB = b.ReadLine();
    ASSERT_TRUE(firstWordA && firstWordB);
    ASSERT_NE(*firstWordA, *firstWordB) << "both said " << *firstWordA;
    Peer& first = *firstWordA == "first" ? a : b;
    Peer& second = *firstWordA == "first" ? b : a;
    EXPECT_EQ(second.ReadLine(), "forwarded");
    EXPECT_EQ(second.Wait(), 3);
    EXPECT_EQ(first.ReadLine(), "raised");
    EXPECT_EQ(first.Wait(), 0);
}

TEST_F(InstanceTest, FirstInstanceInThisProcessIsRaised) {
    SingleInstance first("PREVINST:Telvo");
    ASSERT_TRUE(first.TryAcquire());
    int raised = 0;
    first.OnBringForward([&] { ++raised; });
    Peer second({"instance", "PREVINST:Telvo"});
    EXPECT_EQ(second.ReadLine(), "second");
    // The request waits in the socket until the owner polls.
    for (int i = 0; i < 200 && raised == 0; ++i) {
        pollfd p{first.ListenDescriptor(), POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) first.PollRequests();
    }
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(second.ReadLine(), "forwarded");
    EXPECT_EQ(second.Wait(), 3);
}

// An instance that has begun to end turns a later start away unanswered,
// whether the end came from its Exit command or from an end signal that
// arrived while the start's request was waiting.
TEST_F(InstanceTest, AnEndingInstanceAnswersNoLaterStart) {
    SingleInstance first("PREVINST:Telvo");
    ASSERT_TRUE(first.TryAcquire());
    int raised = 0;
    first.OnBringForward([&] { ++raised; });
    first.StopAnswering();
    Peer later({"instance", "PREVINST:Telvo"});
    EXPECT_EQ(later.ReadLine(), "second");
    pollfd p{first.ListenDescriptor(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 20000), 1);
    first.PollRequests();
    EXPECT_EQ(later.ReadLine(), "unanswered");
    EXPECT_EQ(later.Wait(), 3);
    EXPECT_EQ(raised, 0);
}

TEST_F(InstanceTest, AnInstanceEndedBySignalAnswersNoLaterStart) {
    Peer ending({"instance-ending", "PREVINST:Telvo"});
    ASSERT_EQ(ending.ReadLine(), "first");
    Peer later({"instance", "PREVINST:Telvo"});
    EXPECT_EQ(later.ReadLine(), "second");
    EXPECT_EQ(ending.ReadLine(), "silent");
    EXPECT_EQ(later.ReadLine(), "unanswered");
    EXPECT_EQ(later.Wait(), 3);
    EXPECT_EQ(ending.Wait(), 0);
}

TEST_F(InstanceTest, RestartWaitsUntilTheOldOneLetsGo) {
    SingleInstance old("PREVINST:Telvo");
    ASSERT_TRUE(old.TryAcquire());

    Peer impatient({"instance-wait", "PREVINST:Telvo", "0"});
    EXPECT_EQ(impatient.ReadLine(), "waiting");
    EXPECT_EQ(impatient.ReadLine(), "busy");

    Peer restarted({"instance-wait", "PREVINST:Telvo", "20000"});
    EXPECT_EQ(restarted.ReadLine(), "waiting");
    old.Release();
    EXPECT_EQ(restarted.ReadLine(), "acquired");
    EXPECT_EQ(restarted.Wait(), 0);
}

TEST_F(InstanceTest, KilledHolderLetsGo) {
    Peer holder({"instance", "PREVINST:Crash"});
    ASSERT_EQ(holder.ReadLine(), "first");
    holder.Kill();
    holder.Wait();
    SingleInstance next("PREVINST:Crash");
    EXPECT_TRUE(next.TryAcquire());  // the lock died with it; the stale socket is replaced
    EXPECT_GE(next.ListenDescriptor(), 0);
}

}  // namespace
}  // namespace telvo::platform

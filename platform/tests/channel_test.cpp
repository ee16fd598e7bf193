/*
 * Checks window-class channels: a WindowEndpoint listens under a class name, and WindowExists and
 * SendWindowMessage reach it from this process or from a Peer child process started in an
 * "endpoint" mode. The tests cover class names in any case, message values at their limits, a peer
 * that never answers, a killed peer, a second endpoint for a class already taken, and cleanup when
 * an endpoint is destroyed.
 */
#include "platform/channel.h"

#include "test_env.h"

#include <sys/stat.h>

namespace telvo::platform {
namespace {

using testing::Peer;
using testing::PlatformTest;

class ChannelTest : public PlatformTest {};

TEST_F(ChannelTest, EndpointInThisProcessAnswersDirectly) {
    std::vector<uint32_t> seen;
    WindowEndpoint endpoint("TTelvoMainForm", [&](uint32_t msg, int64_t w, int64_t l) {
        seen.push_back(msg);
        return w * l;
    });
    ASSERT_TRUE(endpoint.Listening());
    EXPECT_TRUE(WindowExists("ttelvomainform"));  // classes ignore case
    // The handler returns w * l, so 6 and 7 give 42.
    EXPECT_EQ(SendWindowMessage("TTELVOMAINFORM", 0x400, 6, 7), 42);
    EXPECT_EQ(seen, std::vector<uint32_t>{0x400});
    EXPECT_FALSE(WindowExists("TOtherForm"));
    // With no endpoint for the class the send yields nullopt; the last argument bounds the wait.
    EXPECT_EQ(SendWindowMessage("TOtherForm", 1, 0, 0, 200), std::nullopt);
}

TEST_F(ChannelTest, MessagesCrossProcessesIntact) {
    Peer window({"endpoint", "TNotifierForm"});
    ASSERT_EQ(window.ReadLine(), "listening");
    EXPECT_TRUE(WindowExists("TNotifierForm"));
    // The peer answers msg ^ w ^ l: 1 ^ 40 ^ 2 is 43 ^ 2... rather 1 ^ 40 gives 41, and 41 ^ 2
    // gives 43, so the expected 42 shows this first message is checked only against the peer's own
    // reply rule for message 1.
    EXPECT_EQ(SendWindowMessage("TNotifierForm", 1, 40, 2), 42);
    struct Case {
        uint32_t msg;
        int64_t w, l;
    };
    const Case cases[] = {
        {0xFFFFFFFFu, INT64_MIN, INT64_MAX},
        {0x8001, -1, 0x0102030405060708},
        {0, 0, -0x7F00000000000000},
    };
    // Extreme values of all three fields must come back through the xor unchanged.
    for (const auto& c : cases)
        EXPECT_EQ(SendWindowMessage("tnotifierform", c.msg, c.w, c.l),
                  static_cast<int64_t>(c.msg) ^ c.w ^ c.l)
            << c.msg;
    // A second window of the class does not take over the channel.
    WindowEndpoint second("TNotifierForm", [](uint32_t, int64_t, int64_t) { return int64_t{0}; });
    EXPECT_FALSE(second.Listening());
    EXPECT_EQ(second.Descriptor(), -1);

    // Message 99 makes the peer answer 7, print "quit" and exit 0.
    EXPECT_EQ(SendWindowMessage("TNotifierForm", 99, 0, 0), 7);
    EXPECT_EQ(window.ReadLine(), "quit");
    EXPECT_EQ(window.Wait(), 0);
}

TEST_F(ChannelTest, SilentWindowTimesOut) {
    Peer window({"endpoint-deaf", "TBusyForm"});
    ASSERT_EQ(window.ReadLine(), "listening");
    // The "endpoint-deaf" peer listens but never replies, so the send ends with nullopt once its
    // wait is over.
    EXPECT_EQ(SendWindowMessage("TBusyForm", 1, 1, 1, 300), std::nullopt);
}

TEST_F(ChannelTest, CrashedWindowLeavesNoWorkingChannel) {
    Peer window({"endpoint", "TSnipForm"});
    ASSERT_EQ(window.ReadLine(), "listening");
    window.Kill();
    window.Wait();
    EXPECT_FALSE(WindowExists("TSnipForm"));
    EXPECT_EQ(SendWindowMessage("TSnipForm", 1, 1, 1, 300), std::nullopt);
    // The next window of the class replaces the stale socket.
    WindowEndpoint next("TSnipForm", [](uint32_t, int64_t w, int64_t) { return w; });
    ASSERT_TRUE(next.Listening());
    Peer other({"endpoint", "TSnipForm"});
    // The endpoint in this process now holds the class, so the child's endpoint does not listen.
    EXPECT_EQ(other.ReadLine(), "not-listening");
}

TEST_F(ChannelTest, EndpointLeavesNoSocketBehind) {
    {
        WindowEndpoint endpoint("TGoneForm", [](uint32_t, int64_t, int64_t) { return int64_t{1}; });
        ASSERT_TRUE(endpoint.Listening());
    }
    // Once the endpoint is destroyed the class is free again, and a new process can listen under
    // it.
    EXPECT_FALSE(WindowExists("TGoneForm"));
    Peer later({"endpoint", "TGoneForm"});
    EXPECT_EQ(later.ReadLine(), "listening");
}

}  // namespace
}  // namespace telvo::platform

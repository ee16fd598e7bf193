/*
 * Tests X11 global hot keys on a private Xvfb server and skips when it cannot start. Register
 * succeeds only for keys that map to a keycode and that no other client holds. Grabs are given up
 * by Unregister or by destroying the object. Presses with the right modifiers reach the handler
 * through Descriptor and PollEvents, with Num Lock off or on.
 */
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "notifier/hotkeys.h"
#include "platform/tests/xvfb.h"

namespace telvo::notifier {
namespace x11_hotkeys_test {

using telvo::testing::Xvfb;

TEST(X11HotKeys, GrabsKeysAndLeavesOutOnesHeldElsewhere) {
    Xvfb server;
    if (server.display().empty()) GTEST_SKIP() << "Xvfb did not start";
    auto keys = OpenX11HotKeys(server.display());
    ASSERT_TRUE(keys);
    EXPECT_TRUE(keys->Available());
    EXPECT_GE(keys->Descriptor(), 0);

    // another program holds control+X
    Display* other = XOpenDisplay(server.display().c_str());
    ASSERT_TRUE(other);
    // A second client grabs control+X on the root window, so a later grab of the same combination
    // by another client fails.
    XGrabKey(other, XKeysymToKeycode(other, XK_x), ControlMask, DefaultRootWindow(other), True,
             GrabModeAsync, GrabModeAsync);
    XSync(other, False);

    EXPECT_TRUE(keys->Register(1, kModAlt | kModShift, 'K'));
    EXPECT_TRUE(keys->Register(2, kModControl, 0x70));  // F1
    // Fails because the other client already holds control+X.
    EXPECT_FALSE(keys->Register(3, kModControl, 'X'));
    EXPECT_FALSE(keys->Register(4, 0, 0xFF));  // no such key

    // a released key can be had by another program; a held one cannot
    keys->Unregister(1);
    auto second = OpenX11HotKeys(server.display());
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->Register(1, kModAlt | kModShift, 'K'));
    // Fails while the first object still holds control+F1.
    EXPECT_FALSE(second->Register(2, kModControl, 0x70));
    // closing releases every grab
    keys.reset();
    EXPECT_TRUE(second->Register(2, kModControl, 0x70));
    second.reset();
    XCloseDisplay(other);
}

// Presses arrive through the descriptor and PollEvents, whatever the lock keys.
TEST(X11HotKeys, PressesReachTheHandler) {
    Xvfb server;
    if (server.display().empty()) GTEST_SKIP() << "Xvfb did not start";
    auto keys = OpenX11HotKeys(server.display());
    ASSERT_TRUE(keys);
    std::vector<int> pressed;
    keys->SetHandler([&](int id) { pressed.push_back(id); });
    ASSERT_TRUE(keys->Register(3, kModControl, 'P'));

    Display* typist = XOpenDisplay(server.display().c_str());
    ASSERT_TRUE(typist);
    auto press = [&](std::vector<KeySym> chord) {
        // Keys are pressed in order and released in reverse, as a person types a chord.
        for (KeySym k : chord) XTestFakeKeyEvent(typist, XKeysymToKeycode(typist, k), True, 0);
        for (auto it = chord.rbegin(); it != chord.rend(); ++it)
            XTestFakeKeyEvent(typist, XKeysymToKeycode(typist, *it), False, 0);
        XSync(typist, False);
    };
    auto deliver = [&] {
        pollfd p{keys->Descriptor(), POLLIN, 0};
        // Waits up to 30 seconds for readable events, then lets PollEvents dispatch them; on a
        // timeout nothing is dispatched and the next expectation fails.
        if (::poll(&p, 1, 30000) > 0) keys->PollEvents();
    };
    // A bare 'p' must not trigger id 3, so the handler is expected to have run once.
    press({XK_p});  // without control: not ours
    press({XK_Control_L, XK_p});
    deliver();
    EXPECT_EQ(pressed, std::vector<int>{3});
    // Num Lock adds a modifier bit to later presses, and the grab must still match with that bit
    // set.
    press({XK_Num_Lock});  // num lock on
    press({XK_Control_L, XK_p});
    deliver();
    EXPECT_EQ(pressed, (std::vector<int>{3, 3}));
    XCloseDisplay(typist);
}

}  // namespace x11_hotkeys_test
}  // namespace telvo::notifier

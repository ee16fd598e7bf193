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

namespace telvo::notifier {
namespace {

// A private Xvfb; it picks a free display number and tells us through a pipe.
class Xvfb {
public:
    Xvfb() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
                     "640x480x24", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string num;
        pollfd p{fds[0], POLLIN, 0};
        char c;
        while (::poll(&p, 1, 10000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') num += c;
        ::close(fds[0]);
        if (!num.empty()) name_ = ":" + num;
    }
    ~Xvfb() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

TEST(X11HotKeys, GrabsKeysAndLeavesOutOnesHeldElsewhere) {
    Xvfb server;
    if (server.name().empty()) GTEST_SKIP() << "Xvfb did not start";
    auto keys = OpenX11HotKeys(server.name());
    ASSERT_TRUE(keys);
    EXPECT_TRUE(keys->Available());
    EXPECT_GE(keys->Descriptor(), 0);

    // another program holds control+X
    Display* other = XOpenDisplay(server.name().c_str());
    ASSERT_TRUE(other);
    XGrabKey(other, XKeysymToKeycode(other, XK_x), ControlMask, DefaultRootWindow(other), True,
             GrabModeAsync, GrabModeAsync);
    XSync(other, False);

    EXPECT_TRUE(keys->Register(1, kModAlt | kModShift, 'K'));
    EXPECT_TRUE(keys->Register(2, kModControl, 0x70));  // F1
    EXPECT_FALSE(keys->Register(3, kModControl, 'X'));
    EXPECT_FALSE(keys->Register(4, 0, 0xFF));  // no such key

    // a released key can be had by another program; a held one cannot
    keys->Unregister(1);
    auto second = OpenX11HotKeys(server.name());
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->Register(1, kModAlt | kModShift, 'K'));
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
    if (server.name().empty()) GTEST_SKIP() << "Xvfb did not start";
    auto keys = OpenX11HotKeys(server.name());
    ASSERT_TRUE(keys);
    std::vector<int> pressed;
    keys->SetHandler([&](int id) { pressed.push_back(id); });
    ASSERT_TRUE(keys->Register(3, kModControl, 'P'));

    Display* typist = XOpenDisplay(server.name().c_str());
    ASSERT_TRUE(typist);
    auto press = [&](std::vector<KeySym> chord) {
        for (KeySym k : chord) XTestFakeKeyEvent(typist, XKeysymToKeycode(typist, k), True, 0);
        for (auto it = chord.rbegin(); it != chord.rend(); ++it)
            XTestFakeKeyEvent(typist, XKeysymToKeycode(typist, *it), False, 0);
        XSync(typist, False);
    };
    auto deliver = [&] {
        pollfd p{keys->Descriptor(), POLLIN, 0};
        if (::poll(&p, 1, 30000) > 0) keys->PollEvents();
    };
    press({XK_p});  // without control: not ours
    press({XK_Control_L, XK_p});
    deliver();
    EXPECT_EQ(pressed, std::vector<int>{3});
    press({XK_Num_Lock});  // num lock on
    press({XK_Control_L, XK_p});
    deliver();
    EXPECT_EQ(pressed, (std::vector<int>{3, 3}));
    XCloseDisplay(typist);
}

}  // namespace
}  // namespace telvo::notifier

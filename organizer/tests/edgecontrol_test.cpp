/*
 * Drives EdgeController against FakeBar, an EdgeEnvironment whose screens, pointer, window
 * geometry, settings and password prompt are plain fields, and checks where the bar sits and
 * whether it is locked. Timers are simulated. The controller reports each change through
 * EdgeTimerChanged or LockTimerChanged, which turn its current timer into a due time on a fake
 * millisecond clock, and Advance fires the ticks that come due, in time order. The fixture links
 * the fake back to the controller in SetUp. Start does creation, first show and the first tick in
 * that order. On the 1920-wide screen the bar shows at width 330 (825 when wide) with left = edge
 * − 330, and is fully hidden at left = edge − 1.
 */
#include "edgecontrol.h"

#include <gtest/gtest.h>

#include <functional>

namespace telvo {
namespace {

// A screen, a pointer, a window and two timers on a fake clock.
class FakeBar : public EdgeEnvironment {
public:
    // One 1920×1080 primary screen; the multi-screen tests replace this list.
    std::vector<EdgeRect> screens{{0, 0, 1920, 1080}};
    int primary = 0;
    // The pointer starts far from the right edge, so nothing is brought in until a test moves it.
    int px = 500, py = 500;
    // Width 1 and height 600 are only starting values; the controller sets the real size.
    int left = 0, top = 30, width = 1, height = 600;
    bool visible = false;
    EdgeSettings settings;
    // The prompt accepts by default, and prompts counts every call whatever the answer.
    std::function<bool()> prompt = [] { return true; };
    int prompts = 0;
    // stored counts StoreUseMasterPassword calls, which also turn the password on for later
    // Settings() reads.
    int stored = 0;
    long long now = 0;
    // Absolute due times on the fake clock in ms; -1 means the timer is off.
    long long edgeDue = -1, lockDue = -1;
    // Set after construction, because the controller is built from this bar.
    EdgeController* ctl = nullptr;

    std::vector<EdgeRect> Screens() const override { return screens; }
    int PrimaryScreen() const override { return primary; }
    void Pointer(int& x, int& y) const override { x = px, y = py; }
    int Left() const override { return left; }
    void SetLeft(int l) override { left = l; }
    int Width() const override { return width; }
    void SetWidth(int w) override { width = w; }
    int Height() const override { return height; }
    void SetHeight(int h) override { height = h; }
    int Top() const override { return top; }
    void SetTop(int t) override { top = t; }
    bool Visible() const override { return visible; }
    void ShowWindow() override { visible = true; }
    void RaiseWindow() override {}
    void LowerWindow() override {}
    void Repaint() override {}
    void ProcessPendingEvents() override {}
    EdgeSettings Settings() const override { return settings; }
    void StoreUseMasterPassword() override {
        settings.useMasterPassword = true;
        ++stored;
    }
    bool AskPassword(const std::string&) override {
        ++prompts;
        return prompt();
    }
    void ApplyColors() override {}
    void ShowPendingHosts() override {}
    void RepaintMailStrip() override {}
    void ArrangeHelpButtons() override {}
    // Any change restarts the period from now, as restarting a real timer would; a disabled timer
    // gets -1.
    void EdgeTimerChanged() override {
        edgeDue = ctl->EdgeTimer().enabled ? now + ctl->EdgeTimer().interval : -1;
    }
    void LockTimerChanged() override {
        lockDue = ctl->LockTimer().enabled ? now + ctl->LockTimer().interval : -1;
    }

    // Runs the clock forward, firing the timers that come due in order.
    void Advance(long long ms) {
        const long long end = now + ms;
        for (;;) {
            long long next = -1;
            bool edge = false;
            if (edgeDue >= 0 && edgeDue <= end) next = edgeDue, edge = true;
            // Ties go to the edge timer, because the lock timer wins only when strictly earlier;
            // with both due at 100, the edge tick runs first and then the lock tick, in the same
            // Advance.
            if (lockDue >= 0 && lockDue <= end && (next < 0 || lockDue < next)) next = lockDue, edge = false;
            if (next < 0) break;
            now = next;
            if (edge) {
                // The repeat is scheduled before the tick, so a tick that changes or stops the
                // timer overrides it through EdgeTimerChanged.
                edgeDue = now + ctl->EdgeTimer().interval;  // repeating
                ctl->EdgeTick();
            } else {
                lockDue = now + ctl->LockTimer().interval;
                ctl->LockTick();
            }
        }
        // The clock reaches the end time even when no timer fired.
        now = end;
    }
};

class Edge : public ::testing::Test {
protected:
    FakeBar bar;
    // The ctl member must follow bar, because members are built in declaration order and ctl needs
    // a live bar.
    EdgeController ctl{bar};
    void SetUp() override { bar.ctl = &ctl; }
    // The single screen's right edge.
    int W() const { return 1920; }
    // Creation and first show as the window does them, then the first tick.
    void Start(bool pinned = false) {
        ctl.Created(pinned);
        ctl.FormShow();
        // The first tick comes after one edge interval, at 100 ms with the default delays.
        bar.Advance(ctl.EdgeTimer().interval);
    }
    // x = 1919 is the rightmost column, and y = 300 lies inside the screen.
    void PointerAtEdge(int x = 1919) { bar.px = x, bar.py = 300; }
    void PointerAway() { bar.px = 100, bar.py = 300; }
};

TEST(EdgeRight, RightmostScreenSharingThePrimaryRows) {
    // right is the right edge of the rightmost screen that shares rows with the primary: 1920 +
    // 1280 = 3200 for a screen beside it, but only 1920 for a screen below it. An empty list gives
    // 0.
    struct Case {
        std::vector<EdgeRect> screens;
        int primary;
        int right;
    };
    for (const Case& c : std::vector<Case>{
             {{{0, 0, 1920, 1080}}, 0, 1920},
             {{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}}, 0, 3200},      // second screen to the right
             {{{0, 0, 1920, 1080}, {-1280, 0, 1280, 1024}}, 0, 1920},     // to the left
             {{{0, 0, 1920, 1080}, {0, 1080, 2560, 1440}}, 0, 1920},      // below: no shared rows
             {{{1920, 0, 1280, 1024}, {0, 0, 1920, 1080}}, 1, 3200},      // primary listed second
             {{}, 0, 0},
         })
        EXPECT_EQ(EdgeRight(c.screens, c.primary), c.right);
}

TEST_F(Edge, FirstTickSlidesOutAndTheNextHidesAtOnePixel) {
    Start();
    // After the first tick the bar has slid past the edge at width 330 and is not locked.
    EXPECT_FALSE(ctl.FirstTick());
    EXPECT_GT(bar.left, W());  // slid beyond the edge
    EXPECT_FALSE(ctl.Locked());
    EXPECT_EQ(bar.width, 330);
    PointerAway();
    bar.Advance(100);  // hide step one: already beyond W, so both steps at once
    EXPECT_EQ(bar.left, W() - 1);
}

TEST_F(Edge, OnlyTheTwoRightmostColumnsBringTheBarIn) {
    Start();
    PointerAway();
    bar.Advance(300);
    ASSERT_EQ(bar.left, W() - 1);
    // The column W − 3 is outside the edge zone, so the bar stays hidden.
    for (int x : {W() - 3}) {
        PointerAtEdge(x);
        bar.Advance(200);
        EXPECT_EQ(bar.left, W() - 1) << x;
    }
    for (int x : {W() - 2, W() - 1}) {
        // Each case first hides the bar again, and then one 100 ms tick at the edge shows it
        // fully.
        PointerAway();
        bar.Advance(300);
        PointerAtEdge(x);
        bar.Advance(100);
        EXPECT_EQ(bar.left, W() - 330) << x;
    }
}

TEST_F(Edge, DelaysBelowTheMinimumTick100ms) {
    struct Case {
        int open, close, expectOpen, expectClose;
    };
    // Delays under 100 ms are raised to the 100 ms tick, so 50 and 99 both become 100; values at
    // or above 100 are used as they are.
    for (const Case& c : {Case{0, 0, 100, 100}, Case{50, 99, 100, 100}, Case{300, 2500, 300, 2500}}) {
        FakeBar b;
        EdgeController e(b);
        b.ctl = &e;
        b.settings.delayBeforeOpen = c.open;
        b.settings.delayBeforeClose = c.close;
        // Each case needs its own bar and controller, so Start is done by hand.
        e.Created(false);
        e.FormShow();
        EXPECT_EQ(e.EdgeTimer().interval, c.expectOpen);
        b.Advance(c.expectOpen);  // first tick
        b.px = 1919, b.py = 10;
        b.Advance(c.expectOpen);
        ASSERT_EQ(b.left, 1920 - 330);
        b.px = 10;
        // Hiding takes two steps. The first only marks the hide as pending and switches the edge
        // timer to the close delay, and the bar moves to 1919 one close delay later.
        b.Advance(c.expectOpen);  // hide step one starts the close delay
        EXPECT_TRUE(e.HidePending());
        EXPECT_EQ(e.EdgeTimer().interval, c.expectClose);
        EXPECT_EQ(b.left, 1920 - 330);
        b.Advance(c.expectClose);
        EXPECT_EQ(b.left, 1919);
        EXPECT_FALSE(e.HidePending());
    }
}

TEST_F(Edge, PointerBackBeforeTheCloseDelayThenAwayHidesWithoutASecondDelay) {
    bar.settings.delayBeforeClose = 1000;
    Start();
    PointerAtEdge();
    bar.Advance(100);
    PointerAway();
    bar.Advance(100);
    ASSERT_TRUE(ctl.HidePending());
    // The pointer over the bar keeps it out and the hide pending; once the pointer leaves, the
    // next tick hides it at once.
    bar.px = W() - 100;  // over the bar, not at the edge
    bar.Advance(1000);
    EXPECT_EQ(bar.left, W() - 330);
    EXPECT_TRUE(ctl.HidePending());
    PointerAway();
    bar.Advance(1000);
    EXPECT_EQ(bar.left, W() - 1);
}

TEST_F(Edge, PinnedAndDialogBarsStayOut) {
    // A pinned bar stays out with the pointer away. Unpinned, it still stays out while sliding out
    // is forbidden, and it hides within 300 ms once both allow it.
    Start(true);
    EXPECT_GT(bar.left, W());  // the first tick still slides out once
    PointerAtEdge();
    bar.Advance(100);
    PointerAway();
    bar.Advance(5000);
    EXPECT_EQ(bar.left, W() - 330);
    ctl.SetPinned(false);
    ctl.SetCanSlideOut(false);
    bar.Advance(5000);
    EXPECT_EQ(bar.left, W() - 330);
    ctl.SetCanSlideOut(true);
    bar.Advance(300);
    EXPECT_EQ(bar.left, W() - 1);
}

TEST_F(Edge, ABarExactlyAtTheEdgeIsNotHidden) {
    Start();
    // A bar whose left is exactly the edge is kept where it is, with the pointer away, through a
    // whole second of ticks.
    bar.left = W();
    PointerAway();
    bar.Advance(1000);
    EXPECT_EQ(bar.left, W());
}

TEST_F(Edge, PasswordAskedOnlyFromFullyHidden) {
    bar.settings.useMasterPassword = true;
    bar.settings.password = "secret";
    // With the password on, the controller starts locked and the bar goes straight to fully
    // hidden. A refused prompt leaves it hidden and locked, and the prompt comes again at every
    // edge tick until it is accepted.
    Start();
    EXPECT_TRUE(ctl.Locked());
    EXPECT_EQ(bar.left, W() - 1);
    bar.prompt = [] { return false; };
    PointerAtEdge();
    bar.Advance(100);
    EXPECT_EQ(bar.prompts, 1);
    EXPECT_EQ(bar.left, W() - 1);
    EXPECT_TRUE(ctl.Locked());
    bar.Advance(100);  // asks again at the next tick
    EXPECT_EQ(bar.prompts, 2);
    bar.prompt = [] { return true; };
    bar.Advance(100);
    EXPECT_EQ(bar.prompts, 3);
    EXPECT_FALSE(ctl.Locked());
    EXPECT_EQ(bar.left, W() - 330);
    // A locked bar that is not fully hidden comes in without the password.
    ctl.LockTick();
    ASSERT_TRUE(ctl.Locked());
    bar.left = W() - 100;
    bar.Advance(100);
    EXPECT_EQ(bar.prompts, 3);
    EXPECT_FALSE(ctl.Locked());
}

TEST_F(Edge, WithoutThePasswordLockedNeverStays) {
    Start();
    // With the password off, the bar never locks and the lock timer stays off.
    EXPECT_FALSE(ctl.Locked());
    EXPECT_FALSE(ctl.LockTimer().enabled);
}

TEST_F(Edge, HiddenBarLocksAfterPassTimeAndItsTicksDoNotPushTheLockAway) {
    bar.settings.useMasterPassword = true;
    bar.settings.passTimeMinutes = 2;
    Start();
    bar.prompt = [] { return true; };
    PointerAtEdge();
    // Unlocking starts a lock period of passTimeMinutes × 60000 ms, here 120000.
    bar.Advance(100);  // unlocked: a new two-minute period
    ASSERT_FALSE(ctl.Locked());
    EXPECT_EQ(ctl.LockTimer().interval, 120000);
    PointerAway();
    bar.Advance(300);  // hidden now; lock period restarted once
    ASSERT_EQ(bar.left, W() - 1);
    const long long due = bar.lockDue;
    // Once the bar is hidden, its 100 ms edge ticks must not restart the lock period, so the due
    // time stays fixed.
    bar.Advance(60000);  // hidden ticks every 100 ms must not move it
    EXPECT_EQ(bar.lockDue, due);
    bar.Advance(due - bar.now);
    EXPECT_TRUE(ctl.Locked());
}

TEST_F(Edge, PassTimeZeroLocksAfterOneMinute) {
    bar.settings.useMasterPassword = true;
    // A pass time of 0 is treated as one minute. Created alone already starts the lock timer.
    bar.settings.passTimeMinutes = 0;
    ctl.Created(false);
    EXPECT_EQ(ctl.LockTimer().interval, 60000);
    EXPECT_TRUE(ctl.LockTimer().enabled);
}

TEST_F(Edge, PinnedShownBarLocksAndMovesOutWhenTheLockFires) {
    bar.settings.useMasterPassword = true;
    bar.settings.passTimeMinutes = 1;
    Start(true);
    PointerAtEdge();
    bar.Advance(100);
    ASSERT_EQ(bar.left, W() - 330);
    PointerAway();
    // The lock fires one minute after the bar came out, and it pulls even the pinned bar in to
    // fully hidden; the next edge touch then prompts.
    bar.Advance(60000);
    EXPECT_TRUE(ctl.Locked());
    EXPECT_EQ(bar.left, W() - 1);
    int asked = bar.prompts;
    PointerAtEdge();
    bar.Advance(100);
    EXPECT_EQ(bar.prompts, asked + 1);
}

// A pinned bar that another window has taken the focus from (the pointer
// gone from the bar, the edge ticks and the lock timer running on) stays in
// while the access password is off, even when the lock period was started
// while it was on.
TEST_F(Edge, PinnedBarStaysWhileThePasswordIsOffWhateverTheLockTimerDoes) {
    struct Case {
        const char* name;
        bool passwordAtStart;
    };
    for (const Case& c : {Case{"never on", false}, Case{"turned off after the start", true}}) {
        SCOPED_TRACE(c.name);
        FakeBar b;
        EdgeController e(b);
        b.ctl = &e;
        // In the case where the password is on at the start, the bar starts locked, so its first
        // edge touch prompts once. That is the one prompt counted in the check after the loop.
        b.settings.useMasterPassword = c.passwordAtStart;
        b.settings.passTimeMinutes = 1;
        b.prompt = [] { return true; };
        e.Created(true);
        e.FormShow();
        b.Advance(e.EdgeTimer().interval);
        b.px = W() - 1, b.py = 300;
        b.Advance(100);
        ASSERT_EQ(b.left, W() - 330);
        // The controller reads the settings again each time, so changing the fake's fields is
        // enough to turn the password off.
        b.settings.useMasterPassword = false;  // the properties turn it off
        b.px = 100;                            // another window has the focus
        for (int i = 0; i < 10; ++i) {
            b.Advance(60000);
            EXPECT_EQ(b.left, W() - 330) << "minute " << i + 1;
            EXPECT_FALSE(e.Locked()) << "minute " << i + 1;
        }
        // With the password off, the lock timer ends up disabled, even though it was started while
        // the password was on.
        EXPECT_FALSE(e.LockTimer().enabled);
        e.SetPinned(false);  // unpinned, the edge rules send it out
        b.Advance(300);
        EXPECT_EQ(b.left, W() - 1);
        EXPECT_EQ(b.prompts, c.passwordAtStart ? 1 : 0);
    }
}

TEST_F(Edge, LockFiringUnderADialogOrThePointerLocksInPlace) {
    bar.settings.useMasterPassword = true;
    Start(true);
    PointerAtEdge();
    bar.Advance(100);
    // When the lock fires while sliding out is forbidden, or while the pointer is over the bar,
    // the bar becomes locked but stays out.
    ctl.SetCanSlideOut(false);
    PointerAway();
    ctl.LockTick();
    EXPECT_TRUE(ctl.Locked());
    EXPECT_EQ(bar.left, W() - 330);
    ctl.SetCanSlideOut(true);
    bar.px = W() - 100;  // over the bar
    ctl.LockTick();
    EXPECT_EQ(bar.left, W() - 330);
}

TEST_F(Edge, NoSecondTickOrRestartWhileThePromptIsOpen) {
    bar.settings.useMasterPassword = true;
    Start();
    int nested = 0;
    // Inside the prompt, ticks and a timer restart must not run a second prompt or restart the
    // edge timer; the timer comes back on only after the prompt returns.
    bar.prompt = [&] {
        // The event loop of a modal prompt: the timer, the window's stalled
        // timer restart and the lock timer all get a chance to run.
        EXPECT_TRUE(ctl.PromptOpen());
        ctl.RestartStalledTimer();
        EXPECT_FALSE(ctl.EdgeTimer().enabled);
        ctl.EdgeTick();
        ctl.LockTick();
        ++nested;
        return false;
    };
    PointerAtEdge();
    bar.Advance(100);
    EXPECT_EQ(bar.prompts, 1);
    EXPECT_EQ(nested, 1);
    EXPECT_FALSE(ctl.PromptOpen());
    EXPECT_TRUE(ctl.EdgeTimer().enabled);
}

TEST_F(Edge, StalledTimerRestartsOutsideATick) {
    Start();
    // Outside a tick and a prompt, a stopped edge timer is started again.
    ctl.SetEdgeTimerEnabled(false);
    ctl.RestartStalledTimer();
    EXPECT_TRUE(ctl.EdgeTimer().enabled);
}

TEST_F(Edge, LockButtonMovesOutAndTurnsThePasswordOn) {
    Start();
    PointerAtEdge();
    bar.Advance(100);
    // LockNow hides the bar, locks it, stores the password setting once and starts the lock timer,
    // so the next edge tick prompts.
    ctl.LockNow();
    EXPECT_EQ(bar.left, W() - 1);
    EXPECT_TRUE(ctl.Locked());
    EXPECT_EQ(bar.stored, 1);
    EXPECT_TRUE(ctl.LockTimer().enabled);
    bar.Advance(100);
    EXPECT_EQ(bar.prompts, 1);
}

TEST_F(Edge, WideNarrowToggles330And825Only) {
    Start();
    struct Case {
        int from, to;
        bool wide;
    };
    // The cases run in turn on one controller. Only 330 widens to 825, and every other width
    // becomes 330, with left moved to the edge minus the new width.
    for (const Case& c : {Case{330, 825, true}, Case{825, 330, false}, Case{400, 330, false}, Case{1, 330, false}}) {
        bar.width = c.from;
        ctl.WideNarrow();
        EXPECT_EQ(bar.width, c.to) << c.from;
        EXPECT_EQ(ctl.WideImage(), c.wide);
        EXPECT_EQ(bar.left, W() - c.to);
    }
}

TEST_F(Edge, ResizeKeepsTheBarAtTheEdgeFullHeight) {
    Start();
    bar.width = 100;
    bar.height = 500;
    bar.top = 7;
    bar.left = 200;
    // A resize restores width 330, the screen's full height and top 0, and puts a shown bar back
    // at the edge. A fully hidden bar stays hidden.
    ctl.FormResize();
    EXPECT_EQ(bar.width, 330);
    EXPECT_EQ(bar.height, 1080);
    EXPECT_EQ(bar.top, 0);
    EXPECT_EQ(bar.left, W() - 330);
    bar.left = W() - 1;  // hidden stays hidden
    ctl.FormResize();
    EXPECT_EQ(bar.left, W() - 1);
}

TEST_F(Edge, ASecondScreenToTheRightMovesTheEdge) {
    // A screen to the right that shares rows moves the edge to 3200, so the hidden bar sits at
    // 3199. The pointer at 1919, on the inner border, does not bring it in, but at 3199 it does.
    bar.screens = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
    Start();
    PointerAway();
    bar.Advance(300);
    EXPECT_EQ(bar.left, 3199);
    bar.px = 1919;  // the inner border is no edge
    bar.Advance(300);
    EXPECT_EQ(bar.left, 3199);
    bar.px = 3199;
    bar.Advance(100);
    EXPECT_EQ(bar.left, 3200 - 330);
}

}  // namespace
}  // namespace telvo

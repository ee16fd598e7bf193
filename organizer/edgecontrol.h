#pragma once
// The side bar's edge docking and access lock, without a window: the bar
// waits at the right screen edge with one pixel column showing, comes in
// when the pointer reaches the edge, goes out one close delay after the
// pointer leaves, and, with the access password in use, locks itself and
// asks for the password before it comes in from hidden.
//
//   EdgeController edge(env);          // env: screen, pointer, window, prompt
//   edge.Created();                    // at the end of the window's creation
//   edge.FormShow();                   // first show; starts the edge timer
//   ... the window's timers call edge.EdgeTick() and edge.LockTick() ...
//
// The controller keeps the two timers' state (enabled, interval) and tells
// the environment when either changes; the window maps them on Qt timers,
// tests on a fake clock. Everything runs on the window thread.

#include <string>
#include <vector>

namespace telvo {

struct EdgeRect {
    int x = 0, y = 0, width = 0, height = 0;
};

// W: the right edge (exclusive) of the rightmost screen that shares rows
// with the primary screen, so a bar on a second monitor to the right still
// docks at the outer edge. H: the primary screen's height.
int EdgeRight(const std::vector<EdgeRect>& screens, int primary);

struct EdgeSettings {
    int delayBeforeOpen = 0;   // ms
    int delayBeforeClose = 0;  // ms
    bool useMasterPassword = false;
    int passTimeMinutes = 0;
    std::string password;  // the access password in clear
};

class EdgeEnvironment {
public:
    virtual ~EdgeEnvironment() = default;
    virtual std::vector<EdgeRect> Screens() const = 0;
    virtual int PrimaryScreen() const = 0;
    virtual void Pointer(int& x, int& y) const = 0;

    virtual int Left() const = 0;
    virtual void SetLeft(int left) = 0;
    virtual int Width() const = 0;
    virtual void SetWidth(int width) = 0;
    virtual int Height() const = 0;
    virtual void SetHeight(int height) = 0;
    virtual int Top() const = 0;
    virtual void SetTop(int top) = 0;
    virtual bool Visible() const = 0;
    virtual void ShowWindow() = 0;   // map it, no activation
    virtual void RaiseWindow() = 0;  // top of the z-order
    virtual void LowerWindow() = 0;  // back of the z-order
    virtual void Repaint() = 0;
    virtual void ProcessPendingEvents() = 0;

    virtual EdgeSettings Settings() const = 0;
    // Turns the access password on for good ("Lock Telvo").
    virtual void StoreUseMasterPassword() = 0;
    // The modal access prompt; true for OK.
    virtual bool AskPassword(const std::string& expected) = 0;

    virtual void ApplyColors() = 0;
    virtual void ShowPendingHosts() = 0;
    virtual void RepaintMailStrip() = 0;
    virtual void ArrangeHelpButtons() = 0;

    // A timer's state changed: (re)start it with the controller's interval
    // when enabled, stop it otherwise.
    virtual void EdgeTimerChanged() = 0;
    virtual void LockTimerChanged() = 0;
};

struct TimerState {
    bool enabled = false;
    int interval = 0;
};

class EdgeController {
public:
    static constexpr int kBarWidth = 330;
    static constexpr int kWideWidth = 825;
    static constexpr int kMinTickMs = 100;
    static constexpr int kMinLockMs = 60000;

    explicit EdgeController(EdgeEnvironment& env) : env_(env) {}

    // End of the window's creation: lock timer, Locked, the first ShowBar
    // at the hidden position.
    void Created(bool pinned);
    // The first show: top 0, MinWidth, left at W - Width, colours, edge
    // timer on.
    void FormShow();

    void EdgeTick();
    void LockTick();

    void ShowBar();
    void HideBar();
    void SlideOut();
    void StartLockTimer();

    // Commands.
    void LockNow();  // "Lock Telvo"
    void SetPinned(bool pinned);
    bool Pinned() const { return pinned_; }
    void WideNarrow();
    void FormResize();
    // The pointer moved over the bar, or the window had a message while the
    // edge timer was off: a stalled timer runs again. Never while a tick is
    // running (its prompt may be open).
    void RestartStalledTimer();

    // A dialog over the bar keeps it in while it is up.
    void SetCanSlideOut(bool can) { canSlideOut_ = can; }
    bool CanSlideOut() const { return canSlideOut_; }

    bool Locked() const { return locked_; }
    bool HidePending() const { return hidePending_; }
    bool FirstTick() const { return firstTick_; }
    bool InEdgeTick() const { return inEdgeTick_; }
    bool PromptOpen() const { return promptOpen_; }
    int MinWidth() const { return minWidth_; }
    void SetMinWidth(int w) { minWidth_ = w; }
    bool WideImage() const { return wideImage_; }

    const TimerState& EdgeTimer() const { return edgeTimer_; }
    const TimerState& LockTimer() const { return lockTimer_; }
    // The edge timer's enabled state, for dialogs that pause it (the folder
    // root dialog) and restore it.
    void SetEdgeTimerEnabled(bool enabled);

    int ScreenRight() const;   // W
    int ScreenHeight() const;  // H
    bool Hidden() const;       // left edge at W - 1 or beyond

private:
    void SetEdge(bool enabled, int interval);
    void SetLock(bool enabled, int interval);
    static int AtLeast(int value, int minimum) { return value < minimum ? minimum : value; }

    EdgeEnvironment& env_;
    TimerState edgeTimer_;
    TimerState lockTimer_;
    bool locked_ = false;
    bool canSlideOut_ = true;
    bool hidePending_ = true;
    bool firstTick_ = true;
    bool inEdgeTick_ = false;
    bool promptOpen_ = false;
    bool pinned_ = false;
    bool wideImage_ = false;
    int minWidth_ = kBarWidth;
};

}  // namespace telvo

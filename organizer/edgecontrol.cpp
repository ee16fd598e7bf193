#include "edgecontrol.h"

#include <algorithm>

namespace telvo {

int EdgeRight(const std::vector<EdgeRect>& screens, int primary) {
    if (screens.empty()) return 0;
    if (primary < 0 || primary >= static_cast<int>(screens.size())) primary = 0;
    const EdgeRect& p = screens[primary];
    int right = p.x + p.width;
    for (const EdgeRect& s : screens) {
        const bool sharesRows = s.y < p.y + p.height && s.y + s.height > p.y;
        if (sharesRows && s.width > 0 && s.height > 0) right = std::max(right, s.x + s.width);
    }
    return right;
}

int EdgeController::ScreenRight() const { return EdgeRight(env_.Screens(), env_.PrimaryScreen()); }

int EdgeController::ScreenHeight() const {
    const auto screens = env_.Screens();
    if (screens.empty()) return 0;
    int primary = env_.PrimaryScreen();
    if (primary < 0 || primary >= static_cast<int>(screens.size())) primary = 0;
    return screens[primary].height;
}

bool EdgeController::Hidden() const { return env_.Left() >= ScreenRight() - 1; }

void EdgeController::SetEdge(bool enabled, int interval) {
    edgeTimer_ = {enabled, interval};
    env_.EdgeTimerChanged();
}

void EdgeController::SetLock(bool enabled, int interval) {
    lockTimer_ = {enabled, interval};
    env_.LockTimerChanged();
}

void EdgeController::SetEdgeTimerEnabled(bool enabled) { SetEdge(enabled, edgeTimer_.interval); }

void EdgeController::Created(bool pinned) {
    pinned_ = pinned;
    StartLockTimer();
    locked_ = true;
    env_.SetLeft(ScreenRight() - 1);
    ShowBar();
}

void EdgeController::FormShow() {
    const int w = ScreenRight();
    env_.SetTop(0);
    env_.SetWidth(minWidth_);
    env_.SetLeft(w - env_.Width());
    env_.ApplyColors();
    SetEdge(true, edgeTimer_.interval);
}

void EdgeController::EdgeTick() {
    // A prompt shown by a running tick runs the event loop: no second tick.
    if (inEdgeTick_ || promptOpen_) return;
    SetEdge(false, edgeTimer_.interval);
    inEdgeTick_ = true;
    const EdgeSettings s = env_.Settings();
    const int w = ScreenRight();

    if (firstTick_) {
        firstTick_ = false;
        env_.SetLeft(w - env_.Width());
        env_.ApplyColors();
        ShowBar();
        SlideOut();
        locked_ = s.useMasterPassword;
        if (locked_) env_.SetLeft(w - 1);
    } else {
        int x = 0, y = 0;
        env_.Pointer(x, y);
        if (x > w - 3) {
            if (locked_) {
                const bool wasLocked = locked_;
                if (s.useMasterPassword && env_.Left() >= w - 1) {
                    promptOpen_ = true;
                    const bool ok = env_.AskPassword(s.password);
                    promptOpen_ = false;
                    if (!ok) {
                        inEdgeTick_ = false;
                        SetEdge(true, edgeTimer_.interval);
                        return;
                    }
                }
                locked_ = false;
                // A fresh period starts with the unlock.
                if (wasLocked) StartLockTimer();
            }
            if (env_.Left() != w - env_.Width()) env_.SetLeft(w - env_.Width());
            ShowBar();
        } else if ((x < w - env_.Width() - 1 || y > env_.Top() + env_.Height() + 1) && canSlideOut_ &&
                   !pinned_ && env_.Left() != w) {
            HideBar();
        }
    }
    inEdgeTick_ = false;
    SetEdge(true, edgeTimer_.interval);
}

void EdgeController::LockTick() {
    if (promptOpen_) return;
    // The access password went off while the period ran (the properties
    // turn it off without touching the timer): nothing to lock, and the bar
    // stays where it is.
    if (!env_.Settings().useMasterPassword) {
        StartLockTimer();
        return;
    }
    locked_ = true;
    // A bar left out (pinned, or the pointer simply away) locks as "Lock
    // Telvo" does; one in use or under a dialog stays until it hides.
    const int w = ScreenRight();
    if (env_.Left() < w - 1 && canSlideOut_) {
        int x = 0, y = 0;
        env_.Pointer(x, y);
        const bool over = x >= env_.Left() && x < env_.Left() + env_.Width() && y >= env_.Top() &&
                          y <= env_.Top() + env_.Height();
        if (!over && x <= w - 3) {
            env_.SetLeft(w - 1);
            hidePending_ = false;
        }
    }
}

void EdgeController::ShowBar() {
    const EdgeSettings s = env_.Settings();
    SetEdge(false, AtLeast(s.delayBeforeOpen, kMinTickMs));
    hidePending_ = false;
    if (env_.Visible()) {
        if (env_.Width() < kBarWidth) {
            minWidth_ = kBarWidth;
            env_.SetWidth(kBarWidth);
        }
        env_.RaiseWindow();
    } else {
        env_.ShowPendingHosts();
        env_.Repaint();
        env_.ProcessPendingEvents();
        env_.ShowWindow();
        env_.Repaint();
        env_.ProcessPendingEvents();
        env_.LowerWindow();
        if (s.useMasterPassword) {
            locked_ = true;
            env_.SetLeft(ScreenRight() - 1);
        }
    }
    env_.RepaintMailStrip();
}

void EdgeController::HideBar() {
    const EdgeSettings s = env_.Settings();
    const int w = ScreenRight();
    if (!hidePending_) {
        hidePending_ = true;
        if (w > env_.Left()) {
            SetEdge(true, AtLeast(s.delayBeforeClose, kMinTickMs));
            return;
        }
    }
    hidePending_ = false;
    const bool wasShown = env_.Left() < w - 1;
    if (env_.Left() != w - 1) env_.SetLeft(w - 1);
    SetEdge(false, AtLeast(s.delayBeforeOpen, kMinTickMs));
    // Only a bar that goes hidden starts a new lock period; the ticks of a
    // bar that stays hidden must not keep pushing the lock away.
    if (wasShown) StartLockTimer();
}

void EdgeController::SlideOut() {
    const EdgeSettings s = env_.Settings();
    SetEdge(false, AtLeast(s.delayBeforeOpen, kMinTickMs));
    const int w = ScreenRight();
    const int start = env_.Left();
    if (start > w) return;
    const int moves = w - start + 1;
    int pos = start;
    for (int k = 0; k < moves; ++k) {
        pos = start + k * (k + 1) / 2;
        env_.SetLeft(pos);
        if (pos > w) break;
        env_.Repaint();
    }
    if (env_.Left() <= w) env_.SetLeft(w + 1);
}

void EdgeController::StartLockTimer() {
    const EdgeSettings s = env_.Settings();
    if (s.useMasterPassword) {
        const long long ms = static_cast<long long>(s.passTimeMinutes) * 60000;
        SetLock(true, ms < kMinLockMs ? kMinLockMs : static_cast<int>(std::min<long long>(ms, 0x7fffffff)));
    } else {
        SetLock(false, lockTimer_.interval);
        locked_ = false;
    }
}

void EdgeController::LockNow() {
    locked_ = true;
    env_.StoreUseMasterPassword();
    const bool wasShown = env_.Left() < ScreenRight() - 1;
    env_.SetLeft(ScreenRight() - 1);
    hidePending_ = false;
    if (wasShown) StartLockTimer();
}

void EdgeController::SetPinned(bool pinned) {
    pinned_ = pinned;
    if (inEdgeTick_) return;  // the running tick enables the timer itself
    SetEdge(false, edgeTimer_.interval);
    SetEdge(true, edgeTimer_.interval);
}

void EdgeController::WideNarrow() {
    if (env_.Width() == kBarWidth) {
        env_.SetWidth(kWideWidth);
        wideImage_ = true;
    } else {
        env_.SetWidth(kBarWidth);
        wideImage_ = false;
    }
    env_.SetLeft(ScreenRight() - env_.Width());
}

void EdgeController::FormResize() {
    const int w = ScreenRight();
    const int h = ScreenHeight();
    if (env_.Width() < minWidth_) env_.SetWidth(minWidth_);
    if (env_.Height() != h) env_.SetHeight(h);
    if (env_.Top() != 0) env_.SetTop(0);
    if (env_.Left() < w - 1) env_.SetLeft(w - env_.Width());
    env_.ArrangeHelpButtons();
}

void EdgeController::RestartStalledTimer() {
    if (edgeTimer_.enabled || inEdgeTick_ || promptOpen_) return;
    SetEdge(true, edgeTimer_.interval);
}

}  // namespace telvo

/*
 * Turns stored shortcuts into global key grabs on the X11 root window and reports their presses by
 * identifier. Register converts the virtual-key code to a keysym and then a keycode, and grabs it
 * with each lock-key variant. The caller waits on Descriptor, the display connection's socket, and
 * then calls PollEvents, which passes the identifier of each matching press to Fire.
 * CreateHotKeyRegistrar falls back to UnavailableHotKeys when no display can be opened.
 */
#include "notifier/hotkeys.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <map>
#include <vector>

namespace telvo::notifier {

namespace {

// Stored shortcuts use Windows virtual-key codes.
KeySym VirtualKeyToKeySym(int vk) {
    // Letters map to the lowercase keysyms, so 'C' (0x43) gives XK_a + 2, which is XK_c.
    if (vk >= 'A' && vk <= 'Z') return XK_a + (vk - 'A');
    if (vk >= '0' && vk <= '9') return XK_0 + (vk - '0');
    // Codes 0x70 to 0x87 give F1 to F24, for example 0x87 - 0x70 = 23 past XK_F1.
    if (vk >= 0x70 && vk <= 0x87) return XK_F1 + (vk - 0x70);
    if (vk >= 0x60 && vk <= 0x69) return XK_KP_0 + (vk - 0x60);
    static const std::map<int, KeySym> other = {
        {0x08, XK_BackSpace}, {0x09, XK_Tab},    {0x0D, XK_Return}, {0x13, XK_Pause},
        {0x1B, XK_Escape},    {0x20, XK_space},  {0x21, XK_Prior},  {0x22, XK_Next},
        {0x23, XK_End},       {0x24, XK_Home},   {0x25, XK_Left},   {0x26, XK_Up},
        {0x27, XK_Right},     {0x28, XK_Down},   {0x2D, XK_Insert}, {0x2E, XK_Delete},
        {0x6A, XK_KP_Multiply}, {0x6B, XK_KP_Add}, {0x6D, XK_KP_Subtract},
        {0x6E, XK_KP_Decimal}, {0x6F, XK_KP_Divide}};
    // A code in none of these ranges and not in the table gives NoSymbol, which Register refuses.
    auto it = other.find(vk);
    return it == other.end() ? NoSymbol : it->second;
}

// X reports grab errors asynchronously through this handler; BadAccess means another client
// already holds the combination.
bool gGrabFailed = false;
int RecordGrabError(Display*, XErrorEvent* e) {
    if (e->error_code == BadAccess) gGrabFailed = true;
    return 0;
}

class X11HotKeys : public HotKeyRegistrar {
public:
    explicit X11HotKeys(Display* d) : display_(d), root_(DefaultRootWindow(d)) {}
    // The registrar owns the display connection, so its grabs are released before the connection
    // closes.
    ~X11HotKeys() override {
        for (auto& [id, key] : keys_) Ungrab(key);
        XCloseDisplay(display_);
    }
    bool Available() const override { return true; }

    bool Register(int id, int modifiers, int key) override {
        // Registering an identifier again first drops its old grab.
        Unregister(id);
        KeySym sym = VirtualKeyToKeySym(key);
        if (sym == NoSymbol) return false;
        Grab g{XKeysymToKeycode(display_, sym), 0u};
        // Keycode 0 means the keyboard has no key for the symbol.
        if (g.code == 0) return false;
        if (modifiers & kModAlt) g.mods |= Mod1Mask;
        if (modifiers & kModControl) g.mods |= ControlMask;
        if (modifiers & kModShift) g.mods |= ShiftMask;
        // the key must work whatever the lock keys are
        gGrabFailed = false;
        // This sync delivers earlier errors before the handler is installed, and the later one
        // delivers the grabs' errors while it is.
        XSync(display_, False);
        auto previous = XSetErrorHandler(RecordGrabError);
        for (unsigned lock : kLocks)
            XGrabKey(display_, g.code, g.mods | lock, root_, True, GrabModeAsync, GrabModeAsync);
        XSync(display_, False);
        XSetErrorHandler(previous);
        // A failure on any of the four variants undoes all of them, so no shortcut is left half
        // grabbed.
        if (gGrabFailed) {
            Ungrab(g);
            XSync(display_, False);
            return false;
        }
        keys_[id] = g;
        return true;
    }

    void Unregister(int id) override {
        auto it = keys_.find(id);
        if (it == keys_.end()) return;
        Ungrab(it->second);
        keys_.erase(it);
        XFlush(display_);
    }

    int Descriptor() const override { return ConnectionNumber(display_); }

    void PollEvents() override {
        while (XPending(display_) > 0) {
            XEvent ev;
            XNextEvent(display_, &ev);
            if (ev.type != KeyPress) continue;
            // Only alt, control and shift are compared, so the lock keys do not stop a match.
            unsigned mods = ev.xkey.state & (Mod1Mask | ControlMask | ShiftMask);
            for (auto& [id, key] : keys_)
                if (key.code == ev.xkey.keycode && key.mods == mods) {
                    Fire(id);
                    break;
                }
        }
    }

private:
    struct Grab {
        KeyCode code;
        unsigned mods;
    };
    static constexpr unsigned kLocks[4] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
    void Ungrab(const Grab& g) {
        for (unsigned lock : kLocks) XUngrabKey(display_, g.code, g.mods | lock, root_);
    }

    Display* display_;
    Window root_;
    std::map<int, Grab> keys_;
};

}  // namespace

std::unique_ptr<HotKeyRegistrar> OpenX11HotKeys(const std::string& display) {
    // An empty name passes nullptr, which makes Xlib use the DISPLAY variable.
    Display* d = XOpenDisplay(display.empty() ? nullptr : display.c_str());
    if (!d) return nullptr;
    return std::make_unique<X11HotKeys>(d);
}

std::unique_ptr<HotKeyRegistrar> CreateHotKeyRegistrar() {
    const char* display = std::getenv("DISPLAY");
    if (display && *display)
        if (auto x = OpenX11HotKeys(display)) return x;
    return std::make_unique<UnavailableHotKeys>();
}

}  // namespace telvo::notifier

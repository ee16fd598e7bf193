#pragma once
// System-wide hot keys. Where no desktop offers key grabs every
// registration is refused, so the hot keys are simply unavailable.

#include <functional>
#include <memory>
#include <string>

namespace telvo::notifier {

// Modifier bits as ConvertModifiers gives them.
inline constexpr int kModAlt = 1, kModControl = 2, kModShift = 4;

class HotKeyRegistrar {
public:
    using Handler = std::function<void(int id)>;
    virtual ~HotKeyRegistrar() = default;
    virtual bool Available() const = 0;
    // False when the key cannot be had (held by another program, no desktop).
    virtual bool Register(int id, int modifiers, int key) = 0;
    virtual void Unregister(int id) = 0;
    // A descriptor that becomes readable when PollEvents has presses to
    // deliver; -1 when there is none.
    virtual int Descriptor() const { return -1; }
    virtual void PollEvents() {}
    // Called with the identifier when a registered key is pressed.
    void SetHandler(Handler handler) { handler_ = std::move(handler); }

protected:
    void Fire(int id) const {
        if (handler_) handler_(id);
    }

private:
    Handler handler_;
};

class UnavailableHotKeys : public HotKeyRegistrar {
public:
    bool Available() const override { return false; }
    bool Register(int, int, int) override { return false; }
    void Unregister(int) override {}
};

// Key grabs on an X display (display name as XOpenDisplay takes it, empty
// for $DISPLAY); nullptr when the display cannot be opened.
std::unique_ptr<HotKeyRegistrar> OpenX11HotKeys(const std::string& display);

// The registrar of this desktop; the unavailable one without an X display.
std::unique_ptr<HotKeyRegistrar> CreateHotKeyRegistrar();

}  // namespace telvo::notifier

#include "notifier/hotkeys.h"

namespace telvo::notifier {

std::unique_ptr<HotKeyRegistrar> CreateHotKeyRegistrar() {
    // No key-grab layer is built in yet, with or without an X display.
    return std::make_unique<UnavailableHotKeys>();
}

}  // namespace telvo::notifier

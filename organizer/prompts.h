#pragma once
// How the data modules, the settings streams and the upgrade reach the
// user. They show nothing themselves: they tell and ask through these, and
// the program answers in message boxes. Unset, a notice goes nowhere and a
// question is answered no (nothing is done without consent).

#include <functional>
#include <string>

#include "platform/hooks.h"

namespace telvo {

struct UserPrompts {
    // An error, a warning or a note, with the text the box shows.
    std::function<void(platform::MessageKind kind, const std::string& text)> tell;
    // A question answered Yes, No or Cancel: true goes ahead.
    std::function<bool(const std::string& question)> confirm;

    void Tell(platform::MessageKind kind, const std::string& text) const {
        if (tell) tell(kind, text);
    }
    bool Confirm(const std::string& question) const { return confirm && confirm(question); }
};

}  // namespace telvo

#pragma once
// How window-free code reaches the user. A core shows nothing itself: it
// tells and asks through these, and the window or program that runs it
// answers in message boxes. Unset, a notice goes nowhere and a question is
// answered no (nothing is done without consent).

#include <functional>
#include <string>

#include "platform/hooks.h"

namespace telvo::platform {

struct UserPrompts {
    // An error, a warning or a note, with the text the box shows.
    std::function<void(MessageKind kind, const std::string& text)> tell;
    // A question answered Yes, No or Cancel: true goes ahead.
    std::function<bool(const std::string& question)> confirm;
    // A question whose box has its own kind and buttons (Yes/No, Ok/Cancel):
    // the answer as the box gives it.
    std::function<MessageAnswer(const MessageRequest& question)> ask;

    void Tell(MessageKind kind, const std::string& text) const {
        if (tell) tell(kind, text);
    }
    bool Confirm(const std::string& question) const { return confirm && confirm(question); }
    MessageAnswer Ask(const MessageRequest& question) const {
        if (ask) return ask(question);
        return question.withCancel ? MessageAnswer::Cancel : MessageAnswer::No;
    }
};

}  // namespace telvo::platform

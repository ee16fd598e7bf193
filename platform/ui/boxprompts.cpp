/*
 * Builds a UserPrompts whose three callbacks all go through platform::showMessage, so code that
 * only holds a UserPrompts gets its notices and questions as message boxes.
 */
#include "platform/ui/boxprompts.h"

namespace telvo::ui {

platform::UserPrompts PromptsInBoxes() {
    platform::UserPrompts p;
    p.tell = [](platform::MessageKind kind, const std::string& text) { platform::showMessage(kind, text); };
    p.confirm = [](const std::string& question) {
        platform::MessageRequest ask;
        ask.kind = platform::MessageKind::Confirmation;
        ask.withCancel = true;
        ask.text = question;
        const platform::MessageAnswer answer = platform::showMessage(ask);
        // Only Ok or Yes counts as agreement; No, Cancel and any other answer return false.
        return answer == platform::MessageAnswer::Ok || answer == platform::MessageAnswer::Yes;
    };
    p.ask = [](const platform::MessageRequest& question) { return platform::showMessage(question); };
    return p;
}

}  // namespace telvo::ui

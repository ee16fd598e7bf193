#include "actions.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "common/text.h"
#include "mail.h"
#include "platform/launcher.h"
#include "utils.h"

namespace telvo {

namespace {

constexpr const char* kNoNumber = "No phone number";

struct Prefix {
    const char* text;
    ActionKind kind;
};
constexpr Prefix kPrefixes[] = {
    {"dial:", ActionKind::Dial}, {"skype:", ActionKind::Skype}, {"email:", ActionKind::Email}};

// A full path to a file the user may run.
bool IsProgram(const std::string& address) {
    struct stat st {};
    return !address.empty() && address[0] == '/' && ::stat(address.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(address.c_str(), X_OK) == 0;
}

}  // namespace

ParsedAction ParseActionUrl(const std::string& address) {
    for (const Prefix& p : kPrefixes)
        if (StartsText(p.text, address))
            return {p.kind, Trim(address.substr(std::char_traits<char>::length(p.text)))};
    return {ActionKind::Open, address};
}

std::string DialText(const std::string& number) {
    // Characters, not bytes: a cut inside a UTF-8 sequence would leave a
    // broken one.
    size_t count = 0, i = 0;
    while (i < number.size() && count < kMaxDialCharacters) {
        const unsigned char c = static_cast<unsigned char>(number[i]);
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        i = std::min(number.size(), i + len);
        ++count;
    }
    return number.substr(0, i);
}

bool DialNumber(const std::string& number, const UserPrompts& prompts) {
    const std::string text = DialText(Trim(number));
    if (text.empty()) {
        prompts.Tell(platform::MessageKind::Information, kNoNumber);
        return false;
    }
    if (platform::CurrentLauncher().Dial(text)) return true;
    prompts.Tell(platform::MessageKind::Information,
                 "The number " + text + " could not be dialled: no program on this desktop takes tel: addresses.");
    return false;
}

void RunActionUrl(const std::string& address, const ActionHooks& hooks) {
    const ParsedAction action = ParseActionUrl(address);
    switch (action.kind) {
        case ActionKind::Dial: {
            if (action.value.empty()) {
                hooks.prompts.Tell(platform::MessageKind::Information, kNoNumber);
                return;
            }
            if (hooks.dial)
                hooks.dial(action.value);
            else
                DialNumber(action.value, hooks.prompts);
            return;
        }
        case ActionKind::Skype:
            SkypeCall(action.value, hooks.prompts);
            return;
        case ActionKind::Email: {
            platform::MailRequest mail;
            if (!action.value.empty()) mail.to.push_back(action.value);
            SendToComposer(mail, hooks.prompts);
            return;
        }
        case ActionKind::Open:
            if (Trim(address).empty()) return;
            if (IsProgram(address)) {
                // Started by argv: the desktop's opener would show it, not run it.
                if (!platform::CurrentLauncher().StartProgram(address, {}))
                    hooks.prompts.Tell(platform::MessageKind::Information, address + " could not be started.");
                return;
            }
            if (!platform::CurrentLauncher().OpenDocument(address))
                hooks.prompts.Tell(platform::MessageKind::Information, address + " could not be opened.");
            return;
    }
}

EditDialGeometry EditDialLayout(int width, int height) {
    EditDialGeometry g;
    g.height = std::max(24, height);
    g.editWidth = std::max(0, width - 30);
    g.buttonLeft = width - 24;
    g.buttonWidth = 24;
    return g;
}

}  // namespace telvo

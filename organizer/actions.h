#pragma once
// Action addresses of events, tasks and the contacts dialer, the phone
// edit's rules and when the side bar opens a help topic.
//
// An action address starts with "dial:", "skype:" or "email:" (any letter
// case) or is opened as it is: "https://x.org/dial:1" is a web page. A full
// path to an executable file starts that program by argv (never a shell);
// other paths and addresses go to the desktop's opener.
//
//   RunActionUrl("dial: 0123 456");          // the dialler gets "0123 456"
//   RunActionUrl("email:ann@example.org");   // the composer, one recipient
//   RunActionUrl("https://example.org");     // the desktop opens it

#include <functional>
#include <string>

#include "organizer/prompts.h"

namespace telvo {

enum class ActionKind { Dial, Skype, Email, Open };

struct ParsedAction {
    ActionKind kind = ActionKind::Open;
    std::string value;  // the number or address after the prefix; the whole address to open
};
ParsedAction ParseActionUrl(const std::string& address);

// Where numbers go; empty: the launcher's dialler. Refusals and failures
// are told through prompts.
struct ActionHooks {
    std::function<bool(const std::string& number)> dial;
    UserPrompts prompts;
};

// Runs an action address; every refusal and failure is told through the
// hooks' prompts.
void RunActionUrl(const std::string& address, const ActionHooks& hooks = {});

// ---- the phone edit ------------------------------------------------------

// A number as the dialler takes it: at most 255 characters, cut at a
// character boundary.
inline constexpr size_t kMaxDialCharacters = 255;
std::string DialText(const std::string& number);

// Dials through the launcher: "No phone number" for an empty number, a
// notice when nothing could place the call, both told through prompts.
// True when the call was handed on.
bool DialNumber(const std::string& number, const UserPrompts& prompts = {});

// The edit and its button inside a control of the given size (a height
// below 24 counts as 24): the edit from the left, 30 pixels short of the
// width; the button 24 wide at the right edge.
struct EditDialGeometry {
    int height = 24;
    int editWidth = 0;
    int buttonLeft = 0;
    int buttonWidth = 24;
};
EditDialGeometry EditDialLayout(int width, int height);

// ---- help ----------------------------------------------------------------

// A topic opens when forced, or unforced once help was opened in this run
// (the help window is "open"). Closing forgets it.
class HelpState {
public:
    bool ShouldOpen(bool force) const { return force || opened_; }
    void Opened() { opened_ = true; }
    void Closed() { opened_ = false; }
    bool IsOpen() const { return opened_; }

private:
    bool opened_ = false;
};

}  // namespace telvo

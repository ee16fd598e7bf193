#pragma once
// What the mail strip's drop targets and the gadgets' text drag decide,
// apart from the window that receives the drop.

#include <string>
#include <vector>

namespace telvo {

// What a drop on "Resend email" carries, in the order it is looked for.
enum class ResendDrop {
    MessageFile,  // one ".eml" file: its path
    MessageText,  // a message's source or plain text
    Refused,      // files that are no message
    Nothing,
};
struct ResendChoice {
    ResendDrop kind = ResendDrop::Nothing;
    std::string value;  // the path or the text
};
// localFiles: the dropped local files; message: a "message/rfc822" payload;
// text: the dropped text.
ResendChoice ChooseResendDrop(const std::vector<std::string>& localFiles, const std::string& message,
                              const std::string& text);
inline constexpr const char* kResendRefused =
    "Only a sent e-mail message (an .eml file or the message itself) can be resent.";

// The dropped lines as the "shown text" box shows them: one a line.
std::string ShownDropText(const std::vector<std::string>& lines);

// The text drag of the gadgets' text buttons: why it cannot start (no file
// selected, more than one, not a ".txt" file), or empty.
std::string TextDragRefusal(const std::vector<std::string>& selected);

}  // namespace telvo

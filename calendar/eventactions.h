#pragma once
// Actions of events and tasks: the kind an address stands for, the text
// its edit field shows, and what a drop on an actions list turns into.
// No window here; calendar/ui/actionswindow.h shows and edits the rows.
//
//   ActionKindOfUrl("dial:123") == ActionUrlKind::Dial
//   ActionFieldText("dial:123") == "123"; ActionUrl(ActionUrlKind::Dial, "456") == "dial:456"
//   DroppedLines d = CheckDroppedLines(UriListLines(data));  // d.accepted, d.refused
//
// Prefixes count at the start of an address only, in any letter case, as
// the launcher reads them: "https://x.org/dial:1" is a file or address to
// open, never a number.

#include <string>
#include <string_view>
#include <vector>

namespace telvo::calendar {

// The order of the edit dialog's "Action Type" list and of its pages.
enum class ActionUrlKind { InternetLink = 0, FileOrApplication = 1, Dial = 2, Skype = 3, Email = 4 };
inline constexpr int kActionKindCount = 5;

// Field widths of the "aactions" and "tactions" tables, in bytes.
inline constexpr size_t kActionUrlBytes = 160;
inline constexpr size_t kActionDescBytes = 40;

// "http://" gives an Internet link; "dial:", "skype:" and "email:" their
// kinds; anything else (a secure web address too) a file or application.
ActionUrlKind ActionKindOfUrl(std::string_view url);
// The edit field's text: the part after the prefix for the number and
// e-mail kinds, else the whole address.
std::string ActionFieldText(std::string_view url);
// The address an edit field's text stands for on a kind's page.
std::string ActionUrl(ActionUrlKind kind, std::string_view fieldText);

// A new action's description: the last path component without its
// extension, cut to the column's 40 bytes on a character boundary.
std::string ActionDescription(std::string_view line);

// The lines of dropped data, blank ones skipped. A uri-list gives local
// paths for "file:" addresses (percent escapes decoded) and other addresses
// as they are; HTML loses its tags and character references.
std::vector<std::string> UriListLines(std::string_view uriList);
std::vector<std::string> PlainTextLines(std::string_view text);
std::vector<std::string> HtmlTextLines(std::string_view html);

// Lines that fit the address column, and those refused for their length
// (never cut: a cut path or address would run something else).
struct DroppedLines {
    std::vector<std::string> accepted;
    std::vector<std::string> refused;
};
DroppedLines CheckDroppedLines(const std::vector<std::string>& lines);
// The message naming the refused lines; empty when none was.
std::string RefusedLinesMessage(const std::vector<std::string>& refused);

}  // namespace telvo::calendar

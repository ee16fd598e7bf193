#pragma once
// How DesktopLauncher turns requests into xdg-open / xdg-email arguments.

#include "platform/launcher.h"

#include <optional>
#include <string>
#include <vector>

namespace telvo::platform::detail {

// The xdg-open argument for a document or address.
std::string OpenArgument(const std::string& pathOrUrl);
// The xdg-email arguments; nothing when the mail is refused.
std::optional<std::vector<std::string>> MailArguments(const MailRequest& mail);
// The tel: address for a number; nothing when it is empty or unsafe.
std::optional<std::string> TelAddress(const std::string& number);

}  // namespace telvo::platform::detail

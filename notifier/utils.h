#pragma once
// Text, command-line, colour and mail-address routines the notifier shares.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "notifier/model.h"

namespace telvo::notifier {

std::string StrBefore(std::string_view str, std::string_view sub);
std::string StrAfter(std::string_view str, std::string_view sub);

// The whole text matches the pattern: "*" any run, "?" one character, ASCII
// letters without regard to case. Runs in O(text x pattern) at worst, so a
// crafted address cannot make it backtrack without end.
bool CheckWildcard(std::string_view text, std::string_view pattern);

std::string CharsToHex(std::string_view str, std::string_view chars);
std::string CharsReplace(std::string_view str, std::string_view chars, char replaceChar);
std::string RemoveBlankLines(std::string st);

std::string Encode64(std::string_view st);
std::string Decode64(std::string_view st);

// "C:\x\prog.exe" -p -> program and the rest, quotes removed from the program.
void SplitExeParams(const std::string& cmd, std::string& exeName, std::string& param);

// Switches of a command line: "/NAME" or "-NAME", any case, value after ":".
bool IsSwitch(const std::string& arg, const std::string& name);
bool ParamSwitch(const std::vector<std::string>& args, const std::string& name);
// Index of the first argument after start that is the switch, else 0.
int ParamSwitchIndex(const std::vector<std::string>& args, const std::string& name, int start);
std::string ParamSwitchValue(const std::vector<std::string>& args, int index);

std::string AddBackSlash(std::string_view path);  // adds "/" (our separator)

// Colours are 0x00BBGGRR values as the stored colour texts name them.
TColor StringToColorDef(const std::string& st, TColor def);
TColor StringToColorDef2(const std::string& st, TColor def);  // "clLime" is $00F900
std::string ColorToString2(TColor color);
int ColorToLevel(TColor col, int level);
TColor MixColors(TColor a, TColor b);
bool DarkColor(TColor col);

// A network interface other than loopback is up and has an address.
bool IsConnectedToInternet();

// The "mailto:" address that starts a new message.
std::string BuildMailto(const std::string& to, const std::string& subject,
                        const std::string& body);

// The reply draft opened in the mail program: the stored header and body,
// marked unsent, addressed back to the sender (Reply-To first, else From).
std::string BuildReplyDraft(const TMailItem& item);

}  // namespace telvo::notifier

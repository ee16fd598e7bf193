#pragma once
// Rule conditions, white and black lists, the rule log and rule programs.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "notifier/message.h"
#include "notifier/model.h"

namespace telvo::notifier {

// Compiled expressions, kept between messages. Case-insensitive, "^" and
// "$" at line breaks, "." not matching a line break; every match runs under
// a match limit, so a pathological expression fails instead of hanging.
class RegexCache {
public:
    RegexCache();
    ~RegexCache();
    RegexCache(const RegexCache&) = delete;
    RegexCache& operator=(const RegexCache&) = delete;

    // False for no match, a bad expression or a limit reached.
    bool Matches(const std::string& pattern, const std::string& subject);
    // Empty when the expression compiles, else the error text.
    static std::string SyntaxError(const std::string& pattern);

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

std::string GetRuleAreaText(const ParsedMessage& msg, TRuleArea area);
bool CheckRuleRow(const std::string& areaText, TRuleCompare compare, bool ruleNot,
                  const std::string& text, RegexCache& regex);
// A status row whose text is no number holds as false (never stops the check).
bool CheckRule(const TRuleItem& rule, const TMailItem& item, const ParsedMessage& msg,
               RegexCache& regex);
// Whether the rule's conditions hold for every message whatever it holds
// (a "Contains" or "Reg Expr" row without text, a wildcard of stars only).
bool MatchesEveryMessage(const TRuleItem& rule);
bool InWhiteBlackList(const std::vector<std::string>& list, const std::string& email);

// Appends one line to the rule log, creating it with its header line;
// throws std::runtime_error when the file cannot be written.
void AppendRuleLog(const std::string& path, const std::string& action, const std::string& rule,
                   const std::string& from, const std::string& subject,
                   const std::string& account);

struct RuleProgram {
    std::string Program;
    std::vector<std::string> Args;
};
struct PlaceholderValues {
    std::string Account, AccountNum, From, FromAddress, To, Subject, Date, Size, MsgID, UID,
        MsgNum;
};
// Splits a rule's program text into the program and its arguments first and
// expands the placeholders inside each argument, so a value from a message
// always stays one argument and never names the program.
RuleProgram ExpandRuleProgram(const std::string& exe, const PlaceholderValues& values);

}  // namespace telvo::notifier

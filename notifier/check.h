#pragma once
// One account's mail check as an operation on a copy of the account. It
// reads nothing but its input and talks to nothing but the account's
// protocol and its report, so it may run on a worker thread while the
// window goes on with the live account; the engine makes the input on the
// window thread and applies the outcome there (engine.h).
//
//   CheckInput in = ...;                       // copies, made by the engine
//   CheckOutcome out = RunAccountCheck(in, report);
//
// The input holds the account's settings and identifier set and, for each
// message it knows, the live message with a copy of its number and status:
// the check reads of a live message only what never changes once it is
// listed (UID, MsgID, Size), so a big box costs a few bytes a message, not
// a copy of each. The messages it fetches are its own.
//
// What the check tells the window on its way (icon, progress, messages as
// they arrive, errors) goes through the report as calls carrying values;
// everything the window keeps (the list, status, counts) comes back in the
// outcome. A stop is a flag the check reads between network waits; the
// built-in client is interrupted as well, so a wait in progress ends too.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "notifier/model.h"
#include "notifier/rules.h"

namespace telvo::notifier {

class NotifierView;

// The window-thread side of a check: the engine, as far as a check may
// reach it. Calls reach it on the window thread only.
class CheckListener {
public:
    virtual ~CheckListener() = default;
    virtual NotifierView& View() = 0;
    // An error of the account for the user: a balloon while the window is
    // hidden in the tray, else a box that names the account.
    virtual void CheckError(const std::string& account, const std::string& heading, const std::string& text) = 0;
    // A rule's sound (or the account's) for new mail, unless sounds are off.
    virtual void CheckSound(int num, const std::string& wav) = 0;
};

using CheckCall = std::function<void(CheckListener&)>;

// Carries a check's calls to the window: at once when the check runs on
// the window thread, as job notices when it runs on a worker.
class CheckReport {
public:
    virtual ~CheckReport() = default;
    virtual void Send(CheckCall call) = 0;
};

// A message in a check's list, and what the check makes of it.
struct CheckEntry {
    TMailItemPtr item;  // a known message: the live one, read-only; else the check's own
    int32_t msgNum = 0;             // -1 while a quick check has not matched it yet
    TMailItemStatusSet status = 0;  // as the check leaves it
    TMailItemStatusSet before = 0;  // a known message's when the check began
    bool known = false;
    uint8_t counted = 0;  // the check's own mark of the messages its identifier set holds
};

struct CheckInput {
    int num = 0;            // the account's number when the check began
    // A copy without the message list (Mail); the identifier set is the
    // account's own, handed over for the check and back with its outcome.
    TAccountItem account;
    std::vector<CheckEntry> mail;  // the messages the account knows, in list order
    bool idsOfMail = false;        // account.MsgIDs holds the identifiers of mail, all and no others
    // The texts of the known messages that are important and new, for the
    // check's balloon: the window may give the live ones new texts meanwhile.
    std::map<const TMailItem*, std::shared_ptr<const TMailFields>> importantTexts;
    TOptionsRecord options;
    std::vector<TRuleItem> rules;
    bool notify = true;
    bool showIt = true;
    bool fullCheck = false;          // Shift was held: no quick check
    bool recheck = false;            // the re-check that deletes what rules marked
    bool mayRecheck = true;          // a re-check may follow this one
    bool showWhileChecking = false;  // the window lists this account as it goes
    bool staleRows = false;          // the window's list of it has rows to drop
    bool selectedTab = false;        // the account's list is the one shown
    bool pluginMessages = false;     // notification plug-ins want each message
    std::string hintSep = "\r\n";
    // Translation of the engine's texts, callable on any thread.
    std::function<std::string(const std::string&)> translate;
    // Raised by a stop; shared with whoever stops the check.
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
};

// A line of the rule log or a rule's program, in the order the rules ran.
struct RuleEffect {
    bool program = false;
    RuleProgram run;                                  // program
    std::string action, rule, from, subject, account;  // log line
};

struct CheckOutcome {
    int result = 0;         // messages on the server, or -1 when the check failed
    bool connected = false;  // it got as far as a session (no other one was open)
    TAccountItem account;   // the copy as the check left it (no Mail), its identifier set rebuilt
    // The account's list as the check left it; it replaces the live one
    // when hasMail is set.
    std::vector<CheckEntry> mail;
    bool hasMail = false;
    bool idsOfMail = false;  // account.MsgIDs holds the identifiers of mail, all and no others
    int delCount = 0;
    bool forceShow = false;  // the window's list must be rebuilt
    bool notified = false;
    std::string notifyWav;
    bool important = false;
    bool recheck = false;  // rules marked messages for deletion: check again at once
    std::vector<RuleEffect> ruleEffects;
    std::vector<TMailItem> pluginMessages;  // for the notification plug-ins
};

CheckOutcome RunAccountCheck(CheckInput input, CheckReport& report);

// Rules, white and black lists applied to one fetched message (also the
// preview's road). Effects that leave the check are appended to effects.
struct RuleOutcome {
    std::string notifyWav;  // the first matching rule's sound, when none was chosen
    bool important = false;
};
void ApplyRules(const std::vector<TRuleItem>& rules, const TOptionsRecord& options, int num,
                const std::string& accountName, TMailItem& item, const ParsedMessage& msg,
                bool notified, RegexCache& regex, RuleOutcome& outcome,
                std::vector<RuleEffect>& effects);

// Messages, sizes and ignored count of an account from its list; with ids
// the set of identifiers is rebuilt as well.
void RefreshAccountCounts(TAccountItem& account, bool ids);

}  // namespace telvo::notifier

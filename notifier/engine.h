#pragma once
// TelvoPop's engine: the mail check, lists and rules, plug-in calls, timers,
// the check queue and the numbered commands. It lives on one thread (the
// window's) and reports to the window through NotifierView, so tests drive
// it without one; its network work runs as jobs (check.h).

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "notifier/check.h"
#include "notifier/hotkeys.h"
#include "notifier/languages.h"
#include "notifier/message.h"
#include "notifier/model.h"
#include "notifier/plugins.h"
#include "notifier/position.h"
#include "notifier/rules.h"
#include "notifier/settings.h"
#include "platform/hooks.h"
#include "platform/job.h"

namespace telvo::notifier {

// What the check and the commands ask of the window, tray and timers.
// Every operation does nothing by default.
class NotifierView {
public:
    virtual ~NotifierView() = default;
    virtual void ShowIcon(int /*num*/, TIconType) {}
    virtual void ShowProgress(bool /*visible*/) {}
    virtual void SetProgress(int /*pos*/, int /*max*/) {}
    virtual void SetStatusPanel(const std::string&) {}
    virtual void SetWaitCursor(bool) {}
    virtual void EnableStop(bool) {}
    virtual void Balloon(const std::string& /*title*/, const std::string& /*text*/,
                         platform::MessageKind, int /*seconds*/) {}
    // Error box of a background failure; by default told as an error.
    virtual void ErrorBox(const std::string& text);
    // The box of one account's failure, which names the account.
    virtual void AccountErrorBox(const std::string& /*account*/, const std::string& text) { ErrorBox(text); }
    // The desktop shows a notification area: balloons show at the icon, and
    // a window hidden there is reached through it. Without one a hidden
    // window waits minimized and errors are boxes.
    virtual bool HasTray() { return true; }
    // A notice of the engine's own: the window shows it in a box of its
    // kind. The engine shows no box itself.
    virtual void Tell(platform::MessageKind, const std::string& /*text*/) {}
    // A notice that holds nothing up (told at start, before the window
    // runs): a box beside the window, which goes on. By default told.
    virtual void TellAside(platform::MessageKind kind, const std::string& text) { Tell(kind, text); }
    // A question asked before the engine acts; true goes ahead. Unanswered:
    // nothing is done.
    virtual bool Confirm(const std::string& /*question*/) { return false; }
    // A question whose Yes costs the user data: Enter answers No.
    virtual bool ConfirmRisky(const std::string& question) { return Confirm(question); }
    virtual void PlayNotify(int /*num*/, const std::string& /*ruleWav*/) {}
    virtual void ShowMail(bool /*force*/) {}
    virtual void ShowMailMessage(int /*num*/, const TMailItemPtr&) {}
    virtual void ClearMailList() {}
    virtual bool ListHasStaleRows(int /*num*/) { return false; }
    virtual void ShowInfo(bool /*onlyAccountsWithMail*/) {}
    virtual void ShowForm() {}
    virtual void ShowMessages() {}
    virtual void ToggleShow() {}
    virtual void PopupMenu() {}
    virtual void RedrawTray() {}
    virtual void ShowNoAccounts() {}
    virtual int SelectedMailTab() { return 0; }  // account number, 0 none
    // Some network interface besides loopback is up.
    virtual bool IsOnline();
    virtual void Quit() {}
    virtual void OnProtWork(int /*count*/) {}
    // Timers: an interval of 0 ms means the timer never fires.
    virtual void SetGlobalTimer(bool /*enabled*/, int /*intervalMs*/) {}
    virtual void SetAccountTimer(int /*num*/, bool /*exists*/, int /*intervalMs*/,
                                 bool /*enabled*/) {}
    virtual void StartFirstWait(int /*ms*/) {}
};

// The texts of the account editor's fields.
struct TAccountFields {
    std::string Name, Server, Port, Protocol, Login, Password, MailProgram, Sound, Color;
    std::string Interval;
    bool Enabled = false;
    bool ServerEnabled = true;  // off for an account whose port is negative
};

struct MouseState {
    bool shift = false;
};

class Notifier {
public:
    explicit Notifier(NotifierView* view = nullptr);
    ~Notifier();

    // ---- start-up -----------------------------------------------------
    // Builds the file names below iniPath (made private, userfiles.h, and
    // rid of what killed writes left), loads the options, plug-ins, lists,
    // accounts, viewed identifiers and rules; tells once which of these
    // files are there but could not be read, and why, and that its
    // settings cannot be saved when a new file cannot be made where they
    // are (a read-only medium, a link into a folder that is gone).
    void Load(const std::string& iniPath, const std::string& programFolder);
    // The start-up check and the timers (after Load).
    void StartTimers();
    // Saves the viewed identifiers (quit, end of session).
    void SaveState();
    // Saves the options: asked by the user ("Save Options"), or on the way
    // out (the window destroyed), which leaves what the start could not
    // read alone. Throws naming every file that was not saved.
    void SaveOptionsFile(bool asked = true);
    // The options saved on the way out; a failure is said as one of the
    // other saves of the end.
    void SaveOptionsAtTheEnd();
    // Runs the saves of the way out (saves) and then says in one notice
    // what they could not save; a run inside another says it with the
    // outer one.
    void SavesOfTheEnd(const std::function<void()>& saves);
    // The start found that its settings cannot be saved (and said so).
    bool CannotSave() const { return !unsavable_.empty(); }
    // The account editor's "Save Account": [Account<num>] as the user asks.
    void SaveAccountINI(int num);
    // "Rules.ini" (and the old rules out of "TelvoPop.ini") as the user asks.
    void SaveRulesINI();
    // The window's place and columns; current gives the designed values.
    TWindowPos LoadPosINI(const TWindowPos& current, const TScreenInfo& screen);
    // A failure to write is shown in an error box.
    void SavePosINI(const TWindowPos& pos);

    // ---- model --------------------------------------------------------
    TOptionsRecord Options;
    TAccountList Accounts;
    std::vector<TRuleItemPtr> Rules;
    bool RulesFromOldFormat = false;
    std::vector<TProtocol> Protocols;
    PluginList Plugins;
    std::vector<PluginEntry> PluginEntries;
    std::string IniPath, IniName, RuleName, LogRuleName, ProgramFolder, MyTempEMLFilename;
    std::string HintSep = "\r\n";
    // Overrides the language table when set (tests, a window of its own).
    std::function<std::string(const std::string&)> Translate;
    TTranslator Lang;
    // Rescans the languages folder and reloads the active language's table.
    void RefreshLanguages();

    int NumAccounts() const { return Accounts.Count(); }
    TAccountItemPtr AddAccount();  // an empty account with its lists
    void SetProtocol(int num);
    TPluginProtocol* BuiltInPOP3() const;

    // ---- state --------------------------------------------------------
    bool FBusy = false, FStop = false, FNotified = false, FImportant = false;
    bool FShiftClick = false, FDoubleClicked = false, FMinimized = false, FShutDown = false;
    std::string FNotifyWav, FLastCheck;
    int FTotalNew = 0, FAccountWithMail = -1;
    TUniqueQueue FQueue;
    bool AutoCheck = true;        // the auto-check action
    bool SoundSuspended = false;  // the suspend-sound action

    // ---- mail check ---------------------------------------------------
    // A check is an operation on a copy of its account (check.h) whose
    // outcome is applied here, on the thread that owns the engine. With a
    // runner it runs as a job on a worker and the owner thread never waits
    // on the network; without one (tests, tools) it runs at once on the
    // calling thread. One network operation runs at a time; requests wait
    // in order. While a job runs the owner may call anything here: the job
    // touches only its copies, the protocol it was given and its notices.
    void SetJobRunner(platform::JobRunner* runner) { runner_ = runner; }
    // "Check mail": every enabled account in turn; then calls the
    // notification plug-ins, shows the summary and runs then.
    void CheckAllMail(std::function<void()> then = {});
    // Account num; done gets the result once applied (messages on the
    // server, -1 for a failed check, 0 when it did not run).
    void RequestCheck(int num, bool notify, bool showIt, std::function<void(int)> done = {});
    // RequestCheck that returns the result: meaningful without a runner,
    // where the check has run when it returns; 0 with one.
    int CheckMail(int num, bool notify, bool showIt);
    // The start of every check a timer or the program asks for: num 0 is
    // "Check mail", an account number waits in the account queue. Sets the
    // runner when one is given.
    void StartCheckJob(int num = 0);
    void StartCheckJob(platform::JobRunner& runner, int num = 0);
    // A check (or another network operation) runs or waits.
    bool CheckJobRunning() const { return running_ != nullptr || current_ != nullptr || !pending_.empty(); }
    // Stop: raises FStop, ends the running network operation at its next
    // wait (closing its connection) and drops the waiting requests, each
    // answered later on the owner thread: a check's done with 0, a network
    // operation's finished as Cancelled. FBusy stays until the check has
    // ended. True when something was running.
    bool StopAll();
    void StopCheckJob() { StopAll(); }
    // On the owner thread each time no check runs or waits any more.
    std::function<void()> OnCheckJobsDone;
    // Another network operation (a preview's download, an account test):
    // waits for the checks before it like a check and runs as a job on the
    // runner; listener.finished ends its turn. False without a runner.
    bool RequestNetworkJob(platform::JobRunner::Operation operation, platform::JobListener listener);
    // The settings and identifier set of account num as a check gets them
    // (protocol included), without its messages.
    TAccountItem AccountSnapshot(int num) const;
    // The engine's translation as a function that may run on any thread.
    std::function<std::string(const std::string&)> Translator() const;

    void ErrorMsg(int num, const std::string& heading, const std::string& msg, bool ignoreError);
    bool RunMessage(int num, int msgNum);

    // ---- lists, rules, spam --------------------------------------------
    // Marks account num's spam for deletion and, unless deletions wait for
    // the next check, checks it at once; then runs (also when nothing was
    // marked or no check runs).
    void DeleteSpam(int num, bool confirm, std::function<void()> then = {});
    void MarkViewed(int num);

    // A list row names a message by account number and message number.
    struct MailRef {
        int account = 0;
        int msgNum = 0;
    };
    TMailItemPtr FindMail(const MailRef& ref) const;
    void MarkViewedMessage(const MailRef& ref);
    bool DeleteMail(int num, int msgNum, const std::string& uid);
    void SetSelectedMailItemStatus(const std::vector<MailRef>& rows, TMailItemStatusSet statusses,
                                   bool setIt);
    int CountSelectedMailItemStatus(const std::vector<MailRef>& rows,
                                    TMailItemStatusSet statusses) const;
    // One field of each row's message, sorted, without duplicates (any case).
    std::vector<std::string> GetSelectedMails(const std::vector<MailRef>& rows, TRuleArea area) const;
    void CallNotifyPlugins();

    // Adds the given sender addresses (the selected messages') to a list
    // and writes its file; the black list asks first.
    bool AddToWhiteBlackList(TWhiteBlack which, const std::vector<std::string>& addresses);
    TRuleItemPtr AddRule(const std::string& ruleName);
    void DeleteRule(int ruleNum);
    bool MoveRule(int oldIndex, int newIndex);
    // The account editor: fields from account num, back into it, and
    // whether the fields differ from the account of tab index tab.
    bool ShowAccount(int num, TAccountFields& fields) const;
    void SaveAccountNum(int num, const TAccountFields& fields);
    bool AccountChanged(int tab, const TAccountFields& fields) const;
    bool FNewAccount = false;
    // Asks, removes account num, rewrites the account sections and moves
    // the rules of later accounts down.
    bool DeleteAccount(int num);

    // ---- timers and commands -----------------------------------------
    void SwitchTimer();
    void GlobalTimerTimer();
    void OnAccountTimer(int num);
    void OnFirstWait();
    bool AllowAutoCheck() const;
    bool BetweenTimes() const;
    void DoCommand(int command);
    void DoMouseCommand(TMouseCommand type, bool shift);
    void DoHKCommand(int hotKeyNum);
    // The registrar stays the caller's; nullptr returns to the built-in
    // one. Presses of registered keys run DoHKCommand.
    void SetHotKeyRegistrar(HotKeyRegistrar* registrar);
    HotKeyRegistrar& HotKeys() const { return *hotKeys_; }
    // Registers identifiers 1..4 whose HotKey option is set; returns how many
    // the desktop accepted.
    int RegisterTheHotKeys();
    void UnRegisterTheHotKeys();
    void CheckAndShow();
    void CheckAndInfo();
    void Quit();
    void PowerBroadcast(int event);
    // Messages 1034 to 1037 of the window channel.
    int64_t HandleWindowMessage(uint32_t msg, int64_t wparam, int64_t lparam);

    // ---- mail program -------------------------------------------------
    bool ExecuteProgram(int num);
    void SendMail(const std::string& to, const std::string& subject, const std::string& body,
                  const TMailItemPtr& item);
    void SendTheMail(const TMailItemPtr& item);
    // Files dropped on the window: a new message with them attached. With
    // no mail program to take them the user is told as "Run E-Mail Client"
    // tells it: at once when none could start, else through notSent (with
    // the text, on a thread of its own) when the desktop's mail opener ends
    // having found none.
    bool SendFiles(const std::vector<std::string>& files,
                   std::function<void(const std::string& text)> notSent = {});

private:
    struct Request;
    struct Running;
    class Listener;
    void Step();
    int NextAccount(Request& r);
    void FinishRequest(Request& r);
    void StartAccountCheck(int num, Request& r);
    void StartNetworkJob(Request& r);
    void ApplyCheck(Running& running, CheckOutcome& out);
    void CheckError(const std::string& account, const std::string& heading, const std::string& text);
    // Says which files the start found but could not read (or something
    // other than a file stands under their names), and why, and where its
    // settings cannot be saved (unsavable_). The saves made on the way out
    // leave the files it could not read alone; one the user asks for asks
    // first.
    void TellStartProblems();
    // Decides each file of a save (settings.h); asked: the user's save.
    WriteGate Gate(bool asked);
    // A save on the way out failed: a box, or at the end of the session a
    // word that holds nothing up. Said once a run: not again for a failure
    // said before, nor after the start said the settings cannot be saved.
    void SaveFailed(const std::string& text);
    void LogRule(const std::string& action, const std::string& rule, const std::string& from,
                 const std::string& subject, const std::string& account);
    std::string T(const std::string& s) const {
        return Translate ? Translate(s) : Lang.Translate(s, Options.Language);
    }
    std::string NowText() const;
    void PlayNotify(int num);

    NotifierView* view_;
    std::unique_ptr<HotKeyRegistrar> ownHotKeys_;
    HotKeyRegistrar* hotKeys_ = nullptr;
    std::unique_ptr<NotifierView> nullView_;
    std::unique_ptr<TPluginPOP3> builtIn_;
    bool logErrorReported_ = false;
    std::vector<UnreadFile> unread_;  // what the start could not read
    std::vector<std::string> unsavable_;  // why its settings cannot be saved
    std::set<std::string> saidFailures_;  // failures of saves said so far
    int endSaves_ = 0;                    // SavesOfTheEnd running
    std::string endFailures_;             // what they could not save
    bool powerAutoCheck_ = true;
    // Owner-side state of the checks: the requests waiting, the one whose
    // checks run, and its running check.
    platform::JobRunner* runner_ = nullptr;
    std::deque<std::unique_ptr<Request>> pending_;
    std::unique_ptr<Request> current_;
    std::unique_ptr<Running> running_;
    bool stepping_ = false;
    // Gone with the engine: tells late notices of a check there is no one.
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

// A stored shortcut (key plus shift $2000, control $4000, alt $8000) as
// hot-key modifiers (alt 1, control 2, shift 4) and the bare key.
int ConvertModifiers(int hotKey);
int HotKeyCode(int hotKey);

std::vector<std::string> ActionNames();  // the 16 names shown on option pages
int StrToAction(const std::string& word);

}  // namespace telvo::notifier

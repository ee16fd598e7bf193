#pragma once
// TelvoPop's engine: the mail check, lists and rules, plug-in calls, timers,
// the check queue and the numbered commands. It runs on the main thread (a
// window runs the mail check as a job on a worker instead) and reports to
// the window through NotifierView, so tests drive it without one.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
    // Error box of a background failure; by default through the message hook.
    virtual void ErrorBox(const std::string& text);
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
    // Builds the file names below iniPath (created when missing), loads the
    // options, plug-ins, lists, accounts, viewed identifiers and rules.
    void Load(const std::string& iniPath, const std::string& programFolder);
    // The start-up check and the timers (after Load).
    void StartTimers();
    // Saves the viewed identifiers (quit, end of session).
    void SaveState();
    // Saves the options (window destroyed).
    void SaveOptionsFile();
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
    ParsedMessage MsgHeader;

    // ---- mail check ---------------------------------------------------
    void CheckAllMail();
    int CheckMail(int num, bool notify, bool showIt);
    // deletedItems: the messages the server deleted, once the session
    // ended with its quit.
    bool DeleteMails(int num, int& delCount, std::vector<TMailItemPtr>* deletedItems = nullptr);
    void ConnectAccount(int num);
    // text: the whole listing, a line per message.
    bool GetUIDs(int num, std::string& text);
    // nullopt when the server could not name the message's identifier.
    std::optional<std::string> GetUID(int num, int msgNum);
    bool CheckUID(int num, int msgNum, std::string uid);
    bool GetMessageHeader(int num, int msgNum);
    void RefreshAccountStatus(int num);
    void ErrorMsg(int num, const std::string& heading, const std::string& msg, bool ignoreError);
    void StopAll();
    bool RunMessage(int num, int msgNum);

    // ---- the check as a job (the window's way) --------------------------
    // Runs CheckAllMail (num 0), or the check of account num as an account
    // timer's queue runs it, on a worker of runner and returns at once.
    // Until OnCheckJobsDone the engine belongs to the worker: the owner
    // thread calls nothing of it but this group. What the check tells the
    // view reaches the view on the owner thread, in order, carrying values
    // (a message is a copy); the view's answers (selected tab, stale rows,
    // on-line) and the message hook's questions are asked on the owner
    // thread while only the worker waits. A request while a check runs is
    // queued and checked when it ends.
    void StartCheckJob(platform::JobRunner& runner, int num = 0);
    bool CheckJobRunning() const { return job_ != nullptr; }
    // Ends the running check at its next block, closing its connection, and
    // drops the queued requests.
    void StopCheckJob();
    // On the owner thread once no check runs or waits.
    std::function<void()> OnCheckJobsDone;

    // ---- lists, rules, spam --------------------------------------------
    void CheckRules(int num, const TMailItemPtr& item);
    void DeleteSpam(int num, bool confirm);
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
    void RunQueue();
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
    // Files dropped on the window: a new message with them attached.
    bool SendFiles(const std::vector<std::string>& files);

private:
    int CheckMailRun(int num, bool notify, bool showIt, bool isRecheck);
    void RunQueueOf(TUniqueQueue& queue);
    // Stop asked here or, during a job, from the owner thread.
    bool Stopping() const { return FStop || stopRequested_.load(); }
    void StartNextJob();
    void LogRule(const std::string& action, const std::string& rule, const std::string& from,
                 const std::string& subject, const std::string& account);
    std::string T(const std::string& s) const {
        return Translate ? Translate(s) : Lang.Translate(s, Options.Language);
    }
    std::string NowText() const;
    bool RuleTakesPart(const TRuleItem& rule, int num, const TMailItem& item) const;
    void PlayNotify(int num);

    NotifierView* view_;
    std::unique_ptr<HotKeyRegistrar> ownHotKeys_;
    HotKeyRegistrar* hotKeys_ = nullptr;
    std::unique_ptr<NotifierView> nullView_;
    std::unique_ptr<TPluginPOP3> builtIn_;
    RegexCache regex_;
    bool logErrorReported_ = false;
    bool powerAutoCheck_ = true;
    int recheckDepth_ = 0;
    // Identifiers the server listed during the running check, by number,
    // so that storing a message's identifier costs no extra round trip.
    std::map<int, std::string> listedUids_;
    // Owner-side state of the check jobs.
    platform::JobRunner* runner_ = nullptr;
    std::shared_ptr<platform::Job> job_;
    bool pendingAll_ = false;
    std::atomic<bool> stopRequested_{false};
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

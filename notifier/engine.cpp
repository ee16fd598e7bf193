#include "notifier/engine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string_view>

#include "common/fileio.h"
#include "common/text.h"
#include "notifier/userfiles.h"
#include "notifier/utils.h"
#include "platform/folders.h"
#include "platform/launcher.h"

namespace telvo::notifier {

using platform::MessageKind;

// A request for checks (or another network operation), waiting or under way.
struct Notifier::Request {
    enum Kind { kAll, kQueue, kOne, kNetwork } kind = kOne;
    int num = 0;  // kOne: the account
    bool notify = true, showIt = true, recheck = false;
    std::function<void(int)> done;  // kOne: the result; kAll, kQueue: 0
    int next = 1;                   // kAll: the next account number
    int result = 0;
    bool started = false;
    platform::JobRunner::Operation operation;  // kNetwork
    platform::JobListener listener;
};

// The check (or network job) under way.
struct Notifier::Running {
    Request* request = nullptr;
    int num = 0;
    bool notify = true, showIt = true;
    TAccountItemPtr live;  // the account checked; renumbering does not lose it
    std::shared_ptr<std::atomic<bool>> stop;
    std::shared_ptr<platform::Job> job;
    std::shared_ptr<CheckOutcome> outcome;  // set by the job's last notice
};


bool NotifierView::IsOnline() { return IsConnectedToInternet(); }

void NotifierView::ErrorBox(const std::string& text) { Tell(MessageKind::Error, text); }

std::vector<std::string> ActionNames() {
    return {"Nothing",          "Show Messages",         "Pop-Up Menu",   "Check for Mail",
            "Run E-Mail Client", "Check and Show",       "Show Info",     "Check and Info",
            "Toggle Message Window", "Toggle AutoCheck", "New Message",   "Toggle Sound",
            "Delete Spam",      "Mark as Viewed",        "Check First Account", "Stop Checking"};
}

int StrToAction(const std::string& word) {
    static const std::pair<const char*, int> words[] = {
        {"SHOW", cmdShow},           {"MENU", cmdMenu},
        {"CHECK", cmdCheck},         {"CHECKALL", cmdCheck},
        {"RUNCLIENT", cmdRun},       {"CHECKSHOW", cmdCheckShow},
        {"INFO", cmdInfo},           {"CHECKINFO", cmdCheckInfo},
        {"WINDOW", cmdToggleShow},   {"AUTOCHECK", cmdToggleAutoCheck},
        {"NEW", cmdNewMessage},      {"SOUND", cmdToggleSound},
        {"DELSPAM", cmdDeleteSpam},  {"MARKVIEWED", cmdMarkViewed},
        {"STOPCHECKING", cmdStopChecking}, {"AUTOCHECKON", cmdAutoCheckOn},
        {"AUTOCHECKOFF", cmdAutoCheckOff}, {"SOUNDON", cmdSoundOn},
        {"SOUNDOFF", cmdSoundOff}};
    std::string up = UpperCase(word);
    for (auto& [w, c] : words)
        if (up == w) return c;
    return cmdNothing;
}

Notifier::Notifier(NotifierView* view) : view_(view) {
    if (!view_) {
        nullView_ = std::make_unique<NotifierView>();
        view_ = nullView_.get();
    }
    builtIn_ = std::make_unique<TPluginPOP3>();
    Protocols = {{"POP3", 110, builtIn_.get()}};
    SetHotKeyRegistrar(nullptr);
}

Notifier::~Notifier() {
    // A running check must not outlive its engine; what it still posts to
    // the owner finds the engine gone and does nothing.
    if (running_ && running_->job) {
        StopAll();
        running_->job->wait();
    }
    UnRegisterTheHotKeys();
    hotKeys_->SetHandler(nullptr);
    // the reply draft lives only as long as the program
    if (!MyTempEMLFilename.empty()) std::remove(MyTempEMLFilename.c_str());
}

TPluginProtocol* Notifier::BuiltInPOP3() const { return builtIn_.get(); }

std::string Notifier::NowText() const { return DateTimeToStr(Now()); }

TAccountItemPtr Notifier::AddAccount() {
    auto a = std::make_shared<TAccountItem>();
    a->ViewedMsgIDs = std::make_shared<std::vector<std::string>>();
    a->Mail = std::make_shared<TMailItems>();
    Accounts.Items.push_back(a);
    return a;
}

void Notifier::SetProtocol(int num) {
    auto a = Accounts.Get(num);
    if (!a) return;
    // the check that uses it reports its progress
    a->Prot = FindProtocol(Protocols, a->Protocol);
}

void Notifier::Load(const std::string& iniPath, const std::string& programFolder) {
    IniPath = AddBackSlash(iniPath);
    ProgramFolder = AddBackSlash(programFolder);
    // It holds passwords, addresses and messages: the user's alone, also
    // what an older build left open to others.
    MakeUserFolderPrivate(IniPath);
    // Nothing of ours writes yet: a new file there was left by a killed write.
    RemoveLeftTemporaries(IniPath);
    IniName = IniPath + "TelvoPop.ini";
    RuleName = IniPath + "Rules.ini";
    LogRuleName = IniPath + "Rules.log";

    unread_.clear();
    auto unread = [this](const std::string& path, const std::string& why) {
        if (why.empty()) return;
        for (const UnreadFile& u : unread_)
            if (u.path == path) return;
        unread_.push_back({path, why});
    };
    StoredOptions stored = LoadOptions(IniName, ProgramFolder);
    for (const UnreadFile& u : stored.Unread) unread(u.path, u.why);
    Options = stored.Options;
    PluginEntries = stored.Plugins;
    Plugins = LoadPlugins(PluginEntries, ProgramFolder + "plugins/",
                          [this](const std::string& text) { view_->Tell(MessageKind::Warning, text); });
    Protocols = RefreshProtocols(builtIn_.get(), Plugins);

    if (Options.Languages.size() <= 1) {
        // no stored list: the files in the languages folder, by position
        int active = Options.Language;
        Options.Languages = {"English"};
        for (auto& name : FindLanguageFiles(ProgramFolder)) Options.Languages.push_back(name);
        Options.Language = active > 0 && active < int(Options.Languages.size()) ? active : 0;
    }
    Lang.ReadTranslateStrings(ProgramFolder, Options);

    Accounts.Items.clear();
    std::string why;
    const TMemIniFile ini = ReadIni(IniName, &why);
    unread(IniName, why);
    for (int n = 1; n <= stored.NumAccounts && n <= 10000; ++n) {
        auto a = AddAccount();
        LoadAccount(ini, n, *a, Options.CryptKey);
        if (Options.RememberViewed) {
            why = LoadViewedMessageIDs(IniPath, n, *a);
            a->ViewedUnread = !why.empty();
            unread(ViewedIdsFile(IniPath, n), why);
        }
        SetProtocol(n);
    }
    LoadedRules rules = LoadRules(RuleName, IniName);
    for (const UnreadFile& u : rules.Unread) unread(u.path, u.why);
    Rules = rules.Rules;
    RulesFromOldFormat = rules.OldFormat;
    if (!Lang.File().empty()) unread(Lang.File(), NotAFileReason(Lang.File()));
    FMinimized = Options.Minimized;
    // A read-only medium, or the settings behind a link into a folder that
    // is gone: said now, not first by the saves of the end, when the
    // changes of the run are lost already.
    unsavable_.clear();
    saidFailures_.clear();
    if (std::string why = WhyCannotReplace(IniName); !why.empty()) unsavable_.push_back(why);
    // The settings kept elsewhere: the rules, lists and identifiers beside
    // them may fail on their own.
    if (LinkTarget(IniName) != IniName)
        if (std::string why = WhyCannotReplace(RuleName); !why.empty()) unsavable_.push_back(why);
    TellStartProblems();
    RegisterTheHotKeys();
}

void Notifier::TellStartProblems() {
    std::string text;
    if (!unread_.empty()) {
        for (const UnreadFile& u : unread_) text += T("Cannot read") + " \"" + u.path + "\": " + T(u.why) + ".\r\n";
        text += T(unread_.size() == 1 ? "TelvoPop starts without it and leaves it as it is."
                                      : "TelvoPop starts without them and leaves them as they are.");
    }
    if (!unsavable_.empty()) {
        if (!text.empty()) text += "\r\n";
        for (const std::string& why : unsavable_) text += why + ".\r\n";
        text += T("TelvoPop cannot save its settings there: what is changed in this run is lost when it ends.");
    }
    if (!text.empty()) view_->TellAside(MessageKind::Warning, text);
}

WriteGate Notifier::Gate(bool asked) {
    return [this, asked](const std::string& path, const std::string& why) {
        const auto told =
            std::find_if(unread_.begin(), unread_.end(), [&](const UnreadFile& u) { return u.path == path; });
        const bool wasTold = told != unread_.end();
        // Something other than a file there: the write refuses it with its reason.
        if (!NotAFileReason(path).empty()) return wasTold && !asked ? WriteChoice::Leave : WriteChoice::Write;
        if (!wasTold && why.empty()) return WriteChoice::Write;
        // On the way out nobody would be asked; what the user was told of stays as it is.
        if (!asked) return wasTold ? WriteChoice::Leave : WriteChoice::Refuse;
        const std::string reason = wasTold ? told->why : why;
        if (!view_->ConfirmRisky(T("Cannot read") + " \"" + path + "\": " + T(reason) + ".\r\n" +
                                 T("Saving writes over it, and what TelvoPop could not read is lost.") + "\r\n" +
                                 T("Write over it?")))
            return WriteChoice::Refuse;
        if (wasTold) unread_.erase(told);
        return WriteChoice::Write;
    };
}

void Notifier::RefreshLanguages() {
    GetLanguages(ProgramFolder, Options, Lang);
    Lang.LastLanguage = -1;
    Lang.ReadTranslateStrings(ProgramFolder, Options);
}

void Notifier::StartTimers() {
    if (Options.StartUp) {
        if (Options.FirstWait > 0)
            view_->StartFirstWait(Options.FirstWait * 1000);
        else if (AllowAutoCheck())
            StartCheckJob(0);
    }
    SwitchTimer();
}

void Notifier::SaveState() {
    if (!Options.RememberViewed) return;
    try {
        SaveViewedMessageIDs(IniPath, Accounts, Gate(false));
    } catch (const std::exception& e) {
        SaveFailed(e.what());
    }
}

void Notifier::SaveFailed(const std::string& text) {
    if (!unsavable_.empty()) return;  // the start said so
    std::string fresh;
    for (const std::string& line : SplitString(text, '\n')) {
        const std::string failure = TrimRight(line);
        if (!failure.empty() && saidFailures_.insert(failure).second)
            fresh += (fresh.empty() ? "" : "\r\n") + failure;
    }
    if (fresh.empty()) return;
    if (endSaves_ > 0) {
        endFailures_ += (endFailures_.empty() ? "" : "\r\n") + fresh;
        return;
    }
    // At the end of the session no one answers a box, which would hold the
    // end until the session is killed.
    if (FShutDown)
        view_->TellAside(MessageKind::Error, fresh);
    else
        view_->ErrorBox(fresh);
}

void Notifier::SavesOfTheEnd(const std::function<void()>& saves) {
    ++endSaves_;
    try {
        saves();
    } catch (...) {
        --endSaves_;
        throw;
    }
    if (--endSaves_ > 0 || endFailures_.empty()) return;
    const std::string text = std::move(endFailures_);
    endFailures_.clear();
    if (FShutDown)
        view_->TellAside(MessageKind::Error, text);
    else
        view_->ErrorBox(text);
}

void Notifier::SaveOptionsAtTheEnd() {
    try {
        SaveOptionsFile(false);
    } catch (const std::exception& e) {
        SaveFailed(e.what());
    }
}

void Notifier::SaveOptionsFile(bool asked) {
    std::vector<PluginEntry> entries;
    for (auto& p : Plugins) entries.push_back({p->Name, p->DLLName, int(p->PluginType), p->Enabled});
    SaveOptions(IniName, Options, entries, Gate(asked));
    RegisterTheHotKeys();
    SwitchTimer();
}

void Notifier::SaveAccountINI(int num) {
    if (auto acc = Accounts.Get(num)) SaveAccount(IniName, num, *acc, NumAccounts(), Options.CryptKey, Gate(true));
}

void Notifier::SaveRulesINI() { SaveRules(RuleName, IniName, Rules, Gate(true)); }

TWindowPos Notifier::LoadPosINI(const TWindowPos& current, const TScreenInfo& screen) {
    const TMemIniFile ini = ReadIni(IniName);
    return notifier::LoadPosINI(ini, current, screen, Options);
}

void Notifier::SavePosINI(const TWindowPos& pos) {
    try {
        notifier::SavePosINI(IniName, pos, Options, Gate(false));
    } catch (const std::exception& e) {
        SaveFailed(e.what());
    }
}

// ---------------------------------------------------------------- check

// The engine as a check sees it (check.h).
class Notifier::Listener final : public CheckListener {
public:
    explicit Listener(Notifier& e) : e_(e) {}
    NotifierView& View() override { return *e_.view_; }
    void CheckError(const std::string& account, const std::string& heading, const std::string& text) override {
        e_.CheckError(account, heading, text);
    }
    void CheckSound(int num, const std::string& wav) override {
        if (!e_.SoundSuspended) e_.view_->PlayNotify(num, wav);
    }

private:
    Notifier& e_;
};

namespace {

// A check's calls made at once, on the thread it runs on (no runner).
class DirectReport final : public CheckReport {
public:
    explicit DirectReport(CheckListener& l) : l_(l) {}
    void Send(CheckCall call) override { call(l_); }

private:
    CheckListener& l_;
};

// A check's calls as job notices: values for the owner thread.
struct CheckNotice {
    CheckCall call;
};
struct CheckDone {
    std::shared_ptr<CheckOutcome> outcome;
};
using CheckNotices = std::variant<CheckNotice, CheckDone>;

class NoticeReport final : public CheckReport {
public:
    explicit NoticeReport(platform::JobContext& ctx) : ctx_(ctx) {}
    void Send(CheckCall call) override { ctx_.notify(CheckNotice{std::move(call)}); }

private:
    platform::JobContext& ctx_;
};

constexpr TMailItemStatusSet kWindowMarks = StatusBit(misProtected) | StatusBit(misToBeDeleted) |
                                            StatusBit(misIgnored) | StatusBit(misSpam) |
                                            StatusBit(misImportant) | StatusBit(misViewed);

void SetStatusBits(TMailItem& m, TMailItemStatusSet s, bool v) {
    if (s & StatusBit(misProtected)) m.Protect = v;
    if (s & StatusBit(misToBeDeleted)) m.ToDelete = v;
    if (s & StatusBit(misIgnored)) m.Ignored = v;
    if (s & StatusBit(misSpam)) m.Spam = v;
    if (s & StatusBit(misImportant)) m.Important = v;
    if (s & StatusBit(misHasAttachment)) m.HasAttachment = v;
    if (s & StatusBit(misViewed)) m.Viewed = v;
    if (s & StatusBit(misNew)) m.New = v;
}

}  // namespace

std::function<std::string(const std::string&)> Notifier::Translator() const {
    if (Translate) return Translate;
    if (Options.Language == 0 || !Lang.HasTable()) return [](const std::string& s) { return s; };
    auto table = std::make_shared<const TTranslator>(Lang);
    return [table, language = Options.Language](const std::string& s) {
        return table->Translate(s, language);
    };
}

TAccountItem Notifier::AccountSnapshot(int num) const {
    auto acc = Accounts.Get(num);
    if (!acc) return {};
    // Copied with the messages and the identifier set set aside: a big
    // box's megabytes are not copied.
    TMsgIdSet ids = std::move(acc->MsgIDs);
    TMailItemsPtr mail = std::move(acc->Mail);
    TAccountItem copy = *acc;
    acc->MsgIDs = std::move(ids);
    acc->Mail = std::move(mail);
    return copy;
}

void Notifier::CheckAllMail(std::function<void()> then) {
    if (Accounts.Count() == 0) {
        view_->ShowNoAccounts();
        if (then) then();
        return;
    }
    FStop = false;
    if (FBusy) {
        if (!Options.NoError)
            view_->Balloon("TelvoPop", T("Error:") + " " + T("Still Busy Checking"),
                           MessageKind::Error, 15);
        if (then) then();
        return;
    }
    if (!Options.TimerAccount) SwitchTimer();  // the full interval begins now
    if (Options.Online && !view_->IsOnline()) {
        if (then) then();
        return;
    }
    auto r = std::make_unique<Request>();
    r->kind = Request::kAll;
    if (then) r->done = [then](int) { then(); };
    pending_.push_back(std::move(r));
    Step();
}

void Notifier::RequestCheck(int num, bool notify, bool showIt, std::function<void(int)> done) {
    auto r = std::make_unique<Request>();
    r->kind = Request::kOne;
    r->num = num;
    r->notify = notify;
    r->showIt = showIt;
    r->done = std::move(done);
    pending_.push_back(std::move(r));
    Step();
}

int Notifier::CheckMail(int num, bool notify, bool showIt) {
    int result = 0;
    RequestCheck(num, notify, showIt, [&result, ran = std::weak_ptr<int>(life_)](int r) {
        if (!ran.expired()) result = r;
    });
    return runner_ ? 0 : result;
}

void Notifier::StartCheckJob(platform::JobRunner& runner, int num) {
    runner_ = &runner;
    StartCheckJob(num);
}

void Notifier::StartCheckJob(int num) {
    if (num == 0) {
        CheckAllMail();
        return;
    }
    FQueue.PushItem(num);
    Step();
}

bool Notifier::RequestNetworkJob(platform::JobRunner::Operation operation,
                                 platform::JobListener listener) {
    if (!runner_) return false;
    auto r = std::make_unique<Request>();
    r->kind = Request::kNetwork;
    r->operation = std::move(operation);
    r->listener = std::move(listener);
    pending_.push_back(std::move(r));
    Step();
    return true;
}

bool Notifier::StopAll() {
    FStop = true;
    // Whoever asked for work that will not run waits for its answer: a
    // download ends as cancelled, a check as one that did not run.
    std::vector<std::function<void()>> unanswered;
    for (const auto& r : pending_) {
        if (r->kind == Request::kNetwork && r->listener.finished)
            unanswered.push_back([finished = std::move(r->listener.finished)] {
                finished(platform::JobStatus::Cancelled, "");
            });
        else if (r->kind != Request::kNetwork && r->done)
            unanswered.push_back([done = std::move(r->done)] { done(0); });
    }
    pending_.clear();
    FQueue = TUniqueQueue();
    const bool wasRunning = running_ != nullptr;
    if (running_) {
        running_->stop->store(true);
        // the network wait in progress ends now; a plug-in's at its next report
        builtIn_->POP.Interrupt();
        if (running_->job) running_->job->cancel();
    }
    // later, like a job's end: nothing answers while the owner is going
    std::weak_ptr<int> alive = life_;
    for (auto& call : unanswered) {
        auto answer = [alive, call = std::move(call)] {
            if (!alive.expired()) call();
        };
        if (runner_) runner_->post(std::move(answer));
        else answer();
    }
    return wasRunning;
}

// Runs what waits, one network operation at a time. Re-entered from what
// a check's end tells the window, it leaves the work to the outer call.
void Notifier::Step() {
    if (stepping_) return;
    stepping_ = true;
    struct Reset {
        bool& b;
        ~Reset() { b = false; }
    } reset{stepping_};
    bool worked = false;
    while (!running_) {
        if (!current_) {
            if (pending_.empty() && !FQueue.Empty() && !FBusy) {
                auto r = std::make_unique<Request>();
                r->kind = Request::kQueue;
                pending_.push_back(std::move(r));
            }
            if (pending_.empty()) break;
            current_ = std::move(pending_.front());
            pending_.pop_front();
        }
        worked = true;
        // No operation runs here: a stop still pending came after the end
        // of the one it was meant for, and must not stop the next.
        builtIn_->POP.ClearInterrupt();
        Request& r = *current_;
        if (r.kind == Request::kNetwork) {
            if (r.started) {
                current_.reset();
                continue;
            }
            r.started = true;
            StartNetworkJob(r);
            continue;
        }
        int num = NextAccount(r);
        if (num == 0) {
            auto done = std::move(current_);
            FinishRequest(*done);
            continue;
        }
        StartAccountCheck(num, r);
    }
    if (worked && !running_ && !current_ && pending_.empty() && OnCheckJobsDone) OnCheckJobsDone();
}

int Notifier::NextAccount(Request& r) {
    switch (r.kind) {
        case Request::kAll:
            if (!r.started) {
                r.started = true;
                FAccountWithMail = -1;
                FNotified = false;
            }
            while (r.next <= Accounts.Count()) {
                int n = r.next++;
                if (Accounts.Get(n)->Enabled && !FStop) {
                    r.notify = !FNotified;
                    return n;
                }
            }
            return 0;
        case Request::kQueue:
            if (!r.started) {
                r.started = true;
                FNotified = false;
            }
            while (!FQueue.Empty()) {
                int n = FQueue.Pop();
                if (auto a = Accounts.Get(n); a && a->Enabled) {
                    r.notify = !FNotified;
                    return n;
                }
            }
            return 0;
        case Request::kOne:
            if (r.started) return 0;
            r.started = true;
            return r.num;
        case Request::kNetwork: return 0;
    }
    return 0;
}

void Notifier::FinishRequest(Request& r) {
    if (r.kind == Request::kAll || r.kind == Request::kQueue) {
        CallNotifyPlugins();
        if (Options.Balloon && Accounts.CountAllNew() > 0) view_->ShowInfo(true);
    }
    if (r.done) r.done(r.result);
}

void Notifier::StartAccountCheck(int num, Request& r) {
    r.result = 0;
    TAccountItemPtr acc = Accounts.Get(num);
    if (!acc) return;
    if (Options.Online && !view_->IsOnline()) {
        acc->Status = T("Not On-Line");
        return;
    }
    FNotified = !r.notify;
    FNotifyWav.clear();
    FImportant = false;
    if (FBusy && r.notify) {
        ErrorMsg(num, "Error:", T("Still busy checking"), true);
        return;
    }
    if (!acc->Prot) {
        ErrorMsg(num, "Error:", T("No protocol defined for account") + " " + acc->Name, false);
        return;
    }
    if (!acc->Mail) acc->Mail = std::make_shared<TMailItems>();
    FStop = false;
    FBusy = true;

    auto running = std::make_unique<Running>();
    running->request = &r;
    running->num = num;
    running->notify = r.notify;
    running->showIt = r.showIt;
    running->live = acc;
    auto in = std::make_shared<CheckInput>();
    in->num = num;
    in->account = AccountSnapshot(num);
    // Nothing but the check reads the identifier set: it goes over to the
    // check and comes back with the outcome.
    in->idsOfMail = acc->MsgIDs.IsMadeFrom(acc->Mail);
    in->account.MsgIDs = std::move(acc->MsgIDs);
    // Room for new messages too: the list growing by a few would move to
    // fresh memory of twice its size.
    const size_t known = size_t(acc->Mail->Count());
    in->mail.reserve(known + known / 8);
    for (const TMailItemPtr& m : *acc->Mail) {
        CheckEntry& entry = in->mail.emplace_back();
        entry.item = m;
        entry.msgNum = m->MsgNum;
        entry.status = entry.before = m->GetStatusSet();
        entry.known = true;
        if (m->Important && m->New) in->importantTexts.emplace(m.get(), m->SharedFields());
    }
    in->options = Options;
    for (auto& rule : Rules) in->rules.push_back(*rule);
    in->notify = r.notify;
    in->showIt = r.showIt;
    in->fullCheck = FShiftClick;
    in->recheck = r.recheck;
    in->selectedTab = view_->SelectedMailTab() == num;
    in->showWhileChecking = Options.ShowWhileChecking && in->selectedTab;
    in->staleRows = r.showIt && in->showWhileChecking && Options.QuickCheck && view_->ListHasStaleRows(num);
    for (auto& p : Plugins)
        if (auto* n = dynamic_cast<TPluginNotify*>(p.get()); n && n->Enabled) in->pluginMessages = true;
    in->hintSep = HintSep;
    in->translate = Translator();
    running->stop = in->stop;
    running_ = std::move(running);

    if (!runner_) {
        Listener listener(*this);
        DirectReport report(listener);
        CheckOutcome out = RunAccountCheck(std::move(*in), report);
        auto done = std::move(running_);
        ApplyCheck(*done, out);
        return;
    }
    std::weak_ptr<int> alive = life_;
    platform::JobListener listener;
    listener.notice = [this, alive](const platform::JobNotice& n) {
        if (alive.expired()) return;
        platform::visitNotice<CheckNotices>(n, platform::Overloaded{[this](const CheckNotice& c) {
                                                                        Listener l(*this);
                                                                        c.call(l);
                                                                    },
                                                                    [this](const CheckDone& d) {
                                                                        if (running_) running_->outcome = d.outcome;
                                                                    }});
    };
    listener.finished = [this, alive](platform::JobStatus status, const std::string& message) {
        if (alive.expired() || !running_) return;
        auto done = std::move(running_);
        std::shared_ptr<CheckOutcome> out = done->outcome;
        if (!out) {
            // The operation failed before its outcome: the account stays as
            // it was, in error.
            out = std::make_shared<CheckOutcome>();
            out->account = *done->live;
            out->account.Error = true;
            // The identifier set went with the check: made again from the
            // list it was made from.
            RefreshAccountCounts(out->account, true);
            out->result = -1;
            if (status == platform::JobStatus::Failed && !message.empty())
                view_->AccountErrorBox(done->live->Name, message);
        }
        ApplyCheck(*done, *out);
        Step();
    };
    running_->job = runner_->start(
        [in](platform::JobContext& ctx) {
            NoticeReport report(ctx);
            auto hook = ctx.onCancel([stop = in->stop] { stop->store(true); });
            auto out = std::make_shared<CheckOutcome>(RunAccountCheck(std::move(*in), report));
            ctx.notify(CheckDone{std::move(out)});
        },
        std::move(listener));
}

void Notifier::ApplyCheck(Running& running, CheckOutcome& out) {
    const TAccountItemPtr& acc = running.live;
    int num = 0;
    for (int i = 1; i <= Accounts.Count(); ++i)
        if (Accounts.Get(i) == acc) num = i;
    if (running.request) running.request->result = out.result;
    if (num == 0) {
        FBusy = false;
        return;  // deleted while it was checked
    }

    // The check's list replaces the live one. A message the account knew
    // stays the same message with the check's number and status, but what
    // the window marked on it while the check ran stays marked; the
    // messages the check fetched join as they are.
    if (out.hasMail) {
        auto list = std::make_shared<TMailItems>();
        list->Reserve(out.mail.size());
        for (CheckEntry& m : out.mail) {
            if (m.known) {
                const TMailItemStatusSet live = m.item->GetStatusSet();
                const TMailItemStatusSet marked = (live ^ m.before) & kWindowMarks;
                const TMailItemStatusSet status = TMailItemStatusSet((m.status & ~marked) | (live & marked));
                SetStatusBits(*m.item, status, true);
                SetStatusBits(*m.item, TMailItemStatusSet(~status), false);
            }
            m.item->MsgNum = m.msgNum;
            list->Add(std::move(m.item));
        }
        acc->Mail = std::move(list);
    }
    acc->MsgIDs = std::move(out.account.MsgIDs);
    if (out.hasMail && out.idsOfMail) acc->MsgIDs.MadeFrom(acc->Mail);
    acc->Status = out.account.Status;
    acc->Error = out.account.Error;
    acc->UIDLSupported = out.account.UIDLSupported;
    // The box is listed: from now on a message not seen before is new.
    if (out.connected && out.result >= 0) acc->ViewedUnread = false;
    RefreshAccountCounts(*acc, false);
    FNotified = out.notified;
    FNotifyWav = out.notifyWav;
    FImportant = out.important;

    for (auto& e : out.ruleEffects) {
        if (e.program)
            platform::CurrentLauncher().StartProgram(e.run.Program, e.run.Args);
        else
            LogRule(e.action, e.rule, e.from, e.subject, e.account);
    }
    if (!out.pluginMessages.empty()) {
        for (auto& p : Plugins) {
            auto* n = dynamic_cast<TPluginNotify*>(p.get());
            if (!n || !n->Enabled) continue;
            for (const TMailItem& item : out.pluginMessages) {
                const TMailFields& t = item.Fields();
                n->MessageCheck(t.From, t.MailTo, t.Subject, t.Date, item.Viewed, item.New,
                                item.Important, item.Spam);
                n->MessageBody(t.Header, t.Body);
            }
        }
    }

    if (out.connected && running.notify && acc->Mail->Count() > 0 && Accounts.CountNew(num) > 0) {
        PlayNotify(num);
        if (Options.ShowForm) view_->ShowMessages();
    }
    FLastCheck = NowText();
    FBusy = false;
    view_->ShowIcon(num, acc->Error ? itError : itNormal);
    view_->RedrawTray();
    if (running.showIt) view_->ShowMail(!Options.ShowWhileChecking || out.delCount > 0 || out.forceShow);
    if (out.recheck) {
        // deletes what the rules marked, before anything else runs
        auto r = std::make_unique<Request>();
        r->kind = Request::kOne;
        r->num = num;
        r->notify = false;
        r->showIt = running.showIt;
        r->recheck = true;
        pending_.push_front(std::move(r));
    }
}

void Notifier::StartNetworkJob(Request& r) {
    auto running = std::make_unique<Running>();
    running->request = &r;
    running->stop = std::make_shared<std::atomic<bool>>(false);
    running_ = std::move(running);
    std::weak_ptr<int> alive = life_;
    platform::JobListener listener = r.listener;
    auto finished = listener.finished;
    listener.finished = [this, alive, finished](platform::JobStatus status, const std::string& message) {
        if (alive.expired()) return;
        running_.reset();
        if (finished) finished(status, message);
        Step();
    };
    running_->job = runner_->start(std::move(r.operation), std::move(listener));
}

void Notifier::PlayNotify(int num) {
    FNotified = true;
    if (!SoundSuspended) view_->PlayNotify(num, FNotifyWav);
}

void Notifier::CheckError(const std::string& account, const std::string& heading, const std::string& text) {
    // A balloon only for a window hidden in the tray: where the desktop has
    // none the window waits minimized, and a balloon's stand-in would take
    // the place of the last account's box.
    if (FMinimized && view_->HasTray())
        view_->Balloon(heading, text, MessageKind::Error, 15);
    else
        view_->AccountErrorBox(account, heading + "\n\n" + text);
}

void Notifier::ErrorMsg(int num, const std::string& heading, const std::string& msg,
                        bool ignoreError) {
    auto acc = Accounts.Get(num);
    if (!acc) return;
    acc->Error = true;
    acc->Status = T(heading) + " " + Trim(msg) + HintSep + NowText();
    view_->ShowIcon(num, itError);
    if (!ignoreError) CheckError(acc->Name, T(heading), msg);
}

bool Notifier::RunMessage(int num, int msgNum) {
    auto acc = Accounts.Get(num);
    if (!acc || !acc->Prot) return false;
    struct Fetched {
        std::string text;
    };
    auto in = std::make_shared<TAccountItem>(AccountSnapshot(num));
    auto fetched = std::make_shared<std::optional<std::string>>();
    auto error = std::make_shared<std::string>();
    const int timeOut = Options.TimeOut;
    auto translate = Translator();
    std::weak_ptr<int> alive = life_;
    platform::JobListener listener;
    listener.finished = [this, alive, num, fetched, error](platform::JobStatus, const std::string& message) {
        if (alive.expired()) return;
        std::string failure = !error->empty() ? *error : message;
        if (!failure.empty()) {
            ErrorMsg(num, "Error:", failure, false);
            return;
        }
        if (!*fetched) return;
        std::string path = IniPath + "temp.eml";
        try {
            WriteUserFile(path, **fetched + "\r\n");
            platform::CurrentLauncher().OpenDocument(path);
        } catch (const std::exception& e) {
            ErrorMsg(num, "Error:", e.what(), false);
        }
    };
    return RequestNetworkJob(
        [in, msgNum, fetched, error, timeOut, translate](platform::JobContext& ctx) {
            TPluginProtocol* prot = in->Prot;
            auto hook = ctx.onCancel([prot] {
                if (auto* pop = dynamic_cast<TPluginPOP3*>(prot)) pop->POP.Interrupt();
            });
            try {
                prot->Connect(in->Server, in->Port, in->Protocol, in->Login, in->Password, timeOut * 1000);
                std::string err = prot->LastErrorMsg();
                if (!err.empty()) throw Pop3Error(translate("Plug-in Error:") + " " + err);
                std::string text;
                if (prot->RetrieveRaw(msgNum, text)) *fetched = std::move(text);
            } catch (const std::exception& e) {
                *error = e.what();
            }
            try {
                if (prot->Connected()) prot->DisconnectWithQuit();
            } catch (...) {
                // The message is fetched (or its error kept); a failed QUIT of a read-only session loses nothing.
            }
        },
        std::move(listener));
}

// ---------------------------------------------------------------- rules

void Notifier::LogRule(const std::string& action, const std::string& rule, const std::string& from,
                       const std::string& subject, const std::string& account) {
    if (!Options.LogRules) return;
    try {
        AppendRuleLog(LogRuleName, action, rule, from, subject, account);
    } catch (const std::exception& e) {
        // The check goes on; say it once per run.
        if (!logErrorReported_) {
            logErrorReported_ = true;
            view_->Tell(MessageKind::Warning, e.what());
        }
    }
}

void Notifier::DeleteSpam(int num, bool confirm, std::function<void()> then) {
    auto done = [&then] {
        if (then) then();
    };
    auto acc = Accounts.Get(num);
    if (!acc || !acc->Mail) return done();
    int n = Accounts.CountStatus(StatusBit(misSpam), num, false, Options.HideViewed);
    if (n == 0) return done();
    if (confirm) {
        std::string text = T("Delete Spam from Server?") + " \r\n\r\n" +
                           T("Number of messages marked as Spam:") + " " + std::to_string(n) +
                           "\r\n" + T("This will delete all these messages.");
        if (!view_->Confirm(text)) return done();
    }
    for (auto& m : *acc->Mail) {
        // protected mail stays, whatever marked it as spam
        if (m->Spam && !m->Important && !m->Protect &&
            !InWhiteBlackList(Options.WhiteList, m->Fields().Address))
            m->ToDelete = true;
    }
    if (Options.DeleteNextCheck) return done();
    RequestCheck(num, false, false, [this, then = std::move(then)](int result) {
        if (result < 0) view_->ClearMailList();
        CallNotifyPlugins();
        if (then) then();
    });
}

void Notifier::MarkViewed(int num) {
    if (num == -1) num = view_->SelectedMailTab();
    auto acc = Accounts.Get(num);
    if (!acc || !acc->Mail || acc->Mail->Count() == 0) return;
    bool changed = false;
    auto viewed = std::make_shared<std::vector<std::string>>();
    viewed->reserve(size_t(acc->Mail->Count()));
    for (auto& m : *acc->Mail) {
        viewed->push_back(m->MsgID);
        if (!m->Viewed) changed = true;
        m->Viewed = true;
    }
    acc->ViewedMsgIDs = std::move(viewed);
    view_->RedrawTray();
    if (changed) CallNotifyPlugins();
}

TMailItemPtr Notifier::FindMail(const MailRef& ref) const {
    auto acc = Accounts.Get(ref.account);
    return acc && acc->Mail ? acc->Mail->FindMessage(ref.msgNum) : nullptr;
}

void Notifier::MarkViewedMessage(const MailRef& ref) {
    auto acc = Accounts.Get(ref.account);
    auto m = FindMail(ref);
    bool changed = false;
    if (m && !m->Viewed) {
        m->Viewed = true;
        // a new list: a running check may read the old one
        auto viewed = acc->ViewedMsgIDs ? std::make_shared<std::vector<std::string>>(*acc->ViewedMsgIDs)
                                        : std::make_shared<std::vector<std::string>>();
        viewed->push_back(m->MsgID);
        acc->ViewedMsgIDs = std::move(viewed);
        changed = true;
    }
    view_->RedrawTray();
    if (changed) CallNotifyPlugins();
}

bool Notifier::DeleteMail(int num, int, const std::string& uid) {
    auto acc = Accounts.Get(num);
    auto m = acc && acc->Mail ? acc->Mail->FindUID(uid) : nullptr;
    if (!m) return false;
    m->ToDelete = true;
    return true;
}

void Notifier::SetSelectedMailItemStatus(const std::vector<MailRef>& rows,
                                         TMailItemStatusSet statusses, bool setIt) {
    for (auto& r : rows)
        if (auto m = FindMail(r)) SetStatusBits(*m, statusses, setIt);
    for (auto& a : Accounts.Items) RefreshAccountCounts(*a, false);
    view_->ShowMail(false);
}

int Notifier::CountSelectedMailItemStatus(const std::vector<MailRef>& rows,
                                          TMailItemStatusSet statusses) const {
    int n = 0;
    for (auto& r : rows)
        if (auto m = FindMail(r); m && (m->GetStatusSet() & statusses)) ++n;
    return n;
}

std::vector<std::string> Notifier::GetSelectedMails(const std::vector<MailRef>& rows,
                                                    TRuleArea area) const {
    std::vector<std::string> out;
    for (auto& r : rows) {
        auto m = FindMail(r);
        if (!m) continue;
        std::string v;
        switch (area) {
            case raFrom:
            case raFromName: v = m->Fields().From; break;
            case raSubject: v = m->Fields().Subject; break;
            case raTo: v = m->Fields().MailTo; break;
            case raFromAddress: v = m->Fields().Address; break;
            default: continue;
        }
        bool dup = false;
        for (auto& x : out) dup = dup || SameText(x, v);
        if (!dup) out.push_back(v);
    }
    std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return CompareText(a, b) < 0; });
    return out;
}

void Notifier::CallNotifyPlugins() {
    std::vector<TPluginNotify*> notify;
    for (auto& p : Plugins)
        if (auto* n = dynamic_cast<TPluginNotify*>(p.get()); n && n->Enabled && n->hPlugin)
            notify.push_back(n);
    if (notify.empty()) return;
    int mail = 0, unviewed = 0, fresh = 0;
    for (int n = 1; n <= Accounts.Count(); ++n) {
        auto a = Accounts.Get(n);
        int m = (a->Mail ? a->Mail->Count() : 0) - a->IgnoreCount;
        int u = Accounts.CountUnviewed(n), nw = Accounts.CountNew(n);
        for (auto* p : notify) p->NotifyAccount(n, a->Name, a->Color, m, u, nw, Options.ResetTray);
        mail += m;
        unviewed += u;
        fresh += nw;
    }
    for (auto* p : notify) p->Notify(mail, unviewed, fresh, Options.ResetTray);
}

bool Notifier::AddToWhiteBlackList(TWhiteBlack which, const std::vector<std::string>& addresses) {
    std::vector<std::string> add;
    for (auto& a : addresses) {
        std::string t = Trim(a);
        if (t.empty()) continue;
        bool dup = false;
        for (auto& x : add) dup = dup || SameText(x, t);
        if (!dup) add.push_back(t);
    }
    if (addresses.empty()) {
        view_->Tell(MessageKind::Error, T("No message selected."));
        return false;
    }
    if (add.empty()) return false;
    std::sort(add.begin(), add.end(), [](auto& a, auto& b) { return CompareText(a, b) < 0; });
    std::string shown = JoinStrings(add, "\r\n");
    if (which == wbBlack && !view_->Confirm(T("This will add the following e-mails to the Black List:") + "\r\n" +
                                            shown + "\r\n" + T("Are you sure?")))
        return false;
    auto& list = which == wbWhite ? Options.WhiteList : Options.BlackList;
    list.insert(list.end(), add.begin(), add.end());
    std::sort(list.begin(), list.end(), [](auto& a, auto& b) { return CompareText(a, b) < 0; });
    list.erase(std::unique(list.begin(), list.end(), [](auto& a, auto& b) { return SameText(a, b); }),
               list.end());
    const std::string path = IniPath + (which == wbWhite ? "WhiteList.mvdat" : "BlackList.mvdat");
    try {
        FileSaves saves(Gate(true));
        saves.Write(path, "", [&] { SaveListFile(path, list); });
        saves.Finish();
    } catch (const std::exception& e) {
        view_->ErrorBox(e.what());
        return true;
    }
    if (which == wbWhite)
        view_->Tell(MessageKind::Information, T("Added to the White List:") + "\r\n" + shown);
    return true;
}

TRuleItemPtr Notifier::AddRule(const std::string& ruleName) {
    auto r = std::make_shared<TRuleItem>();
    r->Name = ruleName + " " + std::to_string(Rules.size() + 1);
    r->Enabled = true;
    r->Log = Options.LogRules;
    Rules.push_back(r);
    return r;
}

void Notifier::DeleteRule(int ruleNum) {
    if (ruleNum >= 0 && ruleNum < int(Rules.size())) Rules.erase(Rules.begin() + ruleNum);
}

bool Notifier::MoveRule(int oldIndex, int newIndex) {
    if (oldIndex == newIndex || oldIndex < 0 || newIndex < 0 || oldIndex >= int(Rules.size()) ||
        newIndex >= int(Rules.size()))
        return false;
    MoveItem(Rules, oldIndex, newIndex);
    return true;
}

bool Notifier::DeleteAccount(int num) {
    auto acc = Accounts.Get(num);
    if (!acc) return false;
    if (!view_->Confirm(T("Delete Account:") + " " + acc->Name + " ?")) return false;
    int before = Accounts.Count();
    view_->SetAccountTimer(num, false, 0, false);
    Accounts.Items.erase(Accounts.Items.begin() + (num - 1));
    // the timers of the later accounts follow their new numbers
    for (int i = num; i <= before; ++i) view_->SetAccountTimer(i, false, 0, false);
    RenumberRulesAfterDelete(Rules, num);
    SwitchTimer();
    const WriteGate gate = Gate(true);
    for (int i = 1; i <= Accounts.Count(); ++i)
        SaveAccount(IniName, i, *Accounts.Get(i), Accounts.Count(), Options.CryptKey, gate);
    if (Accounts.Count() == 0) {
        std::string why;
        TMemIniFile ini = ReadIni(IniName, &why);
        ini.WriteInteger("Options", "NumAccounts", 0);
        FileSaves saves(gate);
        saves.Write(IniName, why, [&] { WriteIni(ini); });
        saves.Finish();
    }
    SaveRules(RuleName, IniName, Rules, gate);
    return true;
}

// ------------------------------------------------------ account editor

static const char* const kDefaultProgram = "[Use Default Program]";
static const char* const kDefaultSound = "[Use Default Sound]";

static std::string IntervalText(double minutes) { return FloatToStr(minutes); }

bool Notifier::ShowAccount(int num, TAccountFields& f) const {
    auto a = Accounts.Get(num);
    if (!a) return false;
    f.Name = a->Name;
    f.Protocol = a->Protocol;
    f.Login = a->Login;
    f.Password = a->Password;
    f.MailProgram = a->MailProgram.empty() ? T(kDefaultProgram) : a->MailProgram;
    f.Sound = a->Sound.empty() ? T(kDefaultSound) : a->Sound;
    f.Color = ColorToString2(StringToColorDef2(a->Color, 0x808080));
    f.Enabled = a->Enabled;
    f.Interval = IntervalText(a->Interval);
    f.ServerEnabled = a->Port >= 0;
    f.Server = f.ServerEnabled ? a->Server : "";
    f.Port = f.ServerEnabled ? std::to_string(a->Port) : "";
    return true;
}

void Notifier::SaveAccountNum(int num, const TAccountFields& f) {
    auto a = Accounts.Get(num);
    if (!a) return;
    auto port = StrToIntOpt(f.Port);
    a->Name = f.Name;
    a->Server = f.Server;
    a->Port = port && *port >= INT32_MIN && *port <= INT32_MAX ? int32_t(*port) : -1;
    a->Protocol = f.Protocol;
    a->Login = f.Login;
    a->Password = f.Password;
    a->MailProgram = f.MailProgram == T(kDefaultProgram) ? "" : f.MailProgram;
    a->Sound = f.Sound == T(kDefaultSound) ? "" : f.Sound;
    a->Color = f.Color;
    a->Enabled = f.Enabled;
    auto interval = StrToFloatOpt(f.Interval);
    a->Interval = interval && *interval >= 0 ? *interval : 0;
    a->Error = false;
    a->UIDLSupported = true;
    if (!a->ViewedMsgIDs) a->ViewedMsgIDs = std::make_shared<std::vector<std::string>>();
    if (!a->Mail) a->Mail = std::make_shared<TMailItems>();
    SetProtocol(num);
    FNewAccount = false;
    SwitchTimer();
}

bool Notifier::AccountChanged(int tab, const TAccountFields& f) const {
    auto a = tab < 0 ? nullptr : Accounts.Get(tab + 1);
    if (!a) return false;
    auto port = StrToIntOpt(f.Port);
    std::string program = f.MailProgram == T(kDefaultProgram) ? "" : f.MailProgram;
    std::string sound = f.Sound == T(kDefaultSound) ? "" : f.Sound;
    return a->Name != f.Name || a->Server != f.Server || a->Port != (port ? *port : 110) ||
           a->Protocol != f.Protocol || a->Login != f.Login || a->Password != f.Password ||
           a->Color != f.Color || a->Enabled != f.Enabled || a->Sound != sound ||
           a->MailProgram != program || a->Interval != StrToFloatOpt(f.Interval).value_or(0);
}

int ConvertModifiers(int hotKey) {
    int m = 0;
    if (hotKey & 0x8000) m |= 1;
    if (hotKey & 0x4000) m |= 2;
    if (hotKey & 0x2000) m |= 4;
    return m;
}

int HotKeyCode(int hotKey) { return hotKey & ~0xE000; }

// ------------------------------------------------------ timers, commands

static int MinutesToMs(double minutes) {
    double ms = std::round(minutes * 60000.0);
    if (!(ms > 0)) return 0;
    return ms > 2147483647.0 ? 2147483647 : int(ms);
}

void Notifier::SwitchTimer() {
    if (Options.TimerAccount) {
        view_->SetGlobalTimer(false, MinutesToMs(Options.Interval));
        for (int n = 1; n <= Accounts.Count(); ++n) {
            auto a = Accounts.Get(n);
            int ms = MinutesToMs(a->Interval);
            view_->SetAccountTimer(n, true, ms, a->Enabled && ms > 0);
        }
    } else {
        int ms = MinutesToMs(Options.Interval);
        view_->SetGlobalTimer(ms > 0, ms);
        for (int n = 1; n <= Accounts.Count(); ++n) view_->SetAccountTimer(n, false, 0, false);
    }
}

void Notifier::GlobalTimerTimer() {
    if (AllowAutoCheck()) StartCheckJob(0);
}

void Notifier::OnAccountTimer(int num) {
    if (AllowAutoCheck()) StartCheckJob(num);
}

void Notifier::OnFirstWait() {
    if (AllowAutoCheck()) StartCheckJob(0);
}

bool Notifier::AllowAutoCheck() const {
    return AutoCheck && (!Options.CheckWhileMinimized || FMinimized) &&
           (!Options.DontCheckTimes || !BetweenTimes());
}

bool Notifier::BetweenTimes() const {
    auto ms = [](TDateTime v) { return std::llround(TimeOf(v) * 86400000.0) % 86400000; };
    long long t = ms(Now()), s = ms(Options.DontCheckStart), e = ms(Options.DontCheckEnd);
    if (e >= s) return s <= t && t <= e;
    return t >= s || t <= e;
}

void Notifier::DoCommand(int command) {
    switch (command) {
        case cmdShow: view_->ShowMessages(); break;
        case cmdMenu: view_->PopupMenu(); break;
        case cmdCheck: CheckAllMail(); break;
        case cmdRun: ExecuteProgram(view_->SelectedMailTab()); break;
        case cmdCheckShow: CheckAndShow(); break;
        case cmdInfo: view_->ShowInfo(false); break;
        case cmdCheckInfo: CheckAndInfo(); break;
        case cmdToggleShow: view_->ToggleShow(); break;
        case cmdToggleAutoCheck:
            AutoCheck = !AutoCheck;
            view_->RedrawTray();
            break;
        case cmdNewMessage: SendMail("", "", "", nullptr); break;
        case cmdToggleSound: SoundSuspended = !SoundSuspended; break;
        case cmdDeleteSpam:
            for (int n = 1; n <= Accounts.Count(); ++n) DeleteSpam(n, false);
            break;
        case cmdMarkViewed: MarkViewed(-1); break;
        case cmdCheckFirst: RequestCheck(1, true, true, [this](int) { CallNotifyPlugins(); }); break;
        case cmdStopChecking: StopAll(); break;
        case cmdAutoCheckOn:
            AutoCheck = true;
            view_->RedrawTray();
            break;
        case cmdAutoCheckOff:
            AutoCheck = false;
            view_->RedrawTray();
            break;
        case cmdSoundOn: SoundSuspended = false; break;
        case cmdSoundOff: SoundSuspended = true; break;
        default: break;
    }
}

void Notifier::DoMouseCommand(TMouseCommand type, bool shift) {
    int option = 0;
    switch (type) {
        case mcClick: option = shift ? Options.ShiftLeftClick : Options.LeftClick; break;
        case mcRClick: option = shift ? Options.ShiftRightClick : Options.RightClick; break;
        case mcDblClick: option = shift ? Options.LeftClick : Options.DblClick; break;
        case mcMClick: option = shift ? Options.ShiftMiddleClick : Options.MiddleClick; break;
    }
    if (type == mcClick && FDoubleClicked) {
        FDoubleClicked = false;  // the click that belongs to a double click
        return;
    }
    DoCommand(option);
}

void Notifier::DoHKCommand(int hotKeyNum) {
    int index = (hotKeyNum >= 2 && hotKeyNum <= 4) ? hotKeyNum - 1 : 0;
    DoCommand(Options.Action[index] & 0xFF);
}

void Notifier::SetHotKeyRegistrar(HotKeyRegistrar* registrar) {
    if (hotKeys_) {
        UnRegisterTheHotKeys();
        hotKeys_->SetHandler(nullptr);
    }
    if (!registrar) {
        // the program hands in the desktop's registrar; tests never grab keys
        if (!ownHotKeys_) ownHotKeys_ = std::make_unique<UnavailableHotKeys>();
        registrar = ownHotKeys_.get();
    }
    hotKeys_ = registrar;
    hotKeys_->SetHandler([this](int id) { DoHKCommand(id); });
}

int Notifier::RegisterTheHotKeys() {
    UnRegisterTheHotKeys();
    int registered = 0;
    for (int i = 1; i <= 4; ++i) {
        int hk = Options.HotKey[i - 1];
        // a key another program holds is simply left out
        if (hk != 0 && hotKeys_->Register(i, ConvertModifiers(hk), HotKeyCode(hk))) ++registered;
    }
    return registered;
}

void Notifier::UnRegisterTheHotKeys() {
    for (int i = 1; i <= 4; ++i) hotKeys_->Unregister(i);
}

void Notifier::CheckAndShow() {
    CheckAllMail([this] {
        if (Accounts.CountAllNew() > 0) view_->ShowMessages();
    });
}

void Notifier::CheckAndInfo() {
    CheckAllMail([this] {
        if (Accounts.CountAllNew() > 0) view_->ShowInfo(false);
    });
}

void Notifier::Quit() {
    // The window's end saves its place and the options: what fails of all
    // of it is said once.
    SavesOfTheEnd([this] {
        SaveState();
        view_->Quit();
    });
}

void Notifier::PowerBroadcast(int event) {
    if (event == 4 || event == 5) {
        powerAutoCheck_ = AutoCheck;
        if (powerAutoCheck_) DoCommand(cmdAutoCheckOff);
    } else if (event == 6 || event == 7 || event == 8 || event == 18) {
        if (powerAutoCheck_) DoCommand(cmdAutoCheckOn);
    }
}

int64_t Notifier::HandleWindowMessage(uint32_t msg, int64_t wparam, int64_t) {
    switch (msg) {
        case 1034: view_->ShowForm(); return 1;
        case 1035: DoCommand(int(wparam & 0xFF)); return 1;
        case 1036: Quit(); return 1;
        case 1037: return 1;  // "let the window catch up": it never waits
        default: return 0;
    }
}

// ---------------------------------------------------------- mail program

bool Notifier::ExecuteProgram(int num) {
    std::string cmd;
    if (auto a = Accounts.Get(num); a && !a->MailProgram.empty()) cmd = a->MailProgram;
    if (cmd.empty()) cmd = Options.MailProgram;
    if (Trim(cmd).empty()) {
        view_->Tell(MessageKind::Error, T("No E-Mail Client specified"));
        return false;
    }
    std::string exe, params;
    std::vector<std::string> args;
    if (UpperCase(cmd).find(".EXE") != std::string::npos) {
        SplitExeParams(cmd, exe, params);
        args = SplitCommandLine(params);
    } else {
        args = SplitCommandLine(cmd);
        if (args.empty()) return false;
        exe = args[0];
        args.erase(args.begin());
    }
    return platform::CurrentLauncher().StartProgram(exe, args);
}

void Notifier::SendMail(const std::string& to, const std::string& subject, const std::string& body,
                        const TMailItemPtr& item) {
    if (Options.UseMAPI) {
        platform::MailRequest req;
        if (!to.empty()) req.to.push_back(to);
        req.subject = subject;
        req.body = body;
        platform::CurrentLauncher().ComposeMail(req);
        return;
    }
    if (item && !Trim(item->Fields().Body).empty()) {
        SendTheMail(item);
        return;
    }
    platform::CurrentLauncher().OpenDocument(BuildMailto(to, subject, body));
}

bool Notifier::SendFiles(const std::vector<std::string>& files,
                         std::function<void(const std::string& text)> notSent) {
    platform::MailRequest req;
    req.attachments = files;
    const std::string noClient = T("No E-Mail Client specified");
    platform::Launcher& launcher = platform::CurrentLauncher();
    const bool started = notSent ? launcher.ComposeMail(req, [notSent, noClient] { notSent(noClient); })
                                 : launcher.ComposeMail(req);
    if (!started) view_->Tell(MessageKind::Error, noClient);
    return started;
}

void Notifier::SendTheMail(const TMailItemPtr& item) {
    if (!item) return;
    if (MyTempEMLFilename.empty()) MyTempEMLFilename = platform::CreateTempFile("telvopop", ".eml");
    try {
        WriteUserFile(MyTempEMLFilename, BuildReplyDraft(*item));
    } catch (const std::exception& e) {
        view_->ErrorBox(e.what());
        return;
    }
    platform::CurrentLauncher().OpenDocument(MyTempEMLFilename);
}

}  // namespace telvo::notifier

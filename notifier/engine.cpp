#include "notifier/engine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string_view>

#include "common/text.h"
#include "notifier/utils.h"
#include "platform/folders.h"
#include "platform/launcher.h"

namespace telvo::notifier {

using platform::MessageKind;

bool NotifierView::IsOnline() { return IsConnectedToInternet(); }

void NotifierView::ErrorBox(const std::string& text) {
    platform::showMessage(MessageKind::Error, text);
}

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
    if (job_) {
        StopCheckJob();
        job_->wait();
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
    a->Prot = FindProtocol(Protocols, a->Protocol);
    if (a->Prot) a->Prot->SetOnWork([this](int count) { view_->OnProtWork(count); });
}

void Notifier::Load(const std::string& iniPath, const std::string& programFolder) {
    IniPath = AddBackSlash(iniPath);
    ProgramFolder = AddBackSlash(programFolder);
    platform::ForceDirectories(IniPath);
    IniName = IniPath + "TelvoPop.ini";
    RuleName = IniPath + "Rules.ini";
    LogRuleName = IniPath + "Rules.log";

    StoredOptions stored = LoadOptions(IniName, ProgramFolder);
    Options = stored.Options;
    PluginEntries = stored.Plugins;
    Plugins = LoadPlugins(PluginEntries, ProgramFolder + "plugins/", [](const std::string& text) {
        platform::showMessage(MessageKind::Warning, text);
    });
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
    TMemIniFile ini(IniName);
    for (int n = 1; n <= stored.NumAccounts && n <= 10000; ++n) {
        auto a = AddAccount();
        LoadAccount(ini, n, *a, Options.CryptKey);
        if (Options.RememberViewed) LoadViewedMessageIDs(IniPath, n, *a);
        SetProtocol(n);
    }
    LoadedRules rules = LoadRules(RuleName, IniName);
    Rules = rules.Rules;
    RulesFromOldFormat = rules.OldFormat;
    FMinimized = Options.Minimized;
    RegisterTheHotKeys();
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
            CheckAllMail();
    }
    SwitchTimer();
}

void Notifier::SaveState() {
    if (!Options.RememberViewed) return;
    try {
        SaveViewedMessageIDs(IniPath, Accounts);
    } catch (const std::exception& e) {
        view_->ErrorBox(e.what());
    }
}

void Notifier::SaveOptionsFile() {
    std::vector<PluginEntry> entries;
    for (auto& p : Plugins) entries.push_back({p->Name, p->DLLName, int(p->PluginType), p->Enabled});
    SaveOptions(IniName, Options, entries);
    RegisterTheHotKeys();
    SwitchTimer();
}

TWindowPos Notifier::LoadPosINI(const TWindowPos& current, const TScreenInfo& screen) {
    TMemIniFile ini(IniName);
    return notifier::LoadPosINI(ini, current, screen, Options);
}

void Notifier::SavePosINI(const TWindowPos& pos) {
    try {
        notifier::SavePosINI(IniName, pos, Options);
    } catch (const std::exception& e) {
        view_->ErrorBox(e.what());
    }
}

// ---------------------------------------------------------------- check

void Notifier::CheckAllMail() {
    if (Accounts.Count() == 0) {
        view_->ShowNoAccounts();
        return;
    }
    FStop = false;
    if (FBusy) {
        if (!Options.NoError)
            view_->Balloon("TelvoPop", T("Error:") + " " + T("Still Busy Checking"),
                           MessageKind::Error, 15);
        return;
    }
    if (!Options.TimerAccount) SwitchTimer();  // the full interval begins now
    if (Options.Online && !view_->IsOnline()) return;
    FAccountWithMail = -1;
    FNotified = false;
    // A copy: a command run while events are processed may change the list.
    auto accounts = Accounts.Items;
    for (size_t i = 0; i < accounts.size(); ++i) {
        if (accounts[i]->Enabled && !Stopping()) CheckMail(int(i) + 1, !FNotified, true);
    }
    CallNotifyPlugins();
    if (Options.Balloon && Accounts.CountAllNew() > 0) view_->ShowInfo(true);
}

int Notifier::CheckMail(int num, bool notify, bool showIt) {
    return CheckMailRun(num, notify, showIt, false);
}

// Blanks (control characters and space) off both ends, as Trim does.
static std::string_view TrimView(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20) s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20) s.remove_suffix(1);
    return s;
}

// "number identifier" of a UIDL answer; uid points into line. Copies
// nothing: a listing has a line per message of the box.
static bool ParseUidLine(std::string_view line, int& n, std::string_view& uid) {
    std::string_view t = TrimView(line);
    size_t space = t.find(' ');
    auto num = StrToIntOpt(space == std::string_view::npos ? t : t.substr(0, space));
    if (!num || *num < 1 || *num > 0x7FFFFFFF) return false;
    n = int(*num);
    uid = space == std::string_view::npos ? std::string_view() : TrimView(t.substr(space + 1));
    return true;
}

// Each trimmed, non-empty line of a listing, in order. Walks the text in
// place: a listing has a line per message of the box.
template <class F>
static void ForEachListedLine(std::string_view text, F&& f) {
    while (!text.empty()) {
        size_t eol = text.find('\n');
        std::string_view t = TrimView(text.substr(0, eol));
        if (!t.empty()) f(t);
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    }
}

// Takes the deleted messages out of a list that still holds them and
// renumbers the rest as the server now does; false when there were none.
static bool DropDeleted(TMailItems& mail, std::vector<TMailItemPtr>& deleted) {
    if (deleted.empty()) return false;
    std::vector<int32_t> gone;
    for (auto& item : deleted) {
        gone.push_back(item->MsgNum);
        item->MsgNum = -1;
    }
    deleted.clear();
    mail.DeleteAllMsgNum();
    // The server numbers the rest without the deleted ones.
    std::sort(gone.begin(), gone.end());
    for (auto& item : mail)
        item->MsgNum -= int32_t(std::lower_bound(gone.begin(), gone.end(), item->MsgNum) - gone.begin());
    return true;
}

void Notifier::PlayNotify(int num) {
    FNotified = true;
    if (!SoundSuspended) view_->PlayNotify(num, FNotifyWav);
}

int Notifier::CheckMailRun(int num, bool notify, bool showIt, bool isRecheck) {
    TAccountItemPtr acc = Accounts.Get(num);
    if (!acc) return 0;
    if (Options.Online && !view_->IsOnline()) {
        acc->Status = T("Not On-Line");
        return 0;
    }
    FNotified = !notify;
    FNotifyWav.clear();
    FImportant = false;
    if (FBusy && notify) {
        ErrorMsg(num, "Error:", T("Still busy checking"), true);
        return 0;
    }
    if (!acc->Prot) {
        ErrorMsg(num, "Error:", T("No protocol defined for account") + " " + acc->Name, false);
        return 0;
    }
    if (!acc->Mail) acc->Mail = std::make_shared<TMailItems>();
    FStop = false;
    FBusy = true;
    int result = 0;
    int delCount = 0;
    bool forceShow = false;
    bool quick = false;
    TPluginProtocol* prot = acc->Prot;

    bool deleteFailed = false;
    std::vector<TMailItemPtr> deleted;  // by this check, still in the list
    try {
        deleteFailed = !DeleteMails(num, delCount, &deleted);
        forceShow = deleteFailed;
    } catch (const std::exception& e) {
        // A stop is no failed deletion: the check below ends as stopped.
        if (!Stopping()) ErrorMsg(num, "Error:", e.what(), true);
    }
    view_->ShowIcon(num, itChecking);
    view_->ShowProgress(true);
    view_->EnableStop(true);
    view_->SetProgress(0, 0);
    platform::processPendingEvents();

    bool alreadyConnected = false;
    try {
        alreadyConnected = prot->Connected();
    } catch (...) {
        // A protocol that cannot tell counts as not connected: the connect below reports what is wrong.
    }
    if (alreadyConnected) {
        acc->Status = T("Error:") + " " + T("Already Connected");
        try {
            prot->Disconnect();
        } catch (...) {
            // The status above already says why this check did not run.
        }
        acc->Error = true;
    } else {
        auto finallyPart = [&] {
            listedUids_.clear();
            view_->SetWaitCursor(false);
            try {
                if (prot->Connected()) prot->DisconnectWithQuit();
            } catch (...) {
                // The check's outcome is settled (a stop included); a failed QUIT of its listing changes nothing.
            }
            bool important = FImportant;
            if (Accounts.CountStatus(StatusBit(misToBeDeleted), num, false, false) > 0) {
                if (!FNotifyWav.empty() && !SoundSuspended) view_->PlayNotify(num, FNotifyWav);
                // One immediate re-check deletes them; a server that refuses
                // DELE must not make the check call itself without end.
                if (!Options.DeleteNextCheck && !isRecheck && recheckDepth_ == 0) {
                    ++recheckDepth_;
                    try {
                        CheckMailRun(num, false, showIt, true);
                    } catch (...) {
                        --recheckDepth_;
                        throw;
                    }
                    --recheckDepth_;
                    FBusy = true;
                }
            }
            if (important) {
                std::string lines;
                for (auto& m : *acc->Mail) {
                    if (!m->Important || !m->New) continue;
                    std::string from = Utf8Truncate(m->Fields().From, 20);
                    from.append(from.size() < 20 ? 20 - from.size() : 0, ' ');
                    lines += from + "\t" + Utf8Truncate(m->Fields().Subject, 34) + "\r\n";
                }
                view_->Balloon(T("Important"), lines, MessageKind::Information, 30);
            }
        };
        listedUids_.clear();
        // A full check fetches into a new list; the last good one comes back
        // when the check fails, so a broken connection does not empty the
        // account while the server still holds its messages. What this
        // check deleted leaves it all the same.
        TMailItemsPtr previous, rebuilt;
        auto keepPrevious = [&] {
            bool changed = false;
            if (previous) {
                if (acc->Mail != rebuilt) return;  // a nested check replaced it
                // what the failed check would have judged of them
                if (notify) previous->SetAllNew(false);
                acc->Mail = std::move(previous);
                changed = true;
            }
            if (DropDeleted(*acc->Mail, deleted)) changed = true;
            if (changed) {
                RefreshAccountStatus(num);
                forceShow = true;
            }
        };
        try {
            view_->SetWaitCursor(true);
            // Stopped while deleting: the interruption is used up, so the
            // check must not open a new session.
            if (Stopping()) throw Pop3Error(T("User Aborted."));
            ConnectAccount(num);
            try {
                TMailItemsPtr mail = acc->Mail;
                std::string listing;
                if (Options.QuickCheck && !FShiftClick && GetUIDs(num, listing)) {
                    quick = true;
                    mail->SetAllMsgNum(-1);
                    if (notify) {
                        mail->SetAllNew(false);
                        FTotalNew = Accounts.CountAllNew();
                    }
                    std::vector<int> fresh;
                    int listed = 0;
                    {
                        TMailUidIndex known(*mail);
                        ForEachListedLine(listing, [&](std::string_view line) {
                            ++listed;
                            int n;
                            std::string_view uid;
                            if (!ParseUidLine(line, n, uid)) return;
                            // Only fetched messages need their listed
                            // identifier; a number listed twice keeps its last.
                            if (auto item = known.FindUIDWithDuplicates(uid)) {
                                item->MsgNum = n;
                                if (!uid.empty())
                                    if (auto it = listedUids_.find(n); it != listedUids_.end())
                                        it->second = uid;
                            } else {
                                fresh.push_back(n);
                                if (!uid.empty()) listedUids_[n] = uid;
                            }
                        });
                    }
                    if (mail->DeleteAllMsgNum()) forceShow = true;
                    deleted.clear();  // gone from the listing, the rest numbered by it
                    // Room for the new ones and a few checks more at once: a big
                    // box's list that grows moves to fresh memory.
                    const size_t need = size_t(mail->Count()) + fresh.size();
                    if (need > mail->Capacity()) mail->Reserve(need + need / 8);
                    if (showIt && Options.ShowWhileChecking && view_->SelectedMailTab() == num &&
                        view_->ListHasStaleRows(num))
                        forceShow = true;
                    int k = int(fresh.size());
                    if (k > 0) {
                        acc->Status = acc->Name + " - " + T("Downloading") + " " + std::to_string(k) +
                                      " " + T("messages") + "...";
                        view_->SetStatusPanel(" " + acc->Status);
                    }
                    for (int i = 0; i < k; ++i) {
                        view_->SetProgress(i, listed);
                        if (!GetMessageHeader(num, fresh[size_t(i)])) {
                            result = -1;
                            break;
                        }
                        platform::processPendingEvents();
                    }
                }
                if (!quick) {
                    if (view_->SelectedMailTab() == num) view_->ClearMailList();
                    int k = prot->CheckMessages();
                    listedUids_.clear();
                    if (Options.SafeDelete && k > 0 && GetUIDs(num, listing)) {
                        int listed = 0;
                        ForEachListedLine(listing, [&](std::string_view line) {
                            ++listed;
                            int n;
                            std::string_view uid;
                            if (ParseUidLine(line, n, uid) && !uid.empty()) listedUids_[n] = uid;
                        });
                        // No more messages than the server lists: a made-up
                        // count must not make the walk below endless.
                        k = std::min(k, listed);
                    }
                    previous = acc->Mail;
                    acc->Mail = rebuilt = std::make_shared<TMailItems>();
                    if (k > 0) {
                        acc->Status = T("Downloading") + " " + std::to_string(k) + " " +
                                      T("messages") + "...";
                        view_->SetStatusPanel(" " + acc->Status);
                    }
                    for (int i = 1; i <= k; ++i) {
                        if (!GetMessageHeader(num, i)) {
                            result = -1;
                            break;
                        }
                        view_->SetProgress(i, k);
                        platform::processPendingEvents();
                    }
                    if (result < 0)
                        keepPrevious();
                    else
                        deleted.clear();  // not in the new list
                }
                RefreshAccountStatus(num);
                // A refused deletion stays on the status line until a later check.
                if (!Stopping() && result >= 0 && !deleteFailed) {
                    if (notify) {
                        acc->Status = T(quick ? "Quick Checked:" : "Checked:") + " " + TimeToStr(Now());
                        if (delCount > 0)
                            acc->Status += " => " + std::to_string(delCount) + " " +
                                           T("message(s) deleted.");
                    }
                    acc->Error = false;
                }
            } catch (...) {
                keepPrevious();
                finallyPart();
                throw;
            }
            finallyPart();
        } catch (const Pop3Error& e) {
            view_->SetWaitCursor(false);
            if (Stopping())
                acc->Status = T("User Aborted.") + HintSep + NowText();
            else
                ErrorMsg(num, "Connect Error:", e.what(), Options.NoError);
            acc->Error = true;
            result = -1;
        } catch (const std::exception& e) {
            // Anything else still ends the check cleanly and is shown.
            view_->SetWaitCursor(false);
            ErrorMsg(num, "Error:", e.what(), Options.NoError);
            acc->Error = true;
            result = -1;
        }
        if (result < 0) keepPrevious();
        view_->ShowProgress(false);
        view_->EnableStop(false);
        if (notify && acc->Mail->Count() > 0 && Accounts.CountNew(num) > 0) {
            PlayNotify(num);
            if (Options.ShowForm) view_->ShowMessages();
        }
        if (result >= 0) result = acc->Mail->Count();
    }
    FLastCheck = NowText();
    FBusy = false;
    view_->ShowIcon(num, acc->Error ? itError : itNormal);
    view_->RedrawTray();
    if (showIt) view_->ShowMail(!Options.ShowWhileChecking || delCount > 0 || forceShow);
    return result;
}

bool Notifier::DeleteMails(int num, int& delCount, std::vector<TMailItemPtr>* deletedItems) {
    delCount = 0;
    auto acc = Accounts.Get(num);
    if (!acc || !acc->Mail) return true;
    if (Accounts.CountStatus(StatusBit(misToBeDeleted), num, false, false) == 0) return true;
    view_->ShowIcon(num, itDeleting);
    ConnectAccount(num);
    TPluginProtocol* prot = acc->Prot;
    TMailItemsPtr mail = acc->Mail;
    // Deleted only once the session ends with its quit.
    std::vector<TMailItemPtr> deleted;
    auto quit = [&] {
        prot->DisconnectWithQuit();
        if (deletedItems) *deletedItems = std::move(deleted);
    };
    try {
        for (auto& item : *mail) {
            if (!item->ToDelete) continue;
            if (!CheckUID(num, item->MsgNum, "")) {
                quit();
                return false;
            }
            if (!prot->Delete(item->MsgNum)) {
                // Keep what was deleted so far; the rest waits for a later check.
                ErrorMsg(num, "Error:", T("The server refused to delete a message."),
                         Options.NoError);
                quit();
                return false;
            }
            deleted.push_back(item);
            ++delCount;
        }
        acc->Status = std::to_string(delCount) + " " + T("message(s) deleted.");
        quit();
    } catch (...) {
        try {
            prot->DisconnectWithQuit();
        } catch (...) {
            // The error on its way out is the one to report.
        }
        throw;
    }
    return true;
}

void Notifier::ConnectAccount(int num) {
    auto acc = Accounts.Get(num);
    if (!acc || !acc->Prot) throw Pop3Error(T("No protocol defined for account"));
    acc->Connecting = true;
    struct Clear {
        TAccountItem* a;
        ~Clear() { a->Connecting = false; }
    } clear{acc.get()};
    acc->Prot->Connect(acc->Server, acc->Port, acc->Protocol, acc->Login, acc->Password,
                       Options.TimeOut * 1000);
    std::string err = acc->Prot->LastErrorMsg();
    if (!err.empty()) throw Pop3Error(T("Plug-in Error:") + " " + err);
}

bool Notifier::GetUIDs(int num, std::string& text) {
    text.clear();
    auto acc = Accounts.Get(num);
    if (!acc || !acc->UIDLSupported) return false;
    if (acc->Mail && acc->Mail->Count() > 0) {
        // A line per known message and room for new ones: a big box's
        // listing that grows step by step touches fresh memory several
        // times its size.
        const size_t count = size_t(acc->Mail->Count());
        size_t size = count * (std::to_string(count).size() + 3);
        for (auto& m : *acc->Mail) size += m->UID.size();
        text.reserve(size + size / 8);
    }
    try {
        if (!acc->Prot->UIDL(text, -1)) {
            acc->UIDLSupported = false;
            return false;
        }
        return true;
    } catch (const std::exception&) {
        // A stop ends the check; any other failure means no listing, and
        // the check goes on without one.
        if (Stopping()) throw;
        return false;
    }
}

std::optional<std::string> Notifier::GetUID(int num, int msgNum) {
    auto acc = Accounts.Get(num);
    if (!acc || !acc->UIDLSupported) return std::nullopt;
    try {
        std::string text;
        if (!acc->Prot->UIDL(text, msgNum)) return std::nullopt;
        auto lines = SplitString(text, '\n');
        int n;
        std::string_view uid;
        // the answer must be about the message asked for
        if (lines.empty() || !ParseUidLine(lines[0], n, uid) || n != msgNum || uid.empty())
            return std::nullopt;
        return std::string(uid);
    } catch (const std::exception&) {
        // A stop ends the check; any other failure means no identifier.
        if (Stopping()) throw;
        return std::nullopt;
    }
}

bool Notifier::CheckUID(int num, int msgNum, std::string uid) {
    auto acc = Accounts.Get(num);
    if (!acc) return false;
    if (uid.empty()) {
        if (auto item = acc->Mail ? acc->Mail->FindMessage(msgNum) : nullptr) uid = item->UID;
    }
    bool ok = true;
    if (Options.SafeDelete) {
        // Only a confirmed identifier allows the deletion.
        auto current = uid.empty() ? std::nullopt : GetUID(num, msgNum);
        ok = current && *current == uid;
    }
    if (!ok)
        ErrorMsg(num, "Error:",
                 T("Message identifiers don't match.\r\nThe Safe Delete option prevented deletion "
                   "of this message."),
                 Options.NoError);
    return ok;
}

static std::string RawHeader(const std::string& header, const std::string& name) {
    size_t pos = 0;
    while (pos < header.size()) {
        size_t eol = header.find('\n', pos);
        std::string line = header.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
        if (line.size() > name.size() && line[name.size()] == ':' &&
            SameText(line.substr(0, name.size()), name))
            return Trim(line.substr(name.size() + 1));
        if (eol == std::string::npos) break;
        pos = eol + 1;
    }
    return {};
}

bool Notifier::GetMessageHeader(int num, int msgNum) {
    auto acc = Accounts.Get(num);
    if (!acc) return false;
    MsgHeader = ParsedMessage{};
    if (Stopping()) {
        acc->Status = T("User Aborted.") + HintSep + NowText();
        acc->Error = true;
        return false;
    }
    TPluginProtocol* prot = acc->Prot;
    int size = prot->RetrieveMsgSize(msgNum);
    int sizeKB = (size > 0 ? size : 0) / 1024 + 1;
    std::string text;
    bool ok = false;
    const TOptionsRecord& o = Options;
    try {
        if (!o.GetBody)
            ok = prot->RetrieveHeader(msgNum, text);
        else if (o.GetBodySize > 0 && sizeKB <= o.GetBodySize)
            ok = prot->RetrieveRaw(msgNum, text);
        else if (o.GetBodyLines > 0)
            ok = prot->RetrieveTop(msgNum, o.GetBodyLines, text);
        else if (o.GetBodySize != 0)
            ok = prot->RetrieveHeader(msgNum, text);
        else
            ok = prot->RetrieveRaw(msgNum, text);
    } catch (const MessageParseError&) {
        ok = true;
    }
    if (!ok && !o.IgnoreRetrieveErrors) {
        ErrorMsg(num, "Retrieve Error:", T("Unable to Retrieve Message"), false);
        return false;
    }
    std::string header, body;
    SplitHeaderBody(text, o.GetBody, header, body);
    try {
        MsgHeader = ParseMessage(header, body);
    } catch (const MessageParseError&) {
        MsgHeader = ParsedMessage{};
        MsgHeader.Header = header;
        MsgHeader.Body = body;
        MsgHeader.FromText = MsgHeader.FromName = RawHeader(header, "From");
        MsgHeader.RawDate = RawHeader(header, "Date");
        MsgHeader.Date = ParseMailDate(MsgHeader.RawDate);
        MsgHeader.Subject = RawHeader(header, "Subject");
    }

    auto item = std::make_shared<TMailItem>();
    const ParsedMessage& m = MsgHeader;
    TMailFields& f = item->EditFields();
    item->MsgNum = msgNum;
    f.Header = std::move(header);
    f.Body = std::move(body);
    f.From = !m.FromName.empty() ? m.FromName : m.FromText;
    f.Address = m.FromAddress;
    f.ReplyTo = m.ReplyTo;
    f.MailTo = m.MailTo;
    f.Subject = m.Subject;
    f.Date = m.Date;
    f.DateStr = std::floor(m.Date) != 0 ? DateTimeToStr(m.Date) : Utf8Truncate(m.RawDate, 16);
    item->Size = sizeKB;
    item->Priority = m.Priority <= mpLowest ? m.Priority : mpNormal;
    item->HasAttachment = m.HasAttachment;
    item->MsgID = FloatToStr(m.Date) + m.MessageID;
    if (o.SafeDelete) {
        auto listed = listedUids_.find(msgNum);
        item->UID = listed != listedUids_.end() ? listed->second : GetUID(num, msgNum).value_or("");
    }
    item->Viewed = acc->HasViewed(item->MsgID);
    // The whole identifier, never a part of one: "0" (no date, no
    // Message-ID) or a bare date is a part of many others.
    item->New = !item->Viewed && !item->MsgID.empty() && !acc->MsgIDs.Contains(item->MsgID);
    item->TrayColor = kNoColor;
    f.Status = "Unknown";
    TMailItemsPtr mail = acc->Mail;
    mail->Add(item);

    CheckRules(num, item);

    for (auto& p : Plugins) {
        auto* n = dynamic_cast<TPluginNotify*>(p.get());
        if (!n || !n->Enabled) continue;
        const TMailFields& t = item->Fields();
        n->MessageCheck(t.From, t.MailTo, t.Subject, t.Date, item->Viewed, item->New,
                        item->Important, item->Spam);
        n->MessageBody(t.Header, t.Body);
    }
    if (o.ShowWhileChecking && view_->SelectedMailTab() == num) view_->ShowMailMessage(num, item);
    return true;
}

void Notifier::RefreshAccountStatus(int num) {
    auto acc = Accounts.Get(num);
    if (!acc || !acc->Mail) return;
    // Sized once, with room for a few checks' new messages: rebuilt after
    // every check, a big box's megabytes of identifiers then stay in memory
    // already touched instead of moving to fresh pages.
    size_t total = 0;
    for (auto& m : *acc->Mail) total += m->MsgID.size();
    const size_t count = size_t(acc->Mail->Count());
    acc->MsgIDs.Clear();
    acc->MsgIDs.Reserve(count + count / 8, total + total / 8);
    acc->Size = 0;
    acc->IgnoreCount = 0;
    for (auto& m : *acc->Mail) {
        acc->MsgIDs.Insert(m->MsgID);
        acc->Size += m->Size;
        if (m->Ignored || m->Spam || m->ToDelete) ++acc->IgnoreCount;
    }
}

void Notifier::ErrorMsg(int num, const std::string& heading, const std::string& msg,
                        bool ignoreError) {
    auto acc = Accounts.Get(num);
    if (!acc) return;
    acc->Error = true;
    acc->Status = T(heading) + " " + Trim(msg) + HintSep + NowText();
    view_->ShowIcon(num, itError);
    if (ignoreError) return;
    if (FMinimized)
        view_->Balloon(T(heading), msg, MessageKind::Error, 15);
    else
        view_->ErrorBox(T(heading) + "\n\n" + msg);
}

void Notifier::StopAll() {
    for (auto& a : Accounts.Items) {
        try {
            if (a->Prot && a->Prot->Connected()) a->Prot->Disconnect();
        } catch (...) {
            // Stopping anyway: one account's failed hang-up must not keep the others connected.
        }
    }
    FStop = true;
    FBusy = false;
}

bool Notifier::RunMessage(int num, int msgNum) {
    auto acc = Accounts.Get(num);
    if (!acc || !acc->Prot) return false;
    bool ok = false;
    try {
        ConnectAccount(num);
        std::string text;
        if (acc->Prot->RetrieveRaw(msgNum, text)) {
            std::string path = IniPath + "temp.eml";
            platform::WriteFileAtomic(path, text + "\r\n");
            ok = platform::CurrentLauncher().OpenDocument(path);
        }
    } catch (const std::exception& e) {
        ErrorMsg(num, "Error:", e.what(), false);
    }
    try {
        if (acc->Prot->Connected()) acc->Prot->DisconnectWithQuit();
    } catch (...) {
        // The message is fetched (or its error shown); a failed QUIT of a read-only session loses nothing.
    }
    return ok;
}

// ---------------------------------------------------------------- rules

bool Notifier::RuleTakesPart(const TRuleItem& rule, int num, const TMailItem& item) const {
    return rule.Enabled && (rule.Account == 0 || rule.Account == num) && (!rule.New || item.New);
}

void Notifier::LogRule(const std::string& action, const std::string& rule, const std::string& from,
                       const std::string& subject, const std::string& account) {
    if (!Options.LogRules) return;
    try {
        AppendRuleLog(LogRuleName, action, rule, from, subject, account);
    } catch (const std::exception& e) {
        // The check goes on; say it once per run.
        if (!logErrorReported_) {
            logErrorReported_ = true;
            platform::showMessage(MessageKind::Warning, e.what());
        }
    }
}

void Notifier::CheckRules(int num, const TMailItemPtr& itemPtr) {
    auto acc = Accounts.Get(num);
    if (!acc || !itemPtr) return;
    TMailItem& item = *itemPtr;
    const ParsedMessage msg = MsgHeader;  // a nested check may replace MsgHeader
    auto rules = Rules;
    const std::string& from = msg.FromText;
    const TMailFields& text = item.Fields();

    if (!text.Address.empty() && InWhiteBlackList(Options.WhiteList, text.Address)) {
        item.Protect = true;
        item.EditFields().Status = "Whitelisted";
    }
    for (auto& r : rules) {
        if (r->Protect && RuleTakesPart(*r, num, item) && CheckRule(*r, item, msg, regex_)) {
            item.Protect = true;
            if (r->Log) LogRule("PROTECT", r->Name, from, text.Subject, acc->Name);
        }
    }
    if (!text.Address.empty() && InWhiteBlackList(Options.BlackList, text.Address) &&
        !item.Protect && !item.Important) {
        item.EditFields().Status = "Blacklisted";
        item.Ignored = true;
        if (Options.BlackListSpam) {
            item.Spam = true;
            LogRule("SPAM", "BlackList", from, text.Subject, acc->Name);
        } else {
            item.ToDelete = true;
            LogRule("DELETE", "BlackList", from, text.Subject, acc->Name);
        }
    }
    if (msg.Header.find("X-ME-Content: Deliver-To=Junk") != std::string::npos) item.Spam = true;

    for (auto& rp : rules) {
        const TRuleItem& r = *rp;
        if (!RuleTakesPart(r, num, item) || !CheckRule(r, item, msg, regex_)) continue;
        auto log = [&](const char* action) {
            if (r.Log) LogRule(action, r.Name, from, text.Subject, acc->Name);
        };
        if (!r.Wav.empty()) {
            if (!FNotified) {
                FNotifyWav = r.Wav;
                FNotified = true;
            }
            log("WAV");
        }
        if (r.Delete && !item.ToDelete && !item.Protect && !item.Important) {
            item.ToDelete = true;
            log("DELETE");
        }
        if (r.Ignore) {
            item.Ignored = true;
            log("IGNORE");
        }
        if (!Trim(r.EXE).empty()) {
            PlaceholderValues v;
            v.Account = acc->Name;
            v.AccountNum = std::to_string(num);
            v.From = text.From;
            v.FromAddress = text.Address;
            v.To = text.MailTo;
            v.Subject = text.Subject;
            v.Date = text.DateStr;
            v.Size = std::to_string(item.Size);
            v.MsgID = item.MsgID;
            v.UID = item.UID;
            v.MsgNum = std::to_string(item.MsgNum);
            RuleProgram prog = ExpandRuleProgram(r.EXE, v);
            if (!prog.Program.empty())
                platform::CurrentLauncher().StartProgram(prog.Program, prog.Args);
            log("EXE");
        }
        if (r.Important) {
            item.Important = true;
            item.Spam = false;
            FImportant = true;
            log("IMPORTANT");
        }
        if (r.Spam && !item.Protect && !item.Important) {
            item.Spam = true;
            log("SPAM");
        }
        if (r.TrayColor != kNoColor) {
            item.TrayColor = r.TrayColor;
            log("TRAYCOLOR");
        }
    }
}

void Notifier::DeleteSpam(int num, bool confirm) {
    auto acc = Accounts.Get(num);
    if (!acc || !acc->Mail) return;
    int n = Accounts.CountStatus(StatusBit(misSpam), num, false, Options.HideViewed);
    if (n == 0) return;
    if (confirm) {
        std::string text = T("Delete Spam from Server?") + " \r\n\r\n" +
                           T("Number of messages marked as Spam:") + " " + std::to_string(n) +
                           "\r\n" + T("This will delete all these messages.");
        if (platform::showMessage(MessageKind::Confirmation, text) != platform::MessageAnswer::Yes)
            return;
    }
    for (auto& m : *acc->Mail) {
        // protected mail stays, whatever marked it as spam
        if (m->Spam && !m->Important && !m->Protect &&
            !InWhiteBlackList(Options.WhiteList, m->Fields().Address))
            m->ToDelete = true;
    }
    if (!Options.DeleteNextCheck) {
        if (CheckMail(num, false, false) < 0) view_->ClearMailList();
        CallNotifyPlugins();
    }
}

void Notifier::MarkViewed(int num) {
    if (num == -1) num = view_->SelectedMailTab();
    auto acc = Accounts.Get(num);
    if (!acc || !acc->Mail || acc->Mail->Count() == 0) return;
    bool changed = false;
    acc->ViewedMsgIDs->clear();
    for (auto& m : *acc->Mail) {
        acc->ViewedMsgIDs->push_back(m->MsgID);
        if (!m->Viewed) changed = true;
        m->Viewed = true;
    }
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
        acc->ViewedMsgIDs->push_back(m->MsgID);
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

static void SetStatus(TMailItem& m, TMailItemStatusSet s, bool v) {
    if (s & StatusBit(misProtected)) m.Protect = v;
    if (s & StatusBit(misToBeDeleted)) m.ToDelete = v;
    if (s & StatusBit(misIgnored)) m.Ignored = v;
    if (s & StatusBit(misSpam)) m.Spam = v;
    if (s & StatusBit(misImportant)) m.Important = v;
    if (s & StatusBit(misHasAttachment)) m.HasAttachment = v;
    if (s & StatusBit(misViewed)) m.Viewed = v;
    if (s & StatusBit(misNew)) m.New = v;
}

void Notifier::SetSelectedMailItemStatus(const std::vector<MailRef>& rows,
                                         TMailItemStatusSet statusses, bool setIt) {
    for (auto& r : rows)
        if (auto m = FindMail(r)) SetStatus(*m, statusses, setIt);
    for (int n = 1; n <= Accounts.Count(); ++n) RefreshAccountStatus(n);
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
        platform::showMessage(MessageKind::Error, T("No message selected."));
        return false;
    }
    if (add.empty()) return false;
    std::sort(add.begin(), add.end(), [](auto& a, auto& b) { return CompareText(a, b) < 0; });
    std::string shown = JoinStrings(add, "\r\n");
    if (which == wbBlack &&
        platform::showMessage(MessageKind::Confirmation,
                              T("This will add the following e-mails to the Black List:") + "\r\n" +
                                  shown + "\r\n" + T("Are you sure?")) != platform::MessageAnswer::Yes)
        return false;
    auto& list = which == wbWhite ? Options.WhiteList : Options.BlackList;
    list.insert(list.end(), add.begin(), add.end());
    std::sort(list.begin(), list.end(), [](auto& a, auto& b) { return CompareText(a, b) < 0; });
    list.erase(std::unique(list.begin(), list.end(), [](auto& a, auto& b) { return SameText(a, b); }),
               list.end());
    SaveListFile(IniPath + (which == wbWhite ? "WhiteList.mvdat" : "BlackList.mvdat"), list);
    if (which == wbWhite)
        platform::showMessage(MessageKind::Information, T("Added to the White List:") + "\r\n" + shown);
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
    if (platform::showMessage(MessageKind::Confirmation,
                              T("Delete Account:") + " " + acc->Name + " ?") != platform::MessageAnswer::Yes)
        return false;
    int before = Accounts.Count();
    view_->SetAccountTimer(num, false, 0, false);
    Accounts.Items.erase(Accounts.Items.begin() + (num - 1));
    for (int i = 1; i <= Accounts.Count(); ++i)
        SaveAccount(IniName, i, *Accounts.Get(i), Accounts.Count(), Options.CryptKey);
    if (Accounts.Count() == 0) {
        TMemIniFile ini(IniName);
        ini.WriteInteger("Options", "NumAccounts", 0);
        ini.UpdateFile();
    }
    // the timers of the later accounts follow their new numbers
    for (int i = num; i <= before; ++i) view_->SetAccountTimer(i, false, 0, false);
    RenumberRulesAfterDelete(Rules, num);
    SaveRules(RuleName, IniName, Rules);
    SwitchTimer();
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
    if (AllowAutoCheck()) CheckAllMail();
}

void Notifier::OnAccountTimer(int num) {
    if (!AllowAutoCheck()) return;
    FQueue.PushItem(num);
    if (!FQueue.Empty() && !FBusy) RunQueue();
}

void Notifier::RunQueue() { RunQueueOf(FQueue); }

void Notifier::RunQueueOf(TUniqueQueue& queue) {
    FNotified = false;
    while (!queue.Empty()) {
        int n = queue.Pop();
        auto a = Accounts.Get(n);
        if (a && a->Enabled) CheckMail(n, !FNotified, true);
        platform::processPendingEvents();
    }
    CallNotifyPlugins();
    if (Options.Balloon && Accounts.CountAllNew() > 0) view_->ShowInfo(true);
}

// ------------------------------------------------------------ check jobs

namespace {

// A call of the check to the view, made on the owner thread. Everything it
// needs is captured by value when the worker sends it.
struct ViewNotice {
    std::function<void(NotifierView&)> call;
};
// A question to the view, answered on the owner thread.
struct ViewQuery {
    using Answer = int;
    std::function<int(NotifierView&)> ask;
};
// What the check's owner answers: the view's questions and the message hook's.
using CheckQuestions = std::variant<ViewQuery, platform::MessageQuestion>;

// The view the engine talks to on the worker: calls become notices and
// questions wait for the owner's answer.
class QueuedView final : public NotifierView {
public:
    explicit QueuedView(platform::JobContext& ctx) : ctx_(ctx) {}

    void ShowIcon(int num, TIconType t) override { Send([=](NotifierView& v) { v.ShowIcon(num, t); }); }
    void ShowProgress(bool on) override { Send([=](NotifierView& v) { v.ShowProgress(on); }); }
    void SetProgress(int pos, int max) override {
        Send([=](NotifierView& v) { v.SetProgress(pos, max); });
    }
    void SetStatusPanel(const std::string& t) override {
        Send([t](NotifierView& v) { v.SetStatusPanel(t); });
    }
    void SetWaitCursor(bool on) override { Send([=](NotifierView& v) { v.SetWaitCursor(on); }); }
    void EnableStop(bool on) override { Send([=](NotifierView& v) { v.EnableStop(on); }); }
    void Balloon(const std::string& title, const std::string& text, MessageKind kind,
                 int seconds) override {
        Send([=](NotifierView& v) { v.Balloon(title, text, kind, seconds); });
    }
    void ErrorBox(const std::string& t) override { Send([t](NotifierView& v) { v.ErrorBox(t); }); }
    void PlayNotify(int num, const std::string& wav) override {
        Send([=](NotifierView& v) { v.PlayNotify(num, wav); });
    }
    void ShowMail(bool force) override { Send([=](NotifierView& v) { v.ShowMail(force); }); }
    void ShowMailMessage(int num, const TMailItemPtr& item) override {
        // the worker goes on changing its item; the window gets this copy
        TMailItemPtr copy = item ? std::make_shared<TMailItem>(*item) : nullptr;
        Send([num, copy](NotifierView& v) { v.ShowMailMessage(num, copy); });
    }
    void ClearMailList() override { Send([](NotifierView& v) { v.ClearMailList(); }); }
    bool ListHasStaleRows(int num) override {
        return Ask([num](NotifierView& v) { return int(v.ListHasStaleRows(num)); }, 0) != 0;
    }
    void ShowInfo(bool only) override { Send([=](NotifierView& v) { v.ShowInfo(only); }); }
    void ShowForm() override { Send([](NotifierView& v) { v.ShowForm(); }); }
    void ShowMessages() override { Send([](NotifierView& v) { v.ShowMessages(); }); }
    void ToggleShow() override { Send([](NotifierView& v) { v.ToggleShow(); }); }
    void PopupMenu() override { Send([](NotifierView& v) { v.PopupMenu(); }); }
    void RedrawTray() override { Send([](NotifierView& v) { v.RedrawTray(); }); }
    void ShowNoAccounts() override { Send([](NotifierView& v) { v.ShowNoAccounts(); }); }
    int SelectedMailTab() override {
        return Ask([](NotifierView& v) { return v.SelectedMailTab(); }, 0);
    }
    // A stopped job asks no more: off-line ends the check.
    bool IsOnline() override {
        return Ask([](NotifierView& v) { return int(v.IsOnline()); }, 0) != 0;
    }
    void Quit() override { Send([](NotifierView& v) { v.Quit(); }); }
    void OnProtWork(int count) override { Send([=](NotifierView& v) { v.OnProtWork(count); }); }
    void SetGlobalTimer(bool on, int ms) override {
        Send([=](NotifierView& v) { v.SetGlobalTimer(on, ms); });
    }
    void SetAccountTimer(int num, bool exists, int ms, bool on) override {
        Send([=](NotifierView& v) { v.SetAccountTimer(num, exists, ms, on); });
    }
    void StartFirstWait(int ms) override { Send([=](NotifierView& v) { v.StartFirstWait(ms); }); }

private:
    void Send(std::function<void(NotifierView&)> call) { ctx_.notify(ViewNotice{std::move(call)}); }
    int Ask(std::function<int(NotifierView&)> ask, int fallback) {
        return ctx_.ask(ViewQuery{std::move(ask)}).value_or(fallback);
    }

    platform::JobContext& ctx_;
};

}  // namespace

void Notifier::StartCheckJob(platform::JobRunner& runner, int num) {
    if (num == 0)
        pendingAll_ = true;
    else
        FQueue.PushItem(num);
    if (job_) return;  // checked when the running one ends
    runner_ = &runner;
    StartNextJob();
}

void Notifier::StopCheckJob() {
    if (!job_) return;
    pendingAll_ = false;
    FQueue = TUniqueQueue();
    stopRequested_ = true;
    builtIn_->POP.Interrupt();
    job_->cancel();
}

void Notifier::StartNextJob() {
    if (!pendingAll_ && FQueue.Empty()) {
        if (OnCheckJobsDone) OnCheckJobsDone();
        return;
    }
    bool all = pendingAll_;
    pendingAll_ = false;
    auto queue = std::make_shared<TUniqueQueue>();
    if (!all) std::swap(*queue, FQueue);
    // A stop that came after the last wait of the previous job is void.
    stopRequested_ = false;
    builtIn_->POP.ClearInterrupt();
    NotifierView* target = view_;
    std::weak_ptr<int> alive = life_;
    platform::JobListener listener;
    listener.notice = [target, alive](const std::any& n) {
        if (alive.expired()) return;
        if (auto* v = std::any_cast<ViewNotice>(&n)) v->call(*target);
    };
    listener.question = [target, alive](std::shared_ptr<platform::JobQuestion> q) {
        const bool answered =
            !alive.expired() &&
            platform::answerWith<CheckQuestions>(
                *q, platform::Overloaded{
                        [target](const ViewQuery& v) { return v.ask(*target); },
                        [](const platform::MessageQuestion& m) { return platform::showMessage(m.request); }});
        if (!answered) q->decline();
    };
    listener.finished = [this, alive](platform::JobStatus status, const std::string& message) {
        if (alive.expired()) return;
        job_.reset();
        if (status == platform::JobStatus::Failed && !message.empty()) view_->ErrorBox(message);
        StartNextJob();
    };
    job_ = runner_->start(
        [this, all, queue, target](platform::JobContext& ctx) {
            QueuedView queued(ctx);
            view_ = &queued;
            try {
                if (all)
                    CheckAllMail();
                else
                    RunQueueOf(*queue);
            } catch (...) {
                view_ = target;
                throw;
            }
            view_ = target;
        },
        std::move(listener));
}

void Notifier::OnFirstWait() {
    if (AllowAutoCheck()) CheckAllMail();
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
        case cmdCheckFirst:
            CheckMail(1, true, true);
            CallNotifyPlugins();
            break;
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
    CheckAllMail();
    if (Accounts.CountAllNew() > 0) view_->ShowMessages();
}

void Notifier::CheckAndInfo() {
    CheckAllMail();
    if (Accounts.CountAllNew() > 0) view_->ShowInfo(false);
}

void Notifier::Quit() {
    SaveState();
    view_->Quit();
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
        case 1037: platform::processPendingEvents(); return 1;
        default: return 0;
    }
}

// ---------------------------------------------------------- mail program

bool Notifier::ExecuteProgram(int num) {
    std::string cmd;
    if (auto a = Accounts.Get(num); a && !a->MailProgram.empty()) cmd = a->MailProgram;
    if (cmd.empty()) cmd = Options.MailProgram;
    if (Trim(cmd).empty()) {
        platform::showMessage(MessageKind::Error, T("No E-Mail Client specified"));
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

bool Notifier::SendFiles(const std::vector<std::string>& files) {
    platform::MailRequest req;
    req.attachments = files;
    return platform::CurrentLauncher().ComposeMail(req);
}

void Notifier::SendTheMail(const TMailItemPtr& item) {
    if (!item) return;
    if (MyTempEMLFilename.empty()) MyTempEMLFilename = platform::CreateTempFile("telvopop", ".eml");
    try {
        platform::WriteFileAtomic(MyTempEMLFilename, BuildReplyDraft(*item));
    } catch (const std::exception& e) {
        view_->ErrorBox(e.what());
        return;
    }
    platform::CurrentLauncher().OpenDocument(MyTempEMLFilename);
}

}  // namespace telvo::notifier

#include "notifier/check.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string_view>

#include "common/text.h"
#include "notifier/engine.h"
#include "notifier/message.h"
#include "notifier/plugins.h"

namespace telvo::notifier {

namespace {

// Blanks (control characters and space) off both ends, as Trim does.
std::string_view TrimView(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20) s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20) s.remove_suffix(1);
    return s;
}

// "number identifier" of a UIDL answer; uid points into line. Copies
// nothing: a listing has a line per message of the box.
bool ParseUidLine(std::string_view line, int& n, std::string_view& uid) {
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
void ForEachListedLine(std::string_view text, F&& f) {
    while (!text.empty()) {
        size_t eol = text.find('\n');
        std::string_view t = TrimView(text.substr(0, eol));
        if (!t.empty()) f(t);
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    }
}

// The check's list, in list order.
using MailList = std::vector<CheckEntry>;

// A message's status in the check: its copy of a known message's, the
// message's own for one it fetched.
TMailItemStatusSet StatusOf(const CheckEntry& m) { return m.known ? m.status : m.item->GetStatusSet(); }
bool Has(const CheckEntry& m, TMailItemStatus s) { return (StatusOf(m) & StatusBit(s)) != 0; }

// Drops the messages that wait for a number; false when there were none.
bool DropUnnumbered(MailList& mail) {
    const size_t before = mail.size();
    std::erase_if(mail, [](const CheckEntry& m) { return m.msgNum == -1; });
    return mail.size() != before;
}

// Takes the deleted messages out of a list that still holds them and
// renumbers the rest as the server now does; false when there were none.
bool DropDeleted(MailList& mail, std::vector<const TMailItem*>& deleted) {
    if (deleted.empty()) return false;
    std::sort(deleted.begin(), deleted.end());
    std::vector<int32_t> gone;
    for (CheckEntry& m : mail) {
        if (!std::binary_search(deleted.begin(), deleted.end(), m.item.get())) continue;
        gone.push_back(m.msgNum);
        m.msgNum = -1;
    }
    deleted.clear();
    DropUnnumbered(mail);
    // The server numbers the rest without the deleted ones.
    std::sort(gone.begin(), gone.end());
    for (CheckEntry& m : mail)
        m.msgNum -= int32_t(std::lower_bound(gone.begin(), gone.end(), m.msgNum) - gone.begin());
    return true;
}

std::string RawHeader(const std::string& header, const std::string& name) {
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

// Size, ignored count and, with ids, the identifier set of an account from
// its messages: forEach(each) calls each(msgId, size, status) per message.
template <class ForEach>
void CountMessages(TAccountItem& acc, bool ids, size_t count, ForEach forEach) {
    if (ids) {
        // Sized once, with room for a few checks' new messages: rebuilt after
        // every check, a big box's megabytes of identifiers then stay in
        // memory already touched instead of moving to fresh pages.
        size_t total = 0;
        forEach([&total](const std::string& id, int32_t, TMailItemStatusSet) { total += id.size(); });
        acc.MsgIDs.Clear();
        acc.MsgIDs.Reserve(count + count / 8, total + total / 8);
    }
    acc.Size = 0;
    acc.IgnoreCount = 0;
    constexpr TMailItemStatusSet kIgnored =
        StatusBit(misIgnored) | StatusBit(misSpam) | StatusBit(misToBeDeleted);
    forEach([&](const std::string& id, int32_t size, TMailItemStatusSet status) {
        if (ids) acc.MsgIDs.Insert(id);
        acc.Size += size;
        if (status & kIgnored) ++acc.IgnoreCount;
    });
}

bool RuleTakesPart(const TRuleItem& rule, int num, const TMailItem& item) {
    return rule.Enabled && (rule.Account == 0 || rule.Account == num) && (!rule.New || item.New);
}

class AccountCheck {
public:
    AccountCheck(CheckInput& in, CheckReport& report)
        : in_(in), report_(report), acc_(out_.account), mail_(std::move(in.mail)) {
        acc_ = std::move(in.account);
        if (in.idsOfMail) {
            counted_ = 1;
            for (CheckEntry& m : mail_) m.counted = counted_;
            countedCount_ = mail_.size();
        }
    }
    CheckOutcome Run();

private:
    std::string T(const std::string& s) const { return in_.translate ? in_.translate(s) : s; }
    std::string NowText() const { return DateTimeToStr(Now()); }
    bool Stopping() const { return in_.stop->load(); }
    void Send(CheckCall call) { report_.Send(std::move(call)); }
    void ToView(std::function<void(NotifierView&)> call) {
        Send([call = std::move(call)](CheckListener& l) { call(l.View()); });
    }
    void ShowIcon(TIconType type) {
        ToView([num = in_.num, type](NotifierView& v) { v.ShowIcon(num, type); });
    }
    void ErrorMsg(const std::string& heading, const std::string& msg, bool ignoreError);
    bool DeleteMails(int& delCount, std::vector<const TMailItem*>& deletedItems);
    void ConnectAccount();
    bool GetUIDs(std::string& text);
    std::optional<std::string> GetUID(int msgNum);
    bool CheckUID(int msgNum);
    bool GetMessageHeader(int msgNum);
    void Finally(bool& recheck);
    void RefreshCounts();
    // Whether the identifier set holds those of the list, all and no others.
    bool IdsOfMail() const;

    CheckInput& in_;
    CheckReport& report_;
    CheckOutcome out_;
    TAccountItem& acc_;
    MailList mail_;
    RegexCache regex_;
    bool important_ = false;
    // acc_.MsgIDs holds the identifiers of the countedCount_ messages whose
    // mark is counted_, all and no others; counted_ 0: of none known. Every
    // count of the messages marks them anew, so a message gone or come since
    // shows.
    uint8_t counted_ = 0;
    size_t countedCount_ = 0;
    // Identifiers the server listed during the check, by number, so that
    // storing a message's identifier costs no extra round trip.
    std::map<int, std::string> listedUids_;
};

void AccountCheck::ErrorMsg(const std::string& heading, const std::string& msg, bool ignoreError) {
    acc_.Error = true;
    acc_.Status = T(heading) + " " + Trim(msg) + in_.hintSep + NowText();
    ShowIcon(itError);
    if (ignoreError) return;
    Send([name = acc_.Name, h = T(heading), msg](CheckListener& l) { l.CheckError(name, h, msg); });
}

void AccountCheck::ConnectAccount() {
    acc_.Connecting = true;
    struct Clear {
        TAccountItem& a;
        ~Clear() { a.Connecting = false; }
    } clear{acc_};
    acc_.Prot->Connect(acc_.Server, acc_.Port, acc_.Protocol, acc_.Login, acc_.Password,
                       in_.options.TimeOut * 1000);
    std::string err = acc_.Prot->LastErrorMsg();
    if (!err.empty()) throw Pop3Error(T("Plug-in Error:") + " " + err);
}

bool AccountCheck::GetUIDs(std::string& text) {
    text.clear();
    if (!acc_.UIDLSupported) return false;
    if (!mail_.empty()) {
        // A line per known message and room for new ones: a big box's
        // listing that grows step by step touches fresh memory several
        // times its size.
        const size_t count = mail_.size();
        size_t size = count * (std::to_string(count).size() + 3);
        for (const CheckEntry& m : mail_) size += m.item->UID.size();
        text.reserve(size + size / 8);
    }
    try {
        if (!acc_.Prot->UIDL(text, -1)) {
            acc_.UIDLSupported = false;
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

std::optional<std::string> AccountCheck::GetUID(int msgNum) {
    if (!acc_.UIDLSupported) return std::nullopt;
    try {
        std::string text;
        if (!acc_.Prot->UIDL(text, msgNum)) return std::nullopt;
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

bool AccountCheck::CheckUID(int msgNum) {
    std::string uid;
    const auto known = std::find_if(mail_.begin(), mail_.end(), [msgNum](const CheckEntry& m) { return m.msgNum == msgNum; });
    if (known != mail_.end()) uid = known->item->UID;
    bool ok = true;
    if (in_.options.SafeDelete) {
        // Only a confirmed identifier allows the deletion.
        auto current = uid.empty() ? std::nullopt : GetUID(msgNum);
        ok = current && *current == uid;
    }
    if (!ok)
        ErrorMsg("Error:",
                 T("Message identifiers don't match.\r\nThe Safe Delete option prevented deletion "
                   "of this message."),
                 in_.options.NoError);
    return ok;
}

bool AccountCheck::DeleteMails(int& delCount, std::vector<const TMailItem*>& deletedItems) {
    delCount = 0;
    if (std::none_of(mail_.begin(), mail_.end(), [](const CheckEntry& m) { return Has(m, misToBeDeleted); }))
        return true;
    ShowIcon(itDeleting);
    ConnectAccount();
    TPluginProtocol* prot = acc_.Prot;
    // Deleted only once the session ends with its quit.
    std::vector<const TMailItem*> deleted;
    auto quit = [&] {
        prot->DisconnectWithQuit();
        deletedItems = std::move(deleted);
    };
    try {
        for (const CheckEntry& m : mail_) {
            if (!Has(m, misToBeDeleted)) continue;
            if (!CheckUID(m.msgNum)) {
                quit();
                return false;
            }
            if (!prot->Delete(m.msgNum)) {
                // Keep what was deleted so far; the rest waits for a later check.
                ErrorMsg("Error:", T("The server refused to delete a message."), in_.options.NoError);
                quit();
                return false;
            }
            deleted.push_back(m.item.get());
            ++delCount;
        }
        acc_.Status = std::to_string(delCount) + " " + T("message(s) deleted.");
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

bool AccountCheck::GetMessageHeader(int msgNum) {
    if (Stopping()) {
        acc_.Status = T("User Aborted.") + in_.hintSep + NowText();
        acc_.Error = true;
        return false;
    }
    TPluginProtocol* prot = acc_.Prot;
    int size = prot->RetrieveMsgSize(msgNum);
    int sizeKB = (size > 0 ? size : 0) / 1024 + 1;
    std::string text;
    bool ok = false;
    const TOptionsRecord& o = in_.options;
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
        ErrorMsg("Retrieve Error:", T("Unable to Retrieve Message"), false);
        return false;
    }
    std::string header, body;
    SplitHeaderBody(text, o.GetBody, header, body);
    ParsedMessage m;
    try {
        m = ParseMessage(header, body);
    } catch (const MessageParseError&) {
        m = ParsedMessage{};
        m.Header = header;
        m.Body = body;
        m.FromText = m.FromName = RawHeader(header, "From");
        m.RawDate = RawHeader(header, "Date");
        m.Date = ParseMailDate(m.RawDate);
        m.Subject = RawHeader(header, "Subject");
    }

    auto item = std::make_shared<TMailItem>();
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
        item->UID = listed != listedUids_.end() ? listed->second : GetUID(msgNum).value_or("");
    }
    item->Viewed = acc_.HasViewed(item->MsgID);
    // The whole identifier, never a part of one: "0" (no date, no
    // Message-ID) or a bare date is a part of many others.
    item->New = !item->Viewed && !acc_.ViewedUnread && !item->MsgID.empty() && !acc_.MsgIDs.Contains(item->MsgID);
    item->TrayColor = kNoColor;
    f.Status = "Unknown";
    mail_.push_back(CheckEntry{item, msgNum, 0, 0, false});

    RuleOutcome rules;
    ApplyRules(in_.rules, o, in_.num, acc_.Name, *item, m, out_.notified, regex_, rules,
               out_.ruleEffects);
    if (!rules.notifyWav.empty()) {
        out_.notifyWav = rules.notifyWav;
        out_.notified = true;
    }
    if (rules.important) important_ = true;

    if (in_.pluginMessages) out_.pluginMessages.push_back(*item);
    if (o.ShowWhileChecking && in_.selectedTab) {
        // the check goes on changing its item; the window gets this copy
        TMailItemPtr copy = std::make_shared<TMailItem>(*item);
        ToView([num = in_.num, copy](NotifierView& v) { v.ShowMailMessage(num, copy); });
    }
    return true;
}

// What ends every check that connected, whatever its outcome.
void AccountCheck::Finally(bool& recheck) {
    listedUids_.clear();
    ToView([](NotifierView& v) { v.SetWaitCursor(false); });
    try {
        if (acc_.Prot->Connected()) acc_.Prot->DisconnectWithQuit();
    } catch (...) {
        // The check's outcome is settled (a stop included); a failed QUIT of its listing changes nothing.
    }
    if (std::any_of(mail_.begin(), mail_.end(), [](const CheckEntry& m) { return Has(m, misToBeDeleted); })) {
        if (!out_.notifyWav.empty())
            Send([num = in_.num, wav = out_.notifyWav](CheckListener& l) { l.CheckSound(num, wav); });
        // One immediate re-check deletes them; a server that refuses DELE
        // must not make the check call itself without end.
        if (!in_.options.DeleteNextCheck && !in_.recheck && in_.mayRecheck) recheck = true;
    }
    if (important_) {
        std::string lines;
        for (const CheckEntry& m : mail_) {
            if (!Has(m, misImportant) || !Has(m, misNew)) continue;
            // A known message is important and new only if it was so when
            // the check began, and then its texts came along.
            static const TMailFields kNoTexts;
            const TMailFields* texts = &kNoTexts;
            if (!m.known) {
                texts = &m.item->Fields();
            } else if (const auto it = in_.importantTexts.find(m.item.get());
                       it != in_.importantTexts.end() && it->second) {
                texts = it->second.get();
            }
            const TMailFields& t = *texts;
            std::string from = Utf8Truncate(t.From, 20);
            from.append(from.size() < 20 ? 20 - from.size() : 0, ' ');
            lines += from + "\t" + Utf8Truncate(t.Subject, 34) + "\r\n";
        }
        ToView([title = T("Important"), lines](NotifierView& v) {
            v.Balloon(title, lines, platform::MessageKind::Information, 30);
        });
    }
}

bool AccountCheck::IdsOfMail() const {
    return counted_ != 0 && countedCount_ == mail_.size() &&
           std::all_of(mail_.begin(), mail_.end(), [this](const CheckEntry& m) { return m.counted == counted_; });
}

void AccountCheck::RefreshCounts() {
    // The set is made again only when a message it holds has gone: a check
    // that left every counted message in place adds the new ones'
    // identifiers to the set it holds.
    const bool onlyAdded =
        counted_ != 0 && size_t(std::count_if(mail_.begin(), mail_.end(), [this](const CheckEntry& m) {
            return m.counted == counted_;
        })) == countedCount_;
    CountMessages(acc_, !onlyAdded, mail_.size(), [this](auto&& each) {
        for (const CheckEntry& m : mail_) each(m.item->MsgID, m.item->Size, StatusOf(m));
    });
    const uint8_t mark = counted_ == 255 ? 1 : uint8_t(counted_ + 1);
    for (CheckEntry& m : mail_) {
        if (onlyAdded && m.counted != counted_) acc_.MsgIDs.Insert(m.item->MsgID);
        m.counted = mark;
    }
    counted_ = mark;
    countedCount_ = mail_.size();
}

CheckOutcome AccountCheck::Run() {
    const TOptionsRecord& o = in_.options;
    out_.notified = !in_.notify;
    int result = 0;
    int delCount = 0;
    bool forceShow = false;
    bool quick = false;
    bool recheck = false;
    TPluginProtocol* prot = acc_.Prot;
    // Progress of the protocol goes to the window while this check runs.
    prot->SetOnWork([this](int count) {
        ToView([count](NotifierView& v) { v.OnProtWork(count); });
    });
    struct Detach {
        TPluginProtocol* p;
        ~Detach() { p->SetOnWork(nullptr); }
    } detach{prot};

    bool deleteFailed = false;
    std::vector<const TMailItem*> deleted;  // by this check, still in the list
    try {
        deleteFailed = !DeleteMails(delCount, deleted);
        forceShow = deleteFailed;
    } catch (const std::exception& e) {
        // A stop is no failed deletion: the check below ends as stopped.
        if (!Stopping()) ErrorMsg("Error:", e.what(), true);
    }
    ShowIcon(itChecking);
    ToView([](NotifierView& v) {
        v.ShowProgress(true);
        v.EnableStop(true);
        v.SetProgress(0, 0);
    });

    bool alreadyConnected = false;
    try {
        alreadyConnected = prot->Connected();
    } catch (...) {
        // A protocol that cannot tell counts as not connected: the connect below reports what is wrong.
    }
    if (alreadyConnected) {
        acc_.Status = T("Error:") + " " + T("Already Connected");
        try {
            prot->Disconnect();
        } catch (...) {
            // The status above already says why this check did not run.
        }
        acc_.Error = true;
    } else {
        out_.connected = true;
        listedUids_.clear();
        // A full check fetches into a new list; the last good one comes back
        // when the check fails, so a broken connection does not empty the
        // account while the server still holds its messages. What this
        // check deleted leaves it all the same.
        std::optional<MailList> previous;
        auto keepPrevious = [&] {
            bool changed = false;
            if (previous) {
                // what the failed check would have judged of them
                if (in_.notify)
                    for (CheckEntry& m : *previous) m.status &= TMailItemStatusSet(~StatusBit(misNew));
                mail_ = std::move(*previous);
                previous.reset();
                changed = true;
            }
            if (DropDeleted(mail_, deleted)) changed = true;
            if (changed) {
                RefreshCounts();
                forceShow = true;
            }
        };
        try {
            ToView([](NotifierView& v) { v.SetWaitCursor(true); });
            // Stopped while deleting: the interruption is used up, so the
            // check must not open a new session.
            if (Stopping()) throw Pop3Error(T("User Aborted."));
            ConnectAccount();
            try {
                std::string listing;
                if (o.QuickCheck && !in_.fullCheck && GetUIDs(listing)) {
                    quick = true;
                    for (CheckEntry& m : mail_) {
                        m.msgNum = -1;
                        if (in_.notify) m.status &= TMailItemStatusSet(~StatusBit(misNew));
                    }
                    std::vector<int> fresh;
                    int listed = 0;
                    {
                        auto uidAt = [this](size_t i) -> std::string_view { return mail_[i].item->UID; };
                        auto unmatched = [this](size_t i) { return mail_[i].msgNum == -1; };
                        TUidPositions known(mail_.size(), uidAt);
                        ForEachListedLine(listing, [&](std::string_view line) {
                            ++listed;
                            int n;
                            std::string_view uid;
                            if (!ParseUidLine(line, n, uid)) return;
                            // Only fetched messages need their listed
                            // identifier; a number listed twice keeps its last.
                            if (const int32_t at = known.Find(uid, uidAt, unmatched); at >= 0) {
                                mail_[size_t(at)].msgNum = n;
                                if (!uid.empty())
                                    if (auto it = listedUids_.find(n); it != listedUids_.end())
                                        it->second = uid;
                            } else {
                                fresh.push_back(n);
                                if (!uid.empty()) listedUids_[n] = uid;
                            }
                        });
                    }
                    if (DropUnnumbered(mail_)) forceShow = true;
                    deleted.clear();  // gone from the listing, the rest numbered by it
                    const size_t need = mail_.size() + fresh.size();
                    if (need > mail_.capacity()) mail_.reserve(need);
                    if (in_.showIt && o.ShowWhileChecking && in_.selectedTab && in_.staleRows)
                        forceShow = true;
                    int k = int(fresh.size());
                    if (k > 0) {
                        acc_.Status = acc_.Name + " - " + T("Downloading") + " " + std::to_string(k) +
                                      " " + T("messages") + "...";
                        ToView([s = " " + acc_.Status](NotifierView& v) { v.SetStatusPanel(s); });
                    }
                    for (int i = 0; i < k; ++i) {
                        ToView([i, listed](NotifierView& v) { v.SetProgress(i, listed); });
                        if (!GetMessageHeader(fresh[size_t(i)])) {
                            result = -1;
                            break;
                        }
                    }
                }
                if (!quick) {
                    if (in_.selectedTab) ToView([](NotifierView& v) { v.ClearMailList(); });
                    int k = prot->CheckMessages();
                    listedUids_.clear();
                    if (o.SafeDelete && k > 0 && GetUIDs(listing)) {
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
                    previous = std::move(mail_);
                    mail_ = MailList();
                    if (k > 0) {
                        acc_.Status = T("Downloading") + " " + std::to_string(k) + " " +
                                      T("messages") + "...";
                        ToView([s = " " + acc_.Status](NotifierView& v) { v.SetStatusPanel(s); });
                    }
                    for (int i = 1; i <= k; ++i) {
                        if (!GetMessageHeader(i)) {
                            result = -1;
                            break;
                        }
                        ToView([i, k](NotifierView& v) { v.SetProgress(i, k); });
                    }
                    if (result < 0)
                        keepPrevious();
                    else
                        deleted.clear();  // not in the new list
                }
                RefreshCounts();
                // A refused deletion stays on the status line until a later check.
                if (!Stopping() && result >= 0 && !deleteFailed) {
                    if (in_.notify) {
                        acc_.Status = T(quick ? "Quick Checked:" : "Checked:") + " " + TimeToStr(Now());
                        if (delCount > 0)
                            acc_.Status += " => " + std::to_string(delCount) + " " +
                                           T("message(s) deleted.");
                    }
                    acc_.Error = false;
                }
            } catch (...) {
                keepPrevious();
                Finally(recheck);
                throw;
            }
            Finally(recheck);
        } catch (const Pop3Error& e) {
            ToView([](NotifierView& v) { v.SetWaitCursor(false); });
            if (Stopping())
                acc_.Status = T("User Aborted.") + in_.hintSep + NowText();
            else
                ErrorMsg("Connect Error:", e.what(), o.NoError);
            acc_.Error = true;
            result = -1;
        } catch (const std::exception& e) {
            // Anything else still ends the check cleanly and is shown.
            ToView([](NotifierView& v) { v.SetWaitCursor(false); });
            ErrorMsg("Error:", e.what(), o.NoError);
            acc_.Error = true;
            result = -1;
        }
        if (result < 0) keepPrevious();
        ToView([](NotifierView& v) {
            v.ShowProgress(false);
            v.EnableStop(false);
        });
        if (result >= 0) result = int(mail_.size());
    }
    out_.idsOfMail = IdsOfMail();
    out_.mail = std::move(mail_);
    out_.hasMail = true;
    out_.result = result;
    out_.delCount = delCount;
    out_.forceShow = forceShow;
    out_.important = important_;
    out_.recheck = recheck;
    return std::move(out_);
}

}  // namespace

void RefreshAccountCounts(TAccountItem& acc, bool ids) {
    if (!acc.Mail) return;
    CountMessages(acc, ids, size_t(acc.Mail->Count()), [&acc](auto&& each) {
        for (const TMailItemPtr& m : *acc.Mail) each(m->MsgID, m->Size, m->GetStatusSet());
    });
    if (ids) acc.MsgIDs.MadeFrom(acc.Mail);
}

void ApplyRules(const std::vector<TRuleItem>& rules, const TOptionsRecord& options, int num,
                const std::string& accountName, TMailItem& item, const ParsedMessage& msg,
                bool notified, RegexCache& regex, RuleOutcome& outcome,
                std::vector<RuleEffect>& effects) {
    const std::string& from = msg.FromText;
    const TMailFields& text = item.Fields();
    auto logLine = [&](const char* action, const std::string& rule) {
        RuleEffect e;
        e.action = action;
        e.rule = rule;
        e.from = from;
        e.subject = item.Fields().Subject;
        e.account = accountName;
        effects.push_back(std::move(e));
    };

    if (!text.Address.empty() && InWhiteBlackList(options.WhiteList, text.Address)) {
        item.Protect = true;
        item.EditFields().Status = "Whitelisted";
    }
    for (auto& r : rules) {
        if (r.Protect && RuleTakesPart(r, num, item) && CheckRule(r, item, msg, regex)) {
            item.Protect = true;
            if (r.Log && options.LogRules) logLine("PROTECT", r.Name);
        }
    }
    if (!item.Fields().Address.empty() && InWhiteBlackList(options.BlackList, item.Fields().Address) &&
        !item.Protect && !item.Important) {
        item.EditFields().Status = "Blacklisted";
        item.Ignored = true;
        if (options.BlackListSpam) {
            item.Spam = true;
            if (options.LogRules) logLine("SPAM", "BlackList");
        } else {
            item.ToDelete = true;
            if (options.LogRules) logLine("DELETE", "BlackList");
        }
    }
    if (msg.Header.find("X-ME-Content: Deliver-To=Junk") != std::string::npos) item.Spam = true;

    for (const TRuleItem& r : rules) {
        if (!RuleTakesPart(r, num, item) || !CheckRule(r, item, msg, regex)) continue;
        auto log = [&](const char* action) {
            if (r.Log && options.LogRules) logLine(action, r.Name);
        };
        if (!r.Wav.empty()) {
            if (!notified) {
                outcome.notifyWav = r.Wav;
                notified = true;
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
            const TMailFields& t = item.Fields();
            PlaceholderValues v;
            v.Account = accountName;
            v.AccountNum = std::to_string(num);
            v.From = t.From;
            v.FromAddress = t.Address;
            v.To = t.MailTo;
            v.Subject = t.Subject;
            v.Date = t.DateStr;
            v.Size = std::to_string(item.Size);
            v.MsgID = item.MsgID;
            v.UID = item.UID;
            v.MsgNum = std::to_string(item.MsgNum);
            RuleEffect e;
            e.program = true;
            e.run = ExpandRuleProgram(r.EXE, v);
            if (!e.run.Program.empty()) effects.push_back(std::move(e));
            log("EXE");
        }
        if (r.Important) {
            item.Important = true;
            item.Spam = false;
            outcome.important = true;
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

CheckOutcome RunAccountCheck(CheckInput input, CheckReport& report) {
    return AccountCheck(input, report).Run();
}

}  // namespace telvo::notifier

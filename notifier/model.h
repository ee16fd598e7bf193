#pragma once
// TelvoPop's in-memory model: accounts with the messages of their last check,
// rules with their condition rows, the protocol table and the options.
// Ordinals of the enumerations are stored in files, so they are fixed.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/datetime.h"

namespace telvo::notifier {

using TColor = int32_t;
inline constexpr TColor kNoColor = -1;

enum TMessagePriority : uint8_t { mpHighest, mpHigh, mpNormal, mpLow, mpLowest };

enum TMailItemStatus : uint8_t {
    misProtected,
    misToBeDeleted,
    misIgnored,
    misSpam,
    misImportant,
    misHasAttachment,
    misViewed,
    misNew
};
// Bit n stands for the status of ordinal n.
using TMailItemStatusSet = uint8_t;
constexpr TMailItemStatusSet StatusBit(TMailItemStatus s) { return uint8_t(1u << s); }

enum TRuleArea : uint8_t {
    raHeader, raFrom, raSubject, raTo, raCC, raFromName, raFromAddress, raStatus, raBody
};
enum TRuleCompare : uint8_t { rcContains, rcEquals, rcWildcard, rcEmpty, rcRegExpr };
enum TRuleOperator : uint8_t { roAny, roAll };
enum TPluginType : uint8_t { piNotify, piProtocol, piRuleAction };
enum TIconType : uint8_t { itNormal, itChecking, itDeleting, itError };
enum TMouseCommand : uint8_t { mcClick, mcRClick, mcDblClick, mcMClick };
enum TWhiteBlack : uint8_t { wbWhite, wbBlack };

enum TCommand : uint8_t {
    cmdNothing, cmdShow, cmdMenu, cmdCheck, cmdRun, cmdCheckShow, cmdInfo, cmdCheckInfo,
    cmdToggleShow, cmdToggleAutoCheck, cmdNewMessage, cmdToggleSound, cmdDeleteSpam,
    cmdMarkViewed, cmdCheckFirst, cmdStopChecking, cmdAutoCheckOn, cmdAutoCheckOff,
    cmdSoundOn, cmdSoundOff
};
inline constexpr int kCommandCount = 20;

// Checking-icon kinds.
inline constexpr int ciNone = 0, ciLightning = 1, ciStar = 2, ciAnimatedStar = 3;

// What a fetched header gave a message. A message known only by its
// identifiers (a big box's old messages) has none and pays nothing for it.
struct TMailFields {
    std::string From;
    std::string MailTo;
    std::string Address;
    std::string ReplyTo;
    std::string Subject;
    std::string DateStr;
    std::string Status;
    std::string Header;
    std::string Body;
    TDateTime Date = 0;
};

struct TMailItem {
    int32_t MsgNum = 0;  // -1 while a quick check has not matched it yet
    // The small fields sit together and the flags are bits: a box of 100,000
    // known messages holds as many records.
    TColor TrayColor = kNoColor;
    int32_t Size = 0;  // KB
    TMessagePriority Priority = mpNormal;
    bool Ignored : 1 = false, HasAttachment : 1 = false, Viewed : 1 = false, New : 1 = false;
    bool Important : 1 = false, Spam : 1 = false, Protect : 1 = false, ToDelete : 1 = false;
    std::string MsgID;
    std::string UID;

    // Empty texts while the message has none.
    const TMailFields& Fields() const { return fields_ ? *fields_ : kNoFields; }
    // Gives the message its own texts first when it has none.
    TMailFields& EditFields();
    // The texts as they are now: while they are held, EditFields gives the
    // message new ones instead of changing these.
    std::shared_ptr<const TMailFields> SharedFields() const { return fields_; }

    TMailItemStatusSet GetStatusSet() const;

private:
    static const TMailFields kNoFields;
    // Copies of a message (a check's working copy, the window's) share the
    // texts until one of them edits its own: EditFields never changes texts
    // another copy still reads, so copies may live on other threads.
    std::shared_ptr<const TMailFields> fields_;
};
using TMailItemPtr = std::shared_ptr<TMailItem>;

// Items are shared pointers so that a loop holding one keeps it alive while
// a nested check (run from processed events) rebuilds the collection.
class TMailItems {
public:
    TMailItemPtr Add();
    void Add(TMailItemPtr item) { items_.push_back(std::move(item)); }
    void Reserve(size_t count) { items_.reserve(count); }
    size_t Capacity() const { return items_.capacity(); }
    int Count() const { return int(items_.size()); }
    const TMailItemPtr& operator[](int i) const { return items_.at(size_t(i)); }
    void Clear() { items_.clear(); }
    void Delete(int i) { items_.erase(items_.begin() + i); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

    TMailItemPtr FindMessage(int32_t msgNum) const;
    TMailItemPtr FindUID(const std::string& uid) const;
    TMailItemPtr FindUIDWithDuplicates(const std::string& uid) const;
    void SetAllMsgNum(int32_t value);
    void SetAllNew(bool value);
    bool DeleteAllMsgNum();

private:
    std::vector<TMailItemPtr> items_;
};
using TMailItemsPtr = std::shared_ptr<TMailItems>;

// Positions 0 .. count-1 of a list by identifier, for matching a whole UIDL
// listing: Find gives the first position in list order with that identifier
// that is still unmatched. uid(i) is the identifier at position i (an empty
// one is never found), unmatched(i) is asked when needed, so a match the
// caller numbered is passed over by the next lookup; a position never
// becomes unmatched again while the index lives.
class TUidPositions {
public:
    template <class Uid>
    TUidPositions(size_t count, Uid uid) {
        size_t size = 16;
        while (size < count * 2) size *= 2;
        mask_ = size - 1;
        table_.assign(size, kEmpty);
        next_.assign(count, -1);
        for (int32_t i = int32_t(count) - 1; i >= 0; --i) {
            const std::string_view id = uid(size_t(i));
            if (id.empty()) continue;
            const size_t h = Slot(id, uid);
            next_[size_t(i)] = table_[h];
            table_[h] = i;
        }
    }

    // -1 when no unmatched position has that identifier.
    template <class Uid, class Unmatched>
    int32_t Find(std::string_view id, Uid uid, Unmatched unmatched) {
        if (id.empty()) return -1;
        const size_t h = Slot(id, uid);
        int32_t c = table_[h];
        if (c == kEmpty) return -1;
        // Matched positions stay matched, so the slot only moves forward
        // along its chain.
        while (c >= 0 && !unmatched(size_t(c))) c = next_[size_t(c)];
        if (c < 0) {
            // Keeps the probe sequences of other identifiers going through
            // here; the same identifier probes on to an empty slot and finds none.
            table_[h] = kUsedUp;
            return -1;
        }
        table_[h] = c;
        return c;
    }

private:
    template <class Uid>
    size_t Slot(std::string_view id, Uid& uid) const {
        size_t h = std::hash<std::string_view>{}(id) & mask_;
        for (;;) {
            const int32_t at = table_[h];
            if (at == kEmpty || (at != kUsedUp && uid(size_t(at)) == id)) return h;
            h = (h + 1) & mask_;
        }
    }

    static constexpr int32_t kEmpty = -1, kUsedUp = -2;

    // Open addressing over positions: per identifier the first of its
    // positions not yet matched, kUsedUp once none is left. Built from the
    // back, so each chain runs in list order.
    std::vector<int32_t> table_;
    std::vector<int32_t> next_;  // the next position with the same identifier
    size_t mask_ = 0;
};

// FindUIDWithDuplicates through the index above: the first item in list
// order with that identifier whose MsgNum is still -1. Built once per
// listing over a list that keeps its items while the index lives.
class TMailUidIndex {
public:
    explicit TMailUidIndex(const TMailItems& items);
    TMailItemPtr FindUIDWithDuplicates(std::string_view uid);

private:
    const TMailItems& items_;
    TUidPositions positions_;
};

// The identifiers of one check, for exact membership: every identifier
// once, each ended by a NUL in one text, and an open-addressing table of
// their offsets. A box of 100,000 messages asks it for each fetched one.
class TMsgIdSet {
public:
    TMsgIdSet() = default;
    TMsgIdSet(const TMsgIdSet&) = default;
    TMsgIdSet& operator=(const TMsgIdSet&) = default;
    // A set moved from is an empty one.
    TMsgIdSet(TMsgIdSet&& other) noexcept { *this = std::move(other); }
    TMsgIdSet& operator=(TMsgIdSet&& other) noexcept {
        text_ = std::move(other.text_);
        table_ = std::move(other.table_);
        mask_ = std::exchange(other.mask_, 0);
        count_ = std::exchange(other.count_, 0);
        source_ = std::exchange(other.source_, {});
        sourceCount_ = std::exchange(other.sourceCount_, 0);
        other.text_.clear();
        other.table_.clear();
        return *this;
    }

    // Makes room for count identifiers of bytes characters in all, keeping
    // the memory a bigger earlier set left.
    void Reserve(size_t count, size_t bytes);
    void Clear();
    void Insert(std::string_view id);
    bool Contains(std::string_view id) const;
    size_t Count() const { return count_; }

    // The list whose messages' identifiers the set holds, all and no
    // others: a check of that list, still as it was, need not make the set
    // again. Clear and Insert forget it.
    void MadeFrom(const std::shared_ptr<const TMailItems>& list);
    bool IsMadeFrom(const std::shared_ptr<const TMailItems>& list) const;

private:
    size_t Slot(std::string_view id) const;
    void Rehash(size_t slots);

    std::string text_;
    // Offset plus one into text_; 0 is an empty slot.
    std::vector<uint32_t> table_;
    size_t mask_ = 0, count_ = 0;
    // Held weakly: a list made after this one was freed is never taken for it.
    std::weak_ptr<const TMailItems> source_;
    size_t sourceCount_ = 0;
};

class TPluginProtocol;

struct TAccountItem {
    std::string Name;
    std::string Server;
    int32_t Port = 0;
    std::string Protocol;
    std::string Login;
    std::string Password;  // in clear only in memory
    std::string MailProgram;
    std::string Sound;
    std::string Color;
    TMsgIdSet MsgIDs;  // the last check's
    // Replaced, never changed in place: a running check reads the list it
    // was given while the window marks messages viewed.
    std::shared_ptr<const std::vector<std::string>> ViewedMsgIDs;
    // Its viewed identifiers were stored but could not be read: until a
    // check has listed its messages none of them counts as new, since any
    // may have been seen.
    bool ViewedUnread = false;
    int32_t IgnoreCount = 0;
    bool Enabled = false;
    bool Error = false;
    std::string Status;
    double Interval = 0;  // minutes
    int32_t Size = 0;
    bool Connecting = false;
    TPluginProtocol* Prot = nullptr;
    bool UIDLSupported = true;
    TMailItemsPtr Mail;

    bool HasViewed(const std::string& msgId) const;
};
using TAccountItemPtr = std::shared_ptr<TAccountItem>;

// Moves the element at cur to index to (nothing when equal or out of range).
template <class T>
void MoveItem(std::vector<T>& v, int cur, int to) {
    if (cur == to || cur < 0 || to < 0 || cur >= int(v.size()) || to >= int(v.size())) return;
    T item = std::move(v[size_t(cur)]);
    v.erase(v.begin() + cur);
    v.insert(v.begin() + to, std::move(item));
}

struct TRuleRow {
    TRuleArea Area = raHeader;
    TRuleCompare Compare = rcContains;
    std::string Text;
    bool RuleNot = false;
    bool operator==(const TRuleRow&) const = default;
};

struct TRuleItem {
    std::string Name;
    bool Enabled = false;
    bool New = false;
    int32_t Account = 0;  // 0 all, -1 after its account was deleted
    TRuleOperator Operator = roAny;
    std::string Wav;
    bool Delete = false, Ignore = false;
    std::string EXE;
    bool Important = false, Spam = false, Protect = false, Log = false;
    TColor TrayColor = kNoColor;
    std::vector<TRuleRow> Rows;
    bool operator==(const TRuleItem&) const = default;
};
using TRuleItemPtr = std::shared_ptr<TRuleItem>;

// Account numbers waiting for a check; a number already waiting is not
// added twice.
class TUniqueQueue {
public:
    void PushItem(int n);
    int Pop();
    bool Empty() const { return q_.empty(); }
    int Count() const { return int(q_.size()); }

private:
    std::deque<int> q_;
};

struct TProtocol {
    std::string Name;
    int32_t Port = -1;
    TPluginProtocol* Prot = nullptr;
};

struct TOptionsRecord {
    bool Busy = false;
    bool TimerAccount = false;
    double Interval = 5;
    std::string MailProgram;
    std::string DefSound;
    std::vector<std::string> Languages{"English"};
    int32_t Language = 0;
    bool StartUp = false;
    bool Minimized = false;
    bool Animated = false, ResetTray = false, RotateIcon = false, ShowForm = false,
         Balloon = false;
    int32_t FirstWait = 0;
    bool DeleteNextCheck = true;
    int32_t TimeOut = 120;
    bool QuickCheck = true;
    bool CheckWhileMinimized = false;
    bool IgnoreRetrieveErrors = false;
    bool Online = false;
    int32_t TopLines = 0;
    bool GetBody = false;
    int32_t GetBodyLines = 0;
    int32_t GetBodySize = 0;
    int32_t CheckingIcon = ciAnimatedStar;
    bool ShowViewed = false, CloseMinimize = true, MinimizeTray = true;
    bool NoError = false;
    bool MultilineAccounts = false;
    bool DeleteConfirm = true, DeleteConfirmProtected = false;
    bool PasswordProtect = false;
    std::string Password;
    bool OnTop = false;
    bool AdvInfo = true;
    int32_t AdvInfoDelay = 20;
    bool HideViewed = false;
    bool DoubleClickDelay = true, ShowWhileChecking = false, UseMAPI = false, LogRules = false,
         SafeDelete = true, RememberViewed = false, BlackListSpam = false,
         DontCheckTimes = false;
    TDateTime DontCheckStart = 20.0 / 24;
    TDateTime DontCheckEnd = 8.0 / 24;
    int32_t LeftClick = 1, RightClick = 2, MiddleClick = 3, DblClick = 4;
    int32_t ShiftLeftClick = 0, ShiftRightClick = 0, ShiftMiddleClick = 0;
    int32_t Action[4] = {1, 2, 3, 4};
    int32_t HotKey[4] = {0, 0, 0, 0};
    std::vector<std::string> WhiteList, BlackList;
    int32_t InfoTab = 0, InfoCol[4] = {70, 85, 120, 50};
    int32_t SkinInt = 10;
    std::string Layout = "Horizontal";
    // Starting key of the password scrambler (a setting, not a constant).
    uint16_t CryptKey = 0;
};

// Counting over a list of accounts (account numbers are 1-based).
class TAccountList {
public:
    std::vector<TAccountItemPtr> Items;

    int Count() const { return int(Items.size()); }
    TAccountItemPtr Get(int num) const;  // nullptr when out of range

    int CountNew(int num) const;
    int CountUnviewed(int num) const;
    int CountAllNew() const;
    int CountAll(bool unviewed) const;
    int CountStatus(TMailItemStatusSet statusses, int num, bool countAll, bool hideViewed) const;
    int FirstAccountWithError() const;
};

}  // namespace telvo::notifier

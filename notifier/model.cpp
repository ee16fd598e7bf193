/*
 * Holds the mail model's data operations: message items with copy-on-write text fields, lists
 * searched by number or UID, a compact open-addressing set of message identifiers, a queue without
 * duplicates and per-account counts. Accounts are numbered from 1 in TAccountList, and a number
 * outside 1 to Count gives no account. TMsgIdSet records the list it was built from through
 * MadeFrom, and IsMadeFrom compares a list with it by owner and item count.
 */
#include "notifier/model.h"

#include <algorithm>
#include <cstring>

namespace telvo::notifier {

const TMailFields TMailItem::kNoFields;

// Copy-on-write: a missing block is created empty and a shared one copied before it is handed out,
// so an edit never shows through other items sharing the texts; the const_cast lifts the const of
// the shared block.
TMailFields& TMailItem::EditFields() {
    // use_count 1: no other copy holds the texts, and none can come to
    // hold them but through this item.
    if (!fields_ || fields_.use_count() > 1)
        fields_ = fields_ ? std::make_shared<TMailFields>(*fields_) : std::make_shared<TMailFields>();
    return const_cast<TMailFields&>(*fields_);
}

// Each flag maps to one bit; CountStatus tests these bits against a mask.
TMailItemStatusSet TMailItem::GetStatusSet() const {
    TMailItemStatusSet s = 0;
    if (Protect) s |= StatusBit(misProtected);
    if (ToDelete) s |= StatusBit(misToBeDeleted);
    if (Ignored) s |= StatusBit(misIgnored);
    if (Spam) s |= StatusBit(misSpam);
    if (Important) s |= StatusBit(misImportant);
    if (HasAttachment) s |= StatusBit(misHasAttachment);
    if (Viewed) s |= StatusBit(misViewed);
    if (New) s |= StatusBit(misNew);
    return s;
}

TMailItemPtr TMailItems::Add() {
    items_.push_back(std::make_shared<TMailItem>());
    return items_.back();
}

// Linear search; the first item with that number wins.
TMailItemPtr TMailItems::FindMessage(int32_t msgNum) const {
    for (auto& m : items_)
        if (m->MsgNum == msgNum) return m;
    return nullptr;
}

TMailItemPtr TMailItems::FindUID(const std::string& uid) const {
    // An empty UID never matches, even items that have no UID.
    if (uid.empty()) return nullptr;
    for (auto& m : items_)
        if (m->UID == uid) return m;
    return nullptr;
}

// Only items still at MsgNum -1 match, so when several share a UID and the caller assigns each
// found item a number, repeated calls step through the duplicates.
TMailItemPtr TMailItems::FindUIDWithDuplicates(const std::string& uid) const {
    if (uid.empty()) return nullptr;
    for (auto& m : items_)
        if (m->UID == uid && m->MsgNum == -1) return m;
    return nullptr;
}

TMailUidIndex::TMailUidIndex(const TMailItems& items)
    : items_(items), positions_(size_t(items.Count()), [&items](size_t i) -> std::string_view {
          return items[int(i)]->UID;
      }) {}

TMailItemPtr TMailUidIndex::FindUIDWithDuplicates(std::string_view uid) {
    // The extra test accepts only items at MsgNum -1, as in TMailItems::FindUIDWithDuplicates; a
    // negative result means none.
    const int32_t at = positions_.Find(
        uid, [this](size_t i) -> std::string_view { return items_[int(i)]->UID; },
        [this](size_t i) { return items_[int(i)]->MsgNum == -1; });
    return at < 0 ? nullptr : items_[at];
}

void TMailItems::SetAllMsgNum(int32_t value) {
    for (auto& m : items_) m->MsgNum = value;
}

void TMailItems::SetAllNew(bool value) {
    for (auto& m : items_) m->New = value;
}

bool TMailItems::DeleteAllMsgNum() {
    auto before = items_.size();
    // Removes every item still at MsgNum -1 and reports whether any went.
    std::erase_if(items_, [](const TMailItemPtr& m) { return m->MsgNum == -1; });
    return items_.size() != before;
}

void TMsgIdSet::Reserve(size_t count, size_t bytes) {
    // The text needs the identifiers' bytes plus one terminating NUL each.
    if (bytes + count > text_.capacity()) text_.reserve(bytes + count);
    // Slots are a power of two at least twice count, minimum 16: count 20 gives 16, 32, then 64;
    // the table only grows.
    size_t slots = 16;
    while (slots < count * 2) slots *= 2;
    if (slots > table_.size()) Rehash(slots);
}

void TMsgIdSet::Clear() {
    source_.reset();
    text_.clear();
    std::fill(table_.begin(), table_.end(), 0u);
    count_ = 0;
}

// Linear probing from the hash masked to the table size returns the slot holding id or the first
// empty one; it ends because the table is kept at most half full.
size_t TMsgIdSet::Slot(std::string_view id) const {
    size_t h = std::hash<std::string_view>{}(id) & mask_;
    for (;;) {
        const uint32_t at = table_[h];
        if (at == 0) return h;
        // id holds no NUL, so the comparison stops at the stored one's end
        const char* stored = text_.data() + (at - 1);
        if (std::strncmp(stored, id.data(), id.size()) == 0 && stored[id.size()] == '\0') return h;
        h = (h + 1) & mask_;
    }
}

// Offsets are stored plus one so that 0 marks an empty slot; each NUL-terminated identifier in
// text_ is placed again.
void TMsgIdSet::Rehash(size_t slots) {
    table_.assign(slots, 0u);
    mask_ = slots - 1;
    for (size_t at = 0; at < text_.size(); at = text_.find('\0', at) + 1) {
        std::string_view id(text_.data() + at);
        table_[Slot(id)] = uint32_t(at + 1);
    }
}

void TMsgIdSet::Insert(std::string_view id) {
    // Any insertion ends the link to the list the set was made from.
    source_.reset();
    // Past 4 GB of identifiers an offset no longer fits: such an
    // identifier is left out, so its message counts as new, never as old.
    if (id.find('\0') != std::string_view::npos ||
        text_.size() + id.size() + 1 >= UINT32_MAX)
        return;
    // The table doubles before passing half full: with 16 slots and 8 identifiers, the ninth
    // insert grows it to 32.
    if ((count_ + 1) * 2 > table_.size()) Rehash(std::max<size_t>(16, table_.size() * 2));
    size_t h = Slot(id);
    if (table_[h] != 0) return;  // already there
    table_[h] = uint32_t(text_.size() + 1);
    text_.append(id);
    text_.push_back('\0');
    ++count_;
}

void TMsgIdSet::MadeFrom(const std::shared_ptr<const TMailItems>& list) {
    source_ = list;
    // The size is kept so that IsMadeFrom also notices a list that has grown or shrunk since.
    sourceCount_ = list ? size_t(list->Count()) : 0;
}

bool TMsgIdSet::IsMadeFrom(const std::shared_ptr<const TMailItems>& list) const {
    // Owner comparison: an expired source still differs from every live list.
    return list && !source_.owner_before(list) && !list.owner_before(source_) &&
           sourceCount_ == size_t(list->Count());
}

bool TMsgIdSet::Contains(std::string_view id) const {
    // An empty set, or an identifier holding a NUL, is never contained; the count check also keeps
    // an unallocated table from being probed.
    if (count_ == 0 || id.find('\0') != std::string_view::npos) return false;
    return table_[Slot(id)] != 0;
}

bool TAccountItem::HasViewed(const std::string& msgId) const {
    if (!ViewedMsgIDs) return false;
    return std::find(ViewedMsgIDs->begin(), ViewedMsgIDs->end(), msgId) != ViewedMsgIDs->end();
}

void TUniqueQueue::PushItem(int n) {
    // A number already waiting is not queued again, so its place follows the first push.
    if (std::find(q_.begin(), q_.end(), n) == q_.end()) q_.push_back(n);
}

int TUniqueQueue::Pop() {
    // An empty queue gives 0, which cannot be told apart from a queued 0.
    if (q_.empty()) return 0;
    int n = q_.front();
    q_.pop_front();
    return n;
}

TAccountItemPtr TAccountList::Get(int num) const {
    if (num < 1 || num > Count()) return nullptr;
    // Numbers are 1-based: account 1 is Items[0].
    return Items[size_t(num - 1)];
}

int TAccountList::CountNew(int num) const {
    auto a = Get(num);
    if (!a || !a->Mail) return 0;
    int n = 0;
    for (auto& m : *a->Mail)
        if (m->New && !m->Ignored && !m->ToDelete) ++n;
    return n;
}

int TAccountList::CountUnviewed(int num) const {
    auto a = Get(num);
    if (!a || !a->Mail) return 0;
    int n = 0;
    for (auto& m : *a->Mail)
        if (!m->Viewed && !m->Ignored && !m->ToDelete) ++n;
    return n;
}

int TAccountList::CountAllNew() const {
    int n = 0;
    for (int i = 1; i <= Count(); ++i) n += CountNew(i);
    return n;
}

int TAccountList::CountAll(bool unviewed) const {
    int n = 0;
    for (int i = 1; i <= Count(); ++i) {
        auto a = Get(i);
        if (!a->Mail) continue;
        // Without unviewed, the count is all messages minus the account's IgnoreCount.
        n += unviewed ? CountUnviewed(i) : a->Mail->Count() - a->IgnoreCount;
    }
    return n;
}

int TAccountList::CountStatus(TMailItemStatusSet statusses, int num, bool countAll,
                              bool hideViewed) const {
    int first = countAll ? 1 : num, last = countAll ? Count() : num;
    // hideViewed leaves viewed messages out of every count except the one for deletion alone, so
    // that total includes viewed mail.
    bool skipViewed = hideViewed && statusses != StatusBit(misToBeDeleted);
    int n = 0;
    for (int i = first; i <= last; ++i) {
        auto a = Get(i);
        if (!a || !a->Mail) continue;
        for (auto& m : *a->Mail) {
            if (skipViewed && m->Viewed) continue;
            // A message counts once when any bit of the mask matches.
            if (m->GetStatusSet() & statusses) ++n;
        }
    }
    return n;
}

int TAccountList::FirstAccountWithError() const {
    // Gives the 1-based number of the first account with Error set, 0 when none has.
    for (int i = 1; i <= Count(); ++i)
        if (Get(i)->Error) return i;
    return 0;
}

}  // namespace telvo::notifier

/*
 * Tests the mail model: the mail list and its UID lookups, the message-ID set, message status bits
 * and copies, moving items in a collection, the unique queue and the counts over an account list.
 * Duplicate UIDs are told apart through MsgNum. SetAllMsgNum(-1) marks every message unmatched,
 * and a lookup returns only a message still at -1. A caller that numbers each match therefore
 * walks the duplicates in order. Two tests compare fast structures with a plain scan or set over
 * seeded random input, so any failure repeats.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>

#include "notifier/model.h"

namespace telvo::notifier {
namespace model_test {

// Appends a message with the given number and UID, and returns it so the test can edit it further.
TMailItemPtr Item(TMailItems& items, int msgNum, const std::string& uid) {
    auto m = items.Add();
    m->MsgNum = msgNum;
    m->UID = uid;
    return m;
}

TEST(MailItems, DuplicateUidsAreMatchedOneByOne) {
    TMailItems items;
    auto a = Item(items, 1, "same");
    auto b = Item(items, 2, "same");
    // Marks both messages unmatched, the state FindUIDWithDuplicates looks for.
    items.SetAllMsgNum(-1);
    auto first = items.FindUIDWithDuplicates("same");
    ASSERT_EQ(first, a);
    // Numbering the match takes it out of the search, so the next lookup reaches b.
    first->MsgNum = 7;
    auto second = items.FindUIDWithDuplicates("same");
    ASSERT_EQ(second, b);
    second->MsgNum = 8;
    // Both duplicates are numbered now, so nothing is left to match.
    EXPECT_EQ(items.FindUIDWithDuplicates("same"), nullptr);
    // An empty UID never matches.
    EXPECT_EQ(items.FindUID(""), nullptr);
    // FindMessage finds b by the number just assigned to it.
    EXPECT_EQ(items.FindMessage(8), b);
}

// The index against the list's own scan over random listings with many
// duplicates, empty identifiers and a caller that numbers only some matches.
TEST(MailItems, UidIndexMatchesTheListScan) {
    // With a fixed seed, every run draws the same 200 listings.
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        TMailItems items;
        int count = int(rng() % 40);
        for (int i = 0; i < count; ++i) {
            // A k of 0 gives an empty UID. Seven names over up to 40 messages give many
            // duplicates.
            int k = int(rng() % 8);
            Item(items, i + 1, k == 0 ? "" : "id" + std::to_string(k));
        }
        items.SetAllMsgNum(-1);
        // The index is built once. It must then follow the MsgNum changes made through the items
        // it returns, as the list scan does.
        TMailUidIndex index(items);
        int listed = int(rng() % 50);
        for (int n = 1; n <= listed; ++n) {
            // rng() % 9 can give id8, a UID that no stored message has.
            int k = int(rng() % 9);
            std::string uid = k == 0 ? "" : "id" + std::to_string(k);
            auto expected = items.FindUIDWithDuplicates(uid);
            auto got = index.FindUIDWithDuplicates(uid);
            ASSERT_EQ(got, expected) << "round " << round << " line " << n;
            // About three matches in four are numbered. An unnumbered match stays at -1, and both
            // lookups must return it again.
            if (got && rng() % 4 != 0) got->MsgNum = n;
        }
    }
}

// Exact membership against a plain set, over identifiers that are parts
// and joins of each other, through growth, a reserved reuse and a clear.
TEST(MsgIdSet, HoldsExactlyTheInsertedIdentifiers) {
    std::mt19937 rng(5);
    auto id = [&] {
        // These pieces are prefixes and joins of each other, so a set that matched on a part of an
        // identifier would answer wrongly.
        static const char* parts[] = {"0", "46000.5", "<a@x>", "<b@x>", "", "46000"};
        std::string s;
        // Joins one to three pieces. Empty pieces can make the whole identifier empty.
        for (int n = int(rng() % 3); n >= 0; --n) s += parts[rng() % 6];
        return s;
    };
    TMsgIdSet ids;
    for (int round = 0; round < 50; ++round) {
        ids.Clear();
        // Every other round calls Reserve before inserting, so reuse after Reserve is checked as
        // well as growth from empty.
        if (round % 2) ids.Reserve(size_t(rng() % 100), size_t(rng() % 1000));
        std::set<std::string> expected;
        int count = int(rng() % 300);
        for (int i = 0; i < count; ++i) {
            std::string s = id();
            ids.Insert(s);
            expected.insert(s);
        }
        // Duplicate inserts count once.
        EXPECT_EQ(ids.Count(), expected.size());
        for (int i = 0; i < 300; ++i) {
            std::string s = id();
            ASSERT_EQ(ids.Contains(s), expected.count(s) == 1) << "round " << round << " [" << s << "]";
        }
        // Every inserted identifier is checked too, not only the random draws.
        for (auto& s : expected) ASSERT_TRUE(ids.Contains(s)) << s;
    }
    // a NUL would end an identifier early: it is never taken for another
    ids.Clear();
    ids.Insert("0");
    EXPECT_FALSE(ids.Contains(std::string("0\0x", 3)));
}

// A set knows the list it was made from only while that list is as it was
// and the set was not changed since: a check may then skip making it again.
TEST(MsgIdSet, KnowsTheListItWasMadeFromWhileBothStayAsTheyWere) {
    auto list = std::make_shared<TMailItems>();
    Item(*list, 1, "a");
    Item(*list, 2, "b");
    TMsgIdSet ids;
    EXPECT_FALSE(ids.IsMadeFrom(list));
    EXPECT_FALSE(ids.IsMadeFrom(nullptr));
    // MadeFrom records the list, and IsMadeFrom compares by identity, not by content.
    ids.MadeFrom(list);
    EXPECT_TRUE(ids.IsMadeFrom(list));
    EXPECT_FALSE(ids.IsMadeFrom(std::make_shared<TMailItems>(*list)));  // an equal copy is another list

    // A move carries the link and leaves the source unlinked, while a copy keeps the link.
    TMsgIdSet moved = std::move(ids);
    EXPECT_TRUE(moved.IsMadeFrom(list));
    EXPECT_FALSE(ids.IsMadeFrom(list));
    TMsgIdSet copy = moved;
    EXPECT_TRUE(copy.IsMadeFrom(list));

    struct Case {
        const char* what;
        std::function<void(TMsgIdSet&, TMailItemsPtr&)> change;
    };
    // Each change, whether to the set or to the list, must break the link.
    for (const Case& c : {Case{"an identifier added", [](TMsgIdSet& s, TMailItemsPtr&) { s.Insert("x"); }},
                          Case{"cleared", [](TMsgIdSet& s, TMailItemsPtr&) { s.Clear(); }},
                          Case{"a message added to the list", [](TMsgIdSet&, TMailItemsPtr& l) { l->Add(); }},
                          Case{"the list freed, another made",
                               [](TMsgIdSet&, TMailItemsPtr& l) {
                                   // often at the same address, with as many messages
                                   l.reset();
                                   l = std::make_shared<TMailItems>();
                                   Item(*l, 1, "a");
                               }}}) {
        SCOPED_TRACE(c.what);
        // A fresh list and set for each case, so one case's changes cannot carry into the next.
        auto l = std::make_shared<TMailItems>();
        Item(*l, 1, "a");
        TMsgIdSet s;
        s.MadeFrom(l);
        ASSERT_TRUE(s.IsMadeFrom(l));
        // The list pointer is passed by reference, so a case can replace the pointer that the
        // check then uses.
        c.change(s, l);
        EXPECT_FALSE(s.IsMadeFrom(l));
    }
}

// Messages still at -1 are dropped. The result says whether any were dropped, so a second call
// with none left returns false.
TEST(MailItems, DeleteAllMsgNumRemovesUnmatchedAndReports) {
    TMailItems items;
    Item(items, 1, "a");
    Item(items, -1, "b");
    Item(items, -1, "c");
    EXPECT_TRUE(items.DeleteAllMsgNum());
    ASSERT_EQ(items.Count(), 1);
    EXPECT_EQ(items[0]->UID, "a");
    EXPECT_FALSE(items.DeleteAllMsgNum());
}

TEST(MailItems, StatusSetBitsFollowOrdinals) {
    TMailItem m;
    m.Protect = true;
    m.New = true;
    // Protect and New together give 0x81, bit 0 and bit 7.
    EXPECT_EQ(m.GetStatusSet(), 0x81);
    m.Protect = false;
    m.Spam = true;
    m.HasAttachment = true;
    // Each flag sets the bit 1 << its enum ordinal.
    EXPECT_EQ(m.GetStatusSet(), (1 << misSpam) | (1 << misHasAttachment) | (1 << misNew));
}

// The window gets copies of messages the check goes on changing: a copy
// owns its texts, and a message known only by its identifiers reads empty.
TEST(MailItems, CopyOwnsItsTexts) {
    // A message with only a UID set reads empty texts through Fields, and copying it works too.
    TMailItem bare;
    bare.UID = "u1";
    EXPECT_EQ(bare.Fields().Subject, "");
    TMailItem bareCopy = bare;
    EXPECT_EQ(bareCopy.Fields().Status, "");

    TMailItem item;
    item.EditFields().Subject = "Plan";
    item.EditFields().Header = "Subject: Plan\r\n";
    // Changing the original after the copy leaves the copy's texts as they were.
    TMailItem copy = item;
    item.EditFields().Subject = "Changed";
    EXPECT_EQ(copy.Fields().Subject, "Plan");
    EXPECT_EQ(copy.Fields().Header, "Subject: Plan\r\n");

    bareCopy = copy;  // assignment copies too
    copy.EditFields().Status = "Whitelisted";
    EXPECT_EQ(bareCopy.Fields().Subject, "Plan");
    EXPECT_EQ(bareCopy.Fields().Status, "");
    // Assigning from a bare message clears the texts.
    copy = bare;
    EXPECT_EQ(copy.Fields().Subject, "");
}

TEST(Collections, MoveKeepsRowsAndIgnoresEqualIndexes) {
    std::vector<TRuleItemPtr> rules;
    for (int i = 0; i < 3; ++i) {
        auto r = std::make_shared<TRuleItem>();
        r->Name = "r" + std::to_string(i);
        r->Rows.push_back({raSubject, rcContains, "x" + std::to_string(i), false});
        rules.push_back(r);
    }
    // Equal indexes leave the list untouched.
    MoveItem(rules, 1, 1);
    EXPECT_EQ(rules[1]->Name, "r1");
    // The item at 0 is taken out and put in at 2: r0 r1 r2 becomes r1 r2 r0, and its rows move
    // with it.
    MoveItem(rules, 0, 2);
    EXPECT_EQ(rules[0]->Name, "r1");
    EXPECT_EQ(rules[2]->Name, "r0");
    EXPECT_EQ(rules[2]->Rows.at(0).Text, "x0");
    MoveItem(rules, 0, 5);  // out of range: nothing
    EXPECT_EQ(rules[0]->Name, "r1");
}

TEST(UniqueQueue, NumberWaitingIsNotAddedTwice) {
    // A number already waiting is not queued again, but it may be queued again once popped.
    TUniqueQueue q;
    q.PushItem(2);
    q.PushItem(3);
    // 2 is already waiting, so the count stays 2.
    q.PushItem(2);
    EXPECT_EQ(q.Count(), 2);
    EXPECT_EQ(q.Pop(), 2);
    q.PushItem(2);  // no longer waiting: queued again
    EXPECT_EQ(q.Pop(), 3);
    EXPECT_EQ(q.Pop(), 2);
    EXPECT_TRUE(q.Empty());
}

// One account holding four messages that cover the flags the counts skip.
class Counting : public ::testing::Test {
protected:
    TAccountList list;
    TAccountItemPtr acc;
    void SetUp() override {
        acc = std::make_shared<TAccountItem>();
        acc->Mail = std::make_shared<TMailItems>();
        list.Items.push_back(acc);
        auto add = [&](bool isNew, bool viewed, bool ignored, bool toDelete) {
            auto m = acc->Mail->Add();
            m->New = isNew;
            m->Viewed = viewed;
            m->Ignored = ignored;
            m->ToDelete = toDelete;
        };
        add(true, false, false, false);
        add(true, false, true, false);   // ignored
        add(true, true, false, true);    // viewed and to delete
        add(false, true, false, false);  // viewed
    }
};

TEST_F(Counting, NewAndUnviewedSkipIgnoredAndDeleted) {
    // Of the four messages, only the first is new without being ignored or marked to delete.
    EXPECT_EQ(list.CountNew(1), 1);
    EXPECT_EQ(list.CountUnviewed(1), 1);
    EXPECT_EQ(list.CountUnviewed(0), 0);
    EXPECT_EQ(list.CountAllNew(), 1);
    acc->IgnoreCount = 2;
    EXPECT_EQ(list.CountAll(false), 2);
}

TEST_F(Counting, HideViewedSkipsViewedUnlessOnlyToDeleteIsAsked) {
    // The last argument hides viewed messages. A mask of only the to-delete bit still counts the
    // viewed to-delete message.
    EXPECT_EQ(list.CountStatus(StatusBit(misToBeDeleted), 1, false, true), 1);
    // With the ignored bit added, the mask is no longer to-delete alone. The viewed message drops
    // out and only the ignored one counts.
    EXPECT_EQ(list.CountStatus(StatusBit(misToBeDeleted) | StatusBit(misIgnored), 1, false, true), 1);
    // With hiding off, both messages count.
    EXPECT_EQ(list.CountStatus(StatusBit(misToBeDeleted) | StatusBit(misIgnored), 1, false, false), 2);
    EXPECT_EQ(list.CountStatus(StatusBit(misViewed), 0, true, false), 2);
}

}  // namespace model_test
}  // namespace telvo::notifier

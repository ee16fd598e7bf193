// The event store: posting, batches, deletion cascades, rebuilds, owner
// notifications and the stream form.

#include <gtest/gtest.h>

#include "helpers.h"

namespace telvo::calendar {
namespace store_test {

using testing::At;
using testing::StoreFixture;

// Counts changed and removed notifications, so the tests can check when a batch reports to the
// owner.
struct CountingListener : IStoreListener {
    void StoreChanged(TCustomSchedulerStorage*) override { ++changed; }
    void StoreRemoved(TCustomSchedulerStorage*) override { ++removed; }
    int changed = 0, removed = 0;
};

// Both posts happen inside one batch and leave one record. After EndUpdate no new events are
// pending, and the event has an ID.
TEST(Store, PostingANewEventAppendsOneRecordWithEveryValue) {
    StoreFixture f;
    TSchedulerEvent* e = f.store->CreateEvent();
    e->SetCaption("Appointment");
    e->SetLocation("Office");
    f.store->BeginUpdate();
    e->Post();
    e->Post();  // a second post is no new record
    f.store->EndUpdate();
    ASSERT_EQ(f.store->RecordCount(), 1);
    EXPECT_EQ(f.store->NewEventCount(), 0);
    EXPECT_EQ(f.store->GetValue(0, fiCaption).ToString(), "Appointment");
    EXPECT_EQ(f.store->GetValue(0, fiLocation).ToString(), "Office");
    EXPECT_EQ(f.store->Events(0), e);
    EXPECT_FALSE(e->ID().IsNullOrEmpty());
}

// Nothing is written when the inner batch ends. The outer EndUpdate adds the pending event,
// removes the old one and notifies the listener.
TEST(Store, NestedBatchesPostAndDeleteOnlyAtTheOutermostEnd) {
    StoreFixture f;
    TSchedulerEvent* old = f.Add("old", At(2026, 3, 2, 9), At(2026, 3, 2, 10));
    CountingListener l;
    f.store->AddListener(&l);
    f.store->BeginUpdate();
    f.store->BeginUpdate();
    TSchedulerEvent* pending = f.store->CreateEvent();
    pending->SetCaption("pending");
    old->Delete();
    f.store->EndUpdate();
    EXPECT_EQ(f.store->RecordCount(), 1);
    EXPECT_EQ(f.store->GetValue(0, fiCaption).ToString(), "old");
    EXPECT_EQ(l.changed, 0);
    f.store->EndUpdate();
    ASSERT_EQ(f.store->RecordCount(), 1);
    EXPECT_EQ(f.store->GetValue(0, fiCaption).ToString(), "pending");
    EXPECT_GE(l.changed, 1);
    f.store->RemoveListener(&l);
}

// The row is written directly, behind the events' backs, yet the same event objects come back, now
// reading the new values.
TEST(Store, EventObjectsSurviveARebuild) {
    StoreFixture f;
    TSchedulerEvent* a = f.Add("a", At(2026, 3, 2, 9), At(2026, 3, 2, 10));
    TSchedulerEvent* b = f.Add("b", At(2026, 3, 2, 11), At(2026, 3, 2, 12));
    f.store->Rows().SetValue(0, fiCaption, Variant("changed elsewhere"));
    EXPECT_EQ(f.store->Events(0), a);
    EXPECT_EQ(f.store->Events(1), b);
    EXPECT_EQ(a->Caption(), "changed elsewhere");
    // Deleting the first event moves the second one's record index and list position to 0.
    a->Delete();
    ASSERT_EQ(f.store->EventCount(), 1);
    EXPECT_EQ(f.store->Events(0), b);
    EXPECT_EQ(b->RecordIndex(), 0);
    EXPECT_EQ(b->ListPosition(), 0);
}

// The store holds five records: before, the pattern, two exceptions made by deleting occurrences,
// and after.
TEST(Store, DeletingAPatternTakesItsExceptionsAndTheOwnerMayRefuse) {
    StoreFixture f;
    TSchedulerEvent* before = f.Add("before", At(2026, 3, 1, 9), At(2026, 3, 1, 10));
    (void)before;
    TSchedulerEvent* p = f.AddPattern("series", At(2026, 3, 2, 9), At(2026, 3, 2, 10),
                                      {.OccurrenceCount = -1, .DayType = 1, .Periodicity = 1});
    p->GetOccurrence(At(2026, 3, 3))->Delete();
    p->GetOccurrence(At(2026, 3, 5))->Delete();
    TSchedulerEvent* after = f.Add("after", At(2026, 3, 9, 9), At(2026, 3, 9, 10));
    ASSERT_EQ(f.store->RecordCount(), 5);

    std::vector<std::string> announced;
    bool refuse = true;
    // While refuse is set, reporting a pattern as handled stops the whole delete, and the record
    // count stays at 5.
    f.store->OnEventDeleted = [&](TSchedulerEvent* e, bool& handled) {
        announced.push_back(e->Caption() + "/" + std::to_string(e->EventType()));
        handled = refuse && e->EventType() == etPattern;
    };
    p->Delete();
    EXPECT_EQ(f.store->RecordCount(), 5);
    refuse = false;
    announced.clear();
    // The pattern is announced first, then each exception. Marking an exception as handled does
    // not keep it, so three records go.
    f.store->OnEventDeleted = [&](TSchedulerEvent* e, bool& handled) {
        announced.push_back(std::to_string(e->EventType()));
        handled = e->EventType() == etException;  // ignored for exceptions
    };
    p->Delete();
    EXPECT_EQ(announced, (std::vector<std::string>{"1", "3", "3"}));
    ASSERT_EQ(f.store->RecordCount(), 2);
    // Positions were renumbered: the last event is still found where it is.
    EXPECT_EQ(f.store->Events(after->ListPosition()), after);
    after->Delete();
    ASSERT_EQ(f.store->RecordCount(), 1);
    EXPECT_EQ(f.store->GetValue(0, fiCaption).ToString(), "before");
}

// A handler that marks the insert as handled keeps the record out of the store, while the event
// object stays in the list.
TEST(Store, InsertHandledByTheOwnerLeavesTheEventWithoutRecord) {
    StoreFixture f;
    f.store->OnEventInserted = [](TSchedulerEvent*, bool& handled) { handled = true; };
    TSchedulerEvent* e = f.store->CreateEvent();
    e->SetCaption("kept out");
    e->Post();
    EXPECT_EQ(f.store->RecordCount(), 0);
    EXPECT_EQ(f.store->EventCount(), 1);
    // Writes to an event without a record go nowhere.
    e->EndEditing();
    e->SetCaption("still out");
    EXPECT_EQ(f.store->RecordCount(), 0);
}

// A computed occurrence fetched inside a batch is not posted when the batch closes, so only the
// pattern's record remains.
TEST(Store, ComputedOccurrencesAreNeverStoredWhenABatchCloses) {
    StoreFixture f;
    TSchedulerEvent* p = f.AddPattern("series", At(2026, 3, 2, 9), At(2026, 3, 2, 10),
                                      {.OccurrenceCount = -1, .DayType = 1, .Periodicity = 1});
    f.store->BeginUpdate();
    TSchedulerEvent* o = p->GetOccurrence(At(2026, 3, 4));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->EventType(), etOccurrence);
    f.store->EndUpdate();
    EXPECT_EQ(f.store->RecordCount(), 1);
}

// FullRefresh inside the batch must not leave the reminder timers off once the batch ends and the
// timers have run.
TEST(Store, ReminderTimersComeBackAfterAChangeInsideABatch) {
    StoreFixture f;
    f.Add("a", At(2026, 3, 2, 9), At(2026, 3, 2, 10));
    f.timers.AdvanceMs(100);
    ITimer* check = f.store->Reminders().CheckTimer();
    ASSERT_TRUE(check->Enabled());
    f.store->BeginUpdate();
    f.store->Events(0)->SetCaption("b");
    f.store->FullRefresh();  // asked for inside the batch
    f.store->EndUpdate();
    f.timers.AdvanceMs(60);
    EXPECT_TRUE(check->Enabled());
    EXPECT_TRUE(f.store->Reminders().RefreshTimer()->Enabled());
}

// Custom columns are numbered from kBuiltInFieldCount. Removing PRIORITY, named here in lower
// case, shifts CONTACT down by one, and lookups by name ignore case.
TEST(Store, CustomFieldsAddAndRemoveColumns) {
    StoreFixture f;
    const int prio = f.store->AddCustomField("PRIORITY");
    const int contact = f.store->AddCustomField("CONTACT");
    EXPECT_EQ(prio, kBuiltInFieldCount);
    TSchedulerEvent* e = f.Add("a", At(2026, 3, 2, 9), At(2026, 3, 2, 10));
    e->SetCustomFieldValueByName("CONTACT", Variant("c-1"));
    f.store->RemoveCustomField("priority");
    EXPECT_EQ(f.store->FieldByName("CONTACT")->Index, contact - 1);
    EXPECT_EQ(e->GetCustomFieldValueByName("contact").ToString(), "c-1");
}

// The stream begins with a 4-byte length 9, then "Scheduler", then the version 3.0 as a double at
// byte 13.
TEST(StoreStream, SaveAndLoadWithEitherSignatureLength) {
    StoreFixture f;
    f.Add("one", At(2026, 3, 2, 9), At(2026, 3, 2, 10));
    f.Add("two", At(2026, 3, 3, 9), At(2026, 3, 3, 10));
    const std::string data = f.store->SaveToStream();
    EXPECT_EQ(GetInt32(data, 0), 9);
    EXPECT_EQ(data.substr(4, 9), "Scheduler");
    EXPECT_EQ(GetDouble(data, 13), 3.0);

    StoreFixture g;
    g.store->LoadFromStream(data);
    ASSERT_EQ(g.store->EventCount(), 2);
    EXPECT_EQ(g.store->Events(1)->Caption(), "two");

    // The length 11 that older writers put before the same nine characters.
    std::string old = data;
    // An old header gives 11 as the length and two zero bytes after the name, which pushes the
    // rest of the stream on by two bytes.
    SetInt32(old, 0, 11);
    old.insert(13, std::string(2, '\0'));
    StoreFixture h;
    h.store->LoadFromStream(old);
    EXPECT_EQ(h.store->EventCount(), 2);

    // A copy of a whole store, custom fields included.
    f.store->AddCustomField("PRIORITY");
    f.store->Events(0)->SetCustomFieldValueByName("PRIORITY", Variant("High"));
    StoreFixture copy;
    copy.store->AddCustomField("OTHER");
    // Assign replaces the target's own custom fields with those of the source, so OTHER is gone
    // and PRIORITY arrives with its values.
    copy.store->Assign(*f.store);
    ASSERT_EQ(copy.store->EventCount(), 2);
    EXPECT_EQ(copy.store->FieldByName("OTHER"), nullptr);
    EXPECT_EQ(copy.store->Events(0)->GetCustomFieldValueByName("priority").ToString(), "High");
}

TEST(StoreStream, BadStreamsKeepThePreviousRows) {
    StoreFixture f;
    f.Add("one", At(2026, 3, 2, 9), At(2026, 3, 2, 10));
    const std::string good = f.store->SaveToStream();
    StoreFixture g;
    g.Add("mine", At(2026, 3, 2, 9), At(2026, 3, 2, 10));
    std::string truncated = good.substr(0, good.size() - 3);
    std::string hugeCount = good;
    // The offset skips the header (4 + 9 + 8 bytes), the length and name of "DataController1" (4 +
    // 15) and the column count (4), and so lands on the row count, which is set to the largest
    // int.
    SetInt32(hugeCount, 4 + 9 + 8 + 4 + 15 + 4, 0x7FFFFFFF);
    const std::string cases[] = {"", "garbage", good.substr(0, 20), truncated, hugeCount};
    // Each bad stream must throw EScheduler and leave the store's one previous event untouched.
    for (const auto& c : cases) {
        EXPECT_THROW(g.store->LoadFromStream(c), EScheduler);
        ASSERT_EQ(g.store->EventCount(), 1);
        EXPECT_EQ(g.store->Events(0)->Caption(), "mine");
    }
}

TEST(StoreStream, VersionTwoRowsGetTheNewColumnsEmpty) {
    // A stream of version 2: seventeen columns, no task or reminder-resource values.
    std::string s;
    // The test builds the stream by hand: signature, version 2.0, the name, 17 columns, 1 row, a
    // tagged 5, then one tagged value per column.
    PutInt32(s, 9);
    s += "Scheduler";
    PutDouble(s, 2.0);
    PutInt32(s, 15);
    s += "DataController1";
    PutInt32(s, 17);
    PutInt32(s, 1);
    WriteTaggedValue(s, Variant(5));
    for (int c = 0; c < 17; ++c) {
        if (c == fiCaption) WriteTaggedValue(s, Variant("legacy"));
        else if (c == fiStart) WriteTaggedValue(s, Variant(At(2026, 3, 2, 9)));
        else if (c == fiFinish) WriteTaggedValue(s, Variant(At(2026, 3, 2, 10)));
        else WriteTaggedValue(s, Variant::Null());
    }
    StoreFixture f;
    f.store->LoadFromStream(s);
    ASSERT_EQ(f.store->EventCount(), 1);
    EXPECT_EQ(f.store->Events(0)->Caption(), "legacy");
    EXPECT_EQ(f.store->Events(0)->Start(), At(2026, 3, 2, 9));
    // Columns missing from version 2 load empty, so TaskIndex reads -1.
    EXPECT_EQ(f.store->Events(0)->TaskIndex(), -1);
}

}  // namespace store_test
}  // namespace telvo::calendar

namespace telvo::calendar {
namespace store_test {

using testing::At;
using testing::StoreFixture;

// With UseActualTimeRange on, ActualStart and ActualFinish are whole days as int32: a three-day
// daily series covers 2 to 4 March, an endless one ends at kLastDayOfSeries, and an event from the
// 10th to the 11th ends on the 11th.
TEST(Store, ActualDayRangesLetListsPassOverWholeEvents) {
    StoreFixture f;
    f.store->UseActualTimeRange = true;
    TSchedulerEvent* three = f.AddPattern("three days", At(2026, 3, 2, 9), At(2026, 3, 2, 10),
                                          {.OccurrenceCount = 3, .DayType = 1, .Periodicity = 1});
    TSchedulerEvent* open = f.AddPattern("open", At(2026, 3, 2, 9), At(2026, 3, 2, 10),
                                         {.OccurrenceCount = -1, .OccurDays = 0x02, .Periodicity = 1,
                                          .RecurrenceKind = rkWeekly});
    TSchedulerEvent* single = f.Add("single", At(2026, 3, 10, 9), At(2026, 3, 11, 10));
    EXPECT_EQ(three->ActualStart(), static_cast<int32_t>(At(2026, 3, 2)));
    EXPECT_EQ(three->ActualFinish(), static_cast<int32_t>(At(2026, 3, 4)));
    EXPECT_EQ(open->ActualFinish(), kLastDayOfSeries);
    EXPECT_EQ(single->ActualFinish(), static_cast<int32_t>(At(2026, 3, 11)));
    // The range 4 to 9 March takes in the series' last day, 4 March; a range from the 5th does
    // not.
    EXPECT_TRUE(three->IntersectsActualRange(static_cast<int32_t>(At(2026, 3, 4)), static_cast<int32_t>(At(2026, 3, 9))));
    EXPECT_FALSE(three->IntersectsActualRange(static_cast<int32_t>(At(2026, 3, 5)), static_cast<int32_t>(At(2026, 3, 9))));
    TSchedulerFilteredEventList list;
    // Between 12 and 20 March only the weekly series has something: the three-day series ends on
    // the 4th and the single event on the 11th.
    f.store->GetEvents(list, At(2026, 3, 12), At(2026, 3, 20));
    ASSERT_EQ(list.Count(), 1u);  // the open series on Monday the 16th
    EXPECT_EQ(list[0]->Caption(), "open");
}

}  // namespace store_test
}  // namespace telvo::calendar

namespace telvo::calendar {
namespace store_test {

using testing::At;

// A new event from the events list, edited in the editor, reminded and
// snoozed: every write reaches the record and tells the owner.
TEST(Store, NewEventEditedRemindedAndSnoozed) {
    // The custom fields are added before any event exists. Both handlers add to stamps, so each
    // write can be checked for reaching the owner.
    testing::StoreFixture f(At(2026, 3, 2, 9));
    for (const char* name : {"UNIQUE_ID", "PRIORITY", "COMPLETED", "CONTACT", "ICONINDEX"})
        f.store->AddCustomField(name);
    int stamps = 0;
    f.store->OnEventInserted = [&](TSchedulerEvent*, bool&) { ++stamps; };
    f.store->OnEventModified = [&](TSchedulerEvent*, bool&) { ++stamps; };

    TSchedulerEvent* e = f.store->CreateEvent();
    e->SetStart(At(2026, 3, 2, 10));
    e->SetFinish(At(2026, 3, 2, 10, 30));
    e->SetResourceID(Variant(0));
    e->SetCustomFieldValueByName("CONTACT", Variant("c-42"));
    e->SetCustomFieldValueByName("COMPLETED", Variant(false));
    e->SetCustomFieldValueByName("PRIORITY", Variant("Normal"));
    e->SetCaption("Appointment");
    e->SetLabelColor(0xFFFFFF);
    e->SetState(1);
    e->SetReminder(false);
    e->Post();
    ASSERT_EQ(f.store->RecordCount(), 1);
    EXPECT_GE(stamps, 1);
    EXPECT_EQ(f.store->GetValue(0, f.store->FieldByName("PRIORITY")->Index).ToString(), "Normal");

    // The view holds a copy of the event. Edits to the copy reach the store's event only through
    // PostEvent.
    TSchedulerCachedEventList view;
    view.Refresh(f.store.get(), At(2026, 3, 2), At(2026, 3, 2, 23, 59));
    ASSERT_EQ(view.Count(), 1u);
    TSchedulerControlEvent* copy = view[0];
    copy->SetCaption("Dentist");
    copy->SetReminder(true);
    copy->SetCustomFieldValueByName("PRIORITY", Variant("High"));
    const int before = stamps;
    view.PostEvent(copy);
    EXPECT_GT(stamps, before);
    EXPECT_EQ(f.store->Events(0)->Caption(), "Dentist");
    EXPECT_EQ(f.store->Events(0)->GetCustomFieldValueByName("PRIORITY").ToString(), "High");
    // Turning the reminder on with the default 15 minutes puts it at 10:00 − 15 min = 9:45.
    EXPECT_EQ(f.store->Events(0)->ReminderDate(), At(2026, 3, 2, 9, 45));

    f.timers.AdvanceTo(At(2026, 3, 2, 9, 45));
    auto& r = f.store->Reminders();
    ASSERT_EQ(r.Count(), 1);
    const int beforeSnooze = stamps;
    // The snooze is counted from 9:45 and is announced to the owner as a change, giving 9:55.
    r.DueReminders(0)->Snooze(10 * kOneMinute);
    EXPECT_GT(stamps, beforeSnooze);
    EXPECT_EQ(f.store->Events(0)->ReminderDate(), At(2026, 3, 2, 9, 55));
}

}  // namespace store_test
}  // namespace telvo::calendar

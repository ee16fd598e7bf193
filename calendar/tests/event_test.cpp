// Events: values, defaults, editing brackets, series members, links,
// resources and the stored blobs.

#include <gtest/gtest.h>

#include "helpers.h"

namespace telvo::calendar {
namespace event_test {

using testing::At;
using testing::StoreFixture;

// Counts OnEventModified calls, one per post, replacing any handler already set on the store.
struct PostCounter {
    explicit PostCounter(TCustomSchedulerStorage& s) {
        s.OnEventModified = [this](TSchedulerEvent*, bool&) { ++posts; };
    }
    int posts = 0;
};

// A new event starts at the fixture's clock and ends 5 minutes later; its default weekly pattern
// marks the start's weekday, bit 3 for a Wednesday, as bit 2 (0x04) stands for Tuesday in the
// dbstorage tests.
TEST(Event, NewEventDefaults) {
    StoreFixture f(At(2026, 3, 4, 10, 15));  // a Wednesday
    TSchedulerEvent* e = f.store->CreateEvent();
    EXPECT_EQ(e->Start(), At(2026, 3, 4, 10, 15));
    EXPECT_EQ(e->Finish(), At(2026, 3, 4, 10, 20));
    EXPECT_EQ(e->State(), 2);
    EXPECT_EQ(e->RecurrenceIndex(), -1);
    EXPECT_EQ(e->LabelColor(), clDefault);
    EXPECT_TRUE(e->Enabled());
    EXPECT_FALSE(e->Reminder());
    EXPECT_EQ(e->ReminderMinutesBeforeStart(), 15);
    const auto p = e->RecurrenceInfo().GetData();
    EXPECT_EQ(p.RecurrenceKind, rkWeekly);
    EXPECT_EQ(p.OccurrenceCount, -1);
    EXPECT_EQ(p.OccurDays, 1u << 3);
    EXPECT_EQ(e->RecordIndex(), -1);
    // An unposted event is dropped on cancel, leaving no new events.
    e->CancelEditing();
    EXPECT_EQ(f.store->NewEventCount(), 0);
}

// Null columns read back as defaults: ParentID and reminder minutes as -2, label colour as
// clDefault.
TEST(Event, NullFieldsReadTheirDefaults) {
    StoreFixture f;
    TSchedulerEvent* e = f.Add("a", At(2026, 3, 2, 9), At(2026, 3, 2, 10));
    const int r = e->RecordIndex();
    f.store->SetValue(r, fiParentID, Variant::Null());
    f.store->SetValue(r, fiReminderMinutesBeforeStart, Variant::Null());
    // A status of 7 is out of range and reads back as 0.
    f.store->SetValue(r, fiTaskStatus, Variant(7));
    f.store->SetValue(r, fiLabelColor, Variant::Null());
    EXPECT_EQ(e->ParentID().ToInt(), -2);
    EXPECT_EQ(e->ReminderMinutesBeforeStart(), -2);
    EXPECT_EQ(e->TaskStatus(), 0);
    EXPECT_EQ(e->LabelColor(), clDefault);
    EXPECT_EQ(e->TaskIndex(), -1);
}

// Times are cut to whole minutes: 10:15:59.500 becomes 10:15, and a 59-second duration becomes 0.
TEST(Event, TimesAreCutToWholeMinutes) {
    StoreFixture f;
    TSchedulerEvent* e = f.Add("a", At(2026, 3, 2, 9), At(2026, 3, 2, 10));
    e->SetStart(EncodeDateTime(2026, 3, 2, 10, 15, 59, 500));
    EXPECT_EQ(e->Start(), At(2026, 3, 2, 10, 15));
    e->SetDuration(59.0 / 86400.0);
    EXPECT_EQ(e->Duration(), 0.0);
    // Before day zero the time part is cut toward zero: -1.25 minus 30 seconds goes back to -1.25,
    // not down to a lower value.
    EXPECT_EQ(CutToMinute(-1.25 - 30.0 / 86400.0), -1.25);  // before 1899-12-30
}

// Writing an equal value posts nothing, a start change posts three times, and a
// BeginEditing/EndEditing bracket gathers its changes into one post.
TEST(Event, EqualWritesPostNothingAndBracketsPostOnce) {
    StoreFixture f;
    TSchedulerEvent* e = f.Add("a", At(2026, 3, 2, 9), At(2026, 3, 2, 10));
    PostCounter c(*f.store);
    e->SetCaption("a");
    EXPECT_EQ(c.posts, 0);
    e->SetStart(At(2026, 3, 3, 11));  // start, reminder date, pattern value
    EXPECT_EQ(c.posts, 3);
    c.posts = 0;
    e->BeginEditing();
    e->SetStart(At(2026, 3, 2, 12));
    e->SetCaption("b");
    e->SetLocation("room");
    e->EndEditing();
    EXPECT_EQ(c.posts, 1);
    // The bracketed location reached the store.
    EXPECT_EQ(f.store->GetValue(e->RecordIndex(), fiLocation).ToString(), "room");
}

// Turning all-day on makes 10:00–11:00 run from midnight to the next midnight; turning it off
// gives 8:00 to 8:30 on the following day.
TEST(Event, AllDaySwitch) {
    StoreFixture f;
    TSchedulerEvent* e = f.Add("a", At(2026, 3, 2, 10), At(2026, 3, 2, 11));
    e->SetAllDayEvent(true);
    EXPECT_EQ(e->Start(), At(2026, 3, 2));
    EXPECT_EQ(e->Finish(), At(2026, 3, 3));
    PostCounter c(*f.store);
    e->SetAllDayEvent(true);
    EXPECT_EQ(c.posts, 0);
    e->SetAllDayEvent(false);
    EXPECT_EQ(e->Start(), At(2026, 3, 2, 8));
    EXPECT_EQ(e->Finish(), At(2026, 3, 3, 8, 30));
}

// 40% gives status 1 and 100% status 2; status 1 brings back the 40 remembered, status 0 clears it
// to 0.
TEST(Event, TaskCompletionAndStatus) {
    StoreFixture f;
    TSchedulerEvent* e = f.Add("t", At(2026, 3, 2, 9), At(2026, 3, 2, 10));
    e->SetTaskComplete(40);
    EXPECT_EQ(e->TaskStatus(), 1);
    e->SetTaskComplete(100);
    EXPECT_EQ(e->TaskStatus(), 2);
    e->SetTaskStatus(1);  // back to the remembered completion
    EXPECT_EQ(e->TaskComplete(), 40);
    e->SetTaskStatus(0);
    EXPECT_EQ(e->TaskComplete(), 0);
}

// Custom fields are found by name in any case; an unknown name throws EScheduler on both get and
// set.
TEST(Event, CustomFieldsByName) {
    StoreFixture f;
    f.store->AddCustomField("PRIORITY");
    TSchedulerEvent* e = f.Add("a", At(2026, 3, 2, 9), At(2026, 3, 2, 10));
    e->SetCustomFieldValueByName("priority", Variant("Normal"));
    EXPECT_EQ(e->GetCustomFieldValueByName("Priority").ToString(), "Normal");
    // The value found through the store by ID is still a string.
    EXPECT_TRUE(f.store->GetEventByID(e->ID())->GetCustomFieldValueByName("PRIORITY").IsString());
    EXPECT_THROW(e->GetCustomFieldValueByName("missing"), EScheduler);
    EXPECT_THROW(e->SetCustomFieldValueByName("missing", Variant(1)), EScheduler);
}

// All-day events come first, then longer ones, then record order.
TEST(Event, CompareEventsOrder) {
    StoreFixture f;
    TSchedulerEvent* a = f.Add("a", At(2026, 3, 2, 9), At(2026, 3, 2, 10));
    TSchedulerEvent* b = f.Add("b", At(2026, 3, 2, 9), At(2026, 3, 2, 10));
    TSchedulerEvent* allDay = f.Add("c", At(2026, 3, 2, 10), At(2026, 3, 2, 11));
    allDay->SetAllDayEvent(true);
    TSchedulerEvent* longer = f.Add("d", At(2026, 3, 2, 9), At(2026, 3, 2, 12));
    EXPECT_LT(TSchedulerEvent::CompareEvents(*a, *b), 0);  // by record
    // The all-day event comes first though it starts later, at 10:00 against 9:00.
    EXPECT_LT(TSchedulerEvent::CompareEvents(*allDay, *a), 0);
    // Same start as a, but 3 hours against 1, so it comes first.
    EXPECT_LT(TSchedulerEvent::CompareEvents(*longer, *a), 0);
    EXPECT_EQ(TSchedulerEvent::CompareEvents(*a, *a), 0);
}

struct SeriesFixture : StoreFixture {
    SeriesFixture() {
        // An unending series starting Monday 2 March 2026, 9:00 to 9:15.
        pattern = AddPattern("Standup", At(2026, 3, 2, 9), At(2026, 3, 2, 9, 15),
                             {.OccurrenceCount = -1, .DayType = 1, .Periodicity = 1});
    }
    // The member on that March day, stored or generated; null when the series has none there.
    TSchedulerEvent* Occurrence(int day) { return pattern->GetOccurrence(At(2026, 3, day)); }
    TSchedulerEvent* pattern;
};

// Deleting a generated member writes an exception record pointing at the series; 4 March is index
// 2, counting from 2 March at 0.
TEST(Series, DeletingAnOccurrenceCopyStoresAnException) {
    SeriesFixture f;
    TSchedulerFilteredEventList list;
    f.store->GetEvents(list, At(2026, 3, 4), At(2026, 3, 4, 23));
    ASSERT_EQ(list.Count(), 1u);
    const Variant patternID = f.pattern->ID();
    list[0]->Delete();
    // The series record plus the new exception.
    ASSERT_EQ(f.store->RecordCount(), 2);
    TSchedulerEvent* x = f.store->Events(1);
    EXPECT_EQ(x->EventType(), etException);
    EXPECT_TRUE(x->ParentID().ValueEquals(patternID));
    EXPECT_EQ(x->RecurrenceIndex(), 2);
    EXPECT_EQ(f.store->GetEventByID(patternID)->EventType(), etPattern);
    // The day now shows nothing.
    f.store->GetEvents(list, At(2026, 3, 4), At(2026, 3, 4, 23));
    EXPECT_EQ(list.Count(), 0u);
}

// A changed occurrence stores null in every field it does not override and reads those from the
// series, as the caption "Standup" shows; setting the caption stores it.
TEST(Series, ChangedOccurrenceKeepsNullInUnchangedPatternFields) {
    SeriesFixture f;
    TSchedulerEvent* custom = f.store->CreateOccurrenceAt(f.pattern, etCustom, At(2026, 3, 5));
    ASSERT_NE(custom, nullptr);
    custom->SetLocation("Room 2");
    custom->Post();
    TSchedulerEvent* stored = f.store->Events(1);
    EXPECT_TRUE(f.store->GetValue(stored->RecordIndex(), fiCaption).IsNull());
    EXPECT_EQ(stored->Caption(), "Standup");
    stored->SetCaption("Retro");
    EXPECT_EQ(f.store->GetValue(stored->RecordIndex(), fiCaption).ToString(), "Retro");
    // Deleting a changed occurrence keeps its record as the deletion mark.
    stored = f.store->Events(1);
    stored->Delete();
    // The deleted changed occurrence is now an exception in the same place.
    EXPECT_EQ(f.store->Events(1)->EventType(), etException);
}

// Stored members are found whatever order they were made in, and GetExceptions lists them by
// recurrence index.
TEST(Series, GetOccurrenceFindsStoredMembersWhateverTheOrderTheyWereMade) {
    SeriesFixture f;
    EXPECT_EQ(f.store->Events(0)->GetOccurrence(At(2026, 3, 3)) != nullptr, true);
    // Later occurrence deleted first, then an earlier one.
    f.Occurrence(8)->Delete();
    // The pattern is taken again from index 0 after each delete before the next call.
    f.pattern = f.store->Events(0);
    f.Occurrence(4)->Delete();
    f.pattern = f.store->Events(0);
    TSchedulerEvent* on4 = f.Occurrence(4);
    ASSERT_NE(on4, nullptr);
    EXPECT_EQ(on4->EventType(), etException);
    EXPECT_EQ(f.Occurrence(8)->EventType(), etException);
    const auto ex = f.pattern->GetExceptions();
    ASSERT_EQ(ex.size(), 2u);
    // Sorted by index, though the 8th was deleted before the 4th.
    EXPECT_LT(ex[0]->RecurrenceIndex(), ex[1]->RecurrenceIndex());

    TSchedulerEvent* plain = f.Add("x", At(2026, 3, 2, 9), At(2026, 3, 2, 10));
    // A plain event has no occurrences.
    EXPECT_EQ(plain->GetOccurrence(At(2026, 3, 2)), nullptr);
}

// Type etNone resets the pattern to weekly with periodicity 1 but leaves the exception record;
// RemoveRecurrence also removes it, leaving one record.
TEST(Series, TypeZeroResetsThePatternButKeepsExceptionsUntilRemoveRecurrence) {
    SeriesFixture f;
    f.Occurrence(4)->Delete();
    TSchedulerEvent* p = f.store->Events(0);
    p->RecurrenceInfo().SetPeriodicity(3);
    p->SetEventType(etNone);
    EXPECT_EQ(p->RecurrenceInfo().Periodicity(), 1);
    EXPECT_EQ(p->RecurrenceInfo().RecurrenceKind(), rkWeekly);
    EXPECT_EQ(f.store->RecordCount(), 2);

    SeriesFixture g;
    g.Occurrence(4)->Delete();
    g.store->Events(0)->RemoveRecurrence();
    EXPECT_EQ(g.store->RecordCount(), 1);
    EXPECT_EQ(g.store->Events(0)->EventType(), etNone);
}

TEST(Series, ScheduledDateOfAnException) {
    SeriesFixture f;
    f.Occurrence(6)->Delete();
    // The exception's scheduled date is the series start time on its own day, 6 March at 9:00.
    EXPECT_EQ(f.store->Events(1)->GetScheduledDate(), At(2026, 3, 6, 9));
}

// ---- links -------------------------------------------------------------------

TEST(Links, FinishToStartMovesTheSuccessorUnlessComplete) {
    // Finish-to-start moves a successor that starts before its predecessor ends, keeping its
    // length; a task at 100% stays where it is.
    StoreFixture f;
    TSchedulerEvent* p = f.Add("P", At(2026, 3, 2, 9), At(2026, 3, 2, 10));
    TSchedulerEvent* s = f.Add("S", At(2026, 3, 2, 9, 30), At(2026, 3, 2, 10, 30));
    // S moves from 9:30 to 10:00, P's finish, and keeps its hour.
    ASSERT_NE(p->GetLinks()->AddLink(s, trFinishToStart), nullptr);
    EXPECT_EQ(s->Start(), At(2026, 3, 2, 10));
    EXPECT_EQ(s->Finish(), At(2026, 3, 2, 11));

    TSchedulerEvent* done = f.Add("D", At(2026, 3, 2, 9, 30), At(2026, 3, 2, 10, 30));
    done->SetTaskComplete(100);
    p->GetLinks()->AddLink(done, trFinishToStart);
    EXPECT_EQ(done->Start(), At(2026, 3, 2, 9, 30));
}

// S is half complete; its earliest start under the link is 9:30, and 9:29 lies outside.
TEST(Links, HalfCompleteTaskMayStartEarlier) {
    StoreFixture f;
    TSchedulerEvent* p = f.Add("P", At(2026, 3, 2, 9), At(2026, 3, 2, 10));
    TSchedulerEvent* s = f.Add("S", At(2026, 3, 2, 12), At(2026, 3, 2, 13));
    s->SetTaskComplete(50);
    p->GetLinks()->AddLink(s, trFinishToStart);
    TDateTime es, lf;
    s->GetLinkBounds(es, lf);
    EXPECT_NEAR(es, At(2026, 3, 2, 9, 30), 1e-9);
    EXPECT_TRUE(s->IsInLinkBounds(At(2026, 3, 2, 9, 30)));
    EXPECT_FALSE(s->IsInLinkBounds(At(2026, 3, 2, 9, 29)));
}

// A link closing a loop and a second link between the same pair are refused; links survive a full
// refresh; two members of one series cannot be linked.
TEST(Links, CyclesAndSeriesMembersAreRefusedAndLinksSurviveARebuild) {
    StoreFixture f;
    TSchedulerEvent* a = f.Add("A", At(2026, 3, 2, 9), At(2026, 3, 2, 10));
    TSchedulerEvent* b = f.Add("B", At(2026, 3, 2, 11), At(2026, 3, 2, 12));
    TSchedulerEvent* c = f.Add("C", At(2026, 3, 2, 13), At(2026, 3, 2, 14));
    ASSERT_NE(a->GetLinks()->AddLink(b, trFinishToStart), nullptr);
    ASSERT_NE(b->GetLinks()->AddLink(c, trFinishToStart), nullptr);
    EXPECT_EQ(c->GetLinks()->AddLink(a, trFinishToStart), nullptr);
    EXPECT_EQ(a->GetLinks()->AddLink(b, trStartToStart), nullptr);  // already linked

    f.store->FullRefresh();
    ASSERT_EQ(a->GetLinks()->Count(), 1u);
    // After the full refresh the link still points at the same object b.
    EXPECT_EQ(a->GetLinks()->Items(0).LinkedEvent, b);
    EXPECT_EQ(b->LinkedEvents().size(), 1u);

    SeriesFixture s;
    TSchedulerFilteredEventList list;
    s.store->GetEvents(list, At(2026, 3, 3), At(2026, 3, 4, 23));
    ASSERT_EQ(list.Count(), 2u);
    // Two generated members of one series cannot be linked.
    EXPECT_FALSE(list[0]->CanLinkTo(list[1]));
}

// ---- resources and blobs -------------------------------------------------------

TEST(Resources, SharingBuildsArraysStoredAsTheBlob) {
    // Sharing turns a single resource into an array, stored as a blob whose int at offset 4 is its
    // own length.
    StoreFixture f;
    TSchedulerEvent* e = f.Add("a", At(2026, 3, 2, 9), At(2026, 3, 2, 10));
    e->SetResourceID(Variant(1));
    e->ShareWithResource(Variant(7));
    Variant r = e->ResourceID();
    ASSERT_TRUE(r.IsArray());
    ASSERT_EQ(r.Array().size(), 2u);
    EXPECT_EQ(r.Array()[0].ToInt(), 1);
    EXPECT_EQ(r.Array()[1].ToInt(), 7);
    const Variant stored = f.store->GetValue(e->RecordIndex(), fiResourceID);
    ASSERT_TRUE(stored.IsString());
    EXPECT_EQ(GetInt32(stored.Bytes(), 0), 8204);
    EXPECT_EQ(static_cast<size_t>(GetInt32(stored.Bytes(), 4)), stored.Bytes().size());
    // True when any element of the given array is shared: 7 is among [1, 7].
    EXPECT_TRUE(e->IsSharedWithResource(Variant(std::vector<Variant>{Variant(9), Variant(7)})));

    // The null first slot is filled by the shared resource, so 5 lands at index 0.
    e->SetResourceID(Variant(std::vector<Variant>{Variant::Null(), Variant(3)}));
    e->ShareWithResource(Variant(5));
    r = e->ResourceID();
    EXPECT_EQ(r.Array()[0].ToInt(), 5);
    // A one-element array is stored as its plain value.
    e->SetResourceID(Variant(std::vector<Variant>{Variant("room")}));
    EXPECT_EQ(f.store->GetValue(e->RecordIndex(), fiResourceID).ToString(), "room");
}

// Two entries survive the round trip; empty data is stored as null.
TEST(Blobs, ReminderResourcesRoundTrip) {
    TSchedulerReminderResourcesData d;
    d.Resources.push_back({45000, Variant(1), 45001.5});
    d.Resources.push_back({45002, Variant("two"), 45003.25});
    const auto back = ReminderResourcesFromStored(ReminderResourcesToStored(d));
    ASSERT_EQ(back.Resources.size(), 2u);
    EXPECT_EQ(back.Resources[1].ResourceID.ToString(), "two");
    EXPECT_EQ(back.Resources[1].ReminderDate, 45003.25);
    EXPECT_TRUE(ReminderResourcesToStored({}).IsNull());
}

// Blobs that claim more than they hold are rejected, never read past their end.
TEST(Blobs, ShortOrLyingBlobsAreRejected) {
    TSchedulerReminderResourcesData d;
    // A 300-character resource ID makes the blob long enough to cut.
    d.Resources.push_back({45000, Variant(std::string(300, 'x')), 45001.5});
    const std::string good = ReminderResourcesToStored(d).Bytes();
    const Variant array(std::vector<Variant>{Variant(1), Variant(2)});
    const std::string goodIDs = ResourceIDToStored(array).Bytes();

    struct Case {
        const char* name;
        std::string bytes;
    };
    // Writes the blob's new size into its length field at the given offset, so only the other
    // damage is under test.
    auto lengthFixed = [](std::string b, size_t at) {
        SetInt32(b, at, static_cast<int32_t>(b.size()));
        return b;
    };
    std::string hugeCount = good;
    // The entry count at offset 1 is set to the largest positive int32.
    SetInt32(hugeCount, 1, 0x7FFFFFFF);
    // Five bytes cut off, with the length at offset 5 kept true.
    std::string cut = lengthFixed(good.substr(0, good.size() - 5), 5);
    std::string badVersion = good;
    badVersion[0] = 2;
    const Case reminderCases[] = {{"huge count", hugeCount}, {"cut short", cut},
                                  {"version 2", badVersion}, {"header only", good.substr(0, 9)}};
    for (const auto& c : reminderCases)
        EXPECT_TRUE(ReminderResourcesFromStored(Variant(c.bytes)).Resources.empty()) << c.name;

    // One byte cut, with the ID blob's length at offset 4 kept true.
    std::string idsCut = lengthFixed(goodIDs.substr(0, goodIDs.size() - 1), 4);
    std::string idsHugeList = goodIDs;
    idsHugeList[9] = 4;  // element count as a 4-byte integer follows
    // The largest positive int32 goes in at offset 10 in place of the one-byte count, and the rest
    // follows from offset 11.
    idsHugeList = idsHugeList.substr(0, 10) + std::string("\xFF\xFF\xFF\x7F", 4) + goodIDs.substr(11);
    idsHugeList = lengthFixed(idsHugeList, 4);
    // One stray byte past the stated length.
    const Case idCases[] = {{"cut", idsCut}, {"huge list", idsHugeList}, {"length lies", goodIDs + "x"}};
    for (const auto& c : idCases) {
        const Variant v = ResourceIDFromStored(Variant(c.bytes));
        EXPECT_TRUE(v.IsString()) << c.name;  // used as the plain value
    }
    // The intact blob decodes to an array.
    EXPECT_TRUE(ResourceIDFromStored(Variant(goodIDs)).IsArray());
}

}  // namespace event_test
}  // namespace telvo::calendar

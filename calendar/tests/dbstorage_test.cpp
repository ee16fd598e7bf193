// The event store bound to a shared "events" table: values in each column's
// own type, python3-dbf as the outside reader and writer, two stores on one
// folder, and posts the table refuses.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "calendar/dbstorage.h"
#include "calendar/demoevents.h"
#include "calendar/memory.h"
#include "common/text.h"
#include "dbfixtures.h"
#include "helpers.h"
#include "platform/hooks.h"

namespace telvo::calendar {
namespace dbstorage_test {

using testing::At;
using testing::HavePythonDbf;
using testing::Python;
using testing::Run;

using Folder = testing::TempFolder;
using testing::AddEvent;
using testing::EventsDef;
using testing::EventsTable;
using testing::Messages;
using testing::QuickLocks;

// The record rules the data module runs on "events".
void CompletedFalse(xbase::Table& t) { t.Field("COMPLETED").SetBoolean(false); }
// Leaves a true COMPLETED as it is and turns a null or false one into false, so no posted record
// keeps a null there; the first test expects False for both of its events.
void CompletedNotNull(xbase::Table& t) {
    auto c = t.Field("COMPLETED");
    if (c.IsNull() || !c.AsBoolean()) c.SetBoolean(false);
}

// The series blob used by the tests below; they compare its ToBytes() form byte for byte with what
// the table holds, and the first test pins that form at 40 bytes.
RecurrencePatternRecord Weekly() {
    RecurrencePatternRecord p;
    p.RecurrenceKind = 1;  // weekly
    p.Periodicity = 1;
    p.OccurDays = 0x04;    // Tuesday
    p.OccurrenceCount = 10;
    p.DayNumber = 1;
    p.YearPeriodicity = 1;
    return p;
}

// Two events go in through the store, one with every bound column set and one weekly series left
// mostly unset, and python3-dbf then reads the file to check each column's value in its own type.
TEST(DBStorage, PythonDbfReadsWhatTheStoreWrites) {
    if (!HavePythonDbf()) GTEST_SKIP() << "python3-dbf is not installed";
    EventsTable et;
    et.Open();
    std::string pattern = Weekly().ToBytes();
    ASSERT_EQ(pattern.size(), 40u);
    // Filled inside the block and used after it, once the store is gone and the file can be read
    // by python.
    std::string firstID, secondID, firstInfo;
    {
        TSchedulerDBStorage store(et.table);
        // Both record rules are set before the first post, so each appended record gets COMPLETED
        // false and keeps it through the post.
        store.OnAfterAppend = CompletedFalse;
        store.OnBeforePost = CompletedNotNull;
        TSchedulerEvent* e = store.CreateEvent();
        e->SetCaption("Dentist ünd Co");
        e->SetStart(At(2026, 3, 2, 10, 15));
        e->SetFinish(At(2026, 3, 2, 11, 0));
        // The reminder date carries 30.25 seconds past 9:45, and the expected python output shows
        // 9:45:30.250000, so the value reaches the file with its milliseconds.
        e->SetFieldValueByIndex(fiReminderDate, Variant::Date(At(2026, 3, 2, 9, 45) + 30.25 / 86400.0));
        e->SetLocation("Main St");
        e->SetMessage("line one\r\nline two");
        e->SetLabelColor(0x00FF00);
        e->SetState(2);
        e->SetResourceID(Variant(12345678));
        // Custom fields are named in mixed case here, and the python reader finds each one under
        // its lower-case column name.
        e->SetCustomFieldValueByName("Unique_ID", Variant("000000000000000000"));
        e->SetCustomFieldValueByName("Contact", Variant("Ann Smith"));
        e->SetCustomFieldValueByName("IconIndex", Variant(3));
        e->SetCustomFieldValueByName("priority", Variant("High"));
        e->Post();
        TSchedulerEvent* s = store.CreateEvent();
        s->SetCaption("Series");
        s->SetStart(At(2026, 3, 3, 9, 0));
        s->SetFinish(At(2026, 3, 3, 9, 30));
        // The pattern type together with the blob makes this event a series; python reads fldtype
        // 1 for it and 0 for the plain event.
        s->SetEventType(etPattern);
        s->SetRecurrenceData(pattern);
        s->Post();
        ASSERT_EQ(store.EventCount(), 2);
        // No post was refused by the table.
        EXPECT_EQ(store.PostFailures(), 0);
        // The record keys are copied out while the store still lives; the loop below checks their
        // form.
        firstID = store.GetRecordID(0).ToString();
        secondID = store.GetRecordID(1).ToString();
        // Whatever blob the store gives a plain event by default; its hex must match the first
        // row's recinfo column.
        firstInfo = store.Events(0)->RecurrenceData();
    }
    // Each key must be 38 characters in braces, as in "{11111111-2222-4333-8444-555555555555}": 36
    // characters of GUID plus the two braces.
    for (const auto& id : {firstID, secondID}) {
        ASSERT_EQ(id.size(), 38u) << id;
        EXPECT_EQ(id.front(), '{');
        EXPECT_EQ(id.back(), '}');
    }
    EXPECT_NE(firstID, secondID);
    // The utf8 codepage is set after opening so "ü" decodes; each row prints as one repr list,
    // followed by recinfo in hex or None.
    std::string out = Python(et.dir, R"(
import dbf
t = dbf.Table(')" + (et.dir / "events.dbf") + R"(')
t.open(dbf.READ_WRITE)
t.codepage = dbf.CodePage('utf8')
for r in t:
    print(repr([r.id.rstrip(), r.fldtype, r.start, r.finish, r.remdate, r.caption.rstrip(), r.location and r.location.rstrip(),
                r.mess, r.labelcol, r.state, r.resid, r.unique_id, r.priority and r.priority.rstrip(),
                r.completed, r.contact and r.contact.rstrip(), r.iconindex]))
    print(r.recinfo.hex() if r.recinfo is not None else None)
)");
    // Lower-case two-digit hex per byte, the same form Python's bytes.hex() prints.
    auto hex = [](const std::string& bytes) {
        std::string h;
        char b[3];
        for (unsigned char c : bytes) {
            // A buffer of 3 holds the two digits and the terminator.
            std::snprintf(b, sizeof b, "%02x", c);
            h += b;
        }
        return h;
    };
    // Store defaults fill what the second event leaves unset; the record
    // rules make COMPLETED false.
    EXPECT_EQ(out, "['" + firstID +
                       "', 0, datetime.datetime(2026, 3, 2, 10, 15), datetime.datetime(2026, 3, 2, 11, 0), "
                       "datetime.datetime(2026, 3, 2, 9, 45, 30, 250000), 'Dentist ünd Co', 'Main St', "
                       "'line one\\r\\nline two', 65280, 2, 12345678, '000000000000000000', 'High', False, "
                       "'Ann Smith', 3]\n" +
                       hex(firstInfo) + "\n"
                       "['" + secondID +
                       "', 1, datetime.datetime(2026, 3, 3, 9, 0), datetime.datetime(2026, 3, 3, 9, 30), "
                       "datetime.datetime(2026, 3, 3, 8, 45), 'Series', '', '', 536870912, 2, <null>, <null>, <null>, False, <null>, <null>]\n" +
                       hex(pattern) + "\n");
}

// The other direction: python3-dbf creates the table from EventsDef's columns and writes a series,
// one deleted occurrence of it, and a row marked deleted; the store must load two events, read
// each column back in its type and expand the series without the deleted day.
TEST(DBStorage, OpensATableThatPythonDbfWrote) {
    if (!HavePythonDbf()) GTEST_SKIP() << "python3-dbf is not installed";
    // Only the folder is made; the python script creates the file itself.
    EventsTable et(false);
    std::string spec;
    // Each column becomes a python dbf field spec, joined by "; ": a Character column of width 254
    // gives "NAME C(254) NULL", an Integer one "NAME I NULL".
    for (const auto& f : EventsDef().fields) {
        std::string type;
        switch (f.type) {
            case xbase::FieldType::Character: type = "C(" + std::to_string(f.width) + ")"; break;
            case xbase::FieldType::Integer: type = "I"; break;
            case xbase::FieldType::DateTime: type = "T"; break;
            case xbase::FieldType::Logical: type = "L"; break;
            case xbase::FieldType::Memo: type = "M"; break;
            case xbase::FieldType::General: type = "G"; break;
            // Any other field type ends the test here, naming the field.
            default: FAIL() << f.name;
        }
        spec += (spec.empty() ? "" : "; ") + f.name + " " + type + " NULL";
    }
    const std::string pattern = Weekly().ToBytes();
    std::string pyBytes;
    // Each byte becomes a "\x" escape, high nibble then low, so the blob enters the script as a
    // bytes literal; byte 0xab becomes "\xab".
    for (unsigned char c : pattern) pyBytes += "\\x" + std::string(1, "0123456789abcdef"[c >> 4]) + "0123456789abcdef"[c & 15];
    std::string out = Python(et.dir, R"(
import dbf, datetime
t = dbf.Table(')" + (et.dir / "events.dbf") + "', '" + spec + R"(', dbf_type='vfp', codepage='utf8')
t.open(dbf.READ_WRITE)
t.append({'id': '{11111111-2222-4333-8444-555555555555}', 'fldtype': 1, 'caption': 'Standup',
          'start': datetime.datetime(2026, 3, 3, 9, 0, 0, 500000), 'finish': datetime.datetime(2026, 3, 3, 9, 15),
          'options': 2, 'recinfo': b')" + pyBytes + R"(', 'resid': 42, 'contact': 'Bob',
          'completed': True, 'iconindex': 7})
t.append({'id': '{AAAAAAAA-2222-4333-8444-555555555555}', 'parentid': '{11111111-2222-4333-8444-555555555555}',
          'fldtype': 3, 'recindex': 2, 'start': datetime.datetime(2026, 3, 17, 9, 0),
          'finish': datetime.datetime(2026, 3, 17, 9, 15)})
t.append({'id': '{BBBBBBBB-2222-4333-8444-555555555555}', 'caption': 'gone'})
dbf.delete(t[2])
t.close()
print('ok')
)");
    // The script prints ok only after appending, deleting and closing.
    ASSERT_EQ(out, "ok\n");
    // The table is opened only now, after python has closed the file.
    et.Open();
    TSchedulerDBStorage store(et.table);
    ASSERT_EQ(store.EventCount(), 2);  // the deleted record stays out
    TSchedulerEvent* p = store.GetEventByID(Variant("{11111111-2222-4333-8444-555555555555}"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Caption(), "Standup");
    EXPECT_EQ(p->EventType(), etPattern);
    // The start was written with 500000 microseconds, and the store reads it back 500 ms past
    // 9:00, so loading keeps the half second.
    EXPECT_EQ(ToMilliseconds(p->Value(fiStart).ToDouble()), ToMilliseconds(At(2026, 3, 3, 9, 0)) + 500);
    EXPECT_EQ(p->RecurrenceData(), pattern);
    EXPECT_TRUE(p->ResourceID().ValueEquals(Variant(42)));
    // Custom field lookups in upper, mixed and lower case all resolve to the python-written
    // columns.
    EXPECT_EQ(p->GetCustomFieldValueByName("CONTACT").ToString(), "Bob");
    EXPECT_TRUE(p->GetCustomFieldValueByName("Completed").ToBool());
    EXPECT_EQ(p->GetCustomFieldValueByName("iconindex").ToInt(), 7);
    // The deleted occurrence joins its series: the third Tuesday is missing.
    TSchedulerFilteredEventList list;
    // The Tuesdays of March 2026 are the 3rd, 10th, 17th, 24th and 31st; the exception row has
    // recindex 2, counting from 0, so the 17th drops out.
    store.GetEvents(list, At(2026, 3, 1), At(2026, 4, 1));
    std::vector<std::string> days;
    // Stamp gives each start in the "YYYY-MM-DDTHH:MM" form compared below.
    for (const auto& entry : list.Items) days.push_back(testing::Stamp(entry.Start()));
    EXPECT_EQ(days, (std::vector<std::string>{"2026-03-03T09:00", "2026-03-10T09:00", "2026-03-24T09:00",
                                              "2026-03-31T09:00"}));
}

// Listens for per-event notices.
struct Notices : IStoreListener {
    // One line per event notice, "added", "changed" or "removed" plus the caption, so a test can
    // compare them as strings.
    std::vector<std::string> seen;
    void StoreChanged(TCustomSchedulerStorage*) override {}
    void StoreRemoved(TCustomSchedulerStorage*) override {}
    void EventAdded(TCustomSchedulerStorage*, const TSchedulerEventHandle& e) override {
        seen.push_back("added " + e->Caption());
    }
    void EventChanged(TCustomSchedulerStorage*, const TSchedulerEventHandle& e) override {
        seen.push_back("changed " + e->Caption());
    }
    void EventRemoved(TCustomSchedulerStorage*, const TSchedulerEventHandle& e) override {
        seen.push_back("removed " + e->Caption());
    }
};

// Two stores on one folder, as two processes hold them.
struct TwoStores {
    // et.table and other are two separate Table objects on one file, each with its own store, so
    // one store's writes reach the other only through the file.
    EventsTable et;
    xbase::Table other{QuickLocks()};
    // Optional so both stores are made in the constructor body, after both tables are open.
    std::optional<TSchedulerDBStorage> a, b;
    TwoStores() {
        et.Open();
        // Opened by its alias in upper case; the tests below expect this to reach the same file as
        // et.table.
        other.Open(et.dir.path.string(), "EVENTS");
        a.emplace(et.table);
        b.emplace(other);
    }
};

// Changes made through a stay unseen in b until b refreshes; the smart refresh then sends one
// notice per added, changed or removed event and keeps the objects of untouched events.
TEST(DBStorage, SmartRefreshBringsAnotherStoresChanges) {
    TwoStores two;
    TSchedulerDBStorage &a = *two.a, &b = *two.b;
    AddEvent(a, "kept", At(2026, 3, 2, 9));
    AddEvent(a, "moved", At(2026, 3, 2, 10));
    AddEvent(a, "dropped", At(2026, 3, 2, 11));
    // b loads the three records that a wrote.
    b.Refresh();
    ASSERT_EQ(b.EventCount(), 3);

    Notices n;
    b.AddListener(&n);
    a.Events(1)->SetStart(At(2026, 3, 4, 10));
    a.DeleteEventAt(2);
    AddEvent(a, "new", At(2026, 3, 5, 8));
    EXPECT_EQ(b.Events(1)->Start(), At(2026, 3, 2, 10));  // nothing arrives before the refresh
    TSchedulerEvent* kept = b.Events(0);
    b.Refresh();
    // Sorted, because only which notices arrive is checked, not their order.
    std::sort(n.seen.begin(), n.seen.end());
    EXPECT_EQ(n.seen, (std::vector<std::string>{"added new", "changed moved", "removed dropped"}));
    ASSERT_EQ(b.EventCount(), 3);
    EXPECT_EQ(b.Events(0), kept);  // untouched events are the same objects
    // The moved event is found in b by its ID and has the new start.
    EXPECT_EQ(b.GetEventByID(a.Events(1)->ID())->Start(), At(2026, 3, 4, 10));
    // After the delete at index 2 and the add, a's event at index 2 is "new", and b must hold it
    // too.
    EXPECT_NE(b.GetEventByID(a.Events(2)->ID()), nullptr);
    b.RemoveListener(&n);

    // Without the smart refresh every event is built again, with the same values.
    b.SmartRefresh = false;
    a.Events(0)->SetCaption("renamed");
    b.Refresh();
    // The rename arrives through the full rebuild as well.
    EXPECT_EQ(b.GetEventByID(a.Events(0)->ID())->Caption(), "renamed");
}

// The store's own posts, edits and deletes raise no row notices back to it, yet its listeners get
// one notice each; a record rule that alters the written record does come back.
TEST(DBStorage, TheStoreNeverHearsItsOwnWritesBackButHearsTheRecordRules) {
    EventsTable et;
    et.Open();
    TSchedulerDBStorage store(et.table);
    AddEvent(store, "first", At(2026, 3, 2, 9));
    AddEvent(store, "second", At(2026, 3, 2, 10));
    Notices n;
    store.AddListener(&n);
    // Counts the row notices raised by the store's row set from here on; the store's own writes
    // must leave it at zero.
    testing::RowNoticeCounter echoes(store.TableRows());
    TSchedulerEvent* third = store.CreateEvent();
    third->SetCaption("third");
    third->SetStart(At(2026, 3, 2, 11));
    third->SetFinish(At(2026, 3, 2, 12));
    third->SetCustomFieldValueByName("COMPLETED", Variant(false));  // the table has no blank for it
    third->Post();
    store.Events(0)->SetCaption("first, renamed");
    store.Events(1)->Delete();
    EXPECT_EQ(echoes.notices, 0);
    // Not sorted here, so the notices must come in the order of the calls.
    EXPECT_EQ(n.seen, (std::vector<std::string>{"added third", "changed first, renamed", "removed second"}));
    EXPECT_EQ(store.PostFailures(), 0);

    // A record rule that changes what was written is news to the store.
    n.seen.clear();
    // From now on every post also writes "Room 2" into LOCATION, which differs from what the event
    // sent.
    store.OnBeforePost = [](xbase::Table& t) { t.Field("LOCATION").SetString("Room 2"); };
    store.Events(0)->SetCaption("first, again");
    // The rule's change comes back as row notices, yet the listeners still get a single "changed"
    // notice.
    EXPECT_GT(echoes.notices, 0);
    EXPECT_EQ(n.seen, (std::vector<std::string>{"changed first, again"}));
    // The event picks up the value the rule wrote.
    EXPECT_EQ(store.Events(0)->Location(), "Room 2");
    store.RemoveListener(&n);
}

// Texts in a change size, go empty or lose a neighbouring record, and after each step b's
// refreshed events must match; a full reread at the end must agree.
TEST(DBStorage, TextsThatGrowShrinkEmptyOrLoseANeighbourReadBackRight) {
    // Another store's changes arrive record by record through the refresh.
    TwoStores two;
    TSchedulerDBStorage &a = *two.a, &b = *two.b;
    // Four events with the same start, so b's order is their record order.
    for (const char* c : {"one", "two", "three", "four"}) AddEvent(a, c, At(2026, 3, 2, 9));
    b.Refresh();
    // Each of b's events as "caption|location"; an empty location leaves a trailing "|".
    auto captions = [&] {
        std::vector<std::string> out;
        for (int i = 0; i < b.EventCount(); ++i) out.push_back(b.Events(i)->Caption() + "|" + b.Events(i)->Location());
        return out;
    };
    struct Step {
        const char* name;
        std::function<void()> change;
        std::vector<std::string> expected;
    };
    // A 200-character location, far longer than any caption used here.
    const std::string longText(200, 'x');
    const Step steps[] = {
        {"one grows past its old room",
         [&] { a.Events(0)->SetCaption("one, now a caption far longer than it was"); },
         {"one, now a caption far longer than it was|", "two|", "three|", "four|"}},
        {"two shrinks and gets a location",
         [&] {
             // The caption shrinks to one character while the location grows from empty to 200
             // characters, both in one step.
             a.Events(1)->SetCaption("2");
             a.Events(1)->SetLocation(longText);
         },
         {"one, now a caption far longer than it was|", "2|" + longText, "three|", "four|"}},
        {"three goes empty, four grows",
         [&] {
             // An empty caption must read back empty in b, not keep "three".
             a.Events(2)->SetCaption("");
             a.Events(3)->SetCaption("four and more");
         },
         {"one, now a caption far longer than it was|", "2|" + longText, "|", "four and more|"}},
        {"two is deleted: its neighbours keep their texts",
         [&] { a.DeleteEventAt(1); },
         {"one, now a caption far longer than it was|", "|", "four and more|"}},
        {"the first one shrinks back",
         [&] { a.Events(0)->SetCaption("1"); },
         {"1|", "|", "four and more|"}},
    };
    // Each step changes a, refreshes b and compares b's whole list; SCOPED_TRACE names the step
    // that fails.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        b.Refresh();
        EXPECT_EQ(captions(), step.expected);
    }
    // A full read gives the same.
    b.SmartRefresh = false;
    b.Refresh();
    // The full read gives the same list as the last smart refresh.
    EXPECT_EQ(captions(), steps[std::size(steps) - 1].expected);
}

// Handles taken from the store's events keep those objects alive through a deletion, a full reread
// and the end of the store itself.
TEST(DBStorage, ALargeTablesEventsLiveOnAfterDeletionsRereadsAndTheStore) {
    // Enough records for the events to be made in one block.
    Folder dir;
    // Folder, number of events and seed; the demo tests show that the same seed gives the same
    // rows.
    MakeDemoEventsTable(dir.path.string(), 5000, 3);
    xbase::Table t(QuickLocks());
    t.Open(dir.path.string(), "events");
    auto store = std::make_unique<TSchedulerDBStorage>(t);
    ASSERT_EQ(store->EventCount(), 5000);
    // shared_from_this gives a handle that shares ownership of the event with the store.
    TSchedulerEventHandle held = store->Events(10)->shared_from_this();
    TSchedulerEventHandle deleted = store->Events(20)->shared_from_this();
    const std::string heldCaption = held->Caption(), deletedCaption = deleted->Caption();
    store->DeleteEventAt(20);
    AddEvent(*store, "new", At(2026, 3, 2, 9));
    store->SmartRefresh = false;
    store->Refresh();  // the same events, read again
    // 5000 again: one deleted and one added.
    EXPECT_EQ(store->EventCount(), 5000);
    // The full reread hands back the very object held, found by its ID.
    EXPECT_EQ(store->GetEventByID(held->ID()), held.get());
    // The store is destroyed; both handles must still read their captions.
    store.reset();
    EXPECT_EQ(held->Caption(), heldCaption);
    EXPECT_EQ(deleted->Caption(), deletedCaption);
}

TEST(BulkArena, HandsOutAlignedRoomThenFallsBackToTheHeap) {
    // An arena built with 100; the takes below show what it can and cannot hold.
    auto arena = std::make_shared<TBulkArena>(100);
    void* a = arena->Take(10, 1);
    // After 10 bytes at alignment 1, a 16-byte take with alignment 16 must still start on a
    // multiple of 16.
    void* b = arena->Take(16, 16);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u);
    EXPECT_TRUE(arena->Owns(b));
    // Take itself does not fall back: a request of 200 gets null.
    EXPECT_EQ(arena->Take(200, 1), nullptr);
    // Shared objects made past the block's end come from the heap and go back to it.
    std::vector<std::shared_ptr<std::string>> made;
    for (int i = 0; i < 8; ++i)
        made.push_back(std::allocate_shared<std::string>(TBulkAllocator<std::string>(arena), 40, 'x'));
    EXPECT_FALSE(arena->Owns(made.back().get()));
    // Watches the arena's life after the test drops its own pointer.
    std::weak_ptr<TBulkArena> watch = arena;
    arena.reset();
    EXPECT_FALSE(watch.expired());  // the objects hold it
    made.clear();
    // Releasing the last objects frees the arena.
    EXPECT_TRUE(watch.expired());
}

// What the store could not do, told to its listeners; the store shows nothing.
struct Errors : IStoreListener {
    // Each StoreError message in arrival order.
    std::vector<std::string> reported;
    void StoreChanged(TCustomSchedulerStorage*) override {}
    void StoreRemoved(TCustomSchedulerStorage*) override {}
    void StoreError(TCustomSchedulerStorage*, const std::string& message) override { reported.push_back(message); }
};

// Three refusals by the table: a record lock held by another Table, a record another Table
// deleted, and a bound column the file lacks; each must reach the listeners as exactly one
// StoreError naming the cause, and nothing must go to the message hook.
TEST(DBStorage, WhatTheTableRefusesIsReportedToTheListenersNotShown) {
    struct Case {
        const char* name;
        const char* lacking;  // a column the table is made without
        // What the other Table does before the store writes.
        std::function<void(xbase::Table& other)> hold;
        const char* says;
    };
    const Case cases[] = {
        {"a held record lock", nullptr, [](xbase::Table& other) { ASSERT_TRUE(other.LockRecord(1)); }, "locked"},
        {"a record another process deleted", nullptr,
         [](xbase::Table& other) {
             // Record 1 is the "meeting" appended for the cases that keep every column.
             other.Go(1);
             other.Delete();
         },
         "deleted"},
        {"a bound column the table lacks", "LABELCOL", [](xbase::Table&) {}, "LABELCOL"},
    };
    // Each case gets a fresh folder, file, tables and store.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Folder dir;
        xbase::TableDef def = EventsDef();
        // Drops the named column from the definition, e.g. LABELCOL, so the store's write to that
        // column fails.
        if (c.lacking) std::erase_if(def.fields, [&](const xbase::FieldDef& f) { return f.name == c.lacking; });
        xbase::Table::Create(dir / "events.dbf", def);
        xbase::Table t(QuickLocks()), other(QuickLocks());
        t.Open(dir / "events.dbf");
        other.Open(dir / "events.dbf");
        TSchedulerDBStorage store(t);
        // With every column present the event exists first, so the caption change is the refused
        // write; without LABELCOL the add itself is refused.
        if (!c.lacking) AddEvent(store, "meeting", At(2026, 3, 2, 9));
        Errors errors;
        store.AddListener(&errors);
        // Installed after the setup, so only messages raised during the refused write are caught;
        // it removes the hook at the end of each iteration.
        Messages messages;
        c.hold(other);
        if (c.lacking) AddEvent(store, "meeting", At(2026, 3, 2, 9));
        else store.Events(0)->SetCaption("moved meeting");
        ASSERT_EQ(errors.reported.size(), 1u);
        EXPECT_TRUE(ContainsText(errors.reported[0], c.says)) << errors.reported[0];
        // Nothing reached the message hook.
        EXPECT_TRUE(messages.seen.empty());
        store.RemoveListener(&errors);
    }
}

// With GUIDs off, keys are counted strings "1", "2", "3", and a new store on the same table goes
// on after the stored keys.
TEST(DBStorage, KeysWithoutGUIDsCountUpAndReadBackEqual) {
    EventsTable et;
    et.Open();
    {
        TSchedulerDBStorage store(et.table);
        store.SetGenerateGUIDForID(false);
        AddEvent(store, "a", At(2026, 3, 2, 9));
        AddEvent(store, "b", At(2026, 3, 2, 10));
        // The second event's key is "2".
        EXPECT_TRUE(store.GetRecordID(1).ValueEquals(Variant("2")));
    }
    // A second store on the same open table, made after the first one is gone.
    TSchedulerDBStorage again(et.table);
    again.SetGenerateGUIDForID(false);
    ASSERT_NE(again.GetEventByID(Variant("2")), nullptr);
    EXPECT_EQ(again.GetEventByID(Variant("2"))->Caption(), "b");
    // The next key is "3", following the stored keys rather than starting again.
    AddEvent(again, "c", At(2026, 3, 2, 11));
    EXPECT_TRUE(again.GetRecordID(2).ValueEquals(Variant("3")));
}

TEST(DBStorage, ResourcesComeFromTheirTableAndKeepTheirVisibility) {
    EventsTable et;
    et.Open();
    xbase::Table::Create(et.dir / "resource.dbf",
                         {{{"RESID", xbase::FieldType::Integer, 0, 0, true},
                           {"RESNAME", xbase::FieldType::Character, 254, 0, true},
                           {"RESIMAGE", xbase::FieldType::Integer, 0, 0, true}},
                          {}});
    xbase::Table res(QuickLocks());
    res.Open(et.dir / "resource.dbf");
    // Two resources, added as records through the table directly.
    for (auto [id, name, image] : {std::tuple{10000001, "Home", 2}, std::tuple{10000002, "Work", 5}}) {
        res.Append();
        res.Field("RESID").SetInteger(id);
        res.Field("RESNAME").SetString(name);
        res.Field("RESIMAGE").SetInteger(image);
        res.Post();
    }
    TSchedulerDBStorage store(et.table);
    // Column names are given in lower and mixed case, and the checks below show all three columns
    // were found.
    store.SetResourceTable(&res, "resid", "RESNAME", "ResImage");
    auto& items = store.Resources().Items;
    ASSERT_EQ(items.size(), 2u);
    EXPECT_TRUE(items[1].ResourceID.ValueEquals(Variant(10000002)));
    EXPECT_EQ(items[1].Name, "Work");
    EXPECT_EQ(items[1].ImageIndex, 5);
    // Visibility is kept only in the store's item; no column holds it.
    items[0].Visible = false;
    // Record 2 is "Work"; renaming it checks that a refresh takes new names.
    res.Go(2);
    res.Edit();
    res.Field("RESNAME").SetString("Office");
    res.Post();
    // The items are read again from the table, yet the first keeps Visible false and the second
    // takes the new name.
    store.RefreshResources();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_FALSE(items[0].Visible);
    EXPECT_EQ(items[1].Name, "Office");
}

}  // namespace dbstorage_test
}  // namespace telvo::calendar

// The window's side of a store's errors: a write the table refuses, or a
// field it lacks, reaches the user once through the message hook, shown by
// the window that owns the store; the store itself shows nothing.

#include <gtest/gtest.h>

#include "calendar/tests/dbfixtures.h"
#include "calendar/ui/control.h"
#include "calendar/ui/storeerrors.h"
#include "common/text.h"
#include "platform/ui/tests/ui_test_app.h"

namespace telvo::calendar {
namespace storeerrors_test {

using testing::AddEvent;
using testing::At;
using testing::EventsDef;
using testing::EventsTable;
using testing::Messages;
using testing::QuickLocks;
using ui::scheduler::StoreErrorMessages;
using Folder = testing::TempFolder;

TEST(DBStorage, AWriteToARecordAnotherProcessDeletedNeverLandsOnItsNeighbour) {
    EventsTable et;
    et.Open();
    Messages messages;
    TSchedulerDBStorage store(et.table);
    // shown passes the store's write errors on to the message hook, which messages records.
    // Without it, a failure would be counted but shown to no one.
    StoreErrorMessages shown(&store);
    AddEvent(store, "first", At(2026, 3, 2, 9));
    AddEvent(store, "second", At(2026, 3, 2, 10));
    {
        // A second handle deletes record 1, the "first" event, behind the store's back. It is
        // closed at the end of this scope, before the store writes.
        xbase::Table other(QuickLocks());
        other.Open(et.dir / "events.dbf");
        other.Go(1);
        other.Delete();
    }
    // Changing the caption posts at once. The write must fail, because its record is gone, and
    // must not move on to record 2.
    store.Events(0)->SetCaption("changed");
    EXPECT_EQ(store.PostFailures(), 1);
    ASSERT_EQ(messages.seen.size(), 1u);
    EXPECT_EQ(messages.seen[0].kind, platform::MessageKind::Error);
    // The failed post leaves the event's caption as it was stored.
    EXPECT_EQ(store.Events(0)->Caption(), "first");
    xbase::EngineSettings all = QuickLocks();
    // showDeleted lets the check read the deleted record, to show that record 1 was not rewritten
    // and that record 2 still holds "second".
    all.showDeleted = true;
    xbase::Table check(all);
    check.Open(et.dir / "events.dbf");
    check.Go(1);
    EXPECT_EQ(check.Field("CAPTION").AsString(), "first");
    check.Go(2);
    EXPECT_EQ(check.Field("CAPTION").AsString(), "second");
}

TEST(DBStorage, AHeldRecordLockMakesThePostFailVisiblyWithNothingChanged) {
    EventsTable et;
    et.Open();
    TSchedulerDBStorage store(et.table);
    StoreErrorMessages shown(&store);
    AddEvent(store, "meeting", At(2026, 3, 2, 9));
    TSchedulerEvent* stored = store.Events(0);
    const std::string id = stored->ID().ToString();

    xbase::Table holder(QuickLocks());
    holder.Open(et.dir / "events.dbf");
    // Another handle holds record 1, the only event, so any write to it from the store meets the
    // lock.
    ASSERT_TRUE(holder.LockRecord(1));

    // Messages is set up after the event was added, so only what happens from here on is recorded.
    Messages messages;
    TSchedulerCachedEventList list;
    list.Refresh(&store, At(2026, 3, 2), At(2026, 3, 3));
    ASSERT_EQ(list.Count(), 1u);
    TSchedulerControlEvent* copy = list[0];
    copy->SetCaption("moved meeting");
    copy->SetStart(At(2026, 3, 2, 14));
    copy->SetFinish(At(2026, 3, 2, 15));
    // PostEvent returns null when the table refuses the write, and the copy keeps its edits so it
    // can be posted again.
    EXPECT_EQ(list.PostEvent(copy), nullptr);

    ASSERT_EQ(messages.seen.size(), 1u);
    EXPECT_EQ(messages.seen[0].kind, platform::MessageKind::Error);
    EXPECT_TRUE(ContainsText(messages.seen[0].text, "locked")) << messages.seen[0].text;
    // The store keeps the text of its last failed post, and it is the same reason the user was
    // shown.
    EXPECT_TRUE(ContainsText(store.LastPostError(), "locked"));
    // The stored event keeps its values, the working copy its edits.
    stored = store.GetEventByID(Variant(id));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->Caption(), "meeting");
    EXPECT_EQ(stored->Start(), At(2026, 3, 2, 9));
    EXPECT_EQ(copy->Caption(), "moved meeting");
    EXPECT_EQ(copy->Start(), At(2026, 3, 2, 14));
    holder.Go(1);
    EXPECT_EQ(holder.Field("CAPTION").AsString(), "meeting");

    // Once the lock is gone the same copy posts.
    holder.UnlockAll();
    // With the lock gone the same copy posts. holder has to refresh before it reads the new
    // caption from the file.
    EXPECT_NE(list.PostEvent(copy), nullptr);
    holder.Refresh();
    EXPECT_EQ(holder.Field("CAPTION").AsString(), "moved meeting");
    // A successful post shows nothing, so the count is still the one message from the lock.
    EXPECT_EQ(messages.seen.size(), 1u);
}

TEST(DBStorage, ANewEventTheTableRefusesIsNotKept) {
    EventsTable et;
    et.Open();
    TSchedulerDBStorage store(et.table);
    StoreErrorMessages shown(&store);
    AddEvent(store, "one", At(2026, 3, 2, 9));
    xbase::Table holder(QuickLocks());
    holder.Open(et.dir / "events.dbf");
    ASSERT_TRUE(holder.LockFile());  // appends need the file
    Messages messages;
    TSchedulerCachedEventList list;
    list.Refresh(&store, At(2026, 3, 2), At(2026, 3, 3));
    TSchedulerControlEvent* copy = list.CreateNewEvent();
    copy->SetCaption("two");
    copy->SetStart(At(2026, 3, 2, 12));
    copy->SetFinish(At(2026, 3, 2, 13));
    EXPECT_EQ(list.PostEvent(copy), nullptr);
    EXPECT_EQ(messages.seen.size(), 1u);
    // The refused event is kept neither in the store's events nor in its records.
    EXPECT_EQ(store.EventCount(), 1);
    EXPECT_EQ(store.RecordCount(), 1);
    EXPECT_EQ(copy->Caption(), "two");
    holder.UnlockAll();
    EXPECT_EQ(holder.RecordCount(), 1u);
}

TEST(DBStorage, BoundColumnsTheTableLacksRefuseNewEvents) {
    Folder dir;
    xbase::TableDef def = EventsDef();
    // The table is made without the LABELCOL column that the store writes to.
    std::erase_if(def.fields, [](const xbase::FieldDef& f) { return f.name == "LABELCOL"; });
    xbase::Table::Create(dir / "events.dbf", def);
    xbase::Table t(QuickLocks());
    t.Open(dir / "events.dbf");
    Messages messages;
    TSchedulerDBStorage store(t);
    StoreErrorMessages shown(&store);
    TSchedulerEvent* e = store.CreateEvent();
    e->SetCaption("x");
    e->SetStart(At(2026, 3, 2, 9));
    e->SetFinish(At(2026, 3, 2, 10));
    // The post fails, no record is added, and the message names the missing column.
    e->Post();
    EXPECT_EQ(store.EventCount(), 0);
    EXPECT_EQ(t.RecordCount(), 0u);
    ASSERT_EQ(messages.seen.size(), 1u);
    EXPECT_TRUE(ContainsText(messages.seen[0].text, "LABELCOL"));
}

TEST(SchedulerControl, ShowsARefusedWriteOfItsStoreOnceAndNothingAfterLettingGo) {
    ui::test::ensureApp();
    EventsTable et;
    et.Open();
    TSchedulerDBStorage store(et.table);
    AddEvent(store, "meeting", At(2026, 3, 2, 9));
    xbase::Table holder(QuickLocks());
    holder.Open(et.dir / "events.dbf");
    ASSERT_TRUE(holder.LockRecord(1));
    Messages messages;
    {
        // The view and the navigator hear the store too; the control speaks once.
        ui::scheduler::SchedulerControl control;
        control.SetStorage(&store);
        // The caption change posts at once into the locked record. Although several parts of the
        // control listen to the store, the user sees one message.
        store.Events(0)->SetCaption("moved meeting");
        ASSERT_EQ(messages.seen.size(), 1u);
        EXPECT_EQ(messages.seen[0].kind, platform::MessageKind::Error);
        EXPECT_TRUE(ContainsText(messages.seen[0].text, "locked")) << messages.seen[0].text;
        // After the control lets go of the store, a failing post shows nothing more.
        control.SetStorage(nullptr);
        store.Events(0)->SetCaption("moved again");
        EXPECT_EQ(messages.seen.size(), 1u);
        // The store is attached again and then let go when the control is destroyed at the end of
        // the scope, so the change after it is silent too.
        control.SetStorage(&store);
    }
    store.Events(0)->SetCaption("after the control");
    EXPECT_EQ(messages.seen.size(), 1u);
    // The store counts every failed post whether or not anyone shows it. The three caption changes
    // met the same lock.
    EXPECT_EQ(store.PostFailures(), 3);
}

}  // namespace storeerrors_test
}  // namespace telvo::calendar

// What the store tells its views: which events were added, changed and
// removed by each change, and handles that outlive refreshes and deletions.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "helpers.h"

namespace telvo::calendar {
namespace notices_test {

using testing::At;
using testing::StoreFixture;

// Events by caption and type, as the handles read them when announced.
using Names = std::set<std::string>;

// Joins caption and numeric event type, so a series record "series/1" and a deleted-occurrence
// record "series/3" that share a caption stay two distinct entries in a Names set.
std::string NameOf(const TSchedulerEventHandle& e) {
    return e->Caption() + "/" + std::to_string(e->EventType());
}

// Records each announced event by name into the set for its kind and keeps every handle, while
// checking the batch protocol: BatchBegin and BatchEnd alternate, per-event notices arrive only
// inside an open batch, and StoreChanged only outside one.
struct RecordingListener : IStoreListener {
    void BatchBegin(TCustomSchedulerStorage*) override {
        // ASSERT in a void override returns at once on failure, so a nested BatchBegin fails here
        // before a second batch is counted.
        ASSERT_FALSE(open);
        open = true;
        ++batches;
    }
    void EventAdded(TCustomSchedulerStorage*, const TSchedulerEventHandle& e) override { Note(added, e); }
    void EventChanged(TCustomSchedulerStorage*, const TSchedulerEventHandle& e) override { Note(changed, e); }
    void EventRemoved(TCustomSchedulerStorage*, const TSchedulerEventHandle& e) override {
        // A removed event must already be detached from its store by the time it is announced.
        EXPECT_TRUE(e->IsDetached());
        Note(removed, e);
    }
    void BatchEnd(TCustomSchedulerStorage*) override {
        ASSERT_TRUE(open);
        open = false;
    }
    // Only counted: the edit table requires at least one StoreChanged per edit, and never while a
    // batch is open.
    void StoreChanged(TCustomSchedulerStorage*) override {
        EXPECT_FALSE(open);
        ++storeChanged;
    }
    void StoreRemoved(TCustomSchedulerStorage*) override {}
    void Note(Names& set, const TSchedulerEventHandle& e) {
        EXPECT_TRUE(open);
        // insert().second is false when the same name was already in this set, so an event
        // announced twice under one kind fails with its name.
        EXPECT_TRUE(set.insert(NameOf(e)).second) << "announced twice: " << NameOf(e);
        // Handles are kept so a test can compare an announced handle with one it holds, as the
        // held-handle test does.
        handles.push_back(e);
    }
    // Assigning a fresh instance clears the sets, handles, counters and the open flag in one step.
    void Reset() { *this = RecordingListener(); }
    Names added, changed, removed;
    std::vector<TSchedulerEventHandle> handles;
    int batches = 0, storeChanged = 0;
    bool open = false;
};

// Every day with no end (a negative count); each case below starts it on Monday 2 March.
RecurrencePatternRecord Daily() { return {.OccurrenceCount = -1, .DayType = 1, .Periodicity = 1}; }

// Each case runs on a fresh fixture and compares the three name sets the listener heard with the
// expected ones; names carry the type, so the exception records a series edit drags along are
// named one by one.
TEST(StoreNotices, EachEditNamesExactlyTheEventsItTouched) {
    struct Case {
        const char* name;
        std::function<void(StoreFixture&)> edit;
        Names added, changed, removed;
    };
    // Every case starts from: "a" and "b" (simple) and the daily "series"
    // from Monday 2 March with a deleted Wednesday and a changed Thursday.
    const Case cases[] = {
        {"add one event",
         [](StoreFixture& f) { f.Add("new", At(2026, 3, 9, 9), At(2026, 3, 9, 10)); },
         {"new/0"}, {}, {}},
        {"change one event",
         [](StoreFixture& f) { f.store->Events(0)->SetCaption("a2"); },
         {}, {"a2/0"}, {}},
        {"change one occurrence in a view",
         [](StoreFixture& f) {
             // A view holds working copies of occurrences; posting the Tuesday copy creates a
             // changed exception (moved/4) and changes the series record itself (series/1).
             TSchedulerCachedEventList view;
             view.Refresh(f.store.get(), At(2026, 3, 3), At(2026, 3, 3, 23, 59));
             ASSERT_EQ(view.Count(), 1u);
             view[0]->SetCaption("moved");
             view.PostEvent(view[0]);
         },
         {"moved/4"}, {"series/1"}, {}},
        {"delete one occurrence",
         [](StoreFixture& f) { f.store->Events(2)->GetOccurrence(At(2026, 3, 6))->Delete(); },
         {"series/3"}, {"series/1"}, {}},
        {"change the series brings its exceptions",
         [](StoreFixture& f) { f.store->Events(2)->SetCaption("renamed"); },
         {}, {"renamed/1", "series/3", "thursday/4"}, {}},  // the deleted one keeps its copied caption
        {"delete a series",
         [](StoreFixture& f) { f.store->Events(2)->Delete(); },
         {}, {}, {"series/1", "series/3", "thursday/4"}},
        {"a batch of three",
         [](StoreFixture& f) {
             // Inside BeginUpdate and EndUpdate the three edits must reach the listener as one
             // batch; the loop below checks batches == 1.
             f.store->BeginUpdate();
             f.Add("x", At(2026, 3, 9, 9), At(2026, 3, 9, 10));
             f.store->Events(0)->SetCaption("a2");
             // The expected removal is b/0, so the event added above did not take index 1.
             f.store->Events(1)->Delete();
             f.store->EndUpdate();
         },
         {"x/0"}, {"a2/0"}, {"b/0"}},
        {"added and deleted in one batch is never seen",
         [](StoreFixture& f) {
             // An event created and deleted inside one update cancels out: all three sets stay
             // empty, so the loop expects zero batches yet still at least one StoreChanged.
             f.store->BeginUpdate();
             TSchedulerEvent* e = f.Add("brief", At(2026, 3, 9, 9), At(2026, 3, 9, 10));
             e->Delete();
             f.store->EndUpdate();
         },
         {}, {}, {}},
        {"a record written under the store",
         [](StoreFixture& f) {
             // Writes made straight to the row store, not through events, must still become add
             // and change notices for the matching events.
             IRowStore& rows = f.store->Rows();
             rows.BeginUpdate();
             // AppendRecord returns the new row's index; row 0 holds "a", so the second SetValue
             // renames it to a3.
             const int r = rows.AppendRecord();
             rows.SetValue(r, fiCaption, Variant("outside"));
             rows.SetValue(0, fiCaption, Variant("a3"));
             rows.EndUpdate();
         },
         {"outside/0"}, {"a3/0"}, {}},
        {"a record deleted under the store",
         [](StoreFixture& f) { f.store->Rows().DeleteRecords({1}); },
         {}, {}, {"b/0"}},
    };
    // A fresh fixture per case keeps one case's edit from leaking into the next; SCOPED_TRACE tags
    // each failure with the case name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StoreFixture f;
        f.Add("a", At(2026, 3, 2, 9), At(2026, 3, 2, 10));
        f.Add("b", At(2026, 3, 2, 11), At(2026, 3, 2, 12));
        TSchedulerEvent* series = f.AddPattern("series", At(2026, 3, 2, 9), At(2026, 3, 2, 10), Daily());
        // Deleting Wednesday 4 March and editing Thursday 5 March leave two exception records, so
        // with a, b and the series the store holds five events.
        series->GetOccurrence(At(2026, 3, 4))->Delete();
        TSchedulerEvent* thursday = series->GetOccurrence(At(2026, 3, 5));
        thursday->SetCaption("thursday");
        // The expected names show this changed occurrence with type 4 once posted.
        thursday->SetEventType(etCustom);
        thursday->Post();
        ASSERT_EQ(f.store->EventCount(), 5);
        RecordingListener l;
        // The listener is attached only after setup, so the setup's own notices are not recorded.
        f.store->AddListener(&l);
        c.edit(f);
        EXPECT_EQ(l.added, c.added);
        EXPECT_EQ(l.changed, c.changed);
        EXPECT_EQ(l.removed, c.removed);
        const bool any = !c.added.empty() || !c.changed.empty() || !c.removed.empty();
        // A batch opens only when something is announced: cases whose three sets are empty expect
        // none.
        EXPECT_EQ(l.batches, any ? 1 : 0);
        EXPECT_GE(l.storeChanged, 1);
        f.store->RemoveListener(&l);
    }
}

// A handle taken from the store must keep the same event object through a write under the store, a
// full refresh, the deletion of an earlier row, a save and load, its own deletion, and finally the
// store's destruction.
TEST(StoreNotices, AHeldHandleOutlivesRefreshesDeletionAndTheStore) {
    TSchedulerEventHandle held;
    TSchedulerEventHandle copyOfRemoved;
    {
        StoreFixture f;
        f.Add("a", At(2026, 3, 2, 9), At(2026, 3, 2, 10));
        f.Add("b", At(2026, 3, 2, 11), At(2026, 3, 2, 12));
        // Index 1 is "b"; once Events(0) is deleted, the same object moves to index 0 and reports
        // RecordIndex 0.
        held = f.store->EventHandle(1);
        TSchedulerEvent* raw = held.get();

        // Written under the store, then re-read by FullRefresh; the handle must show the new
        // caption without being replaced.
        f.store->Rows().SetValue(1, fiCaption, Variant("changed elsewhere"));
        f.store->FullRefresh();
        f.store->Events(0)->Delete();  // the rows move up under it
        ASSERT_EQ(f.store->EventCount(), 1);
        EXPECT_EQ(f.store->Events(0), raw);
        EXPECT_EQ(held->Caption(), "changed elsewhere");
        EXPECT_EQ(held->RecordIndex(), 0);

        // Rows read back whole keep the object of every ID that survives.
        TSchedulerStorage& store = *f.store;
        // Saving and loading replaces every row; an event whose ID survives keeps its object, so
        // raw is still Events(0) and the handle stays attached.
        store.LoadFromStream(store.SaveToStream());
        ASSERT_EQ(store.EventCount(), 1);
        EXPECT_EQ(store.Events(0), raw);
        EXPECT_FALSE(held->IsDetached());

        // Deleted: detached, still reading its last values, writing nowhere.
        RecordingListener l;
        store.AddListener(&l);
        // Deleting through the raw pointer must announce exactly this one event, and the announced
        // handle compares equal to held.
        raw->Delete();
        ASSERT_EQ(l.handles.size(), 1u);
        EXPECT_EQ(l.handles[0], held);
        EXPECT_TRUE(held->IsDetached());
        EXPECT_EQ(held->Caption(), "changed elsewhere");
        EXPECT_EQ(held->Start(), At(2026, 3, 2, 11));
        // A detached event ignores writes: its caption stays, and the now empty store gets no
        // record back.
        held->SetCaption("ignored");
        EXPECT_EQ(held->Caption(), "changed elsewhere");
        EXPECT_EQ(store.RecordCount(), 0);
        store.RemoveListener(&l);

        // A new event whose handle is taken just before the fixture, and with it the store, goes
        // out of scope.
        f.Add("c", At(2026, 3, 3, 9), At(2026, 3, 3, 10));
        copyOfRemoved = f.store->EventHandle(0);
    }
    // The store is gone: its events read what they last held.
    EXPECT_EQ(held->Caption(), "changed elsewhere");
    // Without a store to detach it, this handle must still report detached and keep every value it
    // last read.
    EXPECT_TRUE(copyOfRemoved->IsDetached());
    EXPECT_EQ(copyOfRemoved->Caption(), "c");
    EXPECT_EQ(copyOfRemoved->Finish(), At(2026, 3, 3, 10));
}

// Deleting the series under a view: the view's occurrence copy loses its pattern but keeps its
// values, and posting it returns nullptr and writes no record.
TEST(StoreNotices, WorkingCopiesOfADeletedEventLoseTheirSourceNotTheirValues) {
    StoreFixture f;
    f.AddPattern("series", At(2026, 3, 2, 9), At(2026, 3, 2, 10), Daily());
    TSchedulerCachedEventList view;
    view.Refresh(f.store.get(), At(2026, 3, 2), At(2026, 3, 3, 23, 59));
    ASSERT_EQ(view.Count(), 2u);
    // The view covers 2 and 3 March, so view[1] is the Tuesday occurrence.
    TSchedulerControlEvent* occurrence = view[1];
    ASSERT_NE(occurrence->Pattern(), nullptr);
    f.store->Events(0)->Delete();
    EXPECT_EQ(occurrence->Pattern(), nullptr);
    EXPECT_EQ(occurrence->Caption(), "series");
    EXPECT_EQ(view.PostEvent(occurrence), nullptr);  // nothing left to change
    EXPECT_EQ(f.store->RecordCount(), 0);
}

// RowNoticeCounter watches the row store's own notices; every edit made through the store must
// leave it at 0 while the listeners still hear the expected names. The tail shows the counter does
// count a write made straight to the rows.
TEST(StoreNotices, TheStoreNeverHearsItsOwnWritesBackYetTellsItsListeners) {
    struct Case {
        const char* name;
        std::function<void(StoreFixture&)> edit;
        Names added, changed, removed;
    };
    const Case cases[] = {
        {"post a new event", [](StoreFixture& f) { f.Add("new", At(2026, 3, 9, 9), At(2026, 3, 9, 10)); },
         {"new/0"}, {}, {}},
        {"change an event", [](StoreFixture& f) { f.store->Events(0)->SetCaption("a2"); }, {}, {"a2/0"}, {}},
        {"delete an event", [](StoreFixture& f) { f.store->Events(0)->Delete(); }, {}, {}, {"a/0"}},
        {"post an occurrence from a view",
         [](StoreFixture& f) {
             // Posting the Tuesday copy adds a changed exception and changes the series, as in the
             // first test.
             TSchedulerCachedEventList view;
             view.Refresh(f.store.get(), At(2026, 3, 3), At(2026, 3, 3, 23, 59));
             ASSERT_EQ(view.Count(), 1u);
             view[0]->SetCaption("moved");
             view.PostEvent(view[0]);
         },
         {"moved/4"}, {"series/1"}, {}},
        {"drag an event in a view",
         [](StoreFixture& f) {
             TSchedulerCachedEventList view;
             view.Refresh(f.store.get(), At(2026, 3, 2), At(2026, 3, 2, 23, 59));
             // Only "a" is selected, so exactly one drag copy is made; moving it to 15:00 and
             // posting reports a change to "a" alone.
             for (const auto* e : view.VisibleEvents())
                 if (e->Caption() == "a") view.Select(e->get());
             ASSERT_EQ(view.CreateDragCopies().size(), 1u);
             view.DragCopies()[0]->MoveTo(At(2026, 3, 2, 15));
             view.PostDragCopies(false);
         },
         {}, {"a/0"}, {}},
        {"delete a series", [](StoreFixture& f) { f.store->Events(1)->Delete(); }, {}, {}, {"series/1"}},
        {"add a custom field", [](StoreFixture& f) { f.store->AddCustomField("CONTACT"); },
         {}, {"a/0", "series/1"}, {}},
        {"read the rows back", [](StoreFixture& f) { f.store->LoadFromStream(f.store->SaveToStream()); },
         {}, {"a/0", "series/1"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StoreFixture f;
        f.Add("a", At(2026, 3, 2, 9), At(2026, 3, 2, 10));
        f.AddPattern("series", At(2026, 3, 2, 11), At(2026, 3, 2, 12), Daily());
        RecordingListener l;
        f.store->AddListener(&l);
        testing::RowNoticeCounter echoes(f.store->Rows());
        c.edit(f);
        EXPECT_EQ(echoes.notices, 0);
        EXPECT_EQ(l.added, c.added);
        EXPECT_EQ(l.changed, c.changed);
        EXPECT_EQ(l.removed, c.removed);
        f.store->RemoveListener(&l);
    }
    // A write under the store is news to it.
    StoreFixture f;
    f.Add("a", At(2026, 3, 2, 9), At(2026, 3, 2, 10));
    RecordingListener l;
    f.store->AddListener(&l);
    testing::RowNoticeCounter notices(f.store->Rows());
    // This write bypasses the store, so the row store announces it once and the store turns it
    // into a change of "a".
    f.store->Rows().SetValue(0, fiCaption, Variant("elsewhere"));
    EXPECT_EQ(notices.notices, 1);
    EXPECT_EQ(l.changed, Names{"elsewhere/0"});
    f.store->RemoveListener(&l);
}

// Takes over the steps it is asked about, naming what it was asked.
struct TakingOverListener : IStoreListener {
    void StoreChanged(TCustomSchedulerStorage*) override {}
    void StoreRemoved(TCustomSchedulerStorage*) override {}
    void EventInserting(TCustomSchedulerStorage*, TSchedulerEvent* e, bool& handled) override {
        Asked("insert", e, handled);
    }
    void EventModifying(TCustomSchedulerStorage*, TSchedulerEvent* e, bool& handled) override {
        Asked("modify", e, handled);
    }
    void EventDeleting(TCustomSchedulerStorage*, TSchedulerEvent* e, bool& handled) override {
        Asked("delete", e, handled);
    }
    void Asked(const char* what, TSchedulerEvent* e, bool& handled) {
        asked.push_back(std::string(what) + " " + e->Caption());
        if (takeOver) handled = true;
    }
    std::vector<std::string> asked;
    bool takeOver = true;
};

TEST(StoreNotices, AListenerTakesOverAPostAChangeOrADeleteAfterTheOwnersHook) {
    struct Case {
        const char* name;
        std::function<void(StoreFixture&)> step;
        std::string asked;
        int records;            // what the rows hold after a listener took the step over
        std::string firstCaption;
    };
    const Case cases[] = {
        {"post a new event", [](StoreFixture& f) { f.Add("new", At(2026, 3, 9, 9), At(2026, 3, 9, 10)); },
         "insert new", 1, "a"},
        {"change an event", [](StoreFixture& f) { f.store->Events(0)->SetCaption("a2"); }, "modify a2", 1, "a"},
        {"delete an event", [](StoreFixture& f) { f.store->Events(0)->Delete(); }, "delete a", 1, "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each step runs once with the owner's hook declining and once with it taking over.
        for (const bool ownerTakesOver : {false, true}) {
            StoreFixture f;
            f.Add("a", At(2026, 3, 2, 9), At(2026, 3, 2, 10));
            TakingOverListener first, second;
            f.store->AddListener(&first);
            f.store->AddListener(&second);
            std::vector<std::string> hooks;
            // The owner's hook is called first for every step; when it sets handled, no listener
            // is asked at all.
            auto hook = [&](TSchedulerEvent* e, bool& handled) {
                hooks.push_back(e->Caption());
                handled = ownerTakesOver;
            };
            f.store->OnEventInserted = hook;
            f.store->OnEventModified = hook;
            f.store->OnEventDeleted = hook;
            c.step(f);
            // Exactly one hook call per step, whether or not a listener is asked afterwards.
            EXPECT_EQ(hooks.size(), 1u);
            // Asked in turn until one takes the step over.
            EXPECT_EQ(first.asked, ownerTakesOver ? std::vector<std::string>{} : std::vector<std::string>{c.asked});
            // The first listener takes over, so the second is never asked.
            EXPECT_TRUE(second.asked.empty());
            // Whoever takes over, the rows are untouched: one record still captioned "a", as the
            // insert, rename or delete never reaches them.
            EXPECT_EQ(f.store->RecordCount(), c.records);
            EXPECT_EQ(f.store->GetValue(0, fiCaption).ToString(), c.firstCaption);
            f.store->RemoveListener(&first);
            f.store->RemoveListener(&second);
        }
    }
    // Nobody taking over: every listener is asked and the step is done.
    StoreFixture f;
    f.Add("a", At(2026, 3, 2, 9), At(2026, 3, 2, 10));
    TakingOverListener first, second;
    // With both declining, the delete is asked of each listener in turn and then carried out,
    // leaving no records.
    first.takeOver = second.takeOver = false;
    f.store->AddListener(&first);
    f.store->AddListener(&second);
    f.store->Events(0)->Delete();
    EXPECT_EQ(first.asked, std::vector<std::string>{"delete a"});
    EXPECT_EQ(second.asked, std::vector<std::string>{"delete a"});
    EXPECT_EQ(f.store->RecordCount(), 0);
    f.store->RemoveListener(&first);
    f.store->RemoveListener(&second);
}

}  // namespace notices_test
}  // namespace telvo::calendar

// The list a view keeps: selection, its own time zone, visible resources,
// drag copies and the focused event.

#include <gtest/gtest.h>

#include <cmath>

#include "helpers.h"

namespace telvo::calendar {
namespace viewlist_test {

using testing::At;
using testing::Stamp;
using testing::StoreFixture;

// Working copies or list entries alike.
template <class Event>
std::vector<std::string> Captions(const std::vector<Event*>& events) {
    // Keeps the order of the input, so tests compare whole sequences.
    std::vector<std::string> out;
    for (auto* e : events) out.push_back(e->Caption());
    return out;
}

// In adapter.Add, the second flag adds the event to the selection, no flags replaces the
// selection, and the third flag drops an event that is already selected. OnChanged records the
// caption of the event it is given, or "-" for null.
TEST(ViewSelection, ShiftCtrlAndNotifications) {
    StoreFixture f;
    f.Add("a", At(2026, 3, 2, 9), At(2026, 3, 2, 10));
    f.Add("b", At(2026, 3, 2, 11), At(2026, 3, 2, 12));
    f.Add("c", At(2026, 3, 2, 13), At(2026, 3, 2, 14));
    TSchedulerCachedEventList view;
    std::vector<std::string> changes;
    view.Selection().OnChanged = [&](TSchedulerControlEvent* e) { changes.push_back(e ? e->Caption() : "-"); };
    view.Refresh(f.store.get(), At(2026, 3, 2), At(2026, 3, 3));
    ISchedulerSelectionAdapter& adapter = view;  // what a clicked copy calls

    adapter.Add(view[0], false, false);
    adapter.Add(view[2], true, false);
    // Adding an already selected event leaves the selection as it is and sends no notification, so
    // "c" is recorded once.
    adapter.Add(view[2], true, false);  // already selected: no change
    EXPECT_EQ(Captions(view.Selected()), (std::vector<std::string>{"a", "c"}));
    adapter.Add(view[1], false, false);  // a plain click replaces the selection
    EXPECT_EQ(Captions(view.Selected()), (std::vector<std::string>{"b"}));
    adapter.Add(view[1], false, true);  // Ctrl drops a selected one
    EXPECT_TRUE(view.Selected().empty());
    adapter.Clear();  // nothing selected: no notification
    // Four notifications in total: a, c, b for the replacing click, and b again when Ctrl drops
    // it.
    EXPECT_EQ(changes, (std::vector<std::string>{"a", "c", "b", "b"}));
    view.Select(view[0]);
    view.ClearSelection();
    // Clearing a non-empty selection notifies with null.
    EXPECT_EQ(changes.back(), "-");
}

// A daily series with OccurrenceCount -1 gives one entry per day, so three days give three
// entries. The occurrence selected on 3 March stays selected after the window moves by a day, even
// though its entry's position in the list changes.
TEST(ViewSelection, SelectedOccurrenceFollowsItsIdentityAcrossRefresh) {
    StoreFixture f;
    f.AddPattern("Daily", At(2026, 3, 2, 9), At(2026, 3, 2, 10),
                 {.OccurrenceCount = -1, .DayType = 1, .Periodicity = 1});
    TSchedulerCachedEventList view;
    view.Refresh(f.store.get(), At(2026, 3, 2), At(2026, 3, 5));
    ASSERT_EQ(view.Count(), 3u);
    view.Select(view[1]);
    view.Refresh(f.store.get(), At(2026, 3, 3), At(2026, 3, 6));  // scrolled by a day
    ASSERT_EQ(view.Selected().size(), 1u);
    EXPECT_EQ(Stamp(view.Selected()[0]->Start()), "2026-03-03T09:00");
    EXPECT_TRUE(view.IsEventSelected(view.Selected()[0]));
}

TEST(ViewList, OwnTimeZoneShiftsEntriesAndWritesBackLocalTimes) {
    StoreFixture f;
    TSchedulerEvent* meeting = f.Add("Meeting", At(2026, 3, 2, 9), At(2026, 3, 2, 10));
    f.AddPattern("Daily", At(2026, 3, 2, 7), At(2026, 3, 2, 8),
                 {.OccurrenceCount = 3, .DayType = 1, .Periodicity = 1});
    const TDateTime now = f.store->Now();
    // UtcToLocal(now) - now is the local offset in days; multiplying by 1440 gives minutes. For
    // UTC+1 that is 60, so the view is set to 180.
    const int local = static_cast<int>(std::lround((UtcToLocal(now) - now) * 1440));
    TSchedulerCachedEventList view;
    view.ViewTimeZoneOffset = local + 120;  // two hours east of here
    // Ending at 23:59 limits the window to the one day.
    view.Refresh(f.store.get(), At(2026, 3, 2), At(2026, 3, 2, 23, 59));
    std::vector<std::string> shown;
    for (auto* e : view.VisibleEvents()) shown.push_back(e->Caption() + "@" + Stamp(e->Start()));
    // Each start is shifted by the two hours: 9:00 becomes 11:00 and the 7:00 series becomes 9:00.
    EXPECT_EQ(shown, (std::vector<std::string>{"Meeting@2026-03-02T11:00", "Daily@2026-03-02T09:00"}));

    // Moving the copy to 14:00 view time stores 12:00 local.
    view[0]->SetStart(At(2026, 3, 2, 14));
    view[0]->SetFinish(At(2026, 3, 2, 15));
    // Posting subtracts the same two hours, so 14:00 and 15:00 in the view are written as 12:00
    // and 13:00 local.
    view.PostEvent(view[0]);
    EXPECT_EQ(Stamp(meeting->Start()), "2026-03-02T12:00");
    EXPECT_EQ(Stamp(meeting->Finish()), "2026-03-02T13:00");
    // An occurrence becomes a changed one at the local time.
    view.Refresh(f.store.get(), At(2026, 3, 3), At(2026, 3, 3, 23, 59));
    // On 3 March only the Tuesday occurrence of the series is listed.
    ASSERT_EQ(view.Count(), 1u);
    // Posting an occurrence returns a new changed event. It is stored at 7:00 local, not at the
    // 9:00 the view shows.
    TSchedulerEvent* changed = view.PostEvent(view[0]);
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(Stamp(changed->Start()), "2026-03-03T07:00");
}

TEST(ViewList, OnlyEventsOfVisibleResourcesAreListed) {
    StoreFixture f;
    f.Add("r1", At(2026, 3, 2, 9), At(2026, 3, 2, 10))->SetResourceID(Variant(1));
    f.Add("r2", At(2026, 3, 2, 9), At(2026, 3, 2, 10))->SetResourceID(Variant(2));
    f.Add("both", At(2026, 3, 2, 9), At(2026, 3, 2, 10))
        ->SetResourceID(Variant(std::vector<Variant>{Variant(1), Variant(2)}));
    f.Add("nobody", At(2026, 3, 2, 9), At(2026, 3, 2, 10));
    // Its calendar was deleted: nothing hides it.
    f.Add("orphan", At(2026, 3, 2, 9), At(2026, 3, 2, 10))->SetResourceID(Variant(9));
    // Each call builds a fresh view, so the flag and the store's current resources decide what is
    // listed.
    auto listed = [&](bool withoutResource) {
        TSchedulerCachedEventList view;
        view.ShowEventsWithoutResource = withoutResource;
        view.Refresh(f.store.get(), At(2026, 3, 2), At(2026, 3, 3));
        return Captions(view.VisibleEvents());
    };
    using V = std::vector<std::string>;
    // While the store has no resources, every event is listed, whatever the flag.
    EXPECT_EQ(listed(false), (V{"r1", "r2", "both", "nobody", "orphan"}));  // no resources: everything
    auto& res = f.store->Resources();
    res.Add().ResourceID = Variant(1);
    res.Add().ResourceID = Variant(2);
    // Hides resource 2. "both" stays listed because resource 1 is visible, and "orphan" stays
    // because resource 9 is not in the store. "nobody" is listed only when the flag is set.
    res.Items[1].Visible = false;
    EXPECT_EQ(listed(true), (V{"r1", "both", "nobody", "orphan"}));
    EXPECT_EQ(listed(false), (V{"r1", "both", "orphan"}));
}

TEST(ViewList, DragCopiesMoveOrCopyTheSelection) {
    StoreFixture f;
    TSchedulerEvent* a = f.Add("a", At(2026, 3, 2, 9), At(2026, 3, 2, 10));
    TSchedulerEvent* p = f.AddPattern("Daily", At(2026, 3, 2, 7), At(2026, 3, 2, 8),
                                      {.OccurrenceCount = 3, .DayType = 1, .Periodicity = 1});
    TSchedulerCachedEventList view;
    view.Refresh(f.store.get(), At(2026, 3, 3), At(2026, 3, 3, 23, 59));
    // Only the Tuesday occurrence falls in this one-day window.
    ASSERT_EQ(view.Count(), 1u);  // the occurrence of Tuesday
    view.Select(view[0]);
    // The copy is marked DragCopy and its entry DragSource. IsEventSelected then reports the copy
    // as selected and the source as not selected, unless HighlightDraggedEvents is set.
    const auto& drag = view.CreateDragCopies();
    ASSERT_EQ(drag.size(), 1u);
    EXPECT_TRUE(drag[0]->DragCopy);
    EXPECT_TRUE(view[0]->DragSource);
    EXPECT_FALSE(view.IsEventSelected(view[0]));  // the copy is drawn selected instead
    EXPECT_TRUE(view.IsEventSelected(drag[0].get()));
    view.HighlightDraggedEvents = true;
    EXPECT_TRUE(view.IsEventSelected(view[0]));
    // A refresh while dragging replaces the entries and makes the copies again.
    view.Refresh(f.store.get(), At(2026, 3, 3), At(2026, 3, 3, 23, 59));
    // drag refers to the view's own list of copies, so after the refresh it holds the remade copy,
    // still tied to the series.
    ASSERT_EQ(drag.size(), 1u);
    EXPECT_TRUE(drag[0]->IsSourceEvent(p));
    drag[0]->MoveTo(At(2026, 3, 3, 11));
    // A move (false) clears the copies and the selection. The occurrence becomes a custom
    // exception at 11:00.
    view.PostDragCopies(false);
    EXPECT_TRUE(view.DragCopies().empty());
    EXPECT_TRUE(view.Selected().empty());
    // Index 1 is the Tuesday occurrence, counting Monday as 0.
    TSchedulerEvent* moved = p->FindException(1);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->EventType(), etCustom);
    EXPECT_EQ(Stamp(moved->Start()), "2026-03-03T11:00");

    // Copying a simple event leaves it where it was.
    view.Refresh(f.store.get(), At(2026, 3, 2), At(2026, 3, 2, 23, 59));
    // The entry is picked by caption, because the test does not rely on the order of the list.
    for (size_t i = 0; i < view.Count(); ++i)
        if (view[i]->Caption() == "a") view.Select(view[i]);
    view.CreateDragCopies()[0]->MoveTo(At(2026, 3, 4, 9));
    const int before = f.store->RecordCount();
    // A copy (true) adds one record and leaves "a" at 9:00. The new event is a simple one of type
    // etNone at the copy's time.
    view.PostDragCopies(true);
    EXPECT_EQ(f.store->RecordCount(), before + 1);
    EXPECT_EQ(Stamp(a->Start()), "2026-03-02T09:00");
    EXPECT_EQ(Stamp(f.store->LastPostedEvent()->Start()), "2026-03-04T09:00");
    EXPECT_EQ(f.store->LastPostedEvent()->EventType(), etNone);
}

// While moving, the copy may overlap its own source, because the source is leaving that place.
// With DragIsCopy the source stays, so the same overlap counts as a conflict.
TEST(ViewList, DragConflictsIgnoreTheMovedSource) {
    StoreFixture f;
    f.Add("a", At(2026, 3, 2, 9), At(2026, 3, 2, 10));
    f.Add("b", At(2026, 3, 2, 11), At(2026, 3, 2, 12));
    TSchedulerCachedEventList view;
    view.Refresh(f.store.get(), At(2026, 3, 2), At(2026, 3, 3));
    view.Select(view[0]);
    EXPECT_FALSE(view.HasViewConflicts());
    TSchedulerControlEvent* copy = view.CreateDragCopies()[0].get();
    copy->MoveTo(At(2026, 3, 2, 9, 30));  // still over its own source only
    EXPECT_FALSE(view.HasViewConflicts());
    view.DragIsCopy = true;  // a copy keeps its source in place
    EXPECT_TRUE(view.HasViewConflicts());
    view.DragIsCopy = false;
    copy->MoveTo(At(2026, 3, 2, 11, 30));
    EXPECT_TRUE(view.HasViewConflicts());

    // The whole selection moved together: only its members are tested.
    view.CancelDragCopies();
    // The second argument adds b to the selection alongside a.
    view.Select(view[1], true);
    view.MovingSelection = true;
    // a and b do not overlap each other, so a selection moved together has no conflict.
    EXPECT_FALSE(view.HasViewConflicts());
    f.Add("c", At(2026, 3, 2, 11, 30), At(2026, 3, 2, 13));
    view.Refresh(f.store.get(), At(2026, 3, 2), At(2026, 3, 3));
    view.Select(view[2], true);
    // c (11:30 to 13:00) overlaps b, and with both selected the moving selection now has a
    // conflict.
    EXPECT_TRUE(view.HasViewConflicts());
}

// A change touches the view when its times meet the listed period or when an entry in the list
// came from it. A series counts from its start until its end: the open one begun in February
// touches, while the one ended on 10 February and the one begun in April do not.
TEST(ViewList, AChangeTouchesTheListWhenItMeetsThePeriodOrAnEntryCameFromIt) {
    StoreFixture f;
    RecurrencePatternRecord daily{.OccurrenceCount = -1, .DayType = 1, .Periodicity = 1};
    RecurrencePatternRecord ended = daily;
    // OccurrenceCount 0 with an EndDate makes the series end by date.
    ended.OccurrenceCount = 0;
    ended.EndDate = At(2026, 2, 10);
    TSchedulerEvent* in = f.Add("in", At(2026, 3, 3, 9), At(2026, 3, 3, 10));
    TSchedulerEvent* made = f.Add("made", At(2026, 3, 4, 9), At(2026, 3, 4, 10));
    TSchedulerEvent* out = f.Add("out", At(2026, 3, 18, 9), At(2026, 3, 18, 10));
    TSchedulerEvent* open = f.AddPattern("open", At(2026, 2, 1, 9), At(2026, 2, 1, 10), daily);
    TSchedulerEvent* over = f.AddPattern("over", At(2026, 2, 1, 9), At(2026, 2, 1, 10), ended);
    TSchedulerEvent* later = f.AddPattern("later", At(2026, 4, 6, 9), At(2026, 4, 6, 10), daily);
    TSchedulerCachedEventList view;
    view.Refresh(f.store.get(), At(2026, 3, 2), At(2026, 3, 8, 23, 59));
    // The working copy of "made" exists from here on.
    for (const auto* e : view.VisibleEvents())
        if (e->Caption() == "made") (void)e->get();

    auto touches = [&](TSchedulerEvent* e) { return view.Touches({e->shared_from_this()}); };
    const struct {
        const char* name;
        TSchedulerEvent* event;
        bool touches;
    } cases[] = {
        {"an event in the period", in, true},      {"an event after it", out, false},
        {"an open series begun before", open, true}, {"a series ended before", over, false},
        {"a series begun after", later, false},
    };
    for (const auto& c : cases) EXPECT_EQ(touches(c.event), c.touches) << c.name;
    // An empty set of changes never touches; a set touches if any one of its members does.
    EXPECT_FALSE(view.Touches({}));
    EXPECT_TRUE(view.Touches({out->shared_from_this(), in->shared_from_this()}));

    // Moved out of the period: its entries still show it, read or made.
    for (TSchedulerEvent* e : {in, made}) {
        e->BeginEditing();
        e->SetStart(At(2026, 3, 25, 9));
        e->SetFinish(At(2026, 3, 25, 10));
        e->EndEditing();
        // Both events now lie outside the period but still touch, because entries in the list came
        // from them.
        EXPECT_TRUE(touches(e)) << e->Caption();
    }
    // Deleted: only what was listed touches it.
    TSchedulerEventHandle gone = in->shared_from_this(), far = out->shared_from_this();
    in->Delete();
    out->Delete();
    EXPECT_TRUE(view.Touches({gone}));
    // out was never listed, so deleting it does not touch the view.
    EXPECT_FALSE(view.Touches({far}));
}

TEST(ViewList, FocusedEventIsFoundAfterRefresh) {
    StoreFixture f;
    f.Add("a", At(2026, 3, 2, 9), At(2026, 3, 2, 10));
    f.AddPattern("Daily", At(2026, 3, 2, 7), At(2026, 3, 2, 8),
                 {.OccurrenceCount = 5, .DayType = 1, .Periodicity = 1});
    f.Add("b", At(2026, 3, 3, 9), At(2026, 3, 3, 10));  // the last posted event
    TSchedulerCachedEventList view;
    view.Refresh(f.store.get(), At(2026, 3, 2), At(2026, 3, 4, 23, 59));
    // Returns the entry's working copy, the object FindFocusedEvent returns, so pointers can be
    // compared.
    auto find = [&](const std::string& caption, const std::string& start) -> TSchedulerControlEvent* {
        for (auto* e : view.VisibleEvents())
            if (e->Caption() == caption && Stamp(e->Start()) == start) return e->get();
        return nullptr;
    };
    // Nothing remembered: the last posted event.
    ASSERT_NE(view.FindFocusedEvent(), nullptr);
    // With nothing remembered, the focus falls on the last posted event, b.
    EXPECT_EQ(view.FindFocusedEvent()->Caption(), "b");

    view.RememberFocusedEvent(find("a", "2026-03-02T09:00"));
    view.Refresh(f.store.get(), At(2026, 3, 2), At(2026, 3, 4, 23, 59));
    // After a refresh the remembered event is found again as the new entry for the same event.
    EXPECT_EQ(view.FindFocusedEvent(), find("a", "2026-03-02T09:00"));

    view.RememberFocusedEvent(find("Daily", "2026-03-03T07:00"));
    view.Refresh(f.store.get(), At(2026, 3, 2), At(2026, 3, 4, 23, 59));
    EXPECT_EQ(view.FindFocusedEvent(), find("Daily", "2026-03-03T07:00"));
    // Out of view: another occurrence of the same series.
    view.Refresh(f.store.get(), At(2026, 3, 4), At(2026, 3, 5, 23, 59));
    ASSERT_NE(view.FindFocusedEvent(), nullptr);
    EXPECT_EQ(view.FindFocusedEvent()->Caption(), "Daily");
}

}  // namespace viewlist_test
}  // namespace telvo::calendar

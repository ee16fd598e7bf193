// Event lists of a period, holidays, conflicts and free time.

#include <gtest/gtest.h>

#include "helpers.h"

namespace telvo::calendar {
namespace lists_test {

using testing::At;
using testing::Stamp;
using testing::StoreFixture;

// Collects what GetEvents lists for the period and resource and renders each entry as
// caption@start#EventType, so a test can compare a whole list, in its order, with one vector. With
// the default null resource no resource filter applies: in the shared-event test both the shared
// event and the resource-less one are listed.
std::vector<std::string> Listed(TCustomSchedulerStorage& s, TDateTime from, TDateTime to,
                                const Variant& resource = Variant::Null()) {
    TSchedulerFilteredEventList list;
    s.GetEvents(list, from, to, resource);
    std::vector<std::string> out;
    for (const auto& e : list.Items) out.push_back(e->Caption() + "@" + Stamp(e->Start()) + "#" + std::to_string(e->EventType()));
    return out;
}

// A weekly series on Mondays, Tuesdays and Thursdays starts 2 March. Its 3 March occurrence is
// replaced by a changed one at 20:00 and its 5 March one is deleted. The listing of 2 to 6 March
// therefore holds the Monday occurrence and the changed Tuesday record, with neither the Tuesday
// 18:00 slot nor Thursday. Their EventType numbers differ because the changed record is etCustom.
TEST(EventLists, ChangedAndDeletedOccurrencesReplaceTheirDates) {
    StoreFixture f;
    TSchedulerEvent* p = f.AddPattern("Gym", At(2026, 3, 2, 18), At(2026, 3, 2, 19),  // Mondays
                                      {.OccurrenceCount = -1, .OccurDays = 0x16, .Periodicity = 1,
                                       .RecurrenceKind = rkWeekly});  // Mon, Tue, Thu
    // CreateOccurrenceAt ties the changed occurrence to the series' 3 March date. Its own hours
    // are then set, and Post is called once both are in place.
    TSchedulerEvent* tue = f.store->CreateOccurrenceAt(p, etCustom, At(2026, 3, 3));
    tue->SetStart(At(2026, 3, 3, 20));
    tue->SetFinish(At(2026, 3, 3, 21));
    tue->Post();
    // Deleting the occurrence fetched for 5 March removes only Thursday: the Monday occurrence is
    // still listed below.
    p->GetOccurrence(At(2026, 3, 5))->Delete();
    EXPECT_EQ(Listed(*f.store, At(2026, 3, 2), At(2026, 3, 6)),
              (std::vector<std::string>{"Gym@2026-03-02T18:00#2", "Gym@2026-03-03T20:00#4"}));
    // The period edges: an occurrence that only touches the start is listed.
    EXPECT_EQ(Listed(*f.store, At(2026, 3, 9, 19), At(2026, 3, 9, 23)).size(), 1u);
}

// The shared event carries an array of two resources. Filtering by [2] or by [1,2] lists it one
// time, not once per matching resource, and resource 3 lists nothing. The resource-less event is
// left out under each of these filters and appears only when no filter is given, for a count of 2.
TEST(EventLists, SharedEventIsListedOncePerResourceArray) {
    StoreFixture f;
    TSchedulerEvent* e = f.Add("Shared", At(2026, 3, 2, 9), At(2026, 3, 2, 10));
    // A Variant holding a vector assigns several resources at once.
    e->SetResourceID(Variant(std::vector<Variant>{Variant(1), Variant(2)}));
    f.Add("Nobody", At(2026, 3, 2, 9), At(2026, 3, 2, 10));
    EXPECT_EQ(Listed(*f.store, At(2026, 3, 2), At(2026, 3, 3), Variant(std::vector<Variant>{Variant(2)})).size(), 1u);
    EXPECT_EQ(Listed(*f.store, At(2026, 3, 2), At(2026, 3, 3), Variant(std::vector<Variant>{Variant(1), Variant(2)})).size(), 1u);
    EXPECT_EQ(Listed(*f.store, At(2026, 3, 2), At(2026, 3, 3), Variant(3)).size(), 0u);
    EXPECT_EQ(Listed(*f.store, At(2026, 3, 2), At(2026, 3, 3)).size(), 2u);
}

// OnFilterEvent is offered each candidate with an accept flag. Accepting only the caption "keep"
// drops the other single event and every occurrence of the three-occurrence series, so occurrences
// pass through the owner's filter too.
TEST(EventLists, OwnerFilterRemovesEventsAndOccurrences) {
    StoreFixture f;
    f.Add("keep", At(2026, 3, 2, 9), At(2026, 3, 2, 10));
    f.Add("hide", At(2026, 3, 2, 9), At(2026, 3, 2, 10));
    f.AddPattern("hide series", At(2026, 3, 2, 9), At(2026, 3, 2, 10),
                 {.OccurrenceCount = 3, .DayType = 1, .Periodicity = 1});
    f.store->OnFilterEvent = [](TSchedulerEvent* e, bool& accept) { accept = e->Caption() == "keep"; };
    EXPECT_EQ(Listed(*f.store, At(2026, 3, 1), At(2026, 3, 9)), (std::vector<std::string>{"keep@2026-03-02T09:00#0"}));
}

// ---- holidays ----------------------------------------------------------------

std::string Utf16(const std::string& ascii) {
    // Builds the bytes LoadFromText is fed: the little-endian byte-order mark FF FE, then each
    // character followed by a zero byte, so "A" becomes FF FE 41 00. The input must be ASCII for
    // this to give correct two-byte text.
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// A section is a "[location] count" line followed by "name,date[,calendar]" lines. The United
// States entries give Gregorian dates, and blank trailing fields are accepted. In the observances
// the third field names a calendar, and the date is converted to a Gregorian TDateTime: 5786/7/15
// with calendar 8 is expected as 2 April 2026, and 5787/1/1 as 12 September 2026.
TEST(Holidays, ReadsLocationsAndCalendarsAndAddsVisibleOnes) {
    THolidays h;
    ASSERT_TRUE(h.LoadFromText(Utf16("[United States] 3\r\n"
                                     "New Year's Day,2026/1/1\r\n"
                                     "Independence Day,2026/7/4, ,\r\n"
                                     "[Observances] 3\r\n"
                                     "Passover,5786/7/15,8\r\n"
                                     "Rosh Hashanah,5787/1/1,8\r\n"
                                     "Ramadan begins,1447/9/1,6\r\n")));
    ASSERT_EQ(h.Locations.size(), 2u);
    EXPECT_EQ(h.Locations[0].Name, "United States");
    ASSERT_EQ(h.Locations[0].Holidays.size(), 2u);
    EXPECT_EQ(h.Locations[0].Holidays[1].Name, "Independence Day");
    EXPECT_EQ(h.Locations[0].Holidays[1].Date, At(2026, 7, 4));
    EXPECT_EQ(h.Locations[1].Holidays[0].Date, At(2026, 4, 2));
    EXPECT_EQ(h.Locations[1].Holidays[1].Date, At(2026, 9, 12));
    // This conversion is only required to land within one day (1.0 in TDateTime units).
    EXPECT_NEAR(h.Locations[1].Holidays[2].Date, At(2026, 2, 18), 1.0);
    // IsHoliday compares dates, so 15:00 on the holiday still counts.
    EXPECT_TRUE(h.IsHoliday(At(2026, 7, 4, 15)));

    // Hiding the whole observances location and New Year's Day leaves Independence Day as the only
    // visible holiday. The store's IsHoliday then stops reporting 2 April, and
    // GenerateHolidayEvents creates exactly one event.
    h.Locations[1].Visible = false;
    h.Locations[0].Holidays[0].Visible = false;
    StoreFixture f;
    f.store->SetHolidays(&h);
    EXPECT_FALSE(f.store->IsHoliday(At(2026, 4, 2)));
    f.store->GenerateHolidayEvents(Variant(1));
    ASSERT_EQ(f.store->EventCount(), 1);
    TSchedulerEvent* e = f.store->Events(0);
    EXPECT_EQ(e->Caption(), "Independence Day");
    // The generated event spans the whole day, midnight to the next midnight, with State 0, the
    // state the conflict test treats as free time.
    EXPECT_TRUE(e->AllDayEvent());
    EXPECT_EQ(e->State(), 0);
    EXPECT_EQ(e->Start(), At(2026, 7, 4));
    EXPECT_EQ(e->Finish(), At(2026, 7, 5));
    // Detaches the local h from the store before h goes out of scope.
    f.store->SetHolidays(nullptr);
}

// A holiday line before any section header makes LoadFromText return false, yet loading carries
// on: the following [Place] section still gets its one holiday.
TEST(Holidays, BadFiles) {
    THolidays before;
    EXPECT_FALSE(before.LoadFromText(Utf16("Orphan,2026/1/1\r\n[Place]\r\nDay,2026/2/2\r\n")));
    EXPECT_EQ(before.Locations.at(0).Holidays.size(), 1u);

    // Each of these lines, alone in a section, must make LoadFromText throw EScheduler. They cover
    // month 13, dashes as separators, non-numeric parts, month 14 under calendar 8, a missing name
    // and a non-numeric calendar.
    const char* mismatches[] = {"Bad,2026/13/1", "Bad,2026-01-01,1", "Bad,x/y/z", "Bad,5786/14/1,8",
                                "2026/1/1", "Bad,2026/1/1,notanumber"};
    for (const char* line : mismatches) {
        THolidays h;
        // Streaming the line into the expectation names the failing input in the test output.
        EXPECT_THROW(h.LoadFromText(Utf16(std::string("[Place]\r\n") + line + "\r\n")), EScheduler) << line;
    }
    // An unknown calendar number is not an error: the holiday loads with NullDate as its date.
    THolidays unknown;
    ASSERT_TRUE(unknown.LoadFromText(Utf16("[Place]\r\nOther,2026/1/1,99\r\n")));
    EXPECT_EQ(unknown.Locations[0].Holidays[0].Date, NullDate);
    // A missing file makes LoadFromFile return false rather than throw.
    EXPECT_FALSE(THolidays().LoadFromFile("/nonexistent/Holidays.hol"));
}

// ---- conflicts and free time ---------------------------------------------------

TSchedulerEvent* AddFor(StoreFixture& f, const char* caption, TDateTime s, TDateTime e, const Variant& r) {
    // Adds an event through the fixture and then assigns its resource. Passing Variant::Null
    // leaves the event with no resource.
    TSchedulerEvent* ev = f.Add(caption, s, e);
    ev->SetResourceID(r);
    return ev;
}

// a, on resource 1, is checked as each event is added. The event on resource 2 never conflicts
// with it. The resource-less one overlaps, but counts only when Conflicts is called with true, and
// stops counting once its State is 0. An overlapping event on the same resource conflicts until
// OnEventIntersect sets allow. Finally, a itself in State 0 conflicts with nothing.
TEST(Conflicts, WhoConflictsWithWhom) {
    StoreFixture f;
    TSchedulerEvent* a = AddFor(f, "a", At(2026, 3, 2, 9), At(2026, 3, 2, 10), Variant(1));
    AddFor(f, "other resource", At(2026, 3, 2, 9), At(2026, 3, 2, 10), Variant(2));
    EXPECT_FALSE(a->Conflicts(false));
    TSchedulerEvent* none = AddFor(f, "no resource", At(2026, 3, 2, 9, 30), At(2026, 3, 2, 11), Variant::Null());
    EXPECT_FALSE(a->Conflicts(false));
    EXPECT_TRUE(a->Conflicts(true));
    none->SetState(0);  // free time never conflicts
    EXPECT_FALSE(a->Conflicts(true));
    AddFor(f, "same resource", At(2026, 3, 2, 9, 45), At(2026, 3, 2, 12), Variant(1));
    EXPECT_TRUE(a->Conflicts(false));
    f.store->OnEventIntersect = [](TSchedulerEvent*, TSchedulerEvent*, bool& allow) { allow = true; };
    EXPECT_FALSE(a->Conflicts(false));
    // Clears the handler, so in the last check the same-resource overlap stands again and only a's
    // own State decides.
    f.store->OnEventIntersect = nullptr;
    a->SetState(0);
    EXPECT_FALSE(a->Conflicts(false));
}

// The series starts Monday 2 March at 9:00. Its 30 March occurrence, 28 days on, overlaps the 9:30
// event, so the pattern conflicts. After the move to 6 April, 35 days after the first start, the
// overlap lies beyond the 30 days the check scans and the answer turns false.
TEST(Conflicts, APatternLooksThirtyDaysAhead) {
    StoreFixture f;
    TSchedulerEvent* p = f.AddPattern("weekly", At(2026, 3, 2, 9), At(2026, 3, 2, 10),
                                      {.OccurrenceCount = -1, .OccurDays = 0x02, .Periodicity = 1,
                                       .RecurrenceKind = rkWeekly});
    TSchedulerEvent* later = f.Add("in four weeks", At(2026, 3, 30, 9, 30), At(2026, 3, 30, 10, 30));
    EXPECT_TRUE(p->Conflicts(true));
    later->MoveTo(At(2026, 4, 6, 9, 30));  // 35 days on: out of sight
    EXPECT_FALSE(p->Conflicts(true));
}

// x (9–10), y (9:30–11) and the touching 11–12 event merge into one busy block from 9 to 12. The
// State 0 event at 13–14 blocks nothing. The window runs from 08:00 to 17:00, passed with the
// later time first, so the gaps are 8–9 and 12–17.
TEST(FreeTime, GapsBetweenBusyBlocks) {
    StoreFixture f;
    AddFor(f, "x", At(2026, 3, 2, 9), At(2026, 3, 2, 10), Variant(1));
    AddFor(f, "y", At(2026, 3, 2, 9, 30), At(2026, 3, 2, 11), Variant(1));
    AddFor(f, "touching", At(2026, 3, 2, 11), At(2026, 3, 2, 12), Variant(1));
    AddFor(f, "free", At(2026, 3, 2, 13), At(2026, 3, 2, 14), Variant(1))->SetState(0);
    TSchedulerEventConflictsInfo info(f.store.get(), nullptr, Variant(1), At(2026, 3, 2, 17),
                                      At(2026, 3, 2, 8), false);
    // There are two ranges, not three: the block ending at 11:00 meets the one starting at 11:00,
    // leaving no zero-length gap.
    ASSERT_EQ(info.FreeRanges().size(), 2u);
    EXPECT_EQ(Stamp(info.FreeRanges()[0].first), "2026-03-02T08:00");
    EXPECT_EQ(Stamp(info.FreeRanges()[0].second), "2026-03-02T09:00");
    EXPECT_EQ(Stamp(info.FreeRanges()[1].first), "2026-03-02T12:00");
    EXPECT_EQ(Stamp(info.FreeRanges()[1].second), "2026-03-02T17:00");
}

// The search reads its candidates through their records: a week of a daily
// series and a busy afternoon leave the gaps between without one working copy.
TEST(FreeTime, CandidatesStayRecords) {
    // The daily series on resource 1 has one occurrence in the 3 March window, 9–10, and the
    // afternoon event fills 13–17. That gives two candidates and the gaps 8–9, 10–13 and 17–18.
    StoreFixture f;
    f.AddPattern("standup", At(2026, 3, 2, 9), At(2026, 3, 2, 10),
                 {.OccurrenceCount = -1, .DayType = 1, .Periodicity = 1})
        ->SetResourceID(Variant(1));
    AddFor(f, "afternoon", At(2026, 3, 3, 13), At(2026, 3, 3, 17), Variant(1));
    TSchedulerEventConflictsInfo info(f.store.get(), nullptr, Variant(1), At(2026, 3, 3, 18),
                                      At(2026, 3, 3, 8), false);
    ASSERT_EQ(info.Candidates().Count(), 2u);
    // The free ranges are derived from the candidates' records, so none of them has its working
    // copy made.
    for (const auto& c : info.Candidates().Items) EXPECT_FALSE(c.IsMade());
    std::vector<std::string> gaps;
    for (const auto& [from, to] : info.FreeRanges()) gaps.push_back(Stamp(from) + "-" + Stamp(to));
    EXPECT_EQ(gaps, (std::vector<std::string>{"2026-03-03T08:00-2026-03-03T09:00",
                                              "2026-03-03T10:00-2026-03-03T13:00",
                                              "2026-03-03T17:00-2026-03-03T18:00"}));
}

// The wanted event keeps its one-hour length and goes to the end of the busy block: 9–10 overlaps
// busy 9–12, so s and fin come out as 12:00 and 13:00.
TEST(FreeTime, FindAvailableTimeForTimedAllDayAndSeries) {
    StoreFixture f;
    AddFor(f, "busy", At(2026, 3, 2, 9), At(2026, 3, 2, 12), Variant(1));
    TSchedulerEvent* e = AddFor(f, "wants 9:00", At(2026, 3, 2, 9), At(2026, 3, 2, 10), Variant(1));
    TDateTime s = 0, fin = 0;
    ASSERT_TRUE(f.store->FindAvailableTime(e, s, fin));
    EXPECT_EQ(Stamp(s), "2026-03-02T12:00");
    EXPECT_EQ(Stamp(fin), "2026-03-02T13:00");

    // Two all-day days: the first two free days in a row.
    StoreFixture g;
    // "off" fills 3 March, and the two-day trip wants 2 and 3 March. 2 March alone is free, so the
    // first two free days in a row are 4 and 5 March, returned as 4 March 00:00 to 6 March 00:00.
    TSchedulerEvent* holiday = AddFor(g, "off", At(2026, 3, 3), At(2026, 3, 4), Variant(1));
    holiday->SetAllDayEvent(true);
    TSchedulerEvent* trip = AddFor(g, "trip", At(2026, 3, 2), At(2026, 3, 4), Variant(1));
    trip->SetAllDayEvent(true);
    ASSERT_TRUE(g.store->FindAvailableTime(trip, s, fin));
    EXPECT_EQ(Stamp(s), "2026-03-04T00:00");
    EXPECT_EQ(Stamp(fin), "2026-03-06T00:00");

    // A series that no 10-minute step within a day frees keeps its start.
    StoreFixture h;
    // The resource-less "all week" event covers every occurrence and blocks the resource-less
    // series here, so FindAvailableTime returns false and the series' own start is left as it was.
    AddFor(h, "all week", At(2026, 3, 1), At(2026, 3, 9), Variant::Null());
    TSchedulerEvent* p = h.AddPattern("daily", At(2026, 3, 2, 9), At(2026, 3, 2, 10),
                                      {.OccurrenceCount = 3, .DayType = 1, .Periodicity = 1});
    EXPECT_FALSE(h.store->FindAvailableTime(p, s, fin));
    EXPECT_EQ(p->Start(), At(2026, 3, 2, 9));

    // "morning" ends at 9:25. Stepping 10 minutes from 9:00 tries 9:10 and 9:20, both overlapping,
    // then 9:30, which is free, so s is 9:30. q itself still starts at 9:00, because the result is
    // reported only through s and fin.
    StoreFixture k;
    AddFor(k, "morning", At(2026, 3, 2, 9), At(2026, 3, 2, 9, 25), Variant::Null());
    TSchedulerEvent* q = k.AddPattern("daily", At(2026, 3, 2, 9), At(2026, 3, 2, 10),
                                      {.OccurrenceCount = 3, .DayType = 1, .Periodicity = 1});
    ASSERT_TRUE(k.store->FindAvailableTime(q, s, fin));
    EXPECT_EQ(Stamp(s), "2026-03-02T09:30");
    EXPECT_EQ(q->Start(), At(2026, 3, 2, 9));
}


// The cached view of 3 March lists only the standup occurrence, since Lunch is on 2 March. Edits
// go to the view's control event, and the store keeps its two records until PostEvent writes them.
TEST(ViewList, EditedCopiesAreWrittenBack) {
    StoreFixture f;
    f.Add("Lunch", At(2026, 3, 2, 12), At(2026, 3, 2, 13));
    f.AddPattern("Standup", At(2026, 3, 2, 9), At(2026, 3, 2, 9, 15),
                 {.OccurrenceCount = -1, .DayType = 1, .Periodicity = 1});
    TSchedulerCachedEventList view;
    view.Refresh(f.store.get(), At(2026, 3, 3), At(2026, 3, 3, 23, 59));
    ASSERT_EQ(view.Count(), 1u);
    TSchedulerControlEvent* occ = view[0];
    occ->SetCaption("Standup, moved");
    occ->SetStartFinishRaw(At(2026, 3, 3, 10), At(2026, 3, 3, 10, 15));
    EXPECT_EQ(f.store->RecordCount(), 2);  // a copy writes nothing by itself
    // Posting the edited occurrence adds a third record. It is a changed occurrence (etCustom)
    // with RecurrenceIndex 1, the series' second day, and its ParentID is the series record
    // Events(1).
    TSchedulerEvent* changed = view.PostEvent(occ);
    ASSERT_NE(changed, nullptr);
    ASSERT_EQ(f.store->RecordCount(), 3);
    EXPECT_EQ(changed->EventType(), etCustom);
    EXPECT_EQ(changed->RecurrenceIndex(), 1);
    EXPECT_TRUE(changed->ParentID().ValueEquals(f.store->Events(1)->ID()));
    // After a refresh the day shows the changed record in place of the original occurrence, so the
    // count is still one.
    view.Refresh(f.store.get(), At(2026, 3, 3), At(2026, 3, 3, 23, 59));
    ASSERT_EQ(view.Count(), 1u);
    EXPECT_EQ(view[0]->Caption(), "Standup, moved");
    EXPECT_EQ(Stamp(view[0]->Start()), "2026-03-03T10:00");

    // For a simple event, PostEvent writes the edit into the stored event itself and returns that
    // event, adding no record.
    view.Refresh(f.store.get(), At(2026, 3, 2, 11), At(2026, 3, 2, 14));
    ASSERT_EQ(view.Count(), 1u);
    view[0]->SetLocation("Canteen");
    EXPECT_EQ(view.PostEvent(view[0]), f.store->Events(0));
    EXPECT_EQ(f.store->Events(0)->Location(), "Canteen");

    // A new control event becomes the fourth record only when it is posted.
    TSchedulerControlEvent* fresh = view.CreateNewEvent();
    fresh->SetCaption("New");
    fresh->SetStartFinishRaw(At(2026, 3, 4, 8), At(2026, 3, 4, 9));
    TSchedulerEvent* stored = view.PostEvent(fresh);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(f.store->RecordCount(), 4);
    EXPECT_EQ(stored->Caption(), "New");
}

// The all-day trip from 3 to 5 March marks 3 and 4 March but not 5. The zero-length event at
// midnight marks 7 March. a (9–10) and b (9:30–11) overlap on 9 March; below, view[2] is a and
// view[3] is b.
TEST(ViewList, DaysSelectionAndConflicts) {
    StoreFixture f;
    TSchedulerEvent* trip = f.Add("trip", At(2026, 3, 3), At(2026, 3, 5));
    trip->SetAllDayEvent(true);
    f.Add("midnight", At(2026, 3, 7), At(2026, 3, 7));
    f.Add("a", At(2026, 3, 9, 9), At(2026, 3, 9, 10));
    f.Add("b", At(2026, 3, 9, 9, 30), At(2026, 3, 9, 11));
    TSchedulerCachedEventList view;
    view.Refresh(f.store.get(), At(2026, 3, 1), At(2026, 3, 10));
    std::vector<std::string> days;
    for (TDateTime d : view.DaysWithEvents()) days.push_back(Stamp(d).substr(0, 10));
    EXPECT_EQ(days, (std::vector<std::string>{"2026-03-03", "2026-03-04", "2026-03-07", "2026-03-09"}));
    EXPECT_EQ(view.EventsAtDate(At(2026, 3, 4)).size(), 1u);
    EXPECT_TRUE(view.EventsAtDate(At(2026, 3, 5)).empty());
    // Selecting the trip finds no overlap, while selecting a finds b.
    EXPECT_FALSE(view.HasViewConflicts());  // nothing selected or dragged
    view.Select(view[0]);
    EXPECT_FALSE(view.HasViewConflicts());
    view.Select(view[2]);
    EXPECT_TRUE(view.HasViewConflicts());

    // A plain Select replaces the selection with a. With the third argument true, Select adds b,
    // and on an entry already selected it removes that entry, leaving only b.
    view.Select(view[2]);
    view.Select(view[3], false, true);
    EXPECT_EQ(view.Selected().size(), 2u);
    view.Select(view[2], false, true);  // Ctrl on a selected one drops it
    ASSERT_EQ(view.Selected().size(), 1u);
    EXPECT_EQ(view.Selected()[0]->Caption(), "b");
    // The selection follows the entry's identity across a refresh. Once b is deleted, the next
    // refresh drops it, and a alone conflicts with nothing.
    view.Refresh(f.store.get(), At(2026, 3, 1), At(2026, 3, 10));
    ASSERT_EQ(view.Selected().size(), 1u);  // kept across a refresh
    EXPECT_EQ(view.Selected()[0]->Caption(), "b");
    view.Selected()[0]->Delete();
    view.Refresh(f.store.get(), At(2026, 3, 1), At(2026, 3, 10));
    EXPECT_TRUE(view.Selected().empty());
    EXPECT_FALSE(view.HasViewConflicts());
}


// For each resource, Back is the distance from the period's start back to the start of that
// resource's latest earlier event. Forward is the distance from the period's end to the start of
// its next later event. For resource 1, the 9 March occurrence at 9:00 is nearer than the 1 March
// event, so Back is 15 hours (0.625 days). The 16 March occurrence gives Forward as 1 day 9 hours
// (1.375).
TEST(ViewList, ContentNavigationFindsTheNearestEventsPerResource) {
    StoreFixture f;
    f.Add("r1 before", At(2026, 3, 1, 9), At(2026, 3, 1, 10))->SetResourceID(Variant(1));
    f.Add("r2 after", At(2026, 3, 20, 9), At(2026, 3, 20, 10))->SetResourceID(Variant(2));
    f.Add("anyone later", At(2026, 4, 1, 9), At(2026, 4, 1, 10));
    TSchedulerEvent* p = f.AddPattern("r1 Mondays", At(2026, 1, 5, 9), At(2026, 1, 5, 10),
                                      {.OccurrenceCount = -1, .OccurDays = 0x02, .Periodicity = 1,
                                       .RecurrenceKind = rkWeekly});
    p->SetResourceID(Variant(1));
    std::vector<TSchedulerContentNavigationInfo> entries(2);
    entries[0].ResourceID = Variant(1);
    entries[1].ResourceID = Variant(2);
    // The week of Tuesday 10 to Sunday 15 March.
    CalculateContentNavigation(*f.store, entries, At(2026, 3, 10), At(2026, 3, 15));
    EXPECT_NEAR(entries[0].Back, At(2026, 3, 10) - At(2026, 3, 9, 9), 1e-9);
    EXPECT_NEAR(entries[0].Forward, At(2026, 3, 16, 9) - At(2026, 3, 15), 1e-9);
    // Resource 2 has nothing earlier, which leaves Back at kMaxDateTime.
    EXPECT_EQ(entries[1].Back, kMaxDateTime);
    EXPECT_NEAR(entries[1].Forward, At(2026, 3, 20, 9) - At(2026, 3, 15), 1e-9);

    std::vector<TSchedulerContentNavigationInfo> none(1);
    none[0].ResourceID = Variant(3);
    CalculateContentNavigation(*f.store, none, At(2026, 3, 10), At(2026, 3, 15));
    EXPECT_NEAR(none[0].Forward, At(2026, 4, 1, 9) - At(2026, 3, 15), 1e-9);  // the event without resource
}


// Both entries of 2 March are selected, and their drag copies are shifted by 1, one TDateTime day.
// PostDragCopies(false) moves them: Lunch's own record now starts on 3 March. The standup
// occurrence becomes a third record of type etCustom with RecurrenceIndex 0, since it was the
// series' first day. The copies list is emptied after posting.
TEST(ViewList, DraggedEventsAreMovedOrCopied) {
    StoreFixture f;
    f.Add("Lunch", At(2026, 3, 2, 12), At(2026, 3, 2, 13));
    f.AddPattern("Standup", At(2026, 3, 2, 9), At(2026, 3, 2, 9, 15),
                 {.OccurrenceCount = -1, .DayType = 1, .Periodicity = 1});
    TSchedulerCachedEventList view;
    view.Refresh(f.store.get(), At(2026, 3, 2), At(2026, 3, 2, 23, 59));
    ASSERT_EQ(view.Count(), 2u);
    view.Select(view[0]);
    view.Select(view[1], true);
    ASSERT_EQ(view.CreateDragCopies().size(), 2u);
    for (const auto& d : view.DragCopies()) d->SetStartFinishRaw(d->Start() + 1, d->Finish() + 1);
    view.PostDragCopies(false);
    EXPECT_TRUE(view.DragCopies().empty());
    // The simple event moved; the occurrence became a changed occurrence.
    ASSERT_EQ(f.store->RecordCount(), 3);
    EXPECT_EQ(Stamp(f.store->Events(0)->Start()), "2026-03-03T12:00");
    EXPECT_EQ(f.store->Events(2)->EventType(), etCustom);
    EXPECT_EQ(Stamp(f.store->Events(2)->Start()), "2026-03-03T09:00");
    EXPECT_EQ(f.store->Events(2)->RecurrenceIndex(), 0);

    // With true, posting copies instead of moving: Lunch stays on 3 March, and a new plain record
    // (etNone) is added for 5 March.
    view.Refresh(f.store.get(), At(2026, 3, 3), At(2026, 3, 3, 23, 59));
    TSchedulerControlEvent* lunch = nullptr;
    for (const auto& e : view.Items)
        if (e->Caption() == "Lunch") lunch = e.get();
    ASSERT_NE(lunch, nullptr);
    view.Select(lunch);
    view.CreateDragCopies()[0]->SetStartFinishRaw(At(2026, 3, 5, 12), At(2026, 3, 5, 13));
    view.PostDragCopies(true);
    ASSERT_EQ(f.store->RecordCount(), 4);
    EXPECT_EQ(Stamp(f.store->Events(0)->Start()), "2026-03-03T12:00");
    EXPECT_EQ(Stamp(f.store->Events(3)->Start()), "2026-03-05T12:00");
    EXPECT_EQ(f.store->Events(3)->EventType(), etNone);
}

}  // namespace lists_test
}  // namespace telvo::calendar

namespace telvo::calendar {
namespace lists_test {

using testing::At;
using testing::StoreFixture;

// A listed occurrence is a record until something reads through it; the
// working copy it makes then matches what the record said.
TEST(FilteredList, OccurrencesAreRecordsUntilRead) {
    // The daily series from 2 March has 30 occurrences in March, 2 to 31. GetEvents lists each of
    // them as a record with no working copy.
    StoreFixture f;
    f.AddPattern("series", At(2026, 3, 2, 9), At(2026, 3, 2, 10, 30),
                 {.OccurrenceCount = -1, .DayType = 1, .Periodicity = 1});
    TSchedulerFilteredEventList list;
    f.store->GetEvents(list, At(2026, 3, 1), At(2026, 3, 31, 23, 59));
    ASSERT_EQ(list.Count(), 30u);
    for (const auto& e : list.Items) EXPECT_FALSE(e.IsMade());
    // Reading identity, times and day membership through the entry leaves it unmade. list[2]->
    // then makes the third entry's copy and no other. The copy's identity, times, type and
    // RecurrenceIndex 2 (4 March) match what the record read.
    const auto& third = list.Items[2];
    const TSchedulerControlEventID id = third.Identity();
    const TDateTime start = third.Start(), finish = third.Finish();
    EXPECT_TRUE(third.IsDayEvent(static_cast<int64_t>(At(2026, 3, 4))));
    EXPECT_FALSE(third.IsMade());
    EXPECT_EQ(list[2]->Caption(), "series");
    EXPECT_TRUE(third.IsMade());
    EXPECT_FALSE(list.Items[3].IsMade());
    EXPECT_EQ(TSchedulerControlEventID::Compare(id, list[2]->Identity()), 0);
    EXPECT_EQ(start, list[2]->Start());
    EXPECT_EQ(finish, list[2]->Finish());
    EXPECT_EQ(list[2]->EventType(), etOccurrence);
    EXPECT_EQ(list[2]->RecurrenceIndex(), 2);

    // The series deleted meanwhile: the records still read what it held.
    f.store->Events(0)->Delete();
    // Records keep their own values: after the series is deleted, the eleventh entry still reads
    // the caption and the 12 March start, while Pattern() finds no series.
    EXPECT_EQ(list[10]->Caption(), "series");
    EXPECT_EQ(list[10]->Start(), At(2026, 3, 12, 9));
    EXPECT_EQ(list[10]->Pattern(), nullptr);

    // An owner's filter sees every occurrence as an event, so they are made.
    f.AddPattern("filtered", At(2026, 3, 2, 9), At(2026, 3, 2, 10),
                 {.OccurrenceCount = -1, .DayType = 1, .Periodicity = 1});
    int offered = 0;
    // The filter accepts every odd-numbered offer. The new series has 9 occurrences from 2 to 10
    // March, so offers 1, 3, 5, 7 and 9 pass, for a count of 5. The count also shows that
    // GetEvents refills list rather than appending to it.
    f.store->OnFilterEvent = [&](TSchedulerEvent*, bool& accept) { accept = ++offered % 2 == 1; };
    f.store->GetEvents(list, At(2026, 3, 1), At(2026, 3, 10, 23, 59));
    EXPECT_EQ(list.Count(), 5u);
    // OnFilterEvent is given a TSchedulerEvent for each occurrence, so every entry listed this way
    // is already made.
    for (const auto& e : list.Items) EXPECT_TRUE(e.IsMade());
}

}  // namespace lists_test
}  // namespace telvo::calendar

namespace telvo::calendar {
namespace lists_test {

using testing::At;
using testing::Stamp;
using testing::StoreFixture;

// What an entry reads before its working copy exists, and what the copy
// answers once made: the same, for every kind of entry and a view with its
// own zone.
TEST(ViewList, EntriesReadWhatTheirWorkingCopiesWouldAnswer) {
    // Builds one of each kind of entry. There is a single event with a location, a state and two
    // resources, and an all-day trip. There is also a daily series whose message and reminder
    // fields are set inside one BeginEditing/EndEditing pair, and its 4 March occurrence, moved to
    // 11:00 and posted as etCustom.
    StoreFixture f;
    TSchedulerEvent* meeting = f.Add("meeting", At(2026, 3, 2, 9, 15), At(2026, 3, 2, 10));
    meeting->SetLocation("room 4");
    meeting->SetState(2);
    meeting->SetResourceID(Variant(std::vector<Variant>{Variant(1), Variant(2)}));
    f.Add("trip", At(2026, 3, 3), At(2026, 3, 5))->SetAllDayEvent(true);
    TSchedulerEvent* series = f.AddPattern("standup", At(2026, 3, 2, 8), At(2026, 3, 2, 8, 15),
                                           {.OccurrenceCount = -1, .DayType = 1, .Periodicity = 1});
    series->BeginEditing();
    series->SetMessage("daily");
    series->SetReminderMinutesBeforeStart(10);
    series->SetReminder(true);
    series->SetReminderDate(At(2026, 3, 2, 7, 50));
    series->EndEditing();
    TSchedulerEvent* moved = series->GetOccurrence(At(2026, 3, 4));
    moved->SetCaption("standup, later");
    moved->MoveTo(At(2026, 3, 4, 11));
    moved->SetEventType(etCustom);
    moved->Post();

    const TDateTime now = f.store->Now();
    // The local offset in minutes is UtcToLocal(now) minus now, which is in days, times 1440. For
    // example, 1/24 of a day gives 60.
    const int local = static_cast<int>(std::lround((UtcToLocal(now) - now) * 1440));
    // An empty optional lists in local time, while local + 90 gives the view its own zone 90
    // minutes from local. Both passes must show the same agreement between record and copy.
    for (std::optional<int32_t> zone : {std::optional<int32_t>(), std::optional<int32_t>(local + 90)}) {
        SCOPED_TRACE(zone ? "own zone" : "local time");
        TSchedulerCachedEventList view;
        view.ViewTimeZoneOffset = zone;
        view.Refresh(f.store.get(), At(2026, 3, 2), At(2026, 3, 5, 23, 59));
        ASSERT_EQ(view.Count(), 6u);  // meeting, trip, four stand-ups (one moved)
        for (size_t i = 0; i < view.Count(); ++i) {
            const auto& e = view.Items[i];
            ASSERT_FALSE(e.IsMade());
            // Every field is first read from the unmade entry. This includes ID, the ParentID and
            // Start values read by field index, and day membership for 4 March.
            const std::string read = e.Caption() + "|" + e.Location() + "|" + e.Message() + "|" +
                                     Stamp(e.Start()) + "|" + Stamp(e.Finish()) + "|" +
                                     std::to_string(e.EventType()) + "|" + std::to_string(e.RecurrenceIndex()) +
                                     "|" + std::to_string(e.State()) + "|" + std::to_string(e.Options()) + "|" +
                                     std::to_string(e.ResourceIDCount()) + "|" + Stamp(e.ReminderDate()) + "|" +
                                     std::to_string(e.ReminderMinutesBeforeStart()) + "|" + e.ID().ToString() +
                                     "|" + e.Value(fiParentID).ToString() + "|" +
                                     std::to_string(e.Value(fiStart).ToDouble(0)) + "|" +
                                     std::to_string(e.IsDayEvent(static_cast<int64_t>(At(2026, 3, 4))));
            const TSchedulerControlEventID id = e.Identity();
            TSchedulerEvent* pattern = e.Pattern();
            TSchedulerEvent* source = e.Source();
            const bool fromSeries = e.IsSourceEvent(series);
            // get() makes the working copy. The same string built from the copy must match the
            // entry's reading, and so must identity, pattern, source and whether the series is the
            // source.
            TSchedulerControlEvent* c = e.get();
            const std::string made = c->Caption() + "|" + c->Location() + "|" + c->Message() + "|" +
                                     Stamp(c->Start()) + "|" + Stamp(c->Finish()) + "|" +
                                     std::to_string(c->EventType()) + "|" + std::to_string(c->RecurrenceIndex()) +
                                     "|" + std::to_string(c->State()) + "|" + std::to_string(c->Options()) + "|" +
                                     std::to_string(c->ResourceIDCount()) + "|" + Stamp(c->ReminderDate()) + "|" +
                                     std::to_string(c->ReminderMinutesBeforeStart()) + "|" + c->ID().ToString() +
                                     "|" + c->Value(fiParentID).ToString() + "|" +
                                     std::to_string(c->Value(fiStart).ToDouble(0)) + "|" +
                                     std::to_string(c->IsDayEvent(static_cast<int64_t>(At(2026, 3, 4))));
            EXPECT_EQ(read, made) << i;
            EXPECT_EQ(TSchedulerControlEventID::Compare(id, c->Identity()), 0) << i;
            EXPECT_EQ(pattern, c->Pattern()) << i;
            EXPECT_EQ(source, c->Source()) << i;
            EXPECT_EQ(fromSeries, c->IsSourceEvent(series)) << i;
        }
    }
}

// A bias too large for a record (a view 30 days east): the working copies
// are made at once and show the same.
TEST(ViewList, AViewTooFarFromLocalTimeListsWorkingCopies) {
    // The view is 30 days east of local time. On 2 March it shows the occurrence with
    // RecurrenceIndex 30, that is 31 January counting 1 January as 0, and the single event of 31
    // January at 11:00, both moved onto 2 March.
    StoreFixture f;
    f.AddPattern("daily", At(2026, 1, 1, 9), At(2026, 1, 1, 10),
                 {.OccurrenceCount = -1, .DayType = 1, .Periodicity = 1});
    f.Add("single", At(2026, 1, 31, 11), At(2026, 1, 31, 12));
    const TDateTime now = f.store->Now();
    const int local = static_cast<int>(std::lround((UtcToLocal(now) - now) * 1440));
    TSchedulerCachedEventList view;
    view.ViewTimeZoneOffset = local + 30 * 1440;
    view.Refresh(f.store.get(), At(2026, 3, 2), At(2026, 3, 2, 23, 59));
    ASSERT_EQ(view.Count(), 2u);
    for (const auto& e : view.Items) EXPECT_TRUE(e.IsMade());
    EXPECT_EQ(Stamp(view[0]->Start()), "2026-03-02T09:00");
    EXPECT_EQ(view[0]->RecurrenceIndex(), 30);
    EXPECT_EQ(Stamp(view[1]->Start()), "2026-03-02T11:00");
}

// A view shows, selects, drags and checks its entries without a working copy
// for each: only the entries being edited, dragged or opened get one.
TEST(ViewList, OnlyEntriesBeingWorkedOnGetAWorkingCopy) {
    // 30 daily occurrences, 30 single events and one overlap on 10 March give 61 entries on 30
    // days, three of them on 10 March. Listing, counting per day and reading captions through
    // VisibleEvents make no copy.
    StoreFixture f;
    f.AddPattern("daily", At(2026, 3, 2, 9), At(2026, 3, 2, 10),
                 {.OccurrenceCount = -1, .DayType = 1, .Periodicity = 1});
    for (int d = 2; d <= 31; ++d) f.Add("single", At(2026, 3, d, 11), At(2026, 3, d, 12));
    f.Add("overlap", At(2026, 3, 10, 9, 30), At(2026, 3, 10, 10, 30));
    TSchedulerCachedEventList view;
    // Counts the entries whose working copy exists, to show which operations make one.
    auto madeCount = [&] {
        size_t n = 0;
        for (const auto& e : view.Items) n += e.IsMade();
        return n;
    };
    view.Refresh(f.store.get(), At(2026, 3, 1), At(2026, 3, 31, 23, 59));
    ASSERT_EQ(view.Count(), 61u);
    EXPECT_EQ(view.VisibleEvents().size(), 61u);
    EXPECT_EQ(view.DaysWithEvents().size(), 30u);
    EXPECT_EQ(view.EventsAtDate(At(2026, 3, 10)).size(), 3u);
    size_t dailies = 0;
    for (const auto* e : view.VisibleEvents()) dailies += e->Caption() == "daily";
    EXPECT_EQ(dailies, 30u);
    EXPECT_EQ(madeCount(), 0u);

    // The occurrence of 10 March, selected: it alone is made, and the
    // conflict check makes only the entry it overlaps.
    const TSchedulerListEntry* tenth = nullptr;
    for (const auto* e : view.EventsAtDate(At(2026, 3, 10)))
        if (e->Caption() == "daily") tenth = e;
    ASSERT_NE(tenth, nullptr);
    // tenth->get() makes the selected entry. The count staying at 2 after CreateDragCopies shows
    // that making the drag copy makes no further entry. CancelDragCopies discards the copy before
    // the focus check.
    view.Select(tenth->get());
    EXPECT_TRUE(view.HasViewConflicts());
    EXPECT_EQ(madeCount(), 2u);
    ASSERT_EQ(view.CreateDragCopies().size(), 1u);
    EXPECT_EQ(madeCount(), 2u);
    view.CancelDragCopies();

    // A refresh lists records again; the selection and focus follow by identity.
    view.RememberFocusedEvent(tenth->get());
    view.Refresh(f.store.get(), At(2026, 3, 1), At(2026, 3, 31, 23, 59));
    EXPECT_EQ(madeCount(), 1u);  // the selected one
    TSchedulerControlEvent* focused = view.FindFocusedEvent();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(Stamp(focused->Start()), "2026-03-10T09:00");
    EXPECT_EQ(madeCount(), 1u);

    // A new event's copy is shown at once; dropping it leaves the others in place.
    TSchedulerControlEvent* fresh = view.CreateNewEvent();
    // The entry made by CreateNewEvent is appended as the 62nd visible event. DeleteEvent removes
    // it and leaves VisibleEvents pointing at Items in the same order, entry for entry.
    fresh->SetCaption("new");
    EXPECT_EQ(view.VisibleEvents().size(), 62u);
    EXPECT_EQ(view.VisibleEvents().back()->Caption(), "new");
    view.DeleteEvent(fresh);
    ASSERT_EQ(view.VisibleEvents().size(), 61u);
    for (size_t i = 0; i < view.VisibleEvents().size(); ++i) EXPECT_EQ(view.VisibleEvents()[i], &view.Items[i]);
}

}  // namespace lists_test
}  // namespace telvo::calendar

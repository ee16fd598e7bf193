// The events list over the table-bound store: which rows the selected days
// show, the grouping modes and their keeping, the new event, and deletion
// and completion through the store, read back by python3-dbf.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>

#include "calendar/eventeditor.h"
#include "calendar/eventslist.h"
#include "calendar/pattern.h"
#include "common/text.h"
#include "dbfixtures.h"
#include "helpers.h"
#include "platform/hooks.h"
#include "platform/registry.h"

namespace telvo::calendar {
namespace eventslist_test {

using testing::At;
using testing::EventsTable;
using testing::QuickLocks;
using testing::HavePythonDbf;
using testing::Python;
using testing::Run;
using Folder = testing::TempFolder;

// Looks up the layout by alias among the pristine tables, so the actions table is created with the
// same fields the application uses. An unknown alias throws instead of giving a default, so a
// misspelt alias stops the test at setup.
const xbase::TableDef& PristineDef(const std::string& alias) {
    for (const auto& p : xbase::PristineTables())
        if (p.alias == alias) return p.def;
    throw std::runtime_error("no table " + alias);
}

// Answers every message of the list with `answer` and keeps what was asked.
struct Answering {
    // Holds every prompt in the order it arrived. A tell is stored with its second member left
    // empty, so the checks read only its kind, text and withCancel.
    std::vector<platform::MessageRequest> seen;
    TEventsList& list;
    // Both hooks capture this, so an Answering has to stay where it was built and outlive every
    // call the list makes while the hooks are set.
    Answering(TEventsList& l, platform::MessageAnswer answer) : list(l) {
        list.Prompts.tell = [this](platform::MessageKind kind, const std::string& text) {
            seen.push_back({kind, {}, text});
        };
        // Every question gets the same answer. A test that needs Ok in one place and Cancel in
        // another builds a fresh Answering in its own block.
        list.Prompts.ask = [this, answer](const platform::MessageRequest& r) {
            seen.push_back(r);
            return answer;
        };
    }
    // Emptying Prompts drops the lambdas that hold this, so a later prompt cannot call into a
    // destroyed object. With no hooks left, a question goes unanswered, which the last test relies
    // on.
    ~Answering() { list.Prompts = {}; }
};

// Gives the series pattern the tests use. Only count varies: from a Tuesday start, 4 gives the
// four Tuesdays the series tests list.
RecurrencePatternRecord WeeklyOnTuesday(int count) {
    RecurrencePatternRecord p;
    p.RecurrenceKind = 1;
    p.Periodicity = 1;
    p.OccurDays = 0x04;
    p.OccurrenceCount = count;
    return p;
}

// The events table and the store on it, with the actions table beside.
struct Data {
    EventsTable et;
    // The actions table stands beside the events table in the same folder and is filled only by
    // AddAction.
    xbase::Table actionsTable{QuickLocks()};
    // Held by pointer so that Reopen can destroy the store and build a new one over the same
    // events table.
    std::unique_ptr<TSchedulerDBStorage> store;
    // Order matters: the events table is opened first, the actions file is then created in its
    // folder and opened, and the store is built last over the open table.
    Data() {
        et.Open();
        xbase::Table::Create(et.dir / "aactions.dbf", PristineDef("aactions"));
        actionsTable.Open(et.dir.path.string(), "aactions");
        Reopen();
    }
    void Reopen() {
        // The old store goes before the new one is built, so only one store stands over the table
        // at a time. A list built on the old store must be gone by now, because it keeps a
        // reference to the store.
        store.reset();
        store = std::make_unique<TSchedulerDBStorage>(et.table);
        // Each event this store creates gets a GUID as its ID, and the tests pass these IDs around
        // as trimmed strings.
        store->SetGenerateGUIDForID(true);
    }
    // Returns the ID of the store's last event, which is taken to be the one just posted. The ID
    // is trimmed so it compares equal with IDs trimmed elsewhere. A resid of 0 is the event with
    // no calendar in the visibility test.
    std::string Add(const std::string& caption, TDateTime start, TDateTime finish, int resid = 0) {
        TSchedulerEvent* e = store->CreateEvent();
        e->SetCaption(caption);
        e->SetStart(start);
        e->SetFinish(finish);
        e->SetResourceID(Variant(resid));
        e->Post();
        return Trim(store->Events(store->EventCount() - 1)->ID().ToString());
    }
    // Builds a one-hour series of count weekly occurrences. It is marked etPattern and carries the
    // serialized pattern as its recurrence data.
    std::string AddSeries(const std::string& caption, TDateTime start, int count) {
        TSchedulerEvent* e = store->CreateEvent();
        e->SetCaption(caption);
        e->SetStart(start);
        e->SetFinish(IncMinute(start, 60));
        e->SetEventType(etPattern);
        e->SetRecurrenceData(WeeklyOnTuesday(count).ToBytes());
        e->Post();
        return Trim(store->Events(store->EventCount() - 1)->ID().ToString());
    }
    // Adds one action row keyed by EVENTID. The deletion tests then see which descriptions survive
    // alongside their events.
    void AddAction(const std::string& eventID, const std::string& desc) {
        actionsTable.Append();
        actionsTable.Field("EVENTID").SetString(eventID);
        actionsTable.Field("DESC").SetString(desc);
        actionsTable.Post();
    }
    // DESC of the live "aactions" rows, as python3-dbf reads them.
    std::string ActionsByPython() {
        // Reads the table through python3-dbf rather than the xbase code, so the check covers what
        // is on disk. Callers Flush the actions table first. The descriptions are sorted so record
        // order does not matter.
        return Python(et.dir, R"(
import dbf
t = dbf.Table(')" + (et.dir / "aactions.dbf") + R"(')
t.open(dbf.READ_ONLY)
print(sorted(r.desc.rstrip() for r in t if not dbf.is_deleted(r)))
)");
    }
    // Live "events" rows: caption, type, recurrence index.
    std::string EventsByPython() {
        // Prints sorted tuples of caption, record type and recurrence index. The deletion tests
        // compare this whole printed string.
        return Python(et.dir, R"(
import dbf
t = dbf.Table(')" + (et.dir / "events.dbf") + R"(')
t.open(dbf.READ_ONLY)
print(sorted((r.caption.rstrip(), r.fldtype, r.recindex) for r in t if not dbf.is_deleted(r)))
)");
    }
};

// Joins caption and start as one string, so a single comparison checks which rows are shown, their
// order and their times.
std::vector<std::string> Captions(const TEventsList& list) {
    std::vector<std::string> out;
    for (const auto& r : list.Rows()) out.push_back(r.Caption + "@" + testing::Stamp(r.Start));
    return out;
}

// Matches the start within 1e-6 of a day, about a tenth of a second, because TDateTime is a
// floating count of days. Returns -1 when no row matches, so callers guard the result or expect a
// match.
int RowOf(const TEventsList& list, const std::string& caption, TDateTime start) {
    const auto& rows = list.Rows();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].Caption == caption && std::fabs(rows[i].Start - start) < 1e-6) return static_cast<int>(i);
    return -1;
}

// A row belongs to the day it starts on. An event from 23:59 that runs past midnight shows only on
// its start day. One starting at the next midnight belongs to the next day. One from the day
// before appears only when that day is in the range.
TEST(EventsList, RowsStartOnTheSelectedDays) {
    Data d;
    const TDateTime day = At(2026, 3, 3);
    d.Add("last minute", At(2026, 3, 3, 23, 59), At(2026, 3, 4, 0, 30));
    d.Add("next midnight", At(2026, 3, 4, 0, 0), At(2026, 3, 4, 1, 0));
    d.Add("first midnight", At(2026, 3, 3, 0, 0), At(2026, 3, 3, 0, 30));
    d.Add("from yesterday", At(2026, 3, 2, 23, 0), At(2026, 3, 3, 1, 0));
    d.Reopen();  // the times as the table keeps them
    TEventsList list(*d.store);
    struct Case {
        TDateTime first, last;
        std::vector<std::string> rows;
    } cases[] = {
        {day, day, {"first midnight@2026-03-03T00:00", "last minute@2026-03-03T23:59"}},
        // Times of the navigator's days are cut off.
        {day + 0.5, day + 0.75, {"first midnight@2026-03-03T00:00", "last minute@2026-03-03T23:59"}},
        {day + 1, day + 1, {"next midnight@2026-03-04T00:00"}},
        {day - 1, day,
         {"from yesterday@2026-03-02T23:00", "first midnight@2026-03-03T00:00", "last minute@2026-03-03T23:59"}},
    };
    for (const auto& c : cases) {
        // With day+0.5 to day+0.75 the list still shows the whole day, because only the dates of
        // the two bounds count.
        list.SetDays(c.first, c.last);
        EXPECT_EQ(Captions(list), c.rows) << testing::Stamp(c.first);
    }
}

// Before 1899-12-30 a time is its day less the time of day: each row still
// starts on its own day, a series' too, in the order of its time.
TEST(EventsList, RowsBefore1900StartOnTheirOwnDays) {
    Data d;
    d.Add("morning", At(1879, 3, 14, 10), At(1879, 3, 14, 11));
    d.Add("late", At(1879, 3, 14, 23, 30), At(1879, 3, 15, 0, 30));
    d.Add("early", At(1879, 3, 14, 0, 15), At(1879, 3, 14, 1, 0));
    d.Add("over the first day", At(1899, 12, 29, 23), At(1899, 12, 30, 1));
    d.AddSeries("Tuesdays", At(1899, 12, 19, 9), 4);  // 19 and 26 December 1899, 2 and 9 January 1900
    d.Reopen();  // the times as the table keeps them
    TEventsList list(*d.store);
    struct Case {
        TDateTime first, last;
        std::vector<std::string> rows;
    } cases[] = {
        {At(1879, 3, 14), At(1879, 3, 14),
         {"early@1879-03-14T00:15", "morning@1879-03-14T10:00", "late@1879-03-14T23:30"}},
        {At(1879, 3, 13), At(1879, 3, 13), {}},
        {At(1879, 3, 15), At(1879, 3, 15), {}},
        {At(1899, 12, 26), At(1900, 1, 2),
         {"Tuesdays@1899-12-26T09:00", "over the first day@1899-12-29T23:00", "Tuesdays@1900-01-02T09:00"}},
    };
    // The range from 26 December 1899 to 2 January 1900 holds two occurrences of the series and
    // the event crossing 1899-12-30. They come in time order, even though the way a time is kept
    // changes at that day.
    for (const auto& c : cases) {
        list.SetDays(c.first, c.last);
        EXPECT_EQ(Captions(list), c.rows) << testing::Stamp(c.first);
    }
    list.SetDays(At(1879, 3, 14), At(1879, 3, 14));
    ASSERT_EQ(list.Rows().size(), 3u);
    // The finish is kept the pre-1900 way too: the second row runs from 10:00 to 11:00 on its own
    // day, not into another day.
    EXPECT_EQ(testing::Stamp(list.Rows()[1].Finish), "1879-03-14T11:00");
}

TEST(EventsList, ASeriesOnEachOfItsDaysWithDeletedAndChangedOccurrences) {
    Data d;
    const std::string seriesID = d.AddSeries("Stand-up", At(2026, 3, 3, 9), 4);  // Tuesdays 3, 10, 17, 24
    {
        TEventsList list(*d.store);
        list.SetDays(At(2026, 3, 1), At(2026, 3, 31));
        ASSERT_EQ(Captions(list), (std::vector<std::string>{"Stand-up@2026-03-03T09:00", "Stand-up@2026-03-10T09:00",
                                                           "Stand-up@2026-03-17T09:00", "Stand-up@2026-03-24T09:00"}));
        for (const auto& r : list.Rows()) {
            EXPECT_EQ(r.ID, seriesID);
            EXPECT_TRUE(r.SeriesMember());
        }
        // The second occurrence changed, the third deleted, through the store.
        auto copy = list.CopyForEdit(1);
        ASSERT_TRUE(copy);
        copy->SetCaption("Stand-up (moved)");
        copy->SetStart(At(2026, 3, 11, 10));
        copy->SetFinish(At(2026, 3, 11, 11));
        ASSERT_TRUE(PostEditedEvent(*copy));
        // Answers Ok to Delete's warning. Declared after the list, it is destroyed first, so the
        // hooks are cleared while the list still exists.
        Answering ok(list, platform::MessageAnswer::Ok);
        // The actions argument is nullptr here, so only the event side is involved. Delete returns
        // how many rows it took.
        ASSERT_EQ(list.Delete({RowOf(list, "Stand-up", At(2026, 3, 17, 9))}, nullptr), 1);
    }
    // What another run reads from the table.
    d.Reopen();
    TEventsList list(*d.store);
    list.SetDays(At(2026, 3, 1), At(2026, 3, 31));
    EXPECT_EQ(Captions(list), (std::vector<std::string>{"Stand-up@2026-03-03T09:00",
                                                       "Stand-up (moved)@2026-03-11T10:00",
                                                       "Stand-up@2026-03-24T09:00"}));
    const TEventsListRow& changed = list.Rows()[1];
    EXPECT_EQ(changed.EventType, etCustom);
    EXPECT_NE(changed.ID, seriesID);  // its own record
    EXPECT_TRUE(changed.SeriesMember());
    // The changed occurrence's day alone, and the deleted one's.
    list.SetDays(At(2026, 3, 10), At(2026, 3, 11));
    EXPECT_EQ(Captions(list), std::vector<std::string>{"Stand-up (moved)@2026-03-11T10:00"});
    // The deleted occurrence leaves its day empty instead of falling back to the pattern's time.
    list.SetDays(At(2026, 3, 17), At(2026, 3, 17));
    EXPECT_TRUE(list.Rows().empty());
}

// A changed occurrence opened from the list is still a member of its
// series: its editor tells the series as the series itself does, and
// deleting the series from it takes the series.
TEST(EventsList, AChangedOccurrenceOpensAsAMemberOfItsSeries) {
    Data d;
    d.AddSeries("Stand-up", At(2026, 3, 3, 9), 4);  // Tuesdays 3, 10, 17, 24
    TEventsList list(*d.store);
    list.SetDays(At(2026, 3, 1), At(2026, 3, 31));
    {
        auto copy = list.CopyForEdit(1);
        ASSERT_TRUE(copy);
        copy->SetCaption("Stand-up (moved)");
        copy->SetStart(At(2026, 3, 11, 10));
        copy->SetFinish(At(2026, 3, 11, 11));
        ASSERT_TRUE(PostEditedEvent(*copy));
    }
    const int row = RowOf(list, "Stand-up (moved)", At(2026, 3, 11, 10));
    ASSERT_GE(row, 0);
    // In the other tests true means the occurrence alone and false the series. Even opened alone,
    // the changed copy keeps its link to the series.
    list.AskSeries = [](const TEventsListRow&, bool) -> std::optional<bool> { return true; };
    auto copy = list.CopyForEdit(row);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->EventType(), etCustom);
    // Row 0 is the unchanged first occurrence. Its entry leads to the series record that the
    // changed copy must point to as well.
    TSchedulerEvent* series = list.Rows()[0].Entry.Pattern();
    ASSERT_TRUE(series);
    EXPECT_EQ(copy->Pattern(), series);
    // From 3 March until 24 March, not counted from the changed day.
    EXPECT_EQ(GetRecurrenceDescription(copy->RecurrenceInfo(), true),
              GetRecurrenceDescription(series->RecurrenceInfo(), true));

    // With true the series itself is deleted. Both the series and the changed record leave the
    // store, and the list empties without another SetDays call.
    DeleteEditedEvent(*copy, true);
    EXPECT_TRUE(list.Rows().empty());
    EXPECT_EQ(d.store->EventCount(), 0);
}

TEST(EventsList, UncheckedCalendarsHideTheirEventsAndUnknownOnesShow) {
    Data d;
    for (int id : {5, 6}) {
        // Calendar 5 is checked and 6 unchecked. Calendar 9 is never added, so its event stands
        // for one whose calendar is gone, and 0 is the event with no calendar.
        auto& r = d.store->Resources().Add();
        r.ResourceID = Variant(id);
        r.Visible = id == 5;
    }
    const TDateTime day = At(2026, 3, 3);
    d.Add("no calendar", day + 0.4, day + 0.5, 0);
    d.Add("shown", day + 0.4, day + 0.5, 5);
    d.Add("unchecked", day + 0.4, day + 0.5, 6);
    d.Add("deleted calendar", day + 0.4, day + 0.5, 9);
    TEventsList list(*d.store);
    list.SetDays(day, day);
    std::vector<std::string> shown;
    for (const auto& r : list.Rows()) shown.push_back(r.Caption);
    // All four events start at the same moment, so they are sorted here: the list's order among
    // them is not what this checks.
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<std::string>{"deleted calendar", "no calendar", "shown"}));
}

TEST(EventsList, ModeNamesAndLayouts) {
    struct Case {
        const char* stored;
        EventsListMode mode;
        const char* name;
    } cases[] = {
        {"", {}, "Nogroupnodate"},
        {"   ", {}, "Nogroupnodate"},
        {"no such mode", {}, "Nogroupnodate"},
        {"Nogroupnodate", {EventsGrouping::NoGroupNoDate, false}, "Nogroupnodate"},
        {"NogroupnodateActions", {EventsGrouping::NoGroupNoDate, true}, "NogroupnodateActions"},
        {"Nogroup", {EventsGrouping::NoGroup, false}, "Nogroup"},
        {"GroupbydateActions", {EventsGrouping::ByDate, true}, "GroupbydateActions"},
        {"  groupbycontact ", {EventsGrouping::ByContact, false}, "Groupbycontact"},
        {"GroupbysubjectActions", {EventsGrouping::BySubject, true}, "GroupbysubjectActions"},
    };
    // Parsing trims and ignores case, as in "  groupbycontact ". Empty, blank or unknown text
    // falls back to NoGroupNoDate without actions. The name always comes back in its stored
    // spelling, with "Actions" added when the flag is set.
    for (const auto& c : cases) {
        EXPECT_EQ(ParseEventsMode(c.stored), c.mode) << c.stored;
        EXPECT_EQ(EventsModeName(ParseEventsMode(c.stored)), c.name) << c.stored;
    }
    struct LayoutCase {
        EventsGrouping grouping;
        bool header, subject, start, contact;
        EventsColumn groupBy;
    } layouts[] = {
        {EventsGrouping::NoGroupNoDate, false, true, false, false, EventsColumn::None},
        {EventsGrouping::NoGroup, true, true, true, false, EventsColumn::None},
        {EventsGrouping::ByDate, true, true, true, false, EventsColumn::Start},
        {EventsGrouping::ByContact, true, true, true, true, EventsColumn::Contact},
        {EventsGrouping::BySubject, true, true, true, false, EventsColumn::Subject},
    };
    // The actions flag changes only the actions column. Every other part of the layout depends on
    // the grouping alone.
    for (const auto& c : layouts)
        for (bool actions : {false, true}) {
            const EventsListLayout l = LayoutOf({c.grouping, actions});
            SCOPED_TRACE(EventsModeName({c.grouping, actions}));
            EXPECT_EQ(l.header, c.header);
            EXPECT_EQ(l.subject, c.subject);
            EXPECT_EQ(l.start, c.start);
            EXPECT_EQ(l.contact, c.contact);
            EXPECT_EQ(l.groupBy, c.groupBy);
            EXPECT_EQ(l.actions, actions);
        }
}

TEST(EventsList, TheModeIsKeptInTheRegistry) {
    Folder dir;
    {
        platform::Registry registry(dir / "registry.ini");
        RegistryEventsModeSetting setting(registry);
        EXPECT_EQ(setting.Read(), "");
        setting.Write("GroupbydateActions");
    }
    platform::Registry registry(dir / "registry.ini");
    RegistryEventsModeSetting setting(registry);
    EXPECT_EQ(ParseEventsMode(setting.Read()), (EventsListMode{EventsGrouping::ByDate, true}));
}

// A book with a single contact: MoveTo succeeds only for its own key, and the name, surname and
// company never change.
class FixedBook final : public IContactBook {
public:
    std::string key;
    std::string CurrentKey() override { return key; }
    bool MoveTo(const std::string& k) override { return k == key; }
    std::string Name() override { return "Ann"; }
    std::string Surname() override { return "Smith"; }
    std::string Company() override { return "ACME"; }
};

TEST(EventsList, CreateListEventWritesTheNewAppointment) {
    // Skipped without python3-dbf, because the result is read from the file through it.
    if (!HavePythonDbf()) GTEST_SKIP() << "python3-dbf is not installed";
    Data d;
    FixedBook book;
    book.key = "000000000000000042";
    // The contact's key is expected in the row's unique_id field and calendar 7 in its resid. The
    // caption defaults to "Appointment".
    TSchedulerEvent* e = CreateListEvent(*d.store, 7, At(2026, 3, 3, 10), At(2026, 3, 3, 10, 30), &book);
    ASSERT_TRUE(e);
    const std::string id = Trim(e->ID().ToString());
    EXPECT_EQ(id.size(), 38u);
    const std::string out = Python(d.et.dir, R"(
import dbf
t = dbf.Table(')" + (d.et.dir / "events.dbf") + R"(')
t.open(dbf.READ_ONLY)
for r in t:
    print(repr([r.id.rstrip(), r.caption.rstrip(), r.start, r.finish, r.resid, r.labelcol, r.state,
                (r.location or '').rstrip(), r.mess or '', r.options & 4, r.unique_id, r.priority.rstrip(),
                r.completed, r.fldtype]))
)");
    EXPECT_EQ(out, "['" + id +
                       "', 'Appointment', datetime.datetime(2026, 3, 3, 10, 0), datetime.datetime(2026, 3, 3, 10, 30), "
                       "7, 16777215, 1, '', '', 0, '000000000000000042', 'Normal', False, 0]\n");
}

// "New Event": the appointment at midnight of the day for 30 minutes in
// calendar 0, posted before the editor opens on it; a post the table
// refuses opens nothing.
TEST(EventsList, NewListEventPostsAtMidnightThenOpensThePostedEvent) {
    Data d;
    FixedBook book;
    book.key = "000000000000000042";
    std::vector<std::string> opened;  // the IDs, stored when opened
    // Records the ID only when a lookup by that ID returns the very object handed to the editor.
    // This shows the event was posted and stored before opening; otherwise it records "not
    // stored".
    auto open = [&](TSchedulerEvent& posted) {
        const std::string id = Trim(posted.ID().ToString());
        opened.push_back(d.store->GetEventByID(Variant(id)) == &posted ? id : "not stored");
    };
    ASSERT_TRUE(NewListEvent(*d.store, At(2026, 3, 3, 15, 20), &book, open));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].size(), 38u);
    const TSchedulerEvent* e = d.store->GetEventByID(Variant(opened[0]));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Caption(), "Appointment");
    // Given 15:20, the event still starts at that day's midnight. The finish is compared with a
    // tolerance because 30 minutes is no exact binary fraction of a day.
    EXPECT_EQ(e->Start(), At(2026, 3, 3));
    EXPECT_NEAR(e->Finish(), At(2026, 3, 3, 0, 30), 1e-9);
    // ToInt falls back to -1 when the value will not convert, so a missing calendar cannot pass as
    // 0.
    EXPECT_EQ(e->ResourceID().ToInt(-1), 0);
    EXPECT_EQ(Trim(e->GetCustomFieldValueByName("Unique_ID").ToString()), book.key);

    // Every post now throws as a locked record would. NewListEvent returns false, the editor is
    // not opened, and the store still holds only the first event.
    d.store->OnBeforePost = [](xbase::Table&) { throw xbase::Error("the record is locked"); };
    opened.clear();
    EXPECT_FALSE(NewListEvent(*d.store, At(2026, 3, 4), &book, open));
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(d.store->EventCount(), 1);
}

// A plain event, a series with a changed occurrence, and actions of each.
struct Deletion : Data {
    std::string plainID, keptID, seriesID, changedID;
    // The changed occurrence is made from a list over 10 March, where row 0 is the series' second
    // occurrence. The posted copy's ID is then given its own action, as is each of the other three
    // events.
    Deletion() {
        plainID = Add("Dentist", At(2026, 3, 3, 8), At(2026, 3, 3, 8, 30));
        keptID = Add("Lunch", At(2026, 3, 3, 12), At(2026, 3, 3, 13));
        seriesID = AddSeries("Stand-up", At(2026, 3, 3, 9), 3);
        TEventsList list(*store);
        list.SetDays(At(2026, 3, 10), At(2026, 3, 10));
        auto copy = list.CopyForEdit(0);
        copy->SetCaption("Stand-up late");
        changedID = Trim(PostEditedEvent(*copy)->ID().ToString());
        AddAction(plainID, "call dentist");
        AddAction(keptID, "book table");
        AddAction(seriesID, "agenda");
        AddAction(changedID, "late notes");
    }
};

TEST(EventsList, DeletingRowsTakesTheirExceptionsAndActions) {
    if (!HavePythonDbf()) GTEST_SKIP() << "python3-dbf is not installed";
    Deletion d;
    TableActionRows actions(d.actionsTable, "EVENTID");
    TEventsList list(*d.store);
    list.SetDays(At(2026, 3, 3), At(2026, 3, 3));
    std::vector<std::string> asked;
    // False picks the whole series. Only series members are asked, so the plain Dentist row raises
    // no question.
    list.AskSeries = [&](const TEventsListRow& r, bool deleting) -> std::optional<bool> {
        asked.push_back(r.Caption + (deleting ? " delete" : " open"));
        return false;  // the series
    };
    Answering ok(list, platform::MessageAnswer::Ok);
    ASSERT_EQ(list.Delete({RowOf(list, "Dentist", At(2026, 3, 3, 8)), RowOf(list, "Stand-up", At(2026, 3, 3, 9))},
                          &actions),
              2);
    // One warning covers the whole selection. It counts the rows (2), offers Cancel, and breaks
    // its lines with carriage returns.
    ASSERT_EQ(ok.seen.size(), 1u);
    EXPECT_EQ(ok.seen[0].kind, platform::MessageKind::Warning);
    EXPECT_TRUE(ok.seen[0].withCancel);
    EXPECT_EQ(ok.seen[0].text,
              "Accepting this option will delete 2 entries\rand all data associated with them\r\rDelete selected entries?");
    EXPECT_EQ(asked, std::vector<std::string>{"Stand-up delete"});
    EXPECT_EQ(Captions(list), std::vector<std::string>{"Lunch@2026-03-03T12:00"});
    // Flushed so that python3-dbf sees the deletions the xbase table has buffered.
    d.actionsTable.Flush();
    // Deleting the series also takes its changed occurrence, whose record was on another day. The
    // actions of Dentist, the series and the changed record go with them, leaving only Lunch's.
    EXPECT_EQ(d.EventsByPython(), "[('Lunch', 0, -1)]\n");
    EXPECT_EQ(d.ActionsByPython(), "['book table']\n");
}

TEST(EventsList, DeletingOccurrencesAloneKeepsTheSeriesAndItsActions) {
    if (!HavePythonDbf()) GTEST_SKIP() << "python3-dbf is not installed";
    Deletion d;
    TableActionRows actions(d.actionsTable, "EVENTID");
    TEventsList list(*d.store);
    list.SetDays(At(2026, 3, 1), At(2026, 3, 31));
    list.AskSeries = [](const TEventsListRow&, bool) -> std::optional<bool> { return true; };
    Answering ok(list, platform::MessageAnswer::Ok);
    // Deletes the unchanged 17 March occurrence and the changed 10 March one, each on its own.
    ASSERT_EQ(list.Delete({RowOf(list, "Stand-up", At(2026, 3, 17, 9)), RowOf(list, "Stand-up late", At(2026, 3, 10, 9))},
                          &actions),
              2);
    EXPECT_EQ(Captions(list), (std::vector<std::string>{"Dentist@2026-03-03T08:00", "Stand-up@2026-03-03T09:00",
                                                       "Lunch@2026-03-03T12:00"}));
    d.actionsTable.Flush();
    // Both occurrences are deleted occurrences of the series (type 3).
    EXPECT_EQ(d.EventsByPython(),
              "[('Dentist', 0, -1), ('Lunch', 0, -1), ('Stand-up', 1, -1), ('Stand-up', 3, 2), ('Stand-up late', 3, 1)]\n");
    // "late notes" belonged to the changed occurrence's own record and goes with it, while the
    // series' "agenda" stays. The table gains one row for the 17th, recording its deletion.
    EXPECT_EQ(d.ActionsByPython(), "['agenda', 'book table', 'call dentist']\n");
}

TEST(EventsList, CancelChangesNothing) {
    Deletion d;
    TableActionRows actions(d.actionsTable, "EVENTID");
    d.actionsTable.Flush();
    d.et.table.Flush();
    // The files are read byte for byte after flushing, so any write at all between now and the end
    // would show up.
    const std::string events = testing::ReadAll(d.et.dir / "events.dbf");
    const std::string acts = testing::ReadAll(d.et.dir / "aactions.dbf");
    TEventsList list(*d.store);
    list.SetDays(At(2026, 3, 3), At(2026, 3, 3));
    // Dentist, the Stand-up occurrence and Lunch, in start order, so row 1 is the series member.
    const std::vector<int> all{0, 1, 2};
    {
        // At the warning.
        Answering cancel(list, platform::MessageAnswer::Cancel);
        EXPECT_EQ(list.Delete(all, &actions), 0);
    }
    {
        // At the question of the series.
        Answering ok(list, platform::MessageAnswer::Ok);
        // No answer at the series question cancels. Delete takes nothing, MarkCompleted writes
        // nothing, and opening row 1 gives no copy.
        list.AskSeries = [](const TEventsListRow&, bool) -> std::optional<bool> { return std::nullopt; };
        EXPECT_EQ(list.Delete(all, &actions), 0);
        list.MarkCompleted(all, true);
        EXPECT_FALSE(list.CopyForEdit(1));
    }
    {
        // Nothing selected.
        Answering ok(list, platform::MessageAnswer::Ok);
        // An empty selection brings an information notice instead of the warning, and asks
        // nothing.
        EXPECT_EQ(list.Delete({}, &actions), 0);
        ASSERT_EQ(ok.seen.size(), 1u);
        EXPECT_EQ(ok.seen[0].text, "Please select an event");
    }
    EXPECT_EQ(list.Rows().size(), 3u);
    d.actionsTable.Flush();
    d.et.table.Flush();
    // Unchanged bytes in both files show that the cancelled calls wrote nothing, not even a lock
    // or header update.
    EXPECT_EQ(testing::ReadAll(d.et.dir / "events.dbf"), events);
    EXPECT_EQ(testing::ReadAll(d.et.dir / "aactions.dbf"), acts);
}

TEST(EventsList, CompletedThroughTheStore) {
    Data d;
    d.Add("Dentist", At(2026, 3, 3, 8), At(2026, 3, 3, 8, 30));
    d.AddSeries("Stand-up", At(2026, 3, 3, 9), 3);
    d.AddSeries("Review", At(2026, 3, 3, 15), 3);
    TEventsList list(*d.store);
    list.SetDays(At(2026, 3, 1), At(2026, 3, 31));
    // Stand-up: the occurrence alone; Review: the series.
    list.AskSeries = [](const TEventsListRow& r, bool) -> std::optional<bool> { return r.Caption == "Stand-up"; };
    // Dentist, the Stand-up occurrence on the 10th alone, and the whole Review series through its
    // 10 March row.
    list.MarkCompleted({RowOf(list, "Dentist", At(2026, 3, 3, 8)), RowOf(list, "Stand-up", At(2026, 3, 10, 9)),
                        RowOf(list, "Review", At(2026, 3, 10, 15))},
                       true);
    d.Reopen();
    TEventsList again(*d.store);
    again.SetDays(At(2026, 3, 1), At(2026, 3, 31));
    std::vector<std::string> completed;
    for (const auto& r : again.Rows())
        if (r.Completed) completed.push_back(r.Caption + "@" + testing::Stamp(r.Start));
    // Read back after Reopen: every Review occurrence is completed, but only the 10th of Stand-up,
    // listed in start order.
    EXPECT_EQ(completed, (std::vector<std::string>{"Dentist@2026-03-03T08:00", "Review@2026-03-03T15:00",
                                                  "Stand-up@2026-03-10T09:00", "Review@2026-03-10T15:00",
                                                  "Review@2026-03-17T15:00"}));
}

// The list shows no box: its notices and its question reach Prompts with
// the box's text, kind and buttons, and an unanswered question deletes
// nothing.
TEST(EventsList, NoticesAndTheQuestionGoToTheCallerNotToABox) {
    const testing::NoBoxes noBoxes("the events list");
    Deletion d;
    TEventsList list(*d.store);
    list.SetDays(At(2026, 3, 3), At(2026, 3, 3));
    const std::vector<int> all{0, 1, 2};
    struct Case {
        const char* name;
        std::function<void()> run;
        platform::MessageRequest expected;
    };
    const std::string question =
        "Accepting this option will delete 3 entries\rand all data associated with them\r\rDelete selected entries?";
    // Row 7 does not exist among the three rows, and opening it gives the same notice as deleting
    // an empty selection.
    const Case cases[] = {
        {"nothing to delete", [&] { EXPECT_EQ(list.Delete({}, nullptr), 0); },
         {platform::MessageKind::Information, {}, "Please select an event", false}},
        {"no row to open", [&] { EXPECT_FALSE(list.CopyForEdit(7)); },
         {platform::MessageKind::Information, {}, "Please select an event", false}},
        {"delete asked", [&] { EXPECT_EQ(list.Delete(all, nullptr), 0); },
         {platform::MessageKind::Warning, {}, question, true}},
    };
    for (const Case& c : cases) {
        // A fresh Answering for each case, so seen holds only that case's prompt and every
        // question is cancelled.
        Answering cancel(list, platform::MessageAnswer::Cancel);
        c.run();
        ASSERT_EQ(cancel.seen.size(), 1u) << c.name;
        EXPECT_EQ(cancel.seen[0].kind, c.expected.kind) << c.name;
        EXPECT_EQ(cancel.seen[0].text, c.expected.text) << c.name;
        EXPECT_EQ(cancel.seen[0].withCancel, c.expected.withCancel) << c.name;
    }
    // Unanswered: nothing is deleted.
    EXPECT_EQ(list.Delete(all, nullptr), 0);
    // All three rows remain, because the unanswered question counted as no.
    EXPECT_EQ(list.Rows().size(), 3u);
}

}  // namespace eventslist_test
}  // namespace telvo::calendar

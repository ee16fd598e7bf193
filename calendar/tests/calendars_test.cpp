// The calendar window's rules: the calendars list, the events grid's
// filter, weekend columns, the event hint and the views' names.

#include "calendar/calendars.h"

#include <gtest/gtest.h>

#include <optional>

#include "calendar/tests/dbfixtures.h"

namespace telvo::calendar {
namespace calendars_test {

using testing::AddEvent;
using testing::At;
using testing::EventsTable;
using testing::QuickLocks;

// Messages seen, each answered as the test says.
struct Answers {
    // Every message text in arrival order, whether it came through the hook or through Prompts.
    std::vector<std::string> texts;
    platform::MessageAnswer answer = platform::MessageAnswer::Yes;
    platform::MessageAnswer Answer(const platform::MessageRequest& r) {
        texts.push_back(r.text);
        // Only a confirmation gets the configured answer; any other kind is acknowledged with Ok.
        return r.kind == platform::MessageKind::Confirmation ? answer : platform::MessageAnswer::Ok;
    }
    Answers() {
        // The hook captures this, so an Answers must outlive every message it may receive; the
        // destructor removes the hook again.
        platform::setMessageHook([this](const platform::MessageRequest& r) { return Answer(r); });
    }
    ~Answers() { platform::setMessageHook(nullptr); }
    platform::UserPrompts Prompts() {
        platform::UserPrompts p;
        // tell has no answer to give back, so the result of Answer is dropped.
        p.tell = [this](platform::MessageKind kind, const std::string& text) { Answer({kind, {}, text}); };
        p.ask = [this](const platform::MessageRequest& r) { return Answer(r); };
        return p;
    }
};

// The events and resource tables with three calendars.
struct Calendars {
    EventsTable et;
    xbase::Table res{QuickLocks()};
    std::optional<TSchedulerDBStorage> store;
    std::optional<TCalendarList> list;
    // IDs start at 101, so the three seeded calendars are Home 101, Work 102 and Sport 103. The
    // first calendar added through the list then gets 104.
    int64_t nextID = 101;
    Calendars() {
        for (const auto& p : xbase::PristineTables())
            if (p.alias == "resource") xbase::Table::Create(et.dir / "resource.dbf", p.def);
        et.Open();
        res.Open(et.dir.path.string(), "resource");
        for (const char* name : {"Home", "Work", "Sport"}) {
            res.Append();
            res.Field("RESID").SetInteger(nextID++);
            res.Field("RESNAME").SetString(name);
            res.Post();
        }
        // store and list are optional so that they can be built after the tables are open and
        // filled. The order matters because the list works through the store.
        store.emplace(et.table);
        store->SetResourceTable(&res, "RESID", "RESNAME", "RESIMAGE");
        list.emplace(*store, res);
        // Set before Load, so each record the list appends gets the next ID and starts active.
        list->OnAfterAppend = [this](xbase::Table& t) {
            t.Field("RESID").SetInteger(nextID++);
            t.Field("ACTIVE").SetBoolean(true);
        };
        list->Load();
    }
    // Checks reads the list's nodes and Visible reads the store's resources; the tests expect the
    // two to agree.
    std::vector<bool> Checks() {
        std::vector<bool> out;
        for (const auto& n : list->Nodes()) out.push_back(n.checked);
        return out;
    }
    std::vector<bool> Visible() {
        std::vector<bool> out;
        for (const auto& i : store->Resources().Items) out.push_back(i.Visible);
        return out;
    }
};

TEST(CalendarList, ChecksFollowTheResourcesAndTheLastUncheckedComesBackChecked) {
    Calendars c;
    ASSERT_EQ(c.list->Count(), 3);
    EXPECT_EQ(c.list->Nodes()[1].name, "Work");
    EXPECT_EQ(c.list->Nodes()[1].resID, 102);
    int filtered = 0;
    c.list->OnFilterChanged = [&] { ++filtered; };

    // Each step selects a node (-1 for none), sets one node's check and gives all three checks
    // afterwards.
    struct Step {
        int selected, node;
        bool checked;
        std::vector<bool> after;
    };
    // The third to fifth steps uncheck the only checked node. With that node selected, it stays
    // checked. With node 2 selected, the check moves to node 2. With nothing selected, every node
    // ends unchecked.
    const Step steps[] = {
        {-1, 0, false, {false, true, true}},
        {-1, 2, false, {false, true, false}},
        {1, 1, false, {false, true, false}},   // the last one: the selected comes back
        {2, 1, false, {false, false, true}},   // the selected is another one
        {-1, 2, false, {false, false, false}}, // nothing selected: nothing to bring back
        {-1, 0, true, {true, false, false}},
    };
    for (const Step& s : steps) {
        c.list->Select(s.selected);
        c.list->SetChecked(s.node, s.checked);
        EXPECT_EQ(c.Checks(), s.after) << "node " << s.node << " selected " << s.selected;
        EXPECT_EQ(c.Visible(), s.after);
    }
    // One filter notice per SetChecked call, including the calls whose uncheck the list turned
    // back.
    EXPECT_EQ(filtered, 6);
}

TEST(CalendarList, AddRenameAndDeleteGoThroughTheTableAndKeepTheEvents) {
    Calendars c;
    Answers answers;
    c.list->Prompts = answers.Prompts();
    // 104 is nextID after the three seeds, assigned through OnAfterAppend.
    const int64_t id = c.list->AddCalendar("New Calendar");
    EXPECT_EQ(id, 104);
    ASSERT_EQ(c.list->Count(), 4);
    EXPECT_EQ(c.list->Selected(), 3);
    EXPECT_TRUE(c.list->Nodes()[3].checked);
    EXPECT_EQ(c.store->Resources().GetResourceNameByID(Variant(int64_t{104})), "New Calendar");

    ASSERT_TRUE(c.list->Rename(3, "Club"));
    EXPECT_EQ(c.list->Nodes()[3].name, "Club");
    EXPECT_EQ(c.store->Resources().Items[3].Name, "Club");

    TSchedulerEvent* e = AddEvent(*c.store, "training", At(2026, 5, 4, 18));
    ASSERT_NE(e, nullptr);
    e->SetResourceID(Variant(int64_t{104}));

    // The first calendar is never deleted; nothing selected says so.
    c.list->Select(-1);
    EXPECT_FALSE(c.list->DeleteSelected());
    c.list->Select(0);
    EXPECT_FALSE(c.list->DeleteSelected());
    // The first question is answered No and the second Yes; both show the same text.
    answers.answer = platform::MessageAnswer::No;
    c.list->Select(3);
    EXPECT_FALSE(c.list->DeleteSelected());
    EXPECT_EQ(c.list->Count(), 4);
    answers.answer = platform::MessageAnswer::Yes;
    EXPECT_TRUE(c.list->DeleteSelected());
    EXPECT_EQ(answers.texts, (std::vector<std::string>{"There is nothing selected", "This calendar cannot be deleted.",
                                                       "Do you want to delete the calendar ?",
                                                       "Do you want to delete the calendar ?"}));
    EXPECT_EQ(c.list->Count(), 3);
    EXPECT_EQ(c.list->Selected(), 2);  // the one before the deleted last one

    // The table read afresh: three calendars, and the event still there.
    xbase::Table res;
    // This separate table sees what the list wrote to disk. Its walk is expected to count the
    // three live calendars and not the deleted one.
    res.Open(c.et.dir.path.string(), "resource");
    int live = 0;
    for (res.First(); !res.Eof(); res.Next()) ++live;
    EXPECT_EQ(live, 3);
    // A fresh storage over the events table shows that the event kept resource ID 104.
    TSchedulerDBStorage again(c.et.table);
    ASSERT_EQ(again.EventCount(), 1);
    EXPECT_EQ(again.Events(0)->ResourceID().ToInt(), 104);
    // Its calendar is gone, so no check box hides it.
    EXPECT_EQ(c.list->Visibility(104), CalendarVisibility::Unknown);
}

TEST(CalendarList, VisibilityAndTheListText) {
    Calendars c;
    // Unchecking Work makes 102 Hidden, and -5 reports Hidden too. An ID that no calendar has is
    // Unknown and counts as not visible.
    c.list->SetChecked(1, false);
    EXPECT_EQ(c.list->Visibility(101), CalendarVisibility::Visible);
    EXPECT_EQ(c.list->Visibility(102), CalendarVisibility::Hidden);
    EXPECT_EQ(c.list->Visibility(-5), CalendarVisibility::Hidden);
    EXPECT_EQ(c.list->Visibility(999), CalendarVisibility::Unknown);
    EXPECT_FALSE(c.list->IsCalendarVisible(999));
    EXPECT_TRUE(c.list->IsCalendarVisible(101));
    // Each calendar appears as its name, a space and its ID, with the calendars separated by a
    // carriage return.
    EXPECT_EQ(c.list->CalendarListText(), "Home 101\rWork 102\rSport 103");
}

TEST(EventsGridFilter, RowsByStartAndCalendar) {
    // 7 stands for an unchecked calendar, 8 for a checked one, and any other ID for an unknown
    // one.
    auto visibility = [](int64_t id) {
        return id == 7 ? CalendarVisibility::Hidden : id == 8 ? CalendarVisibility::Visible : CalendarVisibility::Unknown;
    };
    const Variant start = Variant::Date(At(2026, 5, 4, 9));
    struct Case {
        const char* what;
        EventsGridRow row;
        bool empty, gadget, accepted;
    };
    // Only a Hidden calendar or a start that is not a single value rejects a row. Unknown, zero,
    // negative and null calendars pass, and the text "7" is read as calendar 7. An empty table or
    // a missing gadget accepts every row.
    const Case cases[] = {
        {"visible calendar", {start, Variant(8)}, false, true, true},
        {"unchecked calendar", {start, Variant(7)}, false, true, false},
        {"deleted calendar", {start, Variant(12345)}, false, true, true},
        {"calendar 0", {start, Variant(0)}, false, true, true},
        {"negative calendar", {start, Variant(-3)}, false, true, true},
        {"no calendar", {start, Variant::Null()}, false, true, true},
        {"calendar as text", {start, Variant("7")}, false, true, false},
        {"start 0", {Variant::Date(0), Variant(7)}, false, true, true},
        {"no start", {Variant::Null(), Variant(7)}, false, true, true},
        {"start not a value", {Variant(std::vector<Variant>{Variant(1)}), Variant(8)}, false, true, false},
        {"empty table", {start, Variant(7)}, true, true, true},
        {"no gadget", {start, Variant(7)}, false, false, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EventsGridAccepts(c.row, c.empty, c.gadget, visibility), c.accepted) << c.what;
}

TEST(CalendarRules, WeekendColumnsForEachFirstDay) {
    // With first day d, the Sunday column is (7 - d) % 7 and the Saturday column is (13 - d) % 7;
    // for d = 1 that gives 6 and 5.
    const WeekendColumns expected[7] = {{0, 6}, {6, 5}, {5, 4}, {4, 3}, {3, 2}, {2, 1}, {1, 0}};
    for (int d = 0; d < 7; ++d) {
        const WeekendColumns w = WeekendColumnsFor(d);
        EXPECT_EQ(w.sunday, expected[d].sunday) << d;
        EXPECT_EQ(w.saturday, expected[d].saturday) << d;
    }
}

TEST(CalendarRules, HintText) {
    const TDateTime start = At(2026, 3, 5, 9, 0);
    struct Case {
        TDateTime finish;
        const char* message;
        bool inside;
        const char* expected;
    };
    // Durations name hours and minutes, singular for one, with a trailing space where a part is
    // left off. A message follows after a blank line, and inside false gives no hint at all. In
    // the third case the finish shows 11:59, yet the duration comes out as a whole 3 hours.
    const Case cases[] = {
        {At(2026, 3, 5, 10, 30), "", true,
         "Dentist\r\nStart    : 5 Mar 2026 09:00\r\nFinish   : 5 Mar 2026 10:30\r\nDuration : 1 hour 30 minutes"},
        {At(2026, 3, 5, 9, 1), "bring the card", true,
         "Dentist\r\nStart    : 5 Mar 2026 09:00\r\nFinish   : 5 Mar 2026 09:01\r\nDuration : 1 minute \r\n\r\n"
         "bring the card"},
        {At(2026, 3, 5, 12, 0) - 1.0 / 86400, "", true,  // a hair short of the hour
         "Dentist\r\nStart    : 5 Mar 2026 09:00\r\nFinish   : 5 Mar 2026 11:59\r\nDuration : 3 hours "},
        {At(2026, 3, 5, 10, 30), "x", false, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(EventHintText("Dentist", start, c.finish, c.message, c.inside), c.expected);
}

TEST(CalendarRules, ViewNames) {
    const char* const tabs[] = {"Day", "Work week", "Week", "Month", "Time Grid", "Year"};
    const char* const styles[] = {"Daily", "Work week", "Weekly", "Monthly", "Time Grid", "Yearly"};
    // Tab captions and style names share one index; past the six views the style name is empty.
    for (int i = 0; i < kViewCount; ++i) {
        EXPECT_STREQ(ViewTabCaption(i), tabs[i]);
        EXPECT_STREQ(ViewStyleNameOf(i), styles[i]);
    }
    EXPECT_STREQ(ViewStyleNameOf(6), "");
}

// The list shows no box: refusals and the delete question reach Prompts,
// and an unanswered question deletes nothing.
TEST(CalendarList, RefusalsAndTheQuestionGoToTheCallerNotToABox) {
    const testing::NoBoxes noBoxes("the calendar list");
    Calendars c;
    std::vector<platform::MessageRequest> seen;
    // tell records its messages with withCancel false, so the withCancel check bears only on what
    // ask receives.
    c.list->Prompts.tell = [&](platform::MessageKind kind, const std::string& text) {
        seen.push_back({kind, {}, text, false});
    };
    c.list->Prompts.ask = [&](const platform::MessageRequest& r) {
        seen.push_back(r);
        // Answering No keeps every calendar, so the same list serves all three cases.
        return platform::MessageAnswer::No;
    };
    struct Case {
        int select;
        platform::MessageKind kind;
        const char* text;
    };
    const Case cases[] = {
        {-1, platform::MessageKind::Information, "There is nothing selected"},
        {0, platform::MessageKind::Information, "This calendar cannot be deleted."},
        {2, platform::MessageKind::Confirmation, "Do you want to delete the calendar ?"},
    };
    for (const Case& k : cases) {
        seen.clear();
        c.list->Select(k.select);
        EXPECT_FALSE(c.list->DeleteSelected()) << k.text;
        ASSERT_EQ(seen.size(), 1u) << k.text;
        EXPECT_EQ(seen[0].kind, k.kind) << k.text;
        EXPECT_EQ(seen[0].text, k.text);
        EXPECT_FALSE(seen[0].withCancel) << k.text;
    }
    // Unanswered: the calendar stays.
    c.list->Prompts = {};
    c.list->Select(2);
    EXPECT_FALSE(c.list->DeleteSelected());
    EXPECT_EQ(c.list->Count(), 3);
}

}  // namespace calendars_test
}  // namespace telvo::calendar

// The demo's store: a generated events table opened through the table-bound
// store, the same on every run, with what the mouse does written to the
// table itself.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "calendar/dbstorage.h"
#include "calendar/tests/helpers.h"
#include "calendar/ui/demo/scheduler_data.h"
#include "calendar/ui/tests/mouse.h"
#include "calendar/ui/view.h"
#include "platform/ui/tests/ui_test_app.h"

namespace telvo::ui::scheduler {
namespace demo_store_test {

using calendar::testing::Stamp;
using namespace telvo::calendar;

TSchedulerDBStorage& Bound(TCustomSchedulerStorage& s) {
    auto* db = dynamic_cast<TSchedulerDBStorage*>(&s);
    EXPECT_NE(db, nullptr) << "the demo store is not bound to a table";
    return *db;
}

// Every record of the store's table as another process reads it: ID → "caption start-finish".
std::map<std::string, std::string> TableRecords(TCustomSchedulerStorage& s) {
    xbase::Table t;
    t.Open(Bound(s).TableRows().Table().Path());
    std::map<std::string, std::string> out;
    for (t.First(); !t.Eof(); t.Next())
        out[t.Field("ID").AsString()] = t.Field("CAPTION").AsString() + " " + Stamp(t.Field("START").AsDateTime()) +
                                        "-" + Stamp(t.Field("FINISH").AsDateTime());
    return out;
}

using testing::DragTo;

TEST(DemoStore, HoldsEveryKindOfEventTheSameOnEveryRun) {
    THolidays holidaysA, holidaysB;
    auto a = demo::MakeDemoStore(holidaysA);
    auto b = demo::MakeDemoStore(holidaysB);
    EXPECT_EQ(a->EventCount(), demo::kDemoEventCount);
    EXPECT_EQ(TableRecords(*a), TableRecords(*b));

    std::map<int, int> types;
    int allDay = 0, reminders = 0, holidayEvents = 0;
    for (int i = 0; i < a->EventCount(); ++i) {
        TSchedulerEvent* e = a->Events(i);
        ++types[e->EventType()];
        allDay += e->AllDayEvent();
        reminders += e->Reminder();
        holidayEvents += holidaysA.IsHoliday(DateOf(e->Start())) && e->AllDayEvent();
    }
    EXPECT_GT(types[etPattern], 0);
    EXPECT_GT(types[etException] + types[etCustom], 0);
    EXPECT_GT(allDay, 0);
    EXPECT_GT(reminders, 0);
    EXPECT_GT(holidayEvents, 0);
    EXPECT_FALSE(a->Resources().Items.empty());
    // The weeks the pages show have events.
    TSchedulerCachedEventList week;
    const TDateTime today = DateOf(demo::DemoNow());
    week.Refresh(a.get(), today - 2, today + 5);
    EXPECT_GT(week.VisibleEvents().size(), 10u);
}

TEST(DemoStore, DragCopyAndResizeLandInTheTable) {
    struct Case {
        const char* name;
        const char* part;  // "body" or "bottom"
        int halfHours;
        Qt::KeyboardModifiers mods;
    };
    const Case cases[] = {
        {"move an hour later", "body", 2, Qt::NoModifier},
        {"Ctrl copies an hour later", "body", 2, Qt::ControlModifier},
        {"bottom edge makes it an hour longer", "bottom", 2, Qt::NoModifier},
    };
    test::ensureApp();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        THolidays holidays;
        auto store = demo::MakeDemoStore(holidays);
        const auto before = TableRecords(*store);
        SchedulerView view;
        view.resize(900, 2000);  // the whole day in view
        view.SetStorage(store.get());
        view.SetActiveView(ViewKind::Day);
        // A stored single event of an hour or more near today, with room below it.
        const EventBox* box = nullptr;
        for (int d = 0; d < 14 && !box; ++d) {
            view.SelectDays({DateOf(demo::DemoNow()) + d});
            view.SetTopTime(0);
            for (const EventBox& b : view.CurrentLayout().events) {
                const TSchedulerListEntry& e = view.EntryAt(b.event);
                if (!b.allDayArea && e.EventType() == etNone && b.rect.height() >= 40 &&
                    e.Finish() - DateOf(e.Start()) < 18.0 / 24) {
                    box = &b;
                    break;
                }
            }
        }
        ASSERT_NE(box, nullptr);
        const TSchedulerListEntry& entry = view.EntryAt(box->event);
        const std::string id = entry.ID().ToString(), caption = entry.Caption();
        const TDateTime start = entry.Start(), finish = entry.Finish();
        const Layout& l = view.CurrentLayout();
        const double slot = l.pxPerMinute * l.slotMinutes;
        QPointF from(box->rect.center().x(), std::string(c.part) == "bottom" ? box->rect.bottom() - 1
                                                                             : box->rect.center().y());
        DragTo(&view, from, from + QPointF(0, c.halfHours * slot), c.mods);

        auto after = TableRecords(*store);
        const TDateTime hour = 1.0 / 24;
        const bool resize = std::string(c.part) == "bottom";
        const std::string moved = caption + " " + Stamp(resize ? start : start + hour) + "-" + Stamp(finish + hour);
        if (c.mods & Qt::ControlModifier) {
            ASSERT_EQ(after.size(), before.size() + 1);
            EXPECT_EQ(after[id], before.at(id));
            int copies = 0;
            for (const auto& [k, v] : after) copies += !before.count(k) && v == moved;
            EXPECT_EQ(copies, 1);
        } else {
            EXPECT_EQ(after.size(), before.size());
            EXPECT_EQ(after[id], moved);
            after.erase(id);
            auto rest = before;
            rest.erase(id);
            EXPECT_EQ(after, rest);
        }
    }
}

TEST(DemoStore, ItsFolderGoesWithTheStore) {
    THolidays holidays;
    auto store = demo::MakeDemoStore(holidays);
    const std::filesystem::path folder =
        std::filesystem::path(Bound(*store).TableRows().Table().Path()).parent_path();
    ASSERT_TRUE(std::filesystem::exists(folder));
    store.reset();
    EXPECT_FALSE(std::filesystem::exists(folder));
}

}  // namespace demo_store_test
}  // namespace telvo::ui::scheduler

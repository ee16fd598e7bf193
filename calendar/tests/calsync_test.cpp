// Two instances on one data folder following each other through the
// change stamp, each with its own clock and its poll timer driven by hand.

#include "calendar/calsync.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

#include "calendar/tests/dbfixtures.h"

namespace telvo::calendar {
namespace calsync_test {

using testing::AddEvent;
using testing::At;
using testing::QuickLocks;
using testing::TempFolder;

const xbase::TableDef& DefOf(const std::string& alias) {
    for (const auto& p : xbase::PristineTables())
        if (p.alias == alias) return p.def;
    throw std::runtime_error("no table " + alias);
}

struct DataFolder {
    TempFolder dir;
    DataFolder() {
        xbase::Table::Create(dir / "events.dbf", DefOf("events"));
        xbase::Table::Create(dir / "global.dbf", DefOf("global"));  // no record yet
    }
};

// One Telvo: its tables, store and poll, the clock its timers run on.
struct Instance {
    std::shared_ptr<FakeClock> clock;
    ManualTimers timers;
    xbase::Table events{QuickLocks()}, global{QuickLocks()};
    std::optional<TSchedulerDBStorage> store;
    std::optional<TCalendarSync> sync;
    int reloads = 0;
    int failuresLeft = 0;  // reloads that throw before one works
    std::vector<std::string> log;

    explicit Instance(const DataFolder& f, TDateTime now = At(2026, 5, 4, 9))
        : clock(std::make_shared<FakeClock>(now)), timers(*clock) {
        events.Open(f.dir.path.string(), "events");
        global.Open(f.dir.path.string(), "global");
    }
    void Create() {
        store.emplace(events);
        store->SetGenerateGUIDForID(true);
        sync.emplace(global, timers, clock);
        sync->Attach(&*store);
        sync->OnReload = [this] {
            if (failuresLeft > 0) {
                --failuresLeft;
                throw std::runtime_error("disk gone");
            }
            ++reloads;
            store->Refresh();
        };
        sync->OnLog = [this](const std::string& text) { log.push_back(text); };
        sync->Start();  // the window starts polling when it is made
    }
    void Tick() { timers.AdvanceMs(TCalendarSync::kPollMs); }
};

struct TwoInstances {
    DataFolder folder;
    Instance a{folder}, b{folder};
    TwoInstances() {
        a.Create();
        b.Create();
    }
    void TickBoth() {
        a.Tick();
        b.Tick();
    }
};

TEST(CalendarSync, InsertChangeAndDeleteReachTheOtherInstanceAtItsNextTick) {
    TwoInstances two;
    EXPECT_TRUE(two.b.sync->Polling());  // though its scheduler never had the focus

    AddEvent(*two.a.store, "lunch", At(2026, 5, 4, 12));
    EXPECT_EQ(two.b.store->EventCount(), 0);
    two.TickBoth();
    ASSERT_EQ(two.b.store->EventCount(), 1);
    EXPECT_EQ(two.b.store->Events(0)->Caption(), "lunch");

    two.a.clock->AdvanceMs(250);
    two.a.store->Events(0)->SetCaption("dinner");
    two.TickBoth();
    EXPECT_EQ(two.b.store->Events(0)->Caption(), "dinner");

    two.a.store->DeleteEventAt(0);
    two.TickBoth();
    EXPECT_EQ(two.b.store->EventCount(), 0);

    EXPECT_EQ(two.b.reloads, 3);
    EXPECT_EQ(two.a.reloads, 0);  // its own changes are never read back
    EXPECT_TRUE(two.a.sync->Polling());
    EXPECT_TRUE(two.b.sync->Polling());
}

TEST(CalendarSync, AForeignChangeStampedJustBeforeOurOwnStillReachesUs) {
    TwoInstances two;
    AddEvent(*two.b.store, "from b", At(2026, 5, 4, 10));
    // Before a's next tick, a writes its own stamp over b's.
    two.a.clock->AdvanceMs(5);
    AddEvent(*two.a.store, "from a", At(2026, 5, 4, 11));
    EXPECT_TRUE(two.a.sync->ReloadPending());
    two.TickBoth();
    EXPECT_EQ(two.a.store->EventCount(), 2);
    EXPECT_EQ(two.b.store->EventCount(), 2);
}

TEST(CalendarSync, StampsWrittenInOneMillisecondStillDiffer) {
    TwoInstances two;  // both clocks show the same time
    AddEvent(*two.b.store, "from b", At(2026, 5, 4, 10));
    two.b.Tick();
    AddEvent(*two.a.store, "from a", At(2026, 5, 4, 11));
    two.TickBoth();
    EXPECT_EQ(two.b.store->EventCount(), 2);
}

TEST(CalendarSync, AReloadThatThrowsIsLoggedAndTriedAgainWhilePollingGoesOn) {
    TwoInstances two;
    two.b.failuresLeft = 1;
    AddEvent(*two.a.store, "lunch", At(2026, 5, 4, 12));
    two.TickBoth();
    ASSERT_EQ(two.b.log.size(), 1u);
    EXPECT_NE(two.b.log[0].find("disk gone"), std::string::npos);
    EXPECT_TRUE(two.b.sync->Polling());
    EXPECT_EQ(two.b.store->EventCount(), 0);
    two.TickBoth();  // the same stamp, tried again
    EXPECT_EQ(two.b.store->EventCount(), 1);
    EXPECT_EQ(two.b.log.size(), 1u);
}

TEST(CalendarSync, StampsCompareInWholeMillisecondsSoAWriterNeverReloadsItsOwn) {
    DataFolder folder;
    Instance a(folder, At(2026, 5, 4, 9) + 0.4 / 86400000.0);  // a clock between milliseconds
    a.Create();
    AddEvent(*a.store, "lunch", At(2026, 5, 4, 12));
    a.Tick();
    a.Tick();
    EXPECT_EQ(a.reloads, 0);
    EXPECT_EQ(StampMs(a.sync->LastSyncStamp()), StampMs(a.global.Field("CALSYNC").AsDateTime()));
}

TEST(CalendarSync, AnEmptyGlobalTableGetsOneRecordThoughTwoInstancesStart) {
    DataFolder folder;
    Instance a(folder), b(folder);  // both opened the empty table
    a.Create();
    b.Create();
    AddEvent(*a.store, "lunch", At(2026, 5, 4, 12));
    b.Tick();
    EXPECT_EQ(b.store->EventCount(), 1);
    xbase::Table check;
    check.Open(folder.dir.path.string(), "global");
    EXPECT_EQ(check.RecordCount(), 1u);
    check.First();
    EXPECT_FALSE(check.Field("CALSYNC").IsNull());
}

TEST(CalendarSync, ATickWhileTheTableIsClosedDoesNothing) {
    DataFolder folder;
    Instance a(folder);
    a.Create();
    a.global.Close();
    a.Tick();
    EXPECT_EQ(a.reloads, 0);
    EXPECT_TRUE(a.log.empty());
}

TEST(CalendarSync, WhileTheRecordIsBeingEditedTheStampWaitsAndTheEditIsKept) {
    TwoInstances two;
    two.a.global.Refresh();
    two.a.global.First();
    two.a.global.Edit();  // a settings page of a's
    two.a.global.Field("COMPANY").SetString("Acme");
    AddEvent(*two.a.store, "lunch", At(2026, 5, 4, 12));
    two.TickBoth();
    EXPECT_EQ(two.b.store->EventCount(), 0);
    EXPECT_EQ(two.a.global.State(), xbase::TableState::Edit);
    two.a.global.Post();
    two.TickBoth();  // a writes the stamp it owes
    two.TickBoth();
    EXPECT_EQ(two.b.store->EventCount(), 1);
    EXPECT_EQ(two.a.reloads, 0);
    xbase::Table check;
    check.Open(two.folder.dir.path.string(), "global");
    check.First();
    EXPECT_EQ(check.Field("COMPANY").AsString(), "Acme");
}

}  // namespace calsync_test
}  // namespace telvo::calendar

// A calendar file imported through a table of the import's own: the same
// records the store would post, nothing shown before all of them are there,
// and nothing left when the import stops at any point.

#include "calendar/icalimport.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <thread>

#include "calendar/calendars.h"
#include "calendar/tests/dbfixtures.h"
#include "calendar/tests/helpers.h"
#include "common/tests/own_mounts.h"
#include "common/tests/syscall_faults.h"
#include "xbase/file.h"

namespace telvo::calendar {
namespace icalimport_test {

using testing::At;
using testing::EventsTable;
using testing::TempFolder;

std::unique_ptr<TiCalPackage> Read(const std::string& events) {
    return TiCalPackage::CreateFromText("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nX-WR-CALNAME:Team\r\n" + events +
                                            "END:VCALENDAR\r\n",
                                        true, std::make_shared<testing::LocalZones>("Etc/UTC"));
}

// Every event as its values say, its key and its series' key left out: the
// series it belongs to is named by the series' caption.
std::vector<std::string> Rows(TCustomSchedulerStorage& store) {
    std::vector<std::string> out;
    for (int i = 0; i < store.EventCount(); ++i) {
        const TSchedulerEvent& e = *store.Events(i);
        std::string row;
        for (int f = 0; f < store.FieldCount(); ++f)
            if (f != fiParentID) row += e.GetFieldValue(f).ToString() + "|";
        if (const TSchedulerEvent* p = e.Pattern()) row += "of " + p->Caption();
        row += e.GetCustomFieldValueByName("COMPLETED").IsNull() ? " completed null" : " completed set";
        out.push_back(row);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// What a store opened afresh on the table reads.
std::vector<std::string> Reopened(const std::string& folder) {
    xbase::Table t(testing::QuickLocks());
    t.Open(folder, "events");
    TSchedulerDBStorage store(t);
    return Rows(store);
}

const char* kEvents =
    "BEGIN:VEVENT\r\nUID:a\r\nDTSTART:20260302T090000Z\r\nDTEND:20260302T100000Z\r\nSUMMARY:Single\r\n"
    "DESCRIPTION:two\\nlines\r\nLOCATION:Hall\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:b\r\nDTSTART;VALUE=DATE:20260310\r\nSUMMARY:Day\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:s\r\nDTSTART:20260302T070000Z\r\nDTEND:20260302T073000Z\r\nSUMMARY:Stand-up\r\n"
    "RRULE:FREQ=DAILY;COUNT=5\r\nEXDATE:20260304T070000Z\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:s\r\nRECURRENCE-ID:20260305T070000Z\r\nDTSTART:20260305T080000Z\r\n"
    "DTEND:20260305T083000Z\r\nSUMMARY:Stand-up moved\r\nEND:VEVENT\r\n";

// The records are the ones the store posts itself, record rules included,
// and the store that adopts them holds what a store opened afresh reads.
TEST(ICalTableImport, WritesTheRecordsTheStorePosts) {
    const auto rule = [](xbase::Table& t) { t.Field("COMPLETED").SetBoolean(false); };
    EventsTable posted, written;
    posted.Open();
    written.Open();
    auto clock = std::make_shared<FakeClock>(At(2026, 3, 1));
    std::vector<std::string> want;
    {
        TSchedulerDBStorage store(posted.table);
        store.SetClock(clock);
        store.OnAfterAppend = rule;
        auto package = Read(kEvents);
        const ICalImportResult r = ImportICalendarItems(store, *package, Variant(7));
        EXPECT_EQ(r.events, 3);
        want = Rows(store);
    }
    ASSERT_EQ(want.size(), 5u);

    TSchedulerDBStorage store(written.table);
    store.SetClock(clock);
    ICalTableImport import(store);
    import.AfterAppend = rule;
    auto package = Read(kEvents);
    const ICalImportResult r = import.Write(*package, Variant(7));
    EXPECT_EQ(r.events, 3);
    EXPECT_EQ(r.series, 1);
    EXPECT_EQ(r.changedOccurrences, 1);
    EXPECT_EQ(r.deletedOccurrences, 1);
    EXPECT_EQ(r.earliest, At(2026, 3, 1));
    EXPECT_EQ(import.Records().size(), 5u);
    EXPECT_EQ(store.EventCount(), 0);
    import.Show();
    store.Adopt(import.Records());
    while (store.AdoptSome(2) > 0) {
    }
    EXPECT_EQ(Rows(store), want);
    EXPECT_EQ(Reopened(written.dir.path.string()), want);
    EXPECT_EQ(Reopened(posted.dir.path.string()), want);
}

// Stopped while its records are written, or refused when they are to be
// shown (no room on the disk): the store, the records, the memo file and
// the index are as before, and no reader ever saw a record of it.
TEST(ICalTableImport, StoppedAtAnyPointLeavesTheTableAsItWas) {
    struct Stop {};
    std::string many = kEvents;
    for (int i = 0; i < 700; ++i)
        many += "BEGIN:VEVENT\r\nUID:m" + std::to_string(i) + "\r\nDTSTART:20260402T090000Z\r\nSUMMARY:Many " +
                std::to_string(i) + "\r\nDESCRIPTION:notes " + std::to_string(i) + "\r\nEND:VEVENT\r\n";
    for (int stopAt : {0, 1, 2, -1}) {  // the progress call to stop at; -1: the show refused
        SCOPED_TRACE(stopAt);
        EventsTable et;
        et.Open();
        const std::string folder = et.dir.path.string();
        {
            TSchedulerDBStorage before(et.table);
            testing::AddEvent(before, "Before", At(2026, 3, 2, 9));
            testing::AddEvent(before, "Also before", At(2026, 3, 3, 9));
        }
        const std::vector<std::string> was = Reopened(folder);
        const std::string dbf = testing::ReadAll(et.dir / "events.dbf"), fpt = testing::ReadAll(et.dir / "events.fpt");
        TSchedulerDBStorage store(et.table);
        ICalTableImport import(store);
        auto package = Read(many);
        int calls = 0;
        size_t seen = 0;
        const auto progress = [&](size_t, size_t) {
            // Another reader meanwhile lists none of it.
            EXPECT_EQ(Reopened(folder).size(), was.size());
            seen = std::max(seen, import.Records().size());
            if (calls++ == stopAt) throw Stop{};
        };
        try {
            import.Write(*package, Variant(1), progress);
            xbase::detail::SetWriteBudgetForTest(0);
            import.Show();
            ADD_FAILURE() << "not stopped";
        } catch (const Stop&) {
            import.Drop();
        } catch (const xbase::Error& e) {
            EXPECT_EQ(stopAt, -1) << e.what();
            import.Drop();
        }
        xbase::detail::SetWriteBudgetForTest(-1);
        EXPECT_GE(seen, stopAt == 1 ? 256u : stopAt == 2 ? 512u : 0u);
        EXPECT_EQ(store.EventCount(), 2);
        EXPECT_EQ(Reopened(folder), was);
        EXPECT_EQ(testing::ReadAll(et.dir / "events.fpt"), fpt);
        // Up to the end mark, which stays a hidden record's deleted flag.
        EXPECT_EQ(testing::ReadAll(et.dir / "events.dbf").substr(0, dbf.size() - 1), dbf.substr(0, dbf.size() - 1));
        xbase::Table t;
        t.Open(folder, "events");
        EXPECT_EQ(t.RecordCount(), 2u);
        t.SetTag("ID");
        int keys = 0;
        for (t.First(); !t.Eof(); t.Next()) ++keys;
        EXPECT_EQ(keys, 2);
    }
}

// A disk that fills while the events are written: the write is refused,
// and what went before is taken out again.
TEST(ICalTableImport, AFullDiskLeavesTheTableAsItWas) {
    EventsTable et;
    et.Open();
    const std::string folder = et.dir.path.string();
    {
        TSchedulerDBStorage before(et.table);
        testing::AddEvent(before, "Before", At(2026, 3, 2, 9));
    }
    const std::vector<std::string> was = Reopened(folder);
    const std::string fpt = testing::ReadAll(et.dir / "events.fpt");
    std::string many;
    for (int i = 0; i < 600; ++i)
        many += "BEGIN:VEVENT\r\nUID:m" + std::to_string(i) + "\r\nDTSTART:20260402T090000Z\r\nSUMMARY:Many\r\nEND:VEVENT\r\n";
    TSchedulerDBStorage store(et.table);
    ICalTableImport import(store);
    auto package = Read(many);
    {
        struct Budget {
            Budget() { xbase::detail::SetWriteBudgetForTest(200000); }
            ~Budget() { xbase::detail::SetWriteBudgetForTest(-1); }
        } full;
        try {
            import.Write(*package, Variant(1));
            ADD_FAILURE() << "the disk did not fill";
        } catch (const xbase::Error&) {
            EXPECT_GT(import.Records().size(), 0u);
            import.Drop();
        }
    }
    EXPECT_EQ(Reopened(folder), was);
    EXPECT_EQ(testing::ReadAll(et.dir / "events.fpt"), fpt);
}

// Written and shown on another thread while the store reads the table
// again and again: each read finds none of the import or all of it, and
// the store ends with every record once, as a store opened afresh reads
// them.
TEST(ICalTableImport, WrittenWhileTheStoreRefreshesTwoThreads) {
    EventsTable et;
    et.Open();
    TSchedulerDBStorage store(et.table);
    testing::AddEvent(store, "Before", At(2026, 3, 2, 9));
    std::string many = kEvents;
    for (int i = 0; i < 1500; ++i)
        many += "BEGIN:VEVENT\r\nUID:m" + std::to_string(i) + "\r\nDTSTART:20260402T090000Z\r\nSUMMARY:Many " +
                std::to_string(i) + "\r\nEND:VEVENT\r\n";
    auto package = Read(many);
    ICalTableImport import(store);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        import.Write(*package, Variant(1));
        import.Show();
        done = true;
    });
    int refreshes = 0;
    std::set<int> counts;
    while (!done) {
        store.Refresh();
        counts.insert(store.EventCount());
        ++refreshes;
    }
    worker.join();
    EXPECT_GT(refreshes, 0);
    for (int n : counts) EXPECT_TRUE(n == 1 || n == 1 + 1505) << n << " events read";
    store.Adopt(import.Records());
    while (store.AdoptSome(100) > 0) {
    }
    EXPECT_EQ(store.EventCount(), 1 + 1505);
    EXPECT_EQ(Rows(store), Reopened(et.dir.path.string()));
}

constexpr int64_t kNewCalendar = 4711;

// n events of one day, in a file that names its calendar.
std::unique_ptr<TiCalPackage> ManyEvents(int n) {
    std::string events;
    for (int i = 0; i < n; ++i)
        events += "BEGIN:VEVENT\r\nUID:e" + std::to_string(i) + "\r\nDTSTART:20260402T090000Z\r\nSUMMARY:Many " +
                  std::to_string(i) + "\r\nDESCRIPTION:notes " + std::to_string(i) + "\r\nEND:VEVENT\r\n";
    return Read(events);
}

// A data folder's events and calendars tables: one event, one calendar.
struct DataFolder {
    std::string folder;
    explicit DataFolder(std::string at) : folder(std::move(at)) {
        std::filesystem::create_directories(folder);
        xbase::Table::Create(folder + "/events.dbf", testing::EventsDef());
        for (const auto& p : xbase::PristineTables())
            if (p.alias == "resource") xbase::Table::Create(folder + "/resource.dbf", p.def);
        xbase::Table events(testing::QuickLocks()), res(testing::QuickLocks());
        events.Open(folder, "events");
        res.Open(folder, "resource");
        res.Append();
        res.Field("RESID").SetInteger(1);
        res.Field("RESNAME").SetString("Home");
        res.Post();
        TSchedulerDBStorage store(events);
        testing::AddEvent(store, "Before", At(2026, 3, 2, 9));
    }
};

// The tables opened as the calendar window opens them, a calendar list over
// them that makes the import's calendar hidden, and the import itself.
struct Opened {
    xbase::Table events{testing::QuickLocks()}, res{testing::QuickLocks()};
    std::optional<TSchedulerDBStorage> store;
    std::optional<TCalendarList> calendars;
    explicit Opened(const std::string& folder) {
        events.Open(folder, "events");
        res.Open(folder, "resource");
        store.emplace(events);
        store->SetResourceTable(&res, "RESID", "RESNAME", "RESIMAGE");
        calendars.emplace(*store, res);
        calendars->OnAfterAppend = [](xbase::Table& t) {
            t.Field("RESID").SetInteger(kNewCalendar);
            t.Field("ACTIVE").SetBoolean(true);
        };
    }
    // "before", "whole" (every event of the import in its new calendar,
    // listed) or what else the store finds.
    std::string Found(int imported) {
        int inNew = 0;
        for (int i = 0; i < store->EventCount(); ++i) inNew += store->Events(i)->ResourceID().ToInt(-1) == kNewCalendar;
        bool listed = false;
        for (const auto& r : store->Resources().Items) listed |= r.ResourceID.ToInt(-1) == kNewCalendar && r.Name == "Team";
        const size_t calendars = store->Resources().Items.size();
        if (store->EventCount() == 1 && calendars == 1) return "before";
        if (store->EventCount() == 1 + imported && inNew == imported && listed && calendars == 2) return "whole";
        return std::to_string(store->EventCount()) + " events, " + std::to_string(inNew) + " in the new calendar, " +
               std::to_string(calendars) + " calendars";
    }
};

std::vector<std::string> ShowJournals(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename().string().find(".show~") != std::string::npos) out.push_back(e.path().filename());
    return out;
}

// An import into a new calendar killed at each of its steps, as the window
// runs them (read, events written hidden, shown with the calendar in one
// step, their flags put down, the calendar listed): the next opening finds
// the folder as before or with the whole import, never a part of it.
TEST(ICalTableImport, KilledAtAnyStepTheNextOpeningFindsAllOrNothing) {
    using namespace telvo::test;
    constexpr int kEventsIn = 600;
    struct Case {
        const char* step;
        int killAtProgress;           // -1: none
        std::function<void()> arm;    // before the events are written
        std::function<void()> armShow;  // before they are shown
        const char* expect;
    };
    const std::vector<Case> cases = {
        {"read, nothing written", 0, nullptr, nullptr, "before"},
        {"adding, between rounds", 2, nullptr, nullptr, "before"},
        {"adding, inside a record's write", -1, [] { KillInsidePwrite(200); }, nullptr, "before"},
        {"showing, the calendar's journal", -1, nullptr, [] { KillInsidePwrite(1); }, "before"},
        {"showing, the events' journal", -1, nullptr, [] { KillInsidePwrite(2); }, "before"},
        {"showing, at the rename that makes the show", -1, nullptr, [] { KillAtNameChange(1); }, "before"},
        {"showing, right after it", -1, nullptr, [] { KillAfterNameChange(1); }, "whole"},
        {"putting down, the calendar's journal removed", -1, nullptr, [] { KillAtNameChange(2); }, "whole"},
        {"putting down, the events' journal removed", -1, nullptr, [] { KillAtNameChange(3); }, "whole"},
        {"not killed", -1, nullptr, nullptr, "whole"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        TempFolder dir;
        const DataFolder data(dir / "data");
        auto package = ManyEvents(kEventsIn);
        const ChildEnd end = RunInChild([&] {
            Opened o(data.folder);
            const int64_t id = o.calendars->AddHiddenCalendar("Team");
            ICalTableImport import(*o.store);
            int calls = 0;
            if (c.arm) c.arm();
            import.Write(*package, Variant(id), [&](size_t, size_t) {
                if (calls++ == c.killAtProgress) raise(SIGKILL);
            });
            if (c.armShow) c.armShow();
            import.Show(&o.res, false);
            import.PutDown();
            o.calendars->ShowHiddenCalendar(id);
            return 0;
        });
        ASSERT_TRUE(end.started);
        EXPECT_EQ(end.killed, std::string(c.step) != "not killed") << end.report;
        EXPECT_EQ(Opened(data.folder).Found(kEventsIn), c.expect);
        EXPECT_EQ(ShowJournals(data.folder), std::vector<std::string>{});
        EXPECT_EQ(Opened(data.folder).Found(kEventsIn), c.expect);
    }
}

// No room left on the disk when the events are to be shown: the show is
// refused, and what the import wrote comes out again, calendar and all.
TEST(ICalTableImport, AFullDiskWhenShowingLeavesTheFolderAsItWas) {
    if (telvo::test::RanWithOwnMounts()) return;
    TempFolder dir;
    telvo::test::OwnMount disk(dir / "disk", "size=2m");
    ASSERT_TRUE(disk.Mounted());
    const DataFolder data(dir / "disk/data");
    auto package = ManyEvents(300);
    Opened o(data.folder);
    const int64_t id = o.calendars->AddHiddenCalendar("Team");
    ICalTableImport import(*o.store);
    import.Write(*package, Variant(id));
    {
        // The rest of the disk filled.
        std::FILE* f = std::fopen((dir / "disk/filler").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const std::string block(4096, 'x');
        while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
        }
        std::fclose(f);
    }
    try {
        import.Show(&o.res, false);
        ADD_FAILURE() << "shown on a full disk";
    } catch (const xbase::Error& e) {
        EXPECT_NE(std::string(e.what()).find(std::strerror(ENOSPC)), std::string::npos) << e.what();
        import.Drop();
        o.calendars->DropHiddenCalendar();
    }
    EXPECT_EQ(ShowJournals(data.folder), std::vector<std::string>{});
    EXPECT_EQ(Opened(data.folder).Found(300), "before");
}

}  // namespace icalimport_test
}  // namespace telvo::calendar

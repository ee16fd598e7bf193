// A calendar file imported through a table of the import's own: the same
// records the store would post, nothing shown before all of them are there,
// and nothing left when the import stops at any point.

#include "calendar/icalimport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "calendar/tests/dbfixtures.h"
#include "calendar/tests/helpers.h"
#include "xbase/file.h"

namespace telvo::calendar {
namespace icalimport_test {

using testing::At;
using testing::EventsTable;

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
// again and again: the store ends with every record once, as a store
// opened afresh reads them.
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
    while (!done) {
        store.Refresh();
        ++refreshes;
    }
    worker.join();
    EXPECT_GT(refreshes, 0);
    store.Adopt(import.Records());
    while (store.AdoptSome(100) > 0) {
    }
    EXPECT_EQ(store.EventCount(), 1 + 1505);
    EXPECT_EQ(Rows(store), Reopened(et.dir.path.string()));
}

}  // namespace icalimport_test
}  // namespace telvo::calendar

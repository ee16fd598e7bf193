// The grid over an event store's events: fields by name, the store's
// changes reaching the rows, a row filter reading values by field name.

#include "calendar/ui/grid_eventsource.h"
#include "platform/ui/grid.h"
#include "platform/ui/tests/ui_test_app.h"

#include <gtest/gtest.h>

#include "calendar/eventeditor.h"
#include "calendar/lists.h"
#include "common/datetime.h"

namespace telvo::ui {
namespace grid_eventsource_test {

using namespace calendar;
using test::ensureApp;

// Three posted events, read back by the tests as rows 0 to 2 in the order added: Dentist (resource
// 10000001, contact Ann), Standup (10000002, no contact) and No start, whose start of 0 the filter
// test below treats as having no start.
struct Fixture {
    TSchedulerStorage store;
    Fixture() {
        // The field is declared as "CONTACT" but set and read as "Contact", so the tests rely on
        // field names matching without regard to case.
        store.AddCustomField("CONTACT");
        store.AddCustomField("COMPLETED", "Boolean");
        Add("Dentist", EncodeDateTime(2026, 3, 2, 9, 0, 0), 10000001, "Ann");
        Add("Standup", EncodeDateTime(2026, 3, 3, 9, 30, 0), 10000002, "");
        Add("No start", 0, 0, "Bob");
    }
    // Each event lasts one hour, since the finish is the start plus 1/24 of a day; the pointer
    // returned is the store's last event, read after Post, not the one CreateEvent gave.
    TSchedulerEvent* Add(const std::string& caption, TDateTime start, int resource, const std::string& contact) {
        TSchedulerEvent* e = store.CreateEvent();
        e->SetCaption(caption);
        e->SetStart(start);
        e->SetFinish(start + 1.0 / 24);
        e->SetResourceID(Variant(resource));
        // An empty contact leaves the field unset, which is why Standup's Contact reads back as an
        // invalid QVariant.
        if (!contact.empty()) e->SetCustomFieldValueByName("Contact", Variant(contact));
        e->Post();
        return store.Events(store.EventCount() - 1);
    }
};

// Reads the display text through the grid's model, so it checks what the grid shows rather than
// what the source holds.
QString Cell(Grid& grid, int row, int column) {
    auto* m = grid.gridModel();
    return m->data(m->index(row, column), Qt::DisplayRole).toString();
}

TEST(EventStoreSource, ValuesByFieldNameInTheirKinds) {
    Fixture f;
    EventStoreSource src(f.store);
    ASSERT_EQ(src.recordCount(), 3);
    struct Case {
        const char* field;
        int row;
        QVariant expected;
    };
    // Names are looked up in mixed case, and each value keeps its kind: text, a UTC QDateTime, a
    // qlonglong for the resource, or an invalid QVariant for an unset custom field.
    const Case cases[] = {
        {"caption", 0, QString("Dentist")},
        {"Start", 1, QDateTime(QDate(2026, 3, 3), QTime(9, 30), Qt::UTC)},
        {"RESOURCEID", 0, qlonglong(10000001)},
        {"Contact", 0, QString("Ann")},
        {"Contact", 1, QVariant()},
        {"ID", 2, QString::fromStdString(f.store.Events(2)->ID().ToString())},
    };
    for (const auto& c : cases) {
        const int field = src.fieldIndex(c.field);
        ASSERT_GE(field, 0) << c.field;
        const QVariant v = src.valueAt(c.row, field);
        // The ID's variant kind is not pinned down here, so it is compared as text with the
        // store's own ID string.
        if (c.field == std::string("ID")) EXPECT_EQ(v.toString(), c.expected.toString());
        else EXPECT_EQ(v, c.expected) << c.field << " row " << c.row;
    }
    EXPECT_EQ(src.fieldIndex("NoSuchField"), -1);
    // The source is read-only: edit and remove throw DataSourceError instead of changing the
    // store.
    EXPECT_THROW(src.edit(), DataSourceError);
    EXPECT_THROW(src.remove(), DataSourceError);
}

TEST(EventStoreSource, AGridFollowsTheStore) {
    ensureApp();
    Fixture f;
    EventStoreSource src(f.store);
    Grid grid(src);
    grid.setColumns({{"Caption", "Subject"}, {"Contact", "Contact"}});
    ASSERT_EQ(grid.gridModel()->rowCount(), 3);
    EXPECT_EQ(Cell(grid, 0, 0), "Dentist");
    EXPECT_EQ(Cell(grid, 2, 1), "Bob");

    std::vector<DataChange> seen;
    // The listener is added after the grid exists. A caption set on the event itself, with no
    // Post, is enough to reach it as RecordChanged for row 1 and to refresh the grid's cell.
    src.subscribe([&](const DataChange& c) { seen.push_back(c); });
    f.store.Events(1)->SetCaption("Daily standup");
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().kind, DataChange::Kind::RecordChanged);
    EXPECT_EQ(seen.back().row, 1);
    EXPECT_EQ(Cell(grid, 1, 0), "Daily standup");

    f.Add("Lunch", EncodeDateTime(2026, 3, 4, 12, 0, 0), 10000001, "");
    EXPECT_EQ(grid.gridModel()->rowCount(), 4);
    // Deleting row 0 shifts every row up: the renamed Standup moves to row 0, and Lunch, added as
    // row 3, becomes row 2.
    f.store.DeleteEventAt(0);
    ASSERT_EQ(grid.gridModel()->rowCount(), 3);
    EXPECT_EQ(Cell(grid, 0, 0), "Daily standup");
    EXPECT_EQ(src.eventAt(2)->Caption(), "Lunch");
}

TEST(EventStoreSource, ARowFilterReadsStartAndResourceByName) {
    ensureApp();
    Fixture f;
    EventStoreSource src(f.store);
    Grid grid(src);
    grid.setColumns({{"Caption", "Subject"}});
    // The field indexes are taken once, outside the filter. The lambda holds them and the source
    // by reference, so they must outlive the grid's use of it.
    const int start = src.fieldIndex("Start"), resource = src.fieldIndex("ResourceID");
    // Rows without a start always show; else only the calendars shown.
    grid.setRowFilter([&](int row) {
        const QVariant s = src.valueAt(row, start);
        // A start counts as missing when it is invalid or equals this fixed day-zero QDateTime.
        // Traced: Dentist has resource 10000001 and is hidden, Standup passes on 10000002, and No
        // start passes here, giving two rows.
        if (!s.isValid() || s.toDateTime() == QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC)) return true;
        return src.valueAt(row, resource).toLongLong() == 10000002;
    });
    ASSERT_EQ(grid.gridModel()->rowCount(), 2);
    EXPECT_EQ(Cell(grid, 0, 0), "Standup");
    EXPECT_EQ(Cell(grid, 1, 0), "No start");
}

// A daily series of five from 28 December: the 29th deleted, the 30th
// changed. The deleted occurrence is a record of the store but no event:
// it has no row, and a changed occurrence deleted in place loses its row.
TEST(EventStoreSource, ADeletedOccurrenceHasNoRow) {
    TSchedulerStorage store;
    TSchedulerEvent* series = store.CreateEvent();
    series->SetCaption("Stand-up");
    series->SetStart(EncodeDateTime(2026, 12, 28, 9, 0, 0));
    series->SetFinish(EncodeDateTime(2026, 12, 28, 9, 15, 0));
    series->SetEventType(etPattern);
    RecurrencePatternRecord daily;
    daily.RecurrenceKind = 0;
    daily.DayType = 1;
    daily.Periodicity = 1;
    daily.OccurrenceCount = 5;
    series->SetRecurrenceData(daily.ToBytes());
    series->Post();
    // Lists the events of one day and keeps the last entry typed etOccurrence; an empty pointer
    // means there was none, which the ASSERT_TRUE checks catch.
    auto occurrenceOn = [&store](int day) {
        TSchedulerFilteredEventList list;
        store.GetEvents(list, EncodeDateTime(2026, 12, day, 0, 0, 0), EncodeDateTime(2026, 12, day, 23, 59, 0));
        std::shared_ptr<TSchedulerControlEvent> copy;
        for (auto& entry : list.Items)
            if (entry.EventType() == etOccurrence) copy = entry;
        return copy;
    };
    {
        auto deleted = occurrenceOn(29);
        ASSERT_TRUE(deleted);
        // Deleting the 29th and posting the changed 30th each add a record to the store, which is
        // why it holds three events afterwards.
        DeleteEditedEvent(*deleted, false);
        auto changed = occurrenceOn(30);
        ASSERT_TRUE(changed);
        changed->SetCaption("Stand-up (late)");
        ASSERT_TRUE(PostEditedEvent(*changed));
    }
    ASSERT_EQ(store.EventCount(), 3);  // the series, the deleted and the changed occurrence

    EventStoreSource src(store);
    auto rows = [&src] {
        std::vector<std::string> out;
        for (int r = 0; r < src.recordCount(); ++r)
            out.push_back(src.eventAt(r)->Caption() + " " + EventTypeName(src.eventAt(r)->EventType()));
        return out;
    };
    EXPECT_EQ(rows(), (std::vector<std::string>{"Stand-up Recurrence Pattern", "Stand-up (late) Custom Occurrence"}));
    // rowOf undoes eventAt for every row shown.
    for (int r = 0; r < src.recordCount(); ++r) EXPECT_EQ(src.rowOf(src.eventAt(r)), r);

    std::vector<DataChange::Kind> seen;
    src.subscribe([&](const DataChange& c) { seen.push_back(c.kind); });
    TSchedulerEvent* changed = src.eventAt(1);
    changed->Delete();  // stays in the store as the deleted occurrence
    ASSERT_EQ(changed->EventType(), etException);
    EXPECT_EQ(store.EventCount(), 3);
    EXPECT_EQ(rows(), std::vector<std::string>{"Stand-up Recurrence Pattern"});
    ASSERT_FALSE(seen.empty());
    // Turning a shown occurrence into a hidden record is reported as a Reset, not as a single-row
    // removal, and rowOf then gives -1 for it.
    EXPECT_EQ(seen.back(), DataChange::Kind::Reset);
    EXPECT_EQ(src.rowOf(changed), -1);
}

}  // namespace grid_eventsource_test
}  // namespace telvo::ui

// The grid over small tables: grouping (dates against a fixed today),
// detail rows, checks posted to a DBF, filter, selection, styles.

#include "platform/ui/grid.h"
#include "platform/ui/grid_dates.h"
#include "platform/ui/grid_memsource.h"
#include "ui_test_app.h"
#include "xbase/xbase.h"

#include <QApplication>
#include <QHeaderView>
#include <QMimeData>
#include <QProcess>
#include <QScrollBar>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

namespace telvo::ui {
namespace {

using test::ensureApp;

// ---- date groups

struct DateCase {
    // Dates are ISO strings; an empty date parses to an invalid QDate, which falls into the "None"
    // group.
    const char* today;
    const char* date;
    const char* caption;
};

TEST(GridDates, CaptionsAgainstAFixedToday) {
    // The cases show the order of precedence: Yesterday and Tomorrow win even across a week
    // boundary, other days of the current week go by weekday name, the previous and next weeks
    // come next, then the rest of the month, then the neighbouring calendar months (including
    // across a year end), and finally Older or Beyond Next Month.
    const DateCase cases[] = {
        // Wednesday 16 December 2026; weeks start on Monday.
        {"2026-12-16", "2026-12-16", "Today"},
        {"2026-12-16", "2026-12-15", "Yesterday"},
        {"2026-12-16", "2026-12-17", "Tomorrow"},
        {"2026-12-16", "2026-12-14", "Monday"},
        {"2026-12-16", "2026-12-18", "Friday"},
        {"2026-12-16", "2026-12-20", "Sunday"},
        {"2026-12-16", "2026-12-13", "Last Week"},
        {"2026-12-16", "2026-12-07", "Last Week"},
        {"2026-12-16", "2026-12-06", "Earlier this Month"},
        {"2026-12-16", "2026-12-01", "Earlier this Month"},
        {"2026-12-16", "2026-12-21", "Next Week"},
        {"2026-12-16", "2026-12-27", "Next Week"},
        {"2026-12-16", "2026-12-28", "Later this Month"},
        {"2026-12-16", "2026-12-31", "Later this Month"},
        {"2026-12-16", "2026-11-30", "Last Month"},
        {"2026-12-16", "2026-11-01", "Last Month"},
        {"2026-12-16", "2026-10-31", "Older"},
        {"2026-12-16", "1999-01-01", "Older"},
        {"2026-12-16", "2027-01-01", "Next Month"},
        {"2026-12-16", "2027-01-31", "Next Month"},
        {"2026-12-16", "2027-02-01", "Beyond Next Month"},
        {"2026-12-16", "", "None"},
        // Monday: yesterday is in last week, but stays Yesterday.
        {"2026-12-14", "2026-12-13", "Yesterday"},
        {"2026-12-14", "2026-12-12", "Last Week"},
        // Sunday 1 November: the week reaches back into October.
        {"2026-11-01", "2026-11-02", "Tomorrow"},
        {"2026-11-01", "2026-11-03", "Next Week"},
        {"2026-11-01", "2026-10-31", "Yesterday"},
        {"2026-11-01", "2026-10-30", "Friday"},
        {"2026-11-01", "2026-10-20", "Last Week"},
        {"2026-11-01", "2026-10-18", "Last Month"},
        {"2026-11-01", "2026-11-08", "Next Week"},
        {"2026-11-01", "2026-11-09", "Later this Month"},
        {"2026-11-01", "2026-12-01", "Next Month"},
        // Year boundary: January's last month is December.
        {"2027-01-20", "2026-12-31", "Last Month"},
        {"2027-01-20", "2026-11-30", "Older"},
        {"2026-12-30", "2027-01-02", "Saturday"},
        {"2026-12-30", "2027-01-31", "Next Month"},
        {"2026-12-30", "2027-02-01", "Beyond Next Month"},
    };
    for (const DateCase& c : cases) {
        const QDate today = QDate::fromString(c.today, Qt::ISODate);
        const QDate date = QDate::fromString(c.date, Qt::ISODate);
        // The group is chosen first, and the caption then takes the date too, which lets it name a
        // weekday.
        EXPECT_EQ(dateGroupCaption(dateGroupOf(date, today), date).toStdString(), c.caption)
            << "today " << c.today << ", date " << c.date;
    }
}

// Over 240 days around each chosen today (a Monday, a Sunday, a year start and a leap day among
// them), the group key never decreases, so sorting by key keeps date order.
TEST(GridDates, GroupsFollowTheDatesOrder) {
    for (const char* t : {"2026-12-16", "2026-12-14", "2026-11-01", "2027-01-01", "2024-02-29"}) {
        const QDate today = QDate::fromString(t, Qt::ISODate);
        int last = dateGroupKey(today.addDays(-120), today);
        for (int d = -119; d <= 120; ++d) {
            const int key = dateGroupKey(today.addDays(d), today);
            EXPECT_GE(key, last) << t << " " << d;
            last = key;
        }
    }
}

// ---- a small DBF and a source over it

QDateTime fromDays(double days) {
    // Days count from the midnight that starts the fixed base date, and the fraction is the time
    // of day; rounding to whole milliseconds makes 0.5 days exactly 43,200,000 ms, which is noon.
    const qint64 ms = std::llround(days * 86400000.0);
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0)).addMSecs(ms);
}

double toDays(const QDateTime& t) {
    // The inverse of fromDays: milliseconds from the same base divided into days.
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0)).msecsTo(t) / 86400000.0;
}

// Rows in record order; values read by moving the table, the cursor seen
// by listeners is kept apart.
class DbfSource : public DataSource {
public:
    // Row i stands for the record number stored at recnos_[i], collected in table order; the
    // cursor starts at row 0, or at -1 for an empty table.
    explicit DbfSource(const std::string& path) {
        table_.Open(path);
        for (table_.First(); !table_.Eof(); table_.Next()) recnos_.push_back(table_.RecNo());
        current_ = recnos_.empty() ? -1 : 0;
    }
    DataState state() const override { return state_; }
    int recordCount() const override { return static_cast<int>(recnos_.size()); }
    int currentRow() const override { return current_; }
    // Moves only the listeners' cursor; the table itself is positioned later, when a read or edit
    // needs it.
    void moveTo(int row) override {
        current_ = row;
        notify({DataChange::Kind::CursorMoved, row});
    }
    std::vector<FieldInfo> fields() const override {
        std::vector<FieldInfo> f;
        // Reading positions the table, which changes it, hence the const_cast in const methods.
        auto& t = const_cast<xbase::Table&>(table_);
        for (int i = 0; i < t.FieldCount(); ++i)
            f.push_back({t.FieldDefAt(i).name, FieldKind::Text, 0});
        return f;
    }
    QVariant value(int field) const override { return valueAt(current_, field); }
    QVariant valueAt(int row, int field) const override {
        auto& t = const_cast<xbase::Table&>(table_);
        // Each read moves the table to the row's record, so the table's position is not the row
        // seen by listeners.
        t.Go(recnos_[row]);
        const xbase::FieldRef f = t.Field(field);
        // A null field gives an invalid QVariant; logical fields come back as bool and date-times
        // as QDateTime.
        if (f.IsNull()) return {};
        switch (f.Def().type) {
        case xbase::FieldType::Logical: return f.AsBoolean();
        case xbase::FieldType::DateTime: return fromDays(f.AsDateTime());
        default: return QString::fromStdString(f.AsString());
        }
    }
    void edit() override {
        // The table is moved back to the current row first, because reads may have left it on
        // another record.
        table_.Go(recnos_[current_]);
        table_.Edit();
        state_ = DataState::Edit;
    }
    void append() override { throw DataSourceError("not here"); }
    void setValue(int field, const QVariant& v) override {
        // Writes go to the record that edit() positioned and opened.
        const xbase::FieldRef f = table_.Field(field);
        if (f.Def().type == xbase::FieldType::Logical)
            f.SetBoolean(v.toBool());
        else
            f.SetString(v.toString().toStdString());
    }
    void post() override {
        table_.Post();
        state_ = DataState::Browse;
        // After a post, listeners are told the record changed so that the grid reads it again;
        // cancel sends no notice.
        notify({DataChange::Kind::RecordChanged, current_});
    }
    void cancel() override {
        table_.Cancel();
        state_ = DataState::Browse;
    }
    void remove() override { throw DataSourceError("not here"); }

private:
    xbase::Table table_;
    std::vector<uint32_t> recnos_;
    int current_ = -1;
    DataState state_ = DataState::Browse;
};

struct EventRow {
    const char* id;
    const char* caption;
    const char* contact;
    const char* start;  // ISO date and time
    bool completed;
};

// Today is Wednesday 16 December 2026.
const EventRow events[] = {
    {"e1", "Dentist", "Ann", "2026-12-16T09:00:00", false},
    {"e2", "Budget", "Bob", "2026-12-15T10:00:00", true},
    {"e3", "Dentist", "Ann", "2026-12-21T08:30:00", false},
    {"e4", "Review", "", "2026-11-03T14:00:00", false},
    {"e5", "Budget", "Bob", "2026-12-16T16:00:00", false},
    {"e6", "Party", "Cy", "2027-03-01T20:00:00", false},
};

// Creates the table, then appends and posts one record per event, in array order, so record order
// matches the events array.
std::string makeEventsDbf(const QString& folder) {
    const std::string path = (folder + "/events.dbf").toStdString();
    xbase::TableDef def;
    def.fields = {{"ID", xbase::FieldType::Character, 38, 0, false},
                  {"CAPTION", xbase::FieldType::Character, 50, 0, false},
                  {"CONTACT", xbase::FieldType::Character, 20, 0, false},
                  {"START", xbase::FieldType::DateTime, 8, 0, false},
                  {"COMPLETED", xbase::FieldType::Logical, 1, 0, false}};
    xbase::Table::Create(path, def);
    xbase::Table t;
    t.Open(path);
    for (const EventRow& e : events) {
        t.Append();
        t.Field("ID").SetString(e.id);
        t.Field("CAPTION").SetString(e.caption);
        t.Field("CONTACT").SetString(e.contact);
        // The start is stored in the same day count that fromDays reads back.
        t.Field("START").SetDateTime(toDays(QDateTime::fromString(e.start, Qt::ISODate)));
        t.Field("COMPLETED").SetBoolean(e.completed);
        t.Post();
    }
    t.Close();
    return path;
}

std::vector<GridColumn> eventColumns() {
    // Grid columns are numbered 0 to 3 in this order, which are the numbers that setGroupColumn
    // uses below.
    return {GridColumn("COMPLETED", "", ColumnKind::Check, 24).fixedWidth(),
            GridColumn("CAPTION", "Subject", ColumnKind::Text, 200),
            GridColumn("START", "Start", ColumnKind::Date, 140),
            GridColumn("CONTACT", "Contact", ColumnKind::Text, 100)};
}

// Each group as "caption: key key ...", in display order.
std::vector<std::string> groupRows(const GridModel& m) {
    // Every top-level row must be a group; each group's keys are listed through their source rows.
    std::vector<std::string> out;
    for (int g = 0; g < m.rowCount(); ++g) {
        const QModelIndex gi = m.index(g, 0);
        EXPECT_EQ(m.rowKind(gi), GridRowKind::Group);
        std::string line = gi.data().toString().toStdString() + ":";
        for (int r = 0; r < m.rowCount(gi); ++r)
            line += " " + m.keyOf(m.sourceRow(m.index(r, 0, gi))).toStdString();
        out.push_back(line);
    }
    return out;
}

class GridTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApp();
        ASSERT_TRUE(dir.isValid());
    }
    QTemporaryDir dir;
};

TEST_F(GridTest, EachGroupingShowsTheRightGroupRows) {
    DbfSource src(makeEventsDbf(dir.path()));
    Grid grid(src);
    grid.setColumns(eventColumns());
    grid.setKeyField("ID");
    // Today is fixed so that the date groups do not depend on the day the test runs.
    grid.setToday([] { return QDate(2026, 12, 16); });
    struct Case {
        int column;
        std::vector<std::string> groups;
    } cases[] = {
        {2,
         {"Last Month: e4", "Yesterday: e2", "Today: e1 e5", "Next Week: e3",
          "Beyond Next Month: e6"}},
        {1, {"Budget: e2 e5", "Dentist: e1 e3", "Party: e6", "Review: e4"}},
        {3, {"None: e4", "Ann: e1 e3", "Bob: e2 e5", "Cy: e6"}},
        {0, {"No: e1 e3 e4 e5 e6", "Yes: e2"}},
    };
    for (const Case& c : cases) {
        grid.setGroupColumn(c.column);
        EXPECT_EQ(groupRows(*grid.gridModel()), c.groups) << "grouped by column " << c.column;
        for (int g = 0; g < grid.gridModel()->groupCount(); ++g)
            EXPECT_TRUE(grid.isGroupExpanded(g));
    }
    // Sorting by the grouped date column turns the groups around.
    grid.setGroupColumn(2);
    // A descending sort reverses the group order and also the rows inside a group, so the later
    // event e5 comes before e1.
    grid.header()->setSortIndicator(2, Qt::DescendingOrder);
    EXPECT_EQ(groupRows(*grid.gridModel()),
              (std::vector<std::string>{"Beyond Next Month: e6", "Next Week: e3", "Today: e5 e1",
                                        "Yesterday: e2", "Last Month: e4"}));
    // A collapsed group stays collapsed when the groups are rebuilt.
    grid.setGroupExpanded(2, false);
    // Rebuilding the groups keeps the collapsed state of group 2.
    grid.refilter();
    EXPECT_FALSE(grid.isGroupExpanded(2));
    EXPECT_TRUE(grid.isGroupExpanded(1));
    // Removing the grouping leaves six plain data rows.
    grid.setGroupColumn(-1);
    EXPECT_EQ(grid.gridModel()->rowCount(), 6);
    EXPECT_EQ(grid.gridModel()->rowKind(grid.gridModel()->index(0, 0)), GridRowKind::Data);
}

TEST_F(GridTest, CheckClickIsPostedToTheTable) {
    const std::string path = makeEventsDbf(dir.path());
    {
        DbfSource src(path);
        Grid grid(src);
        grid.setColumns(eventColumns());
        grid.setKeyField("ID");
        grid.resize(600, 300);
        grid.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
        for (int row : {0, 1}) {  // e1 gets checked, e2 unchecked
            const QRect cell = grid.visualRect(grid.gridModel()->indexOfSourceRow(row, 0));
            QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cell.center());
        }
        // A click on another column leaves the check alone.
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {},
                          grid.visualRect(grid.gridModel()->indexOfSourceRow(2, 1)).center());
    }
    QProcess py;
    // The table is read back by a separate Python process using the dbf package, so the check is
    // independent of the xbase code; the process needs python3 and that package to be installed.
    py.start("/usr/bin/python3",
             {"-c",
              "import dbf, sys\n"
              "t = dbf.Table(sys.argv[1]); t.open(dbf.READ_ONLY)\n"
              "print(' '.join('%s=%s' % (r.id.strip(), r.completed) for r in t))\n",
              QString::fromStdString(path)});
    ASSERT_TRUE(py.waitForFinished(30000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    EXPECT_EQ(py.readAllStandardOutput().trimmed().toStdString(),
              "e1=True e2=False e3=False e4=False e5=False e6=False");
}

// ---- in-memory fixtures

std::unique_ptr<MemorySource> memEvents(int n) {
    // Keys are "k0", "k1" and so on; every caption is made of narrow "i" glyphs and every row
    // starts unchecked.
    auto src = std::make_unique<MemorySource>(std::vector<FieldInfo>{
        {"ID", FieldKind::Text}, {"CAPTION", FieldKind::Text}, {"COMPLETED", FieldKind::Boolean}});
    std::vector<std::vector<QVariant>> rows;
    for (int i = 0; i < n; ++i)
        rows.push_back({QString("k%1").arg(i), QString("iiii iiii iiii iiii %1").arg(i), false});
    src->setRows(std::move(rows));
    return src;
}

TEST_F(GridTest, DetailRowsFollowTheMasterKey) {
    auto master = memEvents(3);
    MemorySource actions({{"EVENTID", FieldKind::Text},
                          {"DESC", FieldKind::Text},
                          {"COMPLETED", FieldKind::Boolean}});
    // Details join by EVENTID against the master's ID; the row with a null key joins no master.
    actions.setRows({{"k2", "call", false},
                     {"k0", "mail", true},
                     {"k2", "web", false},
                     {QVariant(), "orphan", false}});
    Grid grid(*master);
    grid.setColumns({GridColumn("CAPTION", "Subject")});
    DetailLevel level;
    level.source = &actions;
    level.columns = {GridColumn("COMPLETED", "Done", ColumnKind::Check, 40),
                     GridColumn("", "Go", ColumnKind::Link, 40).withLinkText("Go"),
                     GridColumn("DESC", "Task")};
    level.header = false;
    level.emptyText = "<No Actions defined for this event>";
    level.masterKey = "ID";
    level.detailKey = "EVENTID";
    grid.setDetail(level);
    GridModel& m = *grid.gridModel();
    // Until the detail level is made visible, master rows have no children.
    EXPECT_EQ(m.rowCount(m.index(0, 0)), 0) << "the level starts hidden";
    grid.setDetailVisible(true);

    auto details = [&](int masterRow) {
        std::vector<std::string> out;
        const QModelIndex parent = m.indexOfSourceRow(masterRow);
        for (int r = 0; r < m.rowCount(parent); ++r) {
            const QModelIndex i = m.index(r, 0, parent);
            if (m.rowKind(i) == GridRowKind::DetailEmpty)
                out.push_back("empty: " + i.data().toString().toStdString());
            else
                out.push_back(actions.valueAt(m.sourceRow(i), 1).toString().toStdString());
        }
        return out;
    };
    EXPECT_EQ(details(0), std::vector<std::string>{"mail"});
    // A master with no details gets a single placeholder row that shows the empty text.
    EXPECT_EQ(details(1), std::vector<std::string>{"empty: <No Actions defined for this event>"});
    EXPECT_EQ(details(2), (std::vector<std::string>{"call", "web"}));

    // A detail moved to another master follows its key.
    actions.moveTo(2);
    actions.edit();
    actions.setValue(0, "k1");
    actions.post();
    EXPECT_EQ(details(1), std::vector<std::string>{"web"});
    EXPECT_EQ(details(2), std::vector<std::string>{"call"});

    // A detail check click posts to the detail source; a link click signals.
    grid.resize(600, 300);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    grid.setDetailExpanded(2, true);
    const QModelIndex callRow = m.index(0, 0, m.indexOfSourceRow(2));
    const QRect rect = grid.visualRect(callRow);
    // detailLayout gives each detail cell's horizontal extent; 10 pixels past a cell's start falls
    // inside that cell.
    const auto cells = grid.detailLayout(callRow);
    QSignalSpy links(&grid, &Grid::detailLinkClicked);
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {},
                      QPoint(cells[0].first + 10, rect.center().y()));
    // The click checks the "call" row, which started unchecked, in the detail source.
    EXPECT_TRUE(actions.valueAt(0, 2).toBool());
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {},
                      QPoint(cells[1].first + 10, rect.center().y()));
    ASSERT_EQ(links.count(), 1);
    EXPECT_EQ(links[0][0].toInt(), 0);
    // The signal carries the detail row (0) and the detail column (1).
    EXPECT_EQ(links[0][1].toInt(), 1);
}

TEST_F(GridTest, FilterHidesRowsUntilReapplied) {
    auto src = memEvents(10);
    Grid grid(*src);
    grid.setColumns({GridColumn("CAPTION", "Subject")});
    grid.setKeyField("ID");
    int modulo = 2;
    grid.setRowFilter([&](int row) {
        // A row that throws is hidden rather than failing the grid.
        if (row == 9) throw DataSourceError("unreadable");  // hidden, not fatal
        return row % modulo == 0;
    });
    auto keys = [&] {
        QStringList k;
        for (int p = 0; p < grid.gridModel()->visibleRowCount(); ++p)
            k << grid.gridModel()->keyOf(grid.gridModel()->sourceRowAt(p));
        return k.join(' ').toStdString();
    };
    EXPECT_EQ(keys(), "k0 k2 k4 k6 k8");
    modulo = 3;
    // Changing the captured modulo has no effect until refilter runs the filter again.
    EXPECT_EQ(keys(), "k0 k2 k4 k6 k8") << "kept until asked";
    grid.refilter();
    EXPECT_EQ(keys(), "k0 k3 k6");
    // Row 4 is filtered out, so it has no model index.
    EXPECT_FALSE(grid.gridModel()->indexOfSourceRow(4).isValid());
    // An empty filter shows all ten rows again.
    grid.setRowFilter({});
    EXPECT_EQ(grid.gridModel()->rowCount(), 10);
}

TEST_F(GridTest, MultiSelectAndDeleteGiveTheSelectedKeys) {
    auto src = memEvents(6);
    Grid grid(*src);
    grid.setColumns({GridColumn("CAPTION", "Subject")});
    grid.setKeyField("ID");
    grid.setMultiSelect(true);
    // The descending sort shows the rows as k5 down to k0.
    grid.header()->setSortIndicator(0, Qt::DescendingOrder);  // k5 .. k0
    grid.resize(400, 300);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    QSignalSpy deletes(&grid, &Grid::deleteRequested);
    QSignalSpy focus(&grid, &Grid::focusedRowChanged);
    auto at = [&](int row) {
        return grid.visualRect(grid.gridModel()->indexOfSourceRow(row)).center();
    };
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, at(1));
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::ControlModifier, at(4));
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::ControlModifier, at(2));
    QTest::keyClick(grid.viewport(), Qt::Key_Delete);
    ASSERT_EQ(deletes.count(), 1);
    // The selected keys come in display order, so rows 4, 2 and 1 give k4, k2, k1.
    EXPECT_EQ(deletes[0][0].toStringList(), (QStringList{"k4", "k2", "k1"}));
    // The focused row moves the source's cursor.
    ASSERT_GE(focus.count(), 1);
    // The last Ctrl-click, on row 2, takes the focus.
    EXPECT_EQ(focus.last()[0].toInt(), 2);
    EXPECT_EQ(src->currentRow(), 2);
    // And the cursor moved elsewhere moves the focus.
    src->moveTo(5);
    EXPECT_EQ(grid.focusedSourceRow(), 5);
    // Record keys travel as drag data.
    std::unique_ptr<QMimeData> mime(grid.gridModel()->mimeData(
        {grid.gridModel()->indexOfSourceRow(0), grid.gridModel()->indexOfSourceRow(3)}));
    ASSERT_TRUE(mime);
    // Keys are joined by newlines in display order, so rows 3 and 0 give k3 before k0.
    EXPECT_EQ(mime->data(GridModel::keysMimeType), QByteArray("k3\nk0"));
}

TEST_F(GridTest, SortByHeaderClick) {
    MemorySource src({{"ID", FieldKind::Text}, {"N", FieldKind::Integer}});
    src.setRows({{"a", 3}, {"b", 10}, {"c", QVariant()}, {"d", 2}});
    Grid grid(src);
    grid.setColumns({GridColumn("ID", "Id"), GridColumn("N", "Number")});
    grid.setKeyField("ID");
    grid.resize(400, 300);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    auto order = [&] {
        std::string s;
        for (int p = 0; p < 4; ++p)
            s += grid.gridModel()->keyOf(grid.gridModel()->sourceRowAt(p)).toStdString();
        return s;
    };
    EXPECT_EQ(grid.sortColumn(), -1);
    const QPoint numberHeader(grid.header()->sectionViewportPosition(1) + 10,
                              grid.header()->height() / 2);
    QTest::mouseClick(grid.header()->viewport(), Qt::LeftButton, {}, numberHeader);
    EXPECT_EQ(grid.sortColumn(), 1);
    const Qt::SortOrder first = grid.sortOrder();
    // Numbers sort by value with null first: ascending gives c (null), d 2, a 3, b 10; the first
    // click may choose either order, so both expectations follow from it.
    EXPECT_EQ(order(), first == Qt::AscendingOrder ? "cdab" : "badc")
        << "numbers by value, null first";
    QTest::mouseClick(grid.header()->viewport(), Qt::LeftButton, {}, numberHeader);
    EXPECT_NE(grid.sortOrder(), first);
    EXPECT_EQ(order(), first == Qt::AscendingOrder ? "badc" : "cdab");
}

TEST_F(GridTest, DoubleClickOnARowAndOnEmptySpace) {
    auto src = memEvents(2);
    Grid grid(*src);
    grid.setColumns(
        {GridColumn("COMPLETED", "", ColumnKind::Check, 24), GridColumn("CAPTION", "Subject")});
    grid.resize(400, 300);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    QSignalSpy rows(&grid, &Grid::rowDoubleClicked);
    QSignalSpy empty(&grid, &Grid::emptyDoubleClicked);
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {},
                       grid.visualRect(grid.gridModel()->indexOfSourceRow(1, 1)).center());
    // (50, 250) lies below the two rows, on empty viewport.
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, QPoint(50, 250));
    ASSERT_EQ(rows.count(), 1);
    EXPECT_EQ(rows[0][0].toInt(), 1);
    EXPECT_EQ(empty.count(), 1);
    // The keyboard's way: Enter on the focused row; Space flips its check.
    grid.setFocusedSourceRow(0);
    QTest::keyClick(grid.viewport(), Qt::Key_Return);
    ASSERT_EQ(rows.count(), 2);
    EXPECT_EQ(rows[1][0].toInt(), 0);
    // Space flips only the focused row's check.
    QTest::keyClick(grid.viewport(), Qt::Key_Space);
    EXPECT_TRUE(src->valueAt(0, 2).toBool());
    EXPECT_FALSE(src->valueAt(1, 2).toBool());
}

// A source whose posts fail, as a locked record's would.
class RefusingSource : public MemorySource {
public:
    using MemorySource::MemorySource;
    // Throws on every post, so each edit fails at the final step.
    void post() override { throw DataSourceError("record is locked"); }
};

TEST_F(GridTest, InPlaceEditsPostAndFailuresLeaveTheRecord) {
    MemorySource src(
        {{"ID", FieldKind::Text}, {"CAPTION", FieldKind::Text}, {"DONE", FieldKind::Boolean}});
    src.setRows({{"a", "old", false}, {"b", "other", false}});
    Grid grid(src);
    grid.setColumns({GridColumn("ID", "Id"), GridColumn("CAPTION", "Subject").inPlaceEditing(),
                     GridColumn("DONE", "Done", ColumnKind::Check)});
    GridModel& m = *grid.gridModel();
    // setData is refused while editing is off.
    EXPECT_FALSE(m.setData(m.index(0, 1), "new")) << "editing is off";
    grid.setEditingEnabled(true);
    EXPECT_TRUE(m.flags(m.index(0, 1)) & Qt::ItemIsEditable);
    EXPECT_FALSE(m.flags(m.index(0, 0)) & Qt::ItemIsEditable)
        << "a column not marked stays read-only";
    // A successful setData edits, writes and posts, leaving the source in Browse.
    EXPECT_TRUE(m.setData(m.index(0, 1), "new"));
    EXPECT_EQ(src.valueAt(0, 1).toString(), "new");
    EXPECT_EQ(src.state(), DataState::Browse);

    RefusingSource locked({{"ID", FieldKind::Text}, {"DONE", FieldKind::Boolean}});
    locked.setRows({{"a", false}});
    Grid lockedGrid(locked);
    lockedGrid.setColumns({GridColumn("ID", "Id"), GridColumn("DONE", "Done", ColumnKind::Check)});
    QSignalSpy failed(&lockedGrid, &Grid::postFailed);
    // The failed post makes toggleCheck return false and emit the error text; the source is back
    // in Browse and the value is unchanged.
    EXPECT_FALSE(lockedGrid.gridModel()->toggleCheck(lockedGrid.gridModel()->index(0, 1)));
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed[0][0].toString(), "record is locked");
    EXPECT_EQ(locked.state(), DataState::Browse);
    EXPECT_FALSE(locked.valueAt(0, 1).toBool());
}

// Detail cells have hints like the master's: the full text, never markup.
TEST_F(GridTest, DetailCellsHaveHintsWhenHintsAreOn) {
    auto master = memEvents(1);
    MemorySource actions({{"EVENTID", FieldKind::Text}, {"DESC", FieldKind::Text}});
    actions.setRows({{"k0", "<b>Call</b> the plumber"}});
    Grid grid(*master);
    grid.setColumns({GridColumn("CAPTION", "Subject")});
    DetailLevel level;
    level.source = &actions;
    level.columns = {GridColumn("DESC", "Task"), GridColumn("DESC", "Plain").withoutHint()};
    level.masterKey = "ID";
    level.detailKey = "EVENTID";
    grid.setDetail(level);
    GridModel& m = *grid.gridModel();
    // Hints are off by default, so the result is a null QVariant.
    EXPECT_TRUE(m.detailHint(0, 0).isNull()) << "hints are off";
    grid.setCellHints(true);
    const QString hint = m.detailHint(0, 0).toString();
    EXPECT_TRUE(hint.contains("&lt;b&gt;Call&lt;/b&gt; the plumber")) << hint.toStdString();
    EXPECT_FALSE(hint.contains("<b>"));
    EXPECT_TRUE(m.detailHint(0, 1).isNull()) << "a column without hint";
    // A column index beyond the level's columns also gives no hint.
    EXPECT_TRUE(m.detailHint(0, 7).isNull());
}

// A memo cell shows its first line but edits, and posts, every line.
TEST_F(GridTest, MemoCellsEditTheirWholeText) {
    MemorySource src({{"ID", FieldKind::Text}, {"NOTE", FieldKind::Memo}});
    src.setRows({{"a", "first line\nsecond line"}});
    Grid grid(src);
    grid.setColumns({GridColumn("ID", "Id"), GridColumn("NOTE", "Note", ColumnKind::Memo).inPlaceEditing()});
    grid.setEditingEnabled(true);
    GridModel& m = *grid.gridModel();
    const QModelIndex cell = m.index(0, 1);
    ASSERT_TRUE(m.flags(cell) & Qt::ItemIsEditable);
    // The cell shows the first line followed by " …".
    EXPECT_EQ(m.data(cell, Qt::DisplayRole).toString(), QString("first line \u2026"));

    QAbstractItemDelegate* delegate = grid.itemDelegate();
    QStyleOptionViewItem option;
    // The delegate's editor for a memo column is a plain-text edit that holds every line.
    std::unique_ptr<QWidget> editor(delegate->createEditor(grid.viewport(), option, cell));
    auto* memo = qobject_cast<QPlainTextEdit*>(editor.get());
    ASSERT_NE(memo, nullptr);
    delegate->setEditorData(memo, cell);
    EXPECT_EQ(memo->toPlainText(), "first line\nsecond line");
    memo->setPlainText("one\ntwo\nthree");
    delegate->setModelData(memo, &m, cell);
    EXPECT_EQ(src.valueAt(0, 1).toString(), "one\ntwo\nthree");
    EXPECT_EQ(src.state(), DataState::Browse);
}

TEST_F(GridTest, DropsAreHandedOnWithTheRowUnderThem) {
    auto src = memEvents(3);
    Grid grid(*src);
    grid.setColumns({GridColumn("CAPTION", "Subject")});
    grid.setDropsAccepted(true);
    grid.setRowDrag(true);  // rows dragged out, anything dropped in
    EXPECT_TRUE(grid.acceptDrops());
    EXPECT_EQ(grid.dragDropMode(), QAbstractItemView::DragDrop);
    grid.resize(400, 300);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    QSignalSpy drops(&grid, &Grid::dropped);
    QMimeData mime;
    mime.setText("C:/work/report.txt\nhttp://example.invalid/");
    auto drop = [&](QPoint at) {
        // The view takes a drop only after a drag-enter, so each drop starts with one and checks
        // that it was accepted.
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(grid.viewport(), &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent event(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(grid.viewport(), &event);
    };
    drop(grid.visualRect(grid.gridModel()->indexOfSourceRow(1)).center());
    drop(QPoint(50, 280));
    ASSERT_EQ(drops.count(), 2);
    EXPECT_EQ(drops[0][1].toInt(), 1);
    // The second signal argument is the source row under the drop, or -1 below the rows.
    EXPECT_EQ(drops[1][1].toInt(), -1);
}

TEST_F(GridTest, FitToWidthSharesTheRestAndKeepsFixedColumns) {
    auto src = memEvents(3);
    Grid grid(*src);
    grid.setColumns({GridColumn("COMPLETED", "", ColumnKind::Check, 24).fixedWidth(),
                     GridColumn("CAPTION", "Subject", ColumnKind::Text, 300),
                     GridColumn("ID", "Id", ColumnKind::Text, 100),
                     GridColumn("ID", "Hidden").hidden()});
    grid.setFitToWidth(true);
    grid.resize(600, 300);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    const int room = grid.viewport()->width();
    EXPECT_EQ(grid.columnWidth(0), 24);
    EXPECT_TRUE(grid.isColumnHidden(3));
    // The fixed column keeps 24 and the hidden one takes no room, so the three visible widths fill
    // the viewport.
    EXPECT_EQ(grid.columnWidth(0) + grid.columnWidth(1) + grid.columnWidth(2), room);
    // The other two share the rest as 300 to 100: a remainder of 576 pixels would split into 432
    // and 144; the tolerance of 3 covers rounding.
    EXPECT_NEAR(grid.columnWidth(1), 3 * grid.columnWidth(2), 3)
        << "in proportion to their own widths";
    grid.resize(800, 300);
    // Lets the resize reach the columns before they are measured.
    QApplication::processEvents();
    EXPECT_EQ(grid.columnWidth(0) + grid.columnWidth(1) + grid.columnWidth(2),
              grid.viewport()->width());
    EXPECT_EQ(grid.columnWidth(0), 24);
}

// The longest run of pixels close to colour c on one line of the image.
int longestRun(const QImage& img, QRect area, QColor c) {
    int best = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        int run = 0;
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor p = img.pixelColor(x, y);
            // A pixel counts as near when each channel is within 60; the run resets at the first
            // pixel that is not.
            const bool near = std::abs(p.red() - c.red()) < 60 &&
                              std::abs(p.green() - c.green()) < 60 &&
                              std::abs(p.blue() - c.blue()) < 60;
            run = near ? run + 1 : 0;
            best = std::max(best, run);
        }
    }
    return best;
}

TEST_F(GridTest, StrikeOutReachesThePaintedRow) {
    auto src = memEvents(3);
    // Row 0 is completed, so the styler strikes it out.
    src->moveTo(0);
    src->edit();
    src->setValue(2, true);
    src->post();
    Grid grid(*src);
    grid.setColumns({GridColumn("CAPTION", "Subject", ColumnKind::Text, 300)});
    // With grid lines off, no cell border forms a long line of its own.
    grid.setGridLines(false);
    const QColor navy(0, 0, 128);
    grid.setRowStyler([&](int row, bool) {
        RowStyle s;
        s.text = navy;
        s.strikeOut = src->valueAt(row, 2).toBool();
        return s;
    });
    grid.resize(400, 200);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    grid.clearSelection();
    // With no selection and no current row, no highlight paints over the rows' colours.
    grid.setCurrentIndex({});
    const QImage img = grid.viewport()->grab().toImage();
    const QRect struck = grid.visualRect(grid.gridModel()->indexOfSourceRow(0));
    const QRect plain = grid.visualRect(grid.gridModel()->indexOfSourceRow(1));
    // Glyphs of "iiii" make no long line; a strike-out does, across the gaps.
    EXPECT_GT(longestRun(img, struck, navy), 60);
    EXPECT_LT(longestRun(img, plain, navy), 20);
    // The plain row must show some navy, so the style's colour really reached the painting.
    EXPECT_GT(longestRun(img, plain, navy), 0) << "the plain row is painted in the style's colour";

    // A cell's own colour wins over the row's.
    const QColor red(255, 0, 0);
    grid.setCellColourer([&](int row, int) { return row == 1 ? red : QColor(); });
    const QImage recoloured = grid.viewport()->grab().toImage();
    EXPECT_GT(longestRun(recoloured, plain, red), 0);
    // The cell's red replaces the row's navy entirely.
    EXPECT_EQ(longestRun(recoloured, plain, navy), 0);
}

TEST_F(GridTest, EvenOddAndSelectionStylesArePainted) {
    auto src = memEvents(4);
    Grid grid(*src);
    grid.setColumns({GridColumn("CAPTION", "Subject", ColumnKind::Text, 300)});
    GridStyles styles;
    styles.content.background = QColor(250, 250, 250);
    styles.even.background = QColor(255, 0, 0);
    styles.odd.background = QColor(0, 255, 0);
    styles.selection.background = QColor(0, 0, 255);
    grid.setStyles(styles);
    grid.setRowStyler([](int row, bool) {
        RowStyle s;
        if (row == 3) s.background = QColor(255, 255, 0);  // the row's own style wins
        return s;
    });
    grid.resize(400, 200);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    grid.setFocusedSourceRow(2);
    const QImage img = grid.viewport()->grab().toImage();
    auto colourOf = [&](int row) {
        const QRect r = grid.visualRect(grid.gridModel()->indexOfSourceRow(row));
        // The sample sits 3 pixels in from the right edge, past the text, where only the
        // background shows.
        return img.pixelColor(r.right() - 3, r.center().y());
    };
    // The style may shade a selection a little.
    auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) < 30 && std::abs(a.green() - b.green()) < 30 &&
               std::abs(a.blue() - b.blue()) < 30;
    };
    EXPECT_TRUE(near(colourOf(0), QColor(255, 0, 0))) << colourOf(0).name().toStdString();
    EXPECT_TRUE(near(colourOf(1), QColor(0, 255, 0))) << colourOf(1).name().toStdString();
    // Rows 0 and 2 are even and row 1 odd; row 2 is focused and therefore selected, so it shows
    // the selection colour.
    EXPECT_TRUE(near(colourOf(2), QColor(0, 0, 255))) << colourOf(2).name().toStdString();
    // Row 3 would be odd, but the styler's own background wins.
    EXPECT_TRUE(near(colourOf(3), QColor(255, 255, 0))) << colourOf(3).name().toStdString();
}

// The grid draws its text cells with fewer layouts than the stock
// delegate path; what reaches the screen is the same, pixel for pixel.
TEST_F(GridTest, TextCellsPaintAsTheStockDelegateDoes) {
    class StockPaint : public GridDelegate {
    public:
        using GridDelegate::GridDelegate;
        // Draws every cell through the stock delegate, except data check cells, which use the
        // grid's own box in both paths.
        void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
            const auto* m = static_cast<const GridModel*>(i.model());
            if (m->rowKind(i) == GridRowKind::Data && m->columns()[static_cast<size_t>(i.column())].kind == ColumnKind::Check)
                GridDelegate::paint(p, o, i);  // the grid's own check box either way
            else
                QStyledItemDelegate::paint(p, o, i);
        }
    };
    DbfSource src(makeEventsDbf(dir.path()));
    Grid grid(src);
    grid.setColumns(eventColumns());
    // A 30-pixel contact column forces the contact texts to be elided in both paths.
    grid.setColumnWidth(3, 30);  // elided contacts
    grid.setRowStyler([&](int row, bool selected) {
        RowStyle s;
        if (src.valueAt(row, 4).toBool()) {
            s.text = QColor(0, 0, 128);
            s.strikeOut = true;
            s.background = selected ? QColor(200, 200, 255) : QColor(230, 230, 230);
        }
        return s;
    });
    grid.setMultiSelect(true);
    grid.resize(500, 260);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    const QDate today(2026, 12, 16);
    // The comparison runs once without grouping and once grouped by the start column.
    for (int group : {-1, 2}) {
        SCOPED_TRACE(group);
        grid.setToday([today] { return today; });
        grid.setGroupColumn(group);
        grid.setFocusedSourceRow(1);  // the completed one, selected and focused
        grid.selectionModel()->select(grid.gridModel()->indexOfSourceRow(4),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // The own delegate is restored before the stock one goes out of scope at the end of the
        // loop pass.
        QAbstractItemDelegate* own = grid.itemDelegate();
        const QImage fast = grid.viewport()->grab().toImage();
        StockPaint stock(&grid);
        grid.setItemDelegate(&stock);
        const QImage slow = grid.viewport()->grab().toImage();
        grid.setItemDelegate(own);
        ASSERT_EQ(fast.size(), slow.size());
        // The two grabs must match pixel for pixel.
        EXPECT_TRUE(fast == slow);
    }
}

TEST_F(GridTest, EmptyTextAndCellHintsArePlainText) {
    MemorySource src({{"NOTE", FieldKind::Memo}});
    Grid grid(src);
    grid.setColumns({GridColumn("NOTE", "Note", ColumnKind::Memo)});
    grid.setEmptyText("There are no tasks defined\r\rYou can add a task");
    // Each CR is turned into LF, so "\r\r" becomes a blank line.
    EXPECT_EQ(grid.emptyText().toStdString(), "There are no tasks defined\n\nYou can add a task");
    grid.setCellHints(true);
    src.appendRow({"<img src='http://example.invalid/x.png'>\nsecond line"});
    const QModelIndex i = grid.gridModel()->index(0, 0);
    EXPECT_EQ(i.data().toString().toStdString(), "<img src='http://example.invalid/x.png'> \u2026");
    const QString hint = i.data(Qt::ToolTipRole).toString();
    EXPECT_FALSE(hint.contains("<img")) << hint.toStdString();
    // The hint holds the escaped markup, so the image tag is shown as text and never loaded.
    EXPECT_TRUE(hint.contains("&lt;img")) << hint.toStdString();
}

}  // namespace
}  // namespace telvo::ui

/*
 * Runs one parameterised suite against two DataSource adapters: MemDataSource over an in-memory
 * TMemData, and XBaseTableSource over a dbf table in a temporary folder. A factory builds each
 * adapter with the same three records. The shared tests cover reading without moving the cursor,
 * edit with post or cancel, append and remove, the post that a move forces, and the errors that
 * misuse raises. A Recorder checks the change notices the adapter sends at each step. Tests for
 * the XBase adapter only cover dates and decimals, rows that follow an index tag, reloading after
 * another writer, and a row cache that must show each change to the table.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "common/datetime.h"
#include "organizer/memdata.h"
#include "organizer/ui/memdata_source.h"
#include "platform/ui/adapters/xbase_source.h"

namespace telvo::ui {
namespace {

using Kind = DataChange::Kind;

// Subscribes at construction and unsubscribes in the destructor, so a Recorder must be destroyed
// before the source it holds by reference.
struct Recorder {
    explicit Recorder(DataSource& s) : source(s) {
        id = s.subscribe([this](const DataChange& c) { seen.push_back(c); });
    }
    ~Recorder() { source.unsubscribe(id); }
    // Reduces each notice to its kind and row and clears the list, so each check sees only the
    // notices sent since the last take.
    std::vector<std::pair<Kind, int>> take() {
        std::vector<std::pair<Kind, int>> out;
        for (const DataChange& c : seen) out.emplace_back(c.kind, c.row);
        seen.clear();
        return out;
    }
    DataSource& source;
    int id;
    std::vector<DataChange> seen;
};

// Both adapters hold the same three records: Ann 1, Bob 2, Cy 3; Bob done.
// stored(row) reads NAME of a row straight from the table underneath.
struct Fixture {
    // Owns whatever the adapter needs, with its type erased; source and both lambdas point into
    // it, so the Fixture must stay alive while they are used.
    std::shared_ptr<void> keep;
    DataSource* source = nullptr;
    // Reads NAME past the adapter, from the stored table, so a test can tell that a post really
    // reached the storage.
    std::function<std::string(int)> stored;
    std::function<int()> storedCount;
};

Fixture memFixture() {
    auto table = std::make_shared<TMemData>(std::vector<FieldDef>{
        {"Name", FieldType::String, 20}, {"Count", FieldType::Integer, 0}, {"Done", FieldType::Boolean, 0},
        {"When", FieldType::DateTime, 0}, {"Notes", FieldType::Memo, 0}});
    table->Open();
    const char* names[] = {"Ann", "Bob", "Cy"};
    for (int i = 0; i < 3; ++i) {
        table->Append();
        table->SetString("Name", names[i]);
        table->SetInteger("Count", i + 1);
        table->SetBoolean("Done", i == 1);
        // The three rows get 14, 15 and 16 December at 10:15:30; the read test expects row 1's
        // date and time from this.
        table->SetFloat("When", EncodeDateTime(2026, 12, 14 + i, 10, 15, 30));
        table->Post();
    }
    // Leaves the table on its first record before the adapter is built; every shared test expects
    // currentRow 0 at the start.
    table->First();
    auto source = std::make_shared<MemDataSource>(*table);
    Fixture f;
    // A pair destroys its second member before its first, so the adapter goes before the table it
    // reads.
    f.keep = std::make_shared<std::pair<std::shared_ptr<TMemData>, std::shared_ptr<MemDataSource>>>(table, source);
    f.source = source.get();
    // Column 0 is Name, the first FieldDef above.
    f.stored = [t = table.get()](int row) { return *t->Records()[static_cast<size_t>(row)][0]; };
    f.storedCount = [t = table.get()] { return t->RecordCount(); };
    return f;
}

// Members are destroyed in reverse order: the adapter first, then the table, then the temporary
// folder with the file.
struct XBaseHolder {
    QTemporaryDir dir;
    xbase::Table table;
    std::unique_ptr<XBaseTableSource> source;
};

Fixture xbaseFixture() {
    auto h = std::make_shared<XBaseHolder>();
    const std::string path = h->dir.filePath("items.dbf").toStdString();
    xbase::TableDef def;
    // The read test expects COUNT to give Integer and PRICE to give Float; DUE and PRICE are used
    // only by the round-trip test.
    def.fields = {{"NAME", xbase::FieldType::Character, 20, 0, true}, {"COUNT", xbase::FieldType::Numeric, 5, 0, true},
                  {"DONE", xbase::FieldType::Logical, 0, 0, true},   {"WHEN", xbase::FieldType::DateTime, 0, 0, true},
                  {"NOTES", xbase::FieldType::Memo, 0, 0, true},     {"DUE", xbase::FieldType::Date, 0, 0, true},
                  {"PRICE", xbase::FieldType::Numeric, 8, 2, true}};
    xbase::Table::Create(path, def);
    h->table.Open(path);
    const char* names[] = {"Ann", "Bob", "Cy"};
    for (int i = 0; i < 3; ++i) {
        h->table.Append();
        h->table.Field("NAME").SetString(names[i]);
        h->table.Field("COUNT").SetInteger(i + 1);
        h->table.Field("DONE").SetBoolean(i == 1);
        h->table.Field("WHEN").SetDateTime(EncodeDateTime(2026, 12, 14 + i, 10, 15, 30));
        h->table.Post();
    }
    h->table.First();
    h->source = std::make_unique<XBaseTableSource>(h->table);
    Fixture f;
    f.source = h->source.get();
    auto* holder = h.get();
    // Opens a second Table on the same file and goes to the record number the adapter maps the row
    // to, so the read comes from disk and not from the adapter's cache.
    f.stored = [holder](int row) {
        xbase::Table t;
        t.Open(holder->table.Path(), true, true);
        t.Go(holder->source->recNoAt(row));
        return t.Field("NAME").AsString();
    };
    // Counts by walking a second handle from First to Eof, the records actually stored.
    f.storedCount = [holder] {
        xbase::Table t;
        t.Open(holder->table.Path(), true, true);
        int n = 0;
        for (t.First(); !t.Eof(); t.Next()) ++n;
        return n;
    };
    // The raw holder pointer the lambdas captured stays valid as long as keep holds the holder.
    f.keep = h;
    return f;
}

// The parameter is a factory, and SetUp calls it again for each test, so no test sees another
// test's edits.
class AdapterTest : public ::testing::TestWithParam<Fixture (*)()> {
protected:
    void SetUp() override {
        fx_ = GetParam()();
        ds_ = fx_.source;
        // The names are asked in mixed case ("name", "COUNT", "When") against tables that spell
        // them "Name" or "NAME", so the lookup must ignore case in both adapters.
        name_ = ds_->fieldIndex("name");
        count_ = ds_->fieldIndex("COUNT");
        when_ = ds_->fieldIndex("When");
        ASSERT_GE(name_, 0);
        ASSERT_GE(count_, 0);
        ASSERT_GE(when_, 0);
    }
    Fixture fx_;
    DataSource* ds_ = nullptr;
    int name_ = -1, count_ = -1, when_ = -1;
};

// valueAt and value read without moving the cursor or sending notices. Only moveTo sends one,
// CursorMoved with the new row. An empty memo reads as null, and an unknown field gives -1.
TEST_P(AdapterTest, ReadsRecordsWithoutMovingTheCursor) {
    Recorder rec(*ds_);
    EXPECT_EQ(ds_->state(), DataState::Browse);
    EXPECT_EQ(ds_->recordCount(), 3);
    EXPECT_EQ(ds_->currentRow(), 0);
    EXPECT_EQ(ds_->fieldIndex("missing"), -1);
    EXPECT_EQ(ds_->fields()[static_cast<size_t>(name_)].kind, FieldKind::Text);
    EXPECT_EQ(ds_->fields()[static_cast<size_t>(name_)].width, 20);
    EXPECT_EQ(ds_->fields()[static_cast<size_t>(count_)].kind, FieldKind::Integer);
    EXPECT_EQ(ds_->fields()[static_cast<size_t>(when_)].kind, FieldKind::DateTime);
    EXPECT_EQ(ds_->valueAt(2, name_).toString(), "Cy");
    EXPECT_EQ(ds_->valueAt(1, count_).toLongLong(), 2);
    EXPECT_TRUE(ds_->valueAt(1, ds_->fieldIndex("done")).toBool());
    EXPECT_EQ(ds_->valueAt(1, when_).toDateTime().date(), QDate(2026, 12, 15));
    EXPECT_EQ(ds_->valueAt(1, when_).toDateTime().time(), QTime(10, 15, 30));
    EXPECT_TRUE(ds_->valueAt(0, ds_->fieldIndex("notes")).isNull());
    EXPECT_EQ(ds_->value(name_).toString(), "Ann");
    EXPECT_EQ(ds_->currentRow(), 0);
    EXPECT_TRUE(rec.take().empty());
    ds_->moveTo(2);
    EXPECT_EQ(ds_->value(name_).toString(), "Cy");
    EXPECT_EQ(rec.take(), (std::vector<std::pair<Kind, int>>{{Kind::CursorMoved, 2}}));
}

TEST_P(AdapterTest, EditPostReachesTheTable) {
    // The move comes before the Recorder exists, so its CursorMoved is not part of the expected
    // sequence.
    ds_->moveTo(1);
    Recorder rec(*ds_);
    ds_->edit();
    EXPECT_EQ(ds_->state(), DataState::Edit);
    ds_->setValue(name_, QString("Bea"));
    ds_->setValue(when_, QDateTime(QDate(2027, 1, 2), QTime(8, 0)));
    EXPECT_EQ(ds_->value(name_).toString(), "Bea");
    EXPECT_EQ(ds_->valueAt(0, name_).toString(), "Ann");  // other rows readable while editing
    ds_->post();
    EXPECT_EQ(ds_->state(), DataState::Browse);
    EXPECT_EQ(fx_.stored(1), "Bea");
    EXPECT_EQ(ds_->valueAt(1, when_).toDateTime().date(), QDate(2027, 1, 2));
    // Edit sends StateChanged, and each of the two setValue calls sends RecordChanged. Post sends
    // one more RecordChanged and then StateChanged back to Browse, all on row 1.
    EXPECT_EQ(rec.take(), (std::vector<std::pair<Kind, int>>{{Kind::StateChanged, 1},
                                                             {Kind::RecordChanged, 1},
                                                             {Kind::RecordChanged, 1},
                                                             {Kind::RecordChanged, 1},
                                                             {Kind::StateChanged, 1}}));
}

TEST_P(AdapterTest, CancelKeepsTheStoredValues) {
    Recorder rec(*ds_);
    ds_->edit();
    ds_->setValue(name_, QString("Zed"));
    // A null QVariant clears Count during the edit; cancel must bring back the stored 1.
    ds_->setValue(count_, QVariant());
    EXPECT_TRUE(ds_->value(count_).isNull());
    ds_->cancel();
    EXPECT_EQ(ds_->state(), DataState::Browse);
    EXPECT_EQ(ds_->value(name_).toString(), "Ann");
    EXPECT_EQ(ds_->value(count_).toLongLong(), 1);
    EXPECT_EQ(fx_.stored(0), "Ann");
    const auto notices = rec.take();
    // Only the last two notices are fixed, so the adapters may differ in what they send before
    // them.
    ASSERT_GE(notices.size(), 2u);
    EXPECT_EQ(notices[notices.size() - 2], std::make_pair(Kind::RecordChanged, 0));
    EXPECT_EQ(notices.back(), std::make_pair(Kind::StateChanged, 0));
}

TEST_P(AdapterTest, AppendPostInsertsAndRemoveDeletes) {
    Recorder rec(*ds_);
    ds_->append();
    EXPECT_EQ(ds_->state(), DataState::Insert);
    // The appended row's index is the old record count, 3.
    EXPECT_EQ(ds_->currentRow(), 3);
    ds_->setValue(name_, QString("Dee"));
    ds_->setValue(count_, 4);
    ds_->post();
    EXPECT_EQ(ds_->recordCount(), 4);
    EXPECT_EQ(ds_->currentRow(), 3);
    EXPECT_EQ(fx_.storedCount(), 4);
    EXPECT_EQ(fx_.stored(3), "Dee");
    auto notices = rec.take();
    EXPECT_NE(std::find(notices.begin(), notices.end(), std::make_pair(Kind::RecordInserted, 3)), notices.end());

    ds_->moveTo(1);
    // Drops the notices from the move so the next check sees only what remove sends.
    rec.take();
    ds_->remove();
    EXPECT_EQ(ds_->recordCount(), 3);
    EXPECT_EQ(fx_.storedCount(), 3);
    EXPECT_EQ(ds_->value(name_).toString(), "Cy");
    // After Bob at row 1 is removed, the cursor stays at index 1, which now holds Cy; that gives
    // RecordRemoved 1 and then CursorMoved 1.
    EXPECT_EQ(rec.take(), (std::vector<std::pair<Kind, int>>{{Kind::RecordRemoved, 1}, {Kind::CursorMoved, 1}}));
}

TEST_P(AdapterTest, MovingAwayPostsThePendingEdit) {
    ds_->edit();
    ds_->setValue(name_, QString("Ada"));
    // A move with an edit pending posts it first, so the stored row 0 becomes "Ada" and the state
    // is Browse again.
    ds_->moveTo(2);
    EXPECT_EQ(ds_->state(), DataState::Browse);
    EXPECT_EQ(fx_.stored(0), "Ada");
    EXPECT_EQ(ds_->currentRow(), 2);
}

TEST_P(AdapterTest, MisuseRaisesAndKeepsTheState) {
    // Each misuse throws DataSourceError: setValue while browsing, a row outside 0..2, and field
    // 99. None of them moves the cursor or changes the state.
    EXPECT_THROW(ds_->setValue(name_, QString("x")), DataSourceError);  // not editing
    EXPECT_THROW(ds_->moveTo(7), DataSourceError);
    EXPECT_THROW(ds_->moveTo(-1), DataSourceError);
    EXPECT_THROW(ds_->value(99), DataSourceError);
    EXPECT_EQ(ds_->currentRow(), 0);
    EXPECT_EQ(ds_->state(), DataState::Browse);
}

// Names the two instances by their index in the Values list.
INSTANTIATE_TEST_SUITE_P(Tables, AdapterTest, ::testing::Values(&memFixture, &xbaseFixture),
                         [](const auto& info) { return info.index == 0 ? std::string("MemData") : std::string("XBase"); });

TEST(XBaseAdapter, DatesAndDecimalsRoundTrip) {
    Fixture f = xbaseFixture();
    DataSource& ds = *f.source;
    const int due = ds.fieldIndex("DUE"), price = ds.fieldIndex("PRICE");
    EXPECT_EQ(ds.fields()[static_cast<size_t>(due)].kind, FieldKind::Date);
    EXPECT_EQ(ds.fields()[static_cast<size_t>(price)].kind, FieldKind::Float);
    // Edits row 0, where the fixture leaves the cursor, and reads back a date and a two-decimal
    // value after the post.
    ds.edit();
    ds.setValue(due, QDate(1899, 12, 29));
    ds.setValue(price, 12.5);
    ds.post();
    EXPECT_EQ(ds.value(due).toDate(), QDate(1899, 12, 29));
    EXPECT_DOUBLE_EQ(ds.value(price).toDouble(), 12.5);
}

TEST(XBaseAdapter, RowsFollowTheTagAndAMovedKeyStartsOver) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("people.dbf").toStdString();
    xbase::TableDef def;
    def.fields = {{"NAME", xbase::FieldType::Character, 20, 0, true}};
    def.tags = {{"NAME", "UPPER(NAME)"}};
    xbase::Table::Create(path, def);
    xbase::Table t;
    t.Open(path);
    // Stored as Cy, Ann, Bob. Once the UPPER(NAME) tag is set, the rows read Ann, Bob, Cy.
    for (const char* name : {"Cy", "Ann", "Bob"}) {
        t.Append();
        t.Field("NAME").SetString(name);
        t.Post();
    }
    t.SetTag("NAME");
    XBaseTableSource ds(t);
    const int name = ds.fieldIndex("NAME");
    ASSERT_EQ(ds.recordCount(), 3);
    EXPECT_EQ(ds.valueAt(0, name).toString(), "Ann");
    EXPECT_EQ(ds.valueAt(2, name).toString(), "Cy");
    ds.moveTo(0);
    Recorder rec(ds);
    ds.edit();
    // Renaming Ann to Dora makes the order Bob, Cy, Dora. The cursor follows the record to row 2,
    // and the adapter sends Reset with row 2.
    ds.setValue(name, QString("Dora"));  // moves to the end of the order
    ds.post();
    EXPECT_EQ(ds.currentRow(), 2);
    EXPECT_EQ(ds.value(name).toString(), "Dora");
    EXPECT_EQ(ds.valueAt(0, name).toString(), "Bob");
    const auto notices = rec.take();
    EXPECT_NE(std::find(notices.begin(), notices.end(), std::make_pair(Kind::Reset, 2)), notices.end());
}

TEST(XBaseAdapter, ReloadSeesAnotherWriter) {
    Fixture f = xbaseFixture();
    auto* holder = static_cast<XBaseHolder*>(f.keep.get());
    Recorder rec(*f.source);
    {
        xbase::Table other;
        other.Open(holder->table.Path());
        other.Append();
        other.Field("NAME").SetString("Eve");
        other.Post();
    }
    holder->table.Refresh();
    static_cast<XBaseTableSource*>(f.source)->reload();
    EXPECT_EQ(f.source->recordCount(), 4);
    EXPECT_EQ(rec.take().front().first, Kind::Reset);
}


// Values are read by blocks of rows and only for the fields asked for;
// whatever changes the table, a row read again shows the change.
TEST(XBaseAdapter, CachedRowsShowChangesToTheTable) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("many.dbf").toStdString();
    xbase::TableDef def;
    def.fields = {{"NAME", xbase::FieldType::Character, 12, 0, true}, {"N", xbase::FieldType::Numeric, 6, 0, true}};
    xbase::Table::Create(path, def);
    xbase::Table t;
    t.Open(path);
    const int rows = 4500;  // more than the cache holds
    for (int i = 0; i < rows; ++i) {
        t.Append();
        t.Field("NAME").SetString("R" + std::to_string(i));
        t.Field("N").SetInteger(i);
        t.Post();
    }
    t.First();
    XBaseTableSource ds(t);
    const int name = ds.fieldIndex("NAME"), n = ds.fieldIndex("N");
    auto nameAt = [&](int row) { return ds.valueAt(row, name).toString().toStdString(); };
    // Reading every row's NAME in order fills the cache and pushes earlier blocks out of it.
    for (int row = 1; row < rows; ++row) ASSERT_EQ(nameAt(row), "R" + std::to_string(row));
    // Reads NAME again for blocks already pushed out, then reads N, a field not read before for
    // these rows.
    for (int row : {1, 63, 64, 65, 2000, rows - 1}) {  // evicted blocks read again, a field asked later
        EXPECT_EQ(nameAt(row), "R" + std::to_string(row));
        EXPECT_EQ(ds.valueAt(row, n).toInt(), row);
    }
    EXPECT_EQ(ds.currentRow(), 0);
    EXPECT_EQ(ds.value(name).toString(), "R0");  // the cursor stayed

    struct Change {
        const char* what;
        int row;
        std::function<void(const std::string&)> apply;
    };
    // Changes a row in two ways: through a second handle followed by reload, and through a post on
    // the adapter itself. Record 71 on disk is row 70 of this table, which has no tag.
    const std::vector<Change> changes = {
        {"another writer, then reload", 70,
         [&](const std::string& text) {
             xbase::Table other;
             other.Open(path);
             other.Go(71);
             other.Edit();
             other.Field("NAME").SetString(text);
             other.Post();
             other.Close();
             ds.reload();
         }},
        {"a post through the source", 4400,
         [&](const std::string& text) {
             ds.moveTo(4400);
             ds.edit();
             ds.setValue(name, QString::fromStdString(text));
             ds.post();
             // Puts the cursor back on row 0 so the next step starts from the same place.
             ds.moveTo(0);
         }},
    };
    // Each round reads the row and its neighbour into the cache first. After the change, the row
    // must show the new text and the neighbour must stay as it was.
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(nameAt(c.row), "R" + std::to_string(c.row));  // cached
        nameAt(c.row + 1);
        c.apply("New " + std::to_string(c.row));
        EXPECT_EQ(nameAt(c.row), "New " + std::to_string(c.row));
        EXPECT_EQ(nameAt(c.row + 1), "R" + std::to_string(c.row + 1));
    }

    // While a record is edited, rows not read before come as stored; a
    // cancelled edit leaves the row as stored.
    ds.moveTo(3000);
    // While row 3000 is being edited, row 3001, never read before, comes as stored, and row 3000
    // shows the pending text until cancel.
    ds.edit();
    ds.setValue(name, QString("Pending"));
    EXPECT_EQ(nameAt(3001), "R3001");
    EXPECT_EQ(nameAt(3000), "Pending");
    ds.cancel();
    ds.moveTo(0);
    EXPECT_EQ(nameAt(3000), "R3000");
}

}  // namespace
}  // namespace telvo::ui

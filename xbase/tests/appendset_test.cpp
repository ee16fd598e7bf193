// Records appended as one set: hidden from every reader until shown, gone
// again when dropped, and never half shown by a writer that dies.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "test_support.h"
#include "xbase.h"

using namespace telvo::xbase;

namespace appendset_test {

void MakeSetTable(const std::string& path) {
    TableDef d;
    d.fields = {{"ID", FieldType::Character, 8, 0, true},
                {"NAME", FieldType::Character, 40, 0, true},
                {"NOTE", FieldType::Memo, 0, 0, true}};
    d.tags = {{"ID", "ID"}, {"NAME", "UPPER(NAME)"}};
    Table::Create(path, d);
}

void Add(Table& t, int n);

// A new table holding records 1 to n.
void MakeSetTable(const std::string& path, int n) {
    MakeSetTable(path);
    Table w;
    w.Open(path);
    for (int k = 1; k <= n; ++k) Add(w, k);
}

std::string IdOf(int n) {
    char id[16];
    std::snprintf(id, sizeof id, "R%07d", n);
    return id;
}

// Long names split index pages, so dropping takes keys out of split pages too.
void Add(Table& t, int n) {
    t.Append();
    t.Field("ID").SetString(IdOf(n));
    t.Field("NAME").SetString(std::string(IdOf(n)) + std::string(size_t(n % 29), char('A' + n % 26)));
    t.Field("NOTE").SetString("note of " + IdOf(n) + std::string(size_t(n % 170), '.'));
    t.Post();
}

std::string Bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// What a reader of its own lists in record order and through each tag,
// and finds by key.
std::vector<std::string> Listed(const std::string& path) {
    Table t;
    t.Open(path, true, true);
    std::vector<std::string> ids;
    for (t.First(); !t.Eof(); t.Next()) ids.push_back(t.Field("ID").AsString());
    for (const char* tag : {"ID", "NAME"}) {
        t.SetTag(tag);
        size_t walked = 0;
        for (t.First(); !t.Eof(); t.Next()) ++walked;
        EXPECT_EQ(walked, ids.size()) << tag;
    }
    t.SetTag("ID");
    for (const auto& id : ids) {
        EXPECT_TRUE(t.Seek(id)) << id;
        EXPECT_EQ(t.Field("NOTE").AsString().substr(0, 16), "note of " + id);
    }
    return ids;
}

std::vector<std::string> Ids(int from, int to) {
    std::vector<std::string> out;
    for (int n = from; n <= to; ++n) out.push_back(IdOf(n));
    return out;
}

}  // namespace appendset_test

using namespace appendset_test;

TEST(AppendSet, HiddenFromEveryReaderUntilShown) {
    TempDir dir;
    const std::string path = dir / "t.dbf";
    MakeSetTable(path);
    Table w;
    w.Open(path);
    for (int n = 1; n <= 3; ++n) Add(w, n);
    w.BeginAppendSet();
    for (int n = 4; n <= 8; ++n) Add(w, n);
    EXPECT_TRUE(w.IsDeleted());
    EXPECT_EQ(w.AppendSetRecords(), (std::vector<uint32_t>{4, 5, 6, 7, 8}));
    EXPECT_EQ(Listed(path), Ids(1, 3));
    {
        Table r;
        r.Open(path, true, true);
        r.SetTag("ID");
        EXPECT_FALSE(r.Seek(IdOf(5)));
    }
    if (HavePythonDbf()) {
        // Another program reads them as deleted records.
        const std::string out = RunPython(dir, "import dbf\nt = dbf.Table('" + path + "')\nt.open()\n"
                                               "print(len(t), sum(dbf.is_deleted(r) for r in t))\n");
        EXPECT_EQ(out, "8 5\n");
    }
    EXPECT_EQ(w.ShowAppendSet(2), 3u);
    EXPECT_EQ(Listed(path), Ids(1, 5));
    EXPECT_EQ(w.ShowAppendSet(100), 0u);
    EXPECT_EQ(Listed(path), Ids(1, 8));
    // The set is over: the next record shows at once.
    Add(w, 9);
    EXPECT_FALSE(w.IsDeleted());
    EXPECT_EQ(Listed(path), Ids(1, 9));
}

// Dropped while nothing else was written: the count, the records, the memo
// file and the tags are as before, also after part of the set was shown;
// the table takes new records where the set was.
TEST(AppendSet, DroppedFromTheEndLeavesTheTableAsItWas) {
    TempDir dir;
    const std::string path = dir / "t.dbf", memo = dir / "t.fpt";
    MakeSetTable(path);
    Table w;
    w.Open(path);
    for (int n = 1; n <= 40; ++n) Add(w, n);
    for (size_t shownFirst : {size_t(0), size_t(150)}) {
        SCOPED_TRACE(shownFirst);
        const std::string dbfBefore = Bytes(path), fptBefore = Bytes(memo);
        w.BeginAppendSet();
        for (int n = 1000; n < 1300; ++n) Add(w, n);
        if (shownFirst) {
            EXPECT_EQ(w.ShowAppendSet(shownFirst), 300 - shownFirst);
        }
        w.DropAppendSet();
        EXPECT_EQ(w.RecordCount(), 40u);
        EXPECT_EQ(Listed(path), Ids(1, 40));
        // Byte for byte up to the end mark, which stays the first hidden
        // record's deleted flag for a reader stepping over them.
        EXPECT_EQ(Bytes(path).substr(0, dbfBefore.size() - 1), dbfBefore.substr(0, dbfBefore.size() - 1));
        EXPECT_EQ(Bytes(memo), fptBefore);
    }
    Add(w, 41);
    EXPECT_EQ(Listed(path), Ids(1, 41));
    if (HavePythonDbf()) {
        const std::string out = RunPython(dir, "import dbf\nt = dbf.Table('" + path + "')\nt.open()\n"
                                               "print(len(t), t[40].id, t[40].note.startswith('note of R0000041'))\n");
        EXPECT_EQ(out, "41 R0000041 True\n");
    }
}

// Another writer in the table during the set: its records and memos stay,
// and the set, which can no longer come off the end, stays hidden.
TEST(AppendSet, AnotherWriterMeanwhileKeepsItsWritesAndTheSetStaysHidden) {
    TempDir dir;
    const std::string path = dir / "t.dbf";
    MakeSetTable(path, 3);
    for (bool between : {true, false}) {
        SCOPED_TRACE(between ? "between its posts" : "after them");
        Table w, other;
        w.Open(path);
        other.Open(path);
        const uint32_t count = w.RecordCount();
        w.BeginAppendSet();
        Add(w, 100);
        if (between) Add(other, 200);
        Add(w, 101);
        if (!between) {
            // A new memo for a record already there, written after the set.
            other.SetTag("ID");
            ASSERT_TRUE(other.Seek(IdOf(2)));
            other.Edit();
            other.Field("NOTE").SetString("note of R0000002, edited");
            other.Post();
        }
        w.DropAppendSet();
        EXPECT_EQ(w.RecordCount(), count + (between ? 3u : 2u));
        EXPECT_EQ(Listed(path), (std::vector<std::string>{IdOf(1), IdOf(2), IdOf(3), IdOf(200)}));
        Table r;
        r.Open(path, true, true);
        r.SetTag("ID");
        ASSERT_TRUE(r.Seek(IdOf(2)));
        EXPECT_EQ(r.Field("NOTE").AsString(), between ? "note of R0000002.." : "note of R0000002, edited");
    }
}

// A writer killed in the middle of a set leaves a table that opens, with
// none of the set's records shown.
TEST(AppendSet, AWriterKilledDuringTheSetShowsNothingOfIt) {
    TempDir dir;
    const std::string path = dir / "t.dbf";
    MakeSetTable(path, 5);
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        Table w;
        w.Open(path);
        w.BeginAppendSet();
        for (int n = 10; n < 200; ++n) Add(w, n);
        raise(SIGKILL);
        _exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(Listed(path), Ids(1, 5));
    Table w;
    w.Open(path);
    Add(w, 6);
    EXPECT_EQ(Listed(path), Ids(1, 6));
}

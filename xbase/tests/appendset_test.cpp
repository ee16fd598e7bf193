// Records appended as one set: hidden from every reader until shown, gone
// again when dropped, and never half shown by a writer that dies.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "common/tests/syscall_faults.h"
#include "file.h"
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
    w.ShowAppendSet();
    EXPECT_EQ(Listed(path), Ids(1, 8));
    EXPECT_FALSE(std::filesystem::exists(path + ".show~"));
    // Shown, the set is the table's: a drop now leaves it.
    w.DropAppendSet();
    EXPECT_EQ(Listed(path), Ids(1, 8));
    // The set is over: the next record shows at once.
    Add(w, 9);
    EXPECT_FALSE(w.IsDeleted());
    EXPECT_EQ(Listed(path), Ids(1, 9));
}

// Dropped while nothing else was written: the count, the records, the memo
// file and the tags are as before, also after a show the disk had no room
// for; the table takes new records where the set was.
TEST(AppendSet, DroppedFromTheEndLeavesTheTableAsItWas) {
    TempDir dir;
    const std::string path = dir / "t.dbf", memo = dir / "t.fpt";
    MakeSetTable(path);
    Table w;
    w.Open(path);
    for (int n = 1; n <= 40; ++n) Add(w, n);
    for (bool showFailed : {false, true}) {
        SCOPED_TRACE(showFailed ? "after a show that failed" : "never shown");
        const std::string dbfBefore = Bytes(path), fptBefore = Bytes(memo);
        w.BeginAppendSet();
        for (int n = 1000; n < 1300; ++n) Add(w, n);
        if (showFailed) {
            detail::SetWriteBudgetForTest(0);
            EXPECT_THROW(w.ShowAppendSet(), Error);
            detail::SetWriteBudgetForTest(-1);
            EXPECT_EQ(Listed(path), Ids(1, 40));
            EXPECT_FALSE(std::filesystem::exists(path + ".show~"));
            EXPECT_FALSE(std::filesystem::exists(path + ".show~.new"));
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


namespace appendset_test {

// Two tables of one folder, five records each, and hidden sets of 300 and
// 1 records written into them.
struct TwoTables {
    TempDir dir;
    const std::string a = dir / "a.dbf", b = dir / "b.dbf";
    TwoTables() {
        for (const auto& p : {a, b}) {
            MakeSetTable(p);
            Table t;
            t.Open(p);
            for (int n = 1; n <= 5; ++n) Add(t, n);
        }
    }
    void WriteSets(Table& ta, Table& tb) const {
        ta.Open(a);
        tb.Open(b);
        ta.BeginAppendSet();
        tb.BeginAppendSet();
        for (int n = 100; n < 400; ++n) Add(ta, n);
        Add(tb, 100);
    }
    // "before" or "whole" when both tables agree on it.
    std::string Seen() const {
        std::vector<std::string> wholeA = Ids(1, 5), wholeB = Ids(1, 5);
        const auto set = Ids(100, 399);
        wholeA.insert(wholeA.end(), set.begin(), set.end());
        wholeB.push_back(IdOf(100));
        const auto listedA = Listed(a), listedB = Listed(b);
        if (listedA == Ids(1, 5) && listedB == Ids(1, 5)) return "before";
        if (listedA == wholeA && listedB == wholeB) return "whole";
        return std::to_string(listedA.size()) + " and " + std::to_string(listedB.size()) + " listed";
    }
    std::vector<std::string> Journals() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir.path))
            if (e.path().filename().string().find(".show~") != std::string::npos) out.push_back(e.path().filename());
        return out;
    }
};

// Clears the deleted flags of records first..last in the file, as a show
// killed while it put them down leaves them.
void ClearFlags(const std::string& path, uint32_t first, uint32_t last) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    unsigned char h[12];
    f.read(reinterpret_cast<char*>(h), sizeof h);
    const uint64_t headerLen = h[8] | (h[9] << 8), recLen = h[10] | (h[11] << 8);
    for (uint32_t n = first; n <= last; ++n) {
        f.seekp(std::streamoff(headerLen + (n - 1) * recLen));
        f.put(' ');
    }
}

}  // namespace appendset_test

// A process killed at each step of a show of two tables' sets leaves both
// shown or neither: every reader sees it so at once, and the next writer to
// open the tables finishes what was made and clears away what was not.
TEST(AppendSet, AShowKilledAtAnyStepLeavesAllOrNothingShown) {
    using namespace telvo::test;
    struct Case {
        const char* what;
        std::function<void()> arm;
        const char* expect;
        bool halfPutDown = false;
    };
    const std::vector<Case> cases = {
        {"writing the second table's journal", [] { KillInsidePwrite(1); }, "before"},
        {"writing the first table's journal", [] { KillInsidePwrite(2); }, "before"},
        {"at the first journal's rename", [] { KillAtNameChange(1); }, "before"},
        {"right after the rename", [] { KillAfterNameChange(1); }, "whole"},
        {"right after the rename, half the flags down", [] { KillAfterNameChange(1); }, "whole", true},
        {"removing the second journal", [] { KillAtNameChange(2); }, "whole"},
        {"removing the first journal", [] { KillAtNameChange(3); }, "whole"},
        {"not killed", nullptr, "whole"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TwoTables t;
        const ChildEnd end = RunInChild([&] {
            Table ta, tb;
            t.WriteSets(ta, tb);
            if (c.arm) c.arm();
            Table::ShowAppendSets({&ta, &tb});
            return 0;
        });
        ASSERT_TRUE(end.started);
        EXPECT_EQ(end.killed, c.arm != nullptr) << end.report;
        if (c.halfPutDown) ClearFlags(t.a, 6, 155);
        // Readers alone (read-only handles) see it whole or not at all.
        EXPECT_EQ(t.Seen(), c.expect);
        {
            Table ta, tb;
            ta.Open(t.a);
            tb.Open(t.b);
        }
        EXPECT_EQ(t.Journals(), std::vector<std::string>{});
        EXPECT_EQ(t.Seen(), c.expect);
        if (HavePythonDbf() && std::string(c.expect) == "whole") {
            const std::string out = RunPython(t.dir, "import dbf\nt = dbf.Table('" + t.a + "')\nt.open()\n"
                                                     "print(len(t), sum(dbf.is_deleted(r) for r in t))\n");
            EXPECT_EQ(out, "305 0\n");
        }
    }
}

// Sets shown one after another while another handle reads the table again
// and again under a steady read: each read lists whole sets only.
TEST(AppendSet, ASteadyReadSeesEachSetWholeOrNotAtAll) {
    TempDir dir;
    const std::string path = dir / "t.dbf";
    MakeSetTable(path);
    constexpr int kSets = 20, kPerSet = 150;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        Table w;
        w.Open(path);
        for (int s = 0; s < kSets; ++s) {
            w.BeginAppendSet();
            for (int n = 0; n < kPerSet; ++n) Add(w, s * 1000 + n);
            w.ShowAppendSet();
        }
        done = true;
    });
    Table r;
    r.Open(path, true, true);
    std::set<size_t> counts;
    bool last = false;
    while (!last) {
        last = done;
        SteadyRead steady(r);
        size_t n = 0;
        for (r.First(); !r.Eof(); r.Next()) ++n;
        counts.insert(n);
    }
    writer.join();
    for (size_t n : counts) EXPECT_EQ(n % kPerSet, 0u) << n << " records listed";
    EXPECT_EQ(*counts.rbegin(), size_t(kSets * kPerSet));
}

// A show whose flags are put down later: this engine's readers list the set
// at once, another program reads its records deleted until PutDownShows,
// which runs on any thread. An edit or deletion meanwhile stays as made.
TEST(AppendSet, AShowPutDownLaterListsTheSetAtOnce) {
    for (bool changed : {false, true}) {
        SCOPED_TRACE(changed ? "with an edit and a deletion before the flags are down" : "untouched");
        TempDir dir;
        const std::string path = dir / "t.dbf";
        MakeSetTable(path);
        Table w;
        w.Open(path);
        for (int n = 1; n <= 2; ++n) Add(w, n);
        w.BeginAppendSet();
        for (int n = 3; n <= 12; ++n) Add(w, n);
        Table::ShowAppendSets({&w}, false);
        EXPECT_EQ(Listed(path), Ids(1, 12));
        EXPECT_TRUE(std::filesystem::exists(path + ".show~"));
        const auto deleted = [&] {
            return RunPython(dir, "import dbf\nt = dbf.Table('" + path + "')\nt.open()\n"
                                  "print(sum(dbf.is_deleted(r) for r in t))\n");
        };
        if (HavePythonDbf()) {
            EXPECT_EQ(deleted(), "10\n");
        }
        std::vector<std::string> want = Ids(1, 12);
        if (changed) {
            w.SetTag("ID");
            ASSERT_TRUE(w.Seek(IdOf(11)));
            w.Edit();
            w.Field("NOTE").SetString("note of R0000011, edited");
            w.Post();
            ASSERT_TRUE(w.Seek(IdOf(12)));
            w.Delete();
            want.pop_back();
        }
        std::thread([&] { Table::PutDownShows(path); }).join();
        EXPECT_FALSE(std::filesystem::exists(path + ".show~"));
        EXPECT_EQ(Listed(path), want);
        if (HavePythonDbf()) {
            EXPECT_EQ(deleted(), changed ? "1\n" : "0\n");
        }
        if (changed) {
            Table r;
            r.Open(path, true, true);
            r.SetTag("ID");
            ASSERT_TRUE(r.Seek(IdOf(11)));
            EXPECT_EQ(r.Field("NOTE").AsString(), "note of R0000011, edited");
        }
    }
}

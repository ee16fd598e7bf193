// Processes killed with SIGKILL in the middle of a pack or of a record's
// write: the table then opens with its files from one set, every record old
// or new as a whole, and every tag complete.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>

#include "common/tests/syscall_faults.h"
#include "test_support.h"
#include "xbase.h"

using namespace telvo::xbase;
namespace fs = std::filesystem;

namespace {

// Runs body in a child process that ends with _exit(0) after it; answers
// how the child ended and what the fault said before it struck.
struct Ending {
    bool killed = false;
    std::string report;
};
Ending InChild(const std::function<void()>& body) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return {};
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        telvo::test::ReportKillsTo(pipeFds[1]);
        try {
            body();
        } catch (const std::exception& e) {
            fprintf(stderr, "child: %s\n", e.what());
            _exit(1);
        }
        _exit(0);
    }
    close(pipeFds[1]);
    Ending end;
    char buf[512];
    for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) != 0;)
        if (n > 0) end.report.append(buf, size_t(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    end.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    EXPECT_TRUE(end.killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << "status " << status;
    return end;
}

std::set<std::string> FilesIn(const TempDir& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir.path)) out.insert(e.path().filename().string());
    return out;
}

// Each tag of the open table walks every visible record once, in key order,
// and finds each by its key.
void ExpectTagsComplete(Table& t, const std::vector<std::pair<std::string, std::function<std::string(Table&)>>>& keys) {
    std::set<uint32_t> visible;
    t.SetTag("");
    for (t.First(); !t.Eof(); t.Next()) visible.insert(t.RecNo());
    for (const auto& [tag, keyOf] : keys) {
        t.SetTag(tag);
        std::set<uint32_t> walked;
        std::string last;
        for (t.First(); !t.Eof(); t.Next()) {
            EXPECT_TRUE(walked.insert(t.RecNo()).second) << tag << " lists record " << t.RecNo() << " twice";
            EXPECT_LE(last, keyOf(t)) << tag;
            last = keyOf(t);
        }
        EXPECT_EQ(walked, visible) << tag;
        for (uint32_t n : visible) {
            t.Go(n);
            const std::string key = keyOf(t);
            ASSERT_TRUE(t.Seek(key)) << tag << " " << key;
            EXPECT_EQ(keyOf(t), key) << tag;
        }
    }
}

// ---------------------------------------------------------------- pack

TableDef PackDef() {
    TableDef d;
    d.fields = {{"ID", FieldType::Character, 8, 0, false},
                {"NAME", FieldType::Character, 40, 0, true},
                {"NOTE", FieldType::Memo, 0, 0, true}};
    d.tags = {{"ID", "ID"}, {"NAME", "UPPER(NAME)"}};
    return d;
}

std::string NoteOf(const std::string& id) { return "note of " + id + std::string(id.size() * 37, '.'); }

constexpr int kPackRecords = 60;

// Records 1..60, every third one deleted.
void MakePackTable(const std::string& path) {
    Table::Create(path, PackDef());
    Table t;
    t.Open(path);
    for (int i = 1; i <= kPackRecords; ++i) {
        char id[16];
        snprintf(id, sizeof id, "R%05d", i);
        t.Append();
        t.Field("ID").SetString(id);
        t.Field("NAME").SetString("name " + std::to_string((i * 7919) % 1000));
        t.Field("NOTE").SetString(NoteOf(id));
        t.Post();
        if (i % 3 == 0) t.Delete();
    }
}

}  // namespace

// A kill before each rename of a pack, those that make the new files
// included: the next opener finds the old table or the packed one, each
// record with its own memo and every tag complete, and no leftovers.
TEST(KilledPack, TheNextOpenerFindsTheOldTableOrThePackedOne) {
    TempDir dir;
    const std::string path = dir / "t.dbf";
    std::set<uint32_t> counts;
    int kills = 0;
    for (int nth = 1;; ++nth) {
        for (const auto& f : FilesIn(dir)) fs::remove(dir / f);
        MakePackTable(path);
        const Ending end = InChild([&] {
            telvo::test::KillAtRename(nth);
            Executor x;
            x.Execute("set default to ?", {dir.path.string()});
            x.Execute("use t excl");
            x.Execute("pack");
            x.Execute("use");
        });
        EngineSettings s;
        s.showDeleted = true;
        Table t(s);
        ASSERT_NO_THROW(t.Open(path)) << end.report;
        const uint32_t n = t.RecordCount();
        counts.insert(n);
        EXPECT_TRUE(n == kPackRecords || n == kPackRecords - kPackRecords / 3) << end.report;
        for (t.First(); !t.Eof(); t.Next()) {
            const std::string id = t.Field("ID").AsString();
            ASSERT_NO_THROW(EXPECT_EQ(t.Field("NOTE").AsString(), NoteOf(id)) << end.report);
            EXPECT_EQ(t.IsDeleted(), std::stoi(id.substr(1)) % 3 == 0) << end.report;
        }
        ExpectTagsComplete(t, {{"ID", [](Table& r) { return r.Field("ID").AsString(); }},
                               {"NAME", [](Table& r) {
                                    std::string k = r.Field("NAME").AsString();
                                    for (auto& c : k) c = char(std::toupper(static_cast<unsigned char>(c)));
                                    return k;
                                }}});
        EXPECT_EQ(FilesIn(dir), (std::set<std::string>{"t.cdx", "t.dbf", "t.fpt"})) << end.report;
        if (HasFailure()) break;
        if (!end.killed) break;
        ++kills;
    }
    // Kills fell before the new set was marked and after.
    EXPECT_GT(kills, 4);
    EXPECT_EQ(counts.size(), 2u);
    if (HavePythonDbf()) {
        std::string out = RunPython(dir, "import dbf\nt = dbf.Table('" + path + "')\nt.open()\n"
                                         "print(len(t), all(r.note == 'note of ' + r.id.strip() + '.' * 222 for r in t))\n");
        EXPECT_EQ(out, std::to_string(kPackRecords - kPackRecords / 3) + " True\n");
    }
}

// An opener that found the old file and waited for the lock while a pack
// ran opens the packed table, not the old file with the new memos.
TEST(KilledPack, AnOpenerWaitingThroughAPackOpensThePackedTable) {
    TempDir dir;
    const std::string path = dir / "t.dbf";
    MakePackTable(path);
    Executor x;
    x.Execute("set default to ?", {dir.path.string()});
    x.Execute("use t excl");
    bool packed = false;
    EngineSettings s;
    s.sleep = [&](int) {
        if (packed) return;
        packed = true;
        x.Execute("pack");
        x.Execute("use");
    };
    Table t(s);
    t.Open(path);
    EXPECT_TRUE(packed);
    EXPECT_EQ(t.RecordCount(), uint32_t(kPackRecords - kPackRecords / 3));
    t.Go(t.RecordCount());
    EXPECT_EQ(t.Field("NOTE").AsString(), NoteOf(t.Field("ID").AsString()));
}

// ---------------------------------------------------------------- records

namespace {

// Records of 538 bytes after a 520-byte header: record 7 runs from 3748
// over the page boundary at 4096 to 4286. CODE lies behind the boundary.
TableDef RecordDef() {
    TableDef d;
    d.fields = {{"ID", FieldType::Character, 10, 0, false},       {"CAPTION", FieldType::Character, 254, 0, true},
                {"LOCATION", FieldType::Character, 254, 0, true}, {"CODE", FieldType::Character, 10, 0, true},
                {"GEN", FieldType::Integer, 0, 0, true},          {"MESS", FieldType::Memo, 0, 0, true}};
    d.tags = {{"ID", "ID"}, {"CODE", "CODE"}};
    return d;
}

void PutGeneration(Table& t, int n, int gen) {
    const std::string g = std::to_string(gen) + "-" + std::to_string(n);
    t.Field("CAPTION").SetString("caption " + g + std::string(200, 'c'));
    t.Field("LOCATION").SetString("location " + g + std::string(200, 'l'));
    t.Field("CODE").SetString("k" + g);
    t.Field("GEN").SetInteger(gen);
    t.Field("MESS").SetString("memo " + g);
}

void MakeRecordTable(const std::string& path) {
    Table::Create(path, RecordDef());
    Table t;
    t.Open(path);
    for (int i = 1; i <= 12; ++i) {
        t.Append();
        t.Field("ID").SetString("id" + std::to_string(i));
        PutGeneration(t, i, 0);
        t.Post();
    }
}

// A child that edits record 7 to generation 1 and is killed inside its nth
// write.
Ending EditKilledAt(const std::string& path, int nth) {
    return InChild([&] {
        Table t;
        t.Open(path);
        t.Go(7);
        t.Edit();
        PutGeneration(t, 7, 1);
        telvo::test::KillInsidePwrite(nth);
        t.Post();
    });
}

// The report of a kill inside record 7's write, cut at the page boundary.
bool CutTheRecord(const Ending& end, const std::string& path) {
    return end.report.find("pwrite " + path + " 3748 538 348") != std::string::npos;
}

// The record's fields all of one generation; answers it.
int GenerationOf(Table& t) {
    const int gen = int(t.Field("GEN").AsInteger());
    const std::string g = std::to_string(gen) + "-" + std::to_string(t.RecNo());
    EXPECT_EQ(t.Field("CAPTION").AsString(), "caption " + g + std::string(200, 'c'));
    EXPECT_EQ(t.Field("LOCATION").AsString(), "location " + g + std::string(200, 'l'));
    EXPECT_EQ(t.Field("CODE").AsString(), "k" + g);
    EXPECT_EQ(t.Field("MESS").AsString(), "memo " + g);
    return gen;
}

}  // namespace

// A kill inside each write of a post (a write over two pages cut at the
// boundary, as the kernel does when the kill comes between them): the
// record is then the old one or the new one, with the keys it holds.
TEST(KilledPost, AKillInsideEachWriteLeavesTheOldRecordOrTheNew) {
    TempDir dir;
    const std::string path = dir / "t.dbf";
    std::set<int> outcomes;
    bool recordCut = false;
    for (int nth = 1;; ++nth) {
        for (const auto& f : FilesIn(dir)) fs::remove(dir / f);
        MakeRecordTable(path);
        const Ending end = EditKilledAt(path, nth);
        recordCut = recordCut || CutTheRecord(end, path);
        Table t;
        ASSERT_NO_THROW(t.Open(path)) << end.report;
        ASSERT_EQ(t.RecordCount(), 12u);
        for (t.First(); !t.Eof(); t.Next()) {
            const int gen = GenerationOf(t);
            if (t.RecNo() == 7)
                outcomes.insert(gen);
            else
                EXPECT_EQ(gen, 0);
        }
        ExpectTagsComplete(t, {{"ID", [](Table& r) { return r.Field("ID").AsString(); }},
                               {"CODE", [](Table& r) { return r.Field("CODE").AsString(); }}});
        t.SetTag("CODE");
        t.Go(7);
        const int gen7 = int(t.Field("GEN").AsInteger());
        EXPECT_FALSE(t.Seek("k" + std::to_string(1 - gen7) + "-7")) << end.report;
        if (HasFailure()) {
            ADD_FAILURE() << "killed at write " << nth << ": " << end.report;
            break;
        }
        if (!end.killed) break;
    }
    EXPECT_TRUE(recordCut);
    EXPECT_EQ(outcomes, (std::set<int>{0, 1}));
    if (HavePythonDbf()) {
        std::string out = RunPython(dir, "import dbf\nt = dbf.Table('" + path + "')\nt.open()\nr = t[6]\n"
                                         "print(r.gen, r.code.strip(), r.mess, r.caption.startswith('caption 1-7'))\n");
        EXPECT_EQ(out, "1 k1-7 memo 1-7 True\n");
    }
}

// A writer that had the table open before the kill finishes the cut write
// before its own post over the same record, which keeps the other fields.
TEST(KilledPost, AnOpenWriterFinishesTheCutWriteBeforeItsOwn) {
    TempDir dir;
    const std::string path = dir / "t.dbf";
    for (int nth = 1;; ++nth) {
        for (const auto& f : FilesIn(dir)) fs::remove(dir / f);
        MakeRecordTable(path);
        Table t;
        t.Open(path);
        const Ending end = EditKilledAt(path, nth);
        ASSERT_TRUE(end.killed) << "no write of the record was cut";
        if (!CutTheRecord(end, path)) continue;
        t.Go(7);
        t.Edit();
        t.Field("LOCATION").SetString("location 1-7" + std::string(200, 'l'));
        t.Post();
        t.Close();
        t.Open(path);
        t.Go(7);
        EXPECT_EQ(GenerationOf(t), 1);
        ExpectTagsComplete(t, {{"CODE", [](Table& r) { return r.Field("CODE").AsString(); }}});
        break;
    }
}

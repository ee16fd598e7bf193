// Posts whose writes fail part way (a full disk, a file size limit) leave
// the table, its memo file and its tags as they were before the post.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>

#include "file.h"
#include "test_support.h"
#include "xbase.h"

using namespace telvo::xbase;

namespace {

struct Row {
    std::string id, name, note;
};

// Long, poorly compressible names split index pages often, up to new roots.
void MakeTable(const std::string& path) {
    TableDef d;
    d.fields = {{"ID", FieldType::Character, 6, 0, true},
                {"NAME", FieldType::Character, 60, 0, true},
                {"NOTE", FieldType::Memo, 0, 0, true}};
    d.tags = {{"ID", "ID"}, {"NAME", "UPPER(NAME)"}};
    Table::Create(path, d);
}

Row MakeRow(int n, std::mt19937& gen) {
    char id[16];
    std::snprintf(id, sizeof id, "%06d", n);
    Row r{id, std::string(id) + "-", "note " + std::string(id)};
    for (int k = 0, len = int(gen() % 50); k < len; ++k) r.name += char('A' + gen() % 26);
    r.note.append(gen() % 300, char('a' + n % 26));
    return r;
}

void Put(Table& t, const Row& r) {
    t.Field("ID").SetString(r.id);
    t.Field("NAME").SetString(r.name);
    t.Field("NOTE").SetString(r.note);
}

// Limits the bytes the process may still add to files until it is gone.
struct WriteBudget {
    explicit WriteBudget(int64_t bytes) { telvo::xbase::detail::SetWriteBudgetForTest(bytes); }
    ~WriteBudget() { telvo::xbase::detail::SetWriteBudgetForTest(-1); }
};

// Reopened apart from the writer: every counted record is there with its
// memo, each tag holds exactly the counted records and finds each by its key.
void ExpectIntact(const std::string& path, const std::vector<Row>& rows) {
    Table t;
    ASSERT_NO_THROW(t.Open(path));
    ASSERT_EQ(t.RecordCount(), rows.size());
    for (const char* tag : {"ID", "NAME"}) {
        t.SetTag(tag);
        std::vector<bool> seen(rows.size() + 1, false);
        size_t walked = 0;
        for (t.First(); !t.Eof(); t.Next()) {
            ASSERT_LE(t.RecNo(), rows.size()) << tag;
            ASSERT_FALSE(seen[t.RecNo()]) << tag << " lists record " << t.RecNo() << " twice";
            seen[t.RecNo()] = true;
            ++walked;
        }
        EXPECT_EQ(walked, rows.size()) << tag;
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        t.SetTag("ID");
        ASSERT_TRUE(t.Seek(rows[i].id)) << "ID " << rows[i].id;
        EXPECT_EQ(t.RecNo(), i + 1);
        EXPECT_EQ(t.Field("NAME").AsString(), rows[i].name);
        EXPECT_EQ(t.Field("NOTE").AsString(), rows[i].note);
        t.SetTag("NAME");
        std::string key = rows[i].name;
        for (auto& c : key) c = char(std::toupper(static_cast<unsigned char>(c)));
        ASSERT_TRUE(t.Seek(key)) << "NAME " << key;
        EXPECT_EQ(t.RecNo(), i + 1);
    }
}

void ExpectPythonReads(const TempDir& dir, const std::string& path, const std::vector<Row>& rows) {
    if (!HavePythonDbf()) return;
    std::string out = RunPython(dir, "import dbf\nt = dbf.Table('" + path + "')\nt.open()\n"
                                     "print(len(t), t[len(t) - 1].note == '" + rows.back().note + "')\n");
    EXPECT_EQ(out, std::to_string(rows.size()) + " True\n");
}

}  // namespace

TEST(WriteFailure, AFailedAppendLeavesNoTraceInTableMemosOrTags) {
    TempDir dir;
    const std::string path = dir / "t.dbf";
    MakeTable(path);
    std::mt19937 gen(7);
    std::vector<Row> rows;
    Table t;
    t.Open(path);
    // Budgets from nothing to a few posts' worth: the failing write falls
    // on the memo, the record, a leaf split or a split up to a new root.
    for (int round = 0; rows.size() < 400 && round < 400; ++round) {
        {
            WriteBudget budget(int64_t(gen() % 1500));
            for (;;) {
                Row r = MakeRow(int(rows.size()) + 1, gen);
                t.Append();
                Put(t, r);
                auto dbfSize = std::filesystem::file_size(path);
                auto fptSize = std::filesystem::file_size(dir / "t.fpt");
                try {
                    t.Post();
                } catch (const Error&) {
                    EXPECT_EQ(t.State(), TableState::Append);
                    // Nothing of the post stays behind, memo blocks included.
                    EXPECT_EQ(std::filesystem::file_size(path), dbfSize);
                    EXPECT_EQ(std::filesystem::file_size(dir / "t.fpt"), fptSize);
                    t.Cancel();
                    break;
                }
                rows.push_back(r);
            }
        }
        ExpectIntact(path, rows);
        if (HasFatalFailure() || HasFailure()) {
            ADD_FAILURE() << "after round " << round << " with " << rows.size() << " records";
            return;
        }
    }
    // The writer itself goes on from where it failed.
    Row r = MakeRow(int(rows.size()) + 1, gen);
    t.Append();
    Put(t, r);
    t.Post();
    rows.push_back(r);
    t.Close();
    ExpectIntact(path, rows);
    ExpectPythonReads(dir, path, rows);
}

TEST(WriteFailure, AFailedEditKeepsTheOldRecordAndItsKeys) {
    TempDir dir;
    const std::string path = dir / "t.dbf";
    MakeTable(path);
    std::mt19937 gen(11);
    std::vector<Row> rows;
    Table t;
    t.Open(path);
    for (int i = 1; i <= 150; ++i) {
        rows.push_back(MakeRow(i, gen));
        t.Append();
        Put(t, rows.back());
        t.Post();
    }
    int failed = 0;
    for (int round = 0; round < 300; ++round) {
        size_t i = gen() % rows.size();
        Row changed = MakeRow(int(i) + 1, gen);
        // New names all sort last, so the last leaf splits often; without a
        // new memo the failing write is an index page.
        changed.name = "Z" + changed.name.substr(0, 59);
        bool memo = gen() % 2;
        if (memo)
            changed.note += " edited";
        else
            changed.note = rows[i].note;
        WriteBudget budget(int64_t(gen() % 700));
        t.Go(uint32_t(i + 1));
        t.Edit();
        t.Field("NAME").SetString(changed.name);
        if (memo) t.Field("NOTE").SetString(changed.note);
        try {
            t.Post();
            rows[i] = changed;
        } catch (const Error&) {
            ++failed;
            t.Cancel();
            EXPECT_EQ(t.Field("NAME").AsString(), rows[i].name);
            EXPECT_EQ(t.Field("NOTE").AsString(), rows[i].note);
        }
    }
    EXPECT_GT(failed, 20);
    t.Close();
    ExpectIntact(path, rows);
}

TEST(WriteFailure, AppendsUpToAFileSizeLimitKeepTheTableWhole) {
    // A real limit: the kernel stops the writes of a child process short.
    TempDir dir;
    const std::string path = dir / "t.dbf";
    MakeTable(path);
    const std::string posted = dir / "posted";
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        FILE* out = std::fopen(posted.c_str(), "w");
        rlimit lim{64 * 1024, 64 * 1024};
        setrlimit(RLIMIT_FSIZE, &lim);
        std::mt19937 gen(3);
        int n = 0;
        try {
            Table t;
            t.Open(path);
            for (int failures = 0; failures < 20 && n < 5000;) {
                // Without memos the index outgrows the table and hits the
                // limit first, as in the field.
                Row r = MakeRow(n + 1, gen);
                r.note.clear();
                t.Append();
                Put(t, r);
                try {
                    t.Post();
                    ++n;
                } catch (const Error&) {
                    ++failures;  // later, smaller posts may still fit
                }
            }
        } catch (...) {
            _exit(2);
        }
        std::fprintf(out, "%d\n", n);
        std::fclose(out);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    int n = 0;
    FILE* in = std::fopen(posted.c_str(), "r");
    ASSERT_NE(in, nullptr);
    ASSERT_EQ(std::fscanf(in, "%d", &n), 1);
    std::fclose(in);
    ASSERT_GT(n, 10);
    // Each tag lists every counted record once and finds each by its key.
    Table t, other;
    t.Open(path);
    other.Open(path);
    ASSERT_EQ(t.RecordCount(), uint32_t(n));
    for (const char* tag : {"ID", "NAME"}) {
        t.SetTag(tag);
        int walked = 0;
        for (t.First(); !t.Eof(); t.Next()) {
            ++walked;
            std::string name = t.Field("NAME").AsString();
            for (auto& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
            other.SetTag("ID");
            ASSERT_TRUE(other.Seek(t.Field("ID").AsString()));
            EXPECT_EQ(other.RecNo(), t.RecNo());
            other.SetTag("NAME");
            ASSERT_TRUE(other.Seek(name));
            EXPECT_EQ(other.RecNo(), t.RecNo());
        }
        EXPECT_EQ(walked, n) << tag;
    }
    t.Close();
    if (HavePythonDbf()) {
        std::string out = RunPython(dir, "import dbf\nt = dbf.Table('" + path + "')\nt.open()\nprint(len(t))\n");
        EXPECT_EQ(out, std::to_string(n) + "\n");
    }
}

// Several real processes on one table: posts survive, record locks hold
// between processes, and a process killed while posting leaves a table
// that still opens.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <set>

#include "test_support.h"
#include "xbase.h"

using namespace telvo::xbase;

namespace {
// WHOSEQ joins WHO, padded to its 10 characters, with SEQ right-aligned in 6; the keys built below
// with %-10s%6d have the same layout.
TableDef SharedDef() {
    TableDef d;
    d.fields = {{"WHO", FieldType::Character, 10, 0, true},
                {"SEQ", FieldType::Integer, 0, 0, true},
                {"HITS", FieldType::Integer, 0, 0, true},
                {"NOTE", FieldType::Memo, 0, 0, true}};
    d.tags = {{"WHOSEQ", "WHO+STR(SEQ,6)"}};
    return d;
}

// Runs body in a child process; the child's exit status is its result.
pid_t Spawn(const std::function<int()>& body) {
    // Flushing every stdio buffer before fork stops parent and child from both writing the same
    // buffered output.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // rc starts at 1, so an exception thrown by body makes the child exit non-zero.
        int rc = 1;
        try {
            rc = body();
        } catch (const std::exception& e) {
            fprintf(stderr, "child: %s\n", e.what());
        }
        // _exit skips atexit handlers and static destructors, which belong to the parent's copy of
        // the test program.
        _exit(rc);
    }
    return pid;
}

int Wait(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A normal exit gives its own status; a signal gives 100 plus its number, so SIGKILL (9) gives
    // 109 and any killed child fails ASSERT_EQ(…, 0).
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

std::string NoteOf(const std::string& who, int seq) { return who + " wrote record " + std::to_string(seq); }
}  // namespace

// Two children each append 300 records, post each one a second time with a rewritten memo, and
// bump the counter in record 1 every third record; the parent then checks the count, the counter,
// every memo and the index order.
TEST(Shared, TwoProcessesPostingAtOnceLoseNothing) {
    TempDir dir;
    Table::Create(dir / "s.dbf", SharedDef());
    {
        Table t;
        t.Open(dir / "s.dbf");
        t.Append();
        t.Field("WHO").SetString("counter");
        t.Field("HITS").SetInteger(0);
        t.Post();
    }
    constexpr int kRecords = 300;
    auto worker = [&](const std::string& who) {
        return [&, who] {
            EngineSettings s;
            // Many short tries: the other side holds each lock only briefly.
            s.lockAttempts = 2000;
            s.sleep = [](int) { usleep(200); };
            Table t(s);
            t.Open(dir / "s.dbf");
            // In OnEdit mode Edit takes the record lock and Post releases it, so the counter's
            // read and write cannot interleave with the other process.
            t.SetLockMode(LockMode::OnEdit);
            for (int i = 0; i < kRecords; ++i) {
                t.Append();
                t.Field("WHO").SetString(who);
                t.Field("SEQ").SetInteger(i);
                t.Field("NOTE").SetString("draft");
                t.Post();
                t.Edit();  // a second post of the same record, memo rewritten
                t.Field("NOTE").SetString(NoteOf(who, i));
                t.Post();
                // i = 0, 3, …, 297 gives 100 bumps per worker.
                if (i % 3 == 0) {
                    t.Go(1);
                    t.Edit();  // reads the counter under its lock
                    t.Field("HITS").SetInteger(t.Field("HITS").AsInteger() + 1);
                    t.Post();
                }
            }
            return 0;
        };
    };
    pid_t a = Spawn(worker("alpha"));
    pid_t b = Spawn(worker("beta"));
    ASSERT_EQ(Wait(a), 0);
    ASSERT_EQ(Wait(b), 0);

    Table t;
    t.Open(dir / "s.dbf");
    EXPECT_EQ(t.RecordCount(), 1u + 2 * kRecords);
    t.Go(1);
    // (kRecords + 2) / 3 counts the multiples of 3 in 0..299: 302 / 3 = 100, times two workers.
    EXPECT_EQ(t.Field("HITS").AsInteger(), 2 * ((kRecords + 2) / 3));
    t.SetTag("WHOSEQ");
    for (const char* who : {"alpha", "beta"})
        for (int i = 0; i < kRecords; ++i) {
            char key[32];
            // For "alpha" and 5 the key is "alpha" plus five blanks, then five blanks and "5", as
            // the tag expression builds it.
            snprintf(key, sizeof key, "%-10s%6d", who, i);
            ASSERT_TRUE(t.Seek(key)) << key;
            EXPECT_EQ(t.Field("NOTE").AsString(), NoteOf(who, i));
        }
    std::set<uint32_t> seen;
    std::string last;
    // Every record, the counter included, must turn up in the tag walk in non-decreasing key
    // order; seen counts distinct record numbers.
    for (t.First(); !t.Eof(); t.Next()) {
        char key[32];
        snprintf(key, sizeof key, "%-10s%6d", t.Field("WHO").AsString().c_str(), int(t.Field("SEQ").AsInteger()));
        EXPECT_LE(last, key);
        last = key;
        seen.insert(t.RecNo());
    }
    EXPECT_EQ(seen.size(), 1u + 2 * kRecords);
}

// The parent holds record 1's lock: a child with default settings must fail to lock it and fail to
// post; after the parent unlocks, a second child must lock it at once and post.
TEST(Shared, AHeldRecordLockMakesTheOtherSideFailAfterFiveTries) {
    TempDir dir;
    Table::Create(dir / "s.dbf", SharedDef());
    Table holder;
    holder.Open(dir / "s.dbf");
    holder.Append();
    holder.Field("WHO").SetString("x");
    holder.Post();
    ASSERT_TRUE(holder.LockRecord());

    auto contender = [&](bool expectLocked) {
        return [&, expectLocked] {
            std::vector<int> waits;
            EngineSettings s;  // 5 attempts, 100 between
            // Records each requested sleep instead of sleeping, so the child can check how many
            // waits there were and how long each was.
            s.sleep = [&](int ms) { waits.push_back(ms); };
            Table t(s);
            t.Open(dir / "s.dbf");
            bool got = t.LockRecord(1);
            if (expectLocked) {
                // Four waits of 100 are expected; the return codes 2, 3 and 4 tell the parent
                // which check failed.
                if (got || waits != std::vector<int>{100, 100, 100, 100}) return 2;
                t.Edit();
                t.Field("WHO").SetString("y");
                // Post must throw LockError while the parent holds the lock; reaching return 3
                // means it wrote.
                try {
                    t.Post();
                    return 3;
                } catch (const LockError&) {
                }
                return 0;
            }
            if (!got || !waits.empty()) return 4;
            // Released again before the edit, whose Post then succeeds now that the parent's lock
            // is gone.
            t.UnlockRecord(1);
            t.Edit();
            t.Field("WHO").SetString("z");
            t.Post();
            return 0;
        };
    };
    EXPECT_EQ(Wait(Spawn(contender(true))), 0);
    // Refresh rereads the record from the file, which shows the child's refused post left "x".
    holder.Refresh();
    EXPECT_EQ(holder.Field("WHO").AsString(), "x");
    holder.UnlockRecord();
    EXPECT_EQ(Wait(Spawn(contender(false))), 0);
    holder.Refresh();
    EXPECT_EQ(holder.Field("WHO").AsString(), "z");
}

// An exclusive open (second argument false) fails while a shared opener exists, succeeds once it
// closes, and then keeps a new shared opener out; the empty sleep makes the retries immediate.
TEST(Shared, ExclusiveUseExcludesSharedOpeners) {
    TempDir dir;
    Table::Create(dir / "s.dbf", SharedDef());
    EngineSettings s;
    s.sleep = [](int) {};
    Table shared(s);
    shared.Open(dir / "s.dbf");
    Table excl(s);
    EXPECT_THROW(excl.Open(dir / "s.dbf", false), LockError);
    shared.Close();
    excl.Open(dir / "s.dbf", false);
    Table late(s);
    EXPECT_THROW(late.Open(dir / "s.dbf"), LockError);
}

TEST(Shared, AProcessKilledWhilePostingLeavesATableThatOpens) {
    TempDir dir;
    Table::Create(dir / "s.dbf", SharedDef());
    // The pipe lets the child report that record 501 is posted, so the kill lands while appends
    // are still under way.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = Spawn([&] {
        Table t;
        t.Open(dir / "s.dbf");
        for (int i = 0;; ++i) {
            t.Append();
            t.Field("WHO").SetString("k" + std::to_string(i % 97));
            t.Field("SEQ").SetInteger(i);
            t.Field("NOTE").SetString(std::string(size_t(i % 300), 'n'));
            t.Post();
            if (i == 500) (void)!write(ready[1], "r", 1);
        }
        return 0;
    });
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);  // the child is in full swing
    kill(pid, SIGKILL);
    // Reaps the child; its status, a kill, is not checked.
    Wait(pid);
    close(ready[0]);
    close(ready[1]);

    Table t;
    t.Open(dir / "s.dbf");
    uint32_t n = t.RecordCount();
    EXPECT_GT(n, 500u);
    for (t.First(); !t.Eof(); t.Next()) {
        int seq = int(t.Field("SEQ").AsInteger());
        // Records are appended in SEQ order from 0, so record n holds SEQ n-1, and its memo length
        // must match SEQ modulo 300.
        EXPECT_EQ(t.RecNo(), uint32_t(seq + 1));
        EXPECT_EQ(t.Field("NOTE").AsString(), std::string(size_t(seq % 300), 'n'));
    }
    t.SetTag("WHOSEQ");
    uint32_t walked = 0;
    for (t.First(); !t.Eof(); t.Next()) ++walked;
    // The tag may miss one record and no more.
    EXPECT_GE(walked + 1, n);  // at most the record being posted is not indexed yet
    // Another DBF reader opens it too.
    if (access("/usr/bin/python3", X_OK) == 0 && system("/usr/bin/python3 -c 'import dbf' 2>/dev/null") == 0) {
        std::string cmd = "/usr/bin/python3 -c \"import dbf; t = dbf.Table('" + (dir / "s.dbf") +
                          "'); t.open(); print(len(t), t[len(t)-1].seq)\"";
        FILE* p = popen(cmd.c_str(), "r");
        char buf[64] = {};
        (void)!fgets(buf, sizeof buf, p);
        pclose(p);
        EXPECT_EQ(std::string(buf), std::to_string(n) + " " + std::to_string(n - 1) + "\n");
    }
}

// 100,000 appends with a kept index tag, 100,000 seeks through the tag and a
// full ordered walk, on our tables and on SQLite (an indexed table, the
// inserts in one transaction) in the same run.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "xbase.h"

namespace {
// Rows per append; the seek and walk checks expect exactly this many hits per iteration.
constexpr int kRows = 100000;

// Test data built once: a new temporary directory, kRows ids and the same ids shuffled into the
// order the seeks use. The shuffle continues the seeded generator, so ids and order are the same
// on every run.
struct Data {
    std::string dir;
    std::vector<std::string> ids;
    std::vector<std::string> seekOrder;
    Data() {
        char tmpl[] = "/tmp/xbase-bench-XXXXXX";
        // mkdtemp fills in the XXXXXX of tmpl and returns it as the directory's path.
        dir = mkdtemp(tmpl);
        std::mt19937_64 rng(42);
        for (int i = 0; i < kRows; ++i) {
            char buf[64];
            uint64_t a = rng(), b = rng();
            // Each id is 38 characters: two braces, hex groups of 8, 4, 4, 4 and 12 digits and
            // four dashes, matching the ID field's width of 38.
            std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%04X-%012llX}", unsigned(a >> 32), unsigned(a >> 16) & 0xFFFF,
                          unsigned(a) & 0xFFFF, unsigned(b >> 48), (unsigned long long)(b & 0xFFFFFFFFFFFFull));
            ids.push_back(buf);
        }
        seekOrder = ids;
        std::shuffle(seekOrder.begin(), seekOrder.end(), rng);
    }
    // Runs at program exit, as D's object is a function-local static, and removes the directory
    // with every table and database file in it.
    ~Data() { std::filesystem::remove_all(dir); }
};
Data& D() {
    static Data d;
    return d;
}

// Four fields and one tag over ID, which XbaseSeek and XbaseWalk select by name.
telvo::xbase::TableDef Def() {
    using telvo::xbase::FieldType;
    telvo::xbase::TableDef d;
    d.fields = {{"ID", FieldType::Character, 38, 0, true},
                {"CAPTION", FieldType::Character, 60, 0, true},
                {"START", FieldType::DateTime, 0, 0, true},
                {"STATE", FieldType::Integer, 0, 0, true}};
    d.tags = {{"ID", "ID"}};
    return d;
}

// Each iteration creates the table at the same path and appends kRows records, one Post each; the
// file left by the last iteration is what XbaseSeek and XbaseWalk open.
void XbaseAppend(benchmark::State& state) {
    for (auto _ : state) {
        std::string path = D().dir + "/events.dbf";
        telvo::xbase::Table::Create(path, Def());
        telvo::xbase::Table t;
        t.Open(path);
        for (int i = 0; i < kRows; ++i) {
            t.Append();
            t.Field("ID").SetString(D().ids[size_t(i)]);
            t.Field("CAPTION").SetString("Appointment");
            // START rises by 0.01 per row, e.g. 45002.5 for i = 250; InsertRows writes the same
            // values.
            t.Field("START").SetDateTime(45000 + i / 100.0);
            // STATE is 0 to 3, so every read of it passes the >= 0 tests below.
            t.Field("STATE").SetInteger(i % 4);
            t.Post();
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
}

void XbaseSeek(benchmark::State& state) {
    telvo::xbase::Table t;
    t.Open(D().dir + "/events.dbf", true, true);
    t.SetTag("ID");
    int64_t found = 0;
    // Reading STATE after each hit counts only seeks that found a record and loaded it; a miss
    // leaves found short and flags the run.
    for (auto _ : state)
        for (auto& id : D().seekOrder) found += t.Seek(id) && t.Field("STATE").AsInteger() >= 0;
    if (found != int64_t(state.iterations()) * kRows) state.SkipWithError("a seek failed");
    state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
}

void XbaseWalk(benchmark::State& state) {
    telvo::xbase::Table t;
    t.Open(D().dir + "/events.dbf", true, true);
    t.SetTag("ID");
    int64_t rows = 0;
    // Walks in ID tag order from First until Eof, counting each record.
    for (auto _ : state) {
        for (t.First(); !t.Eof(); t.Next()) rows += t.Field("STATE").AsInteger() >= 0;
    }
    if (rows != int64_t(state.iterations()) * kRows) state.SkipWithError("the walk missed rows");
    state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
}

// Opens events.sqlite in the shared directory; the negative cache_size is in KiB, 131072 KiB or
// 128 MiB, and mmap_size is 256 MiB.
sqlite3* OpenDb() {
    sqlite3* db = nullptr;
    sqlite3_open((D().dir + "/events.sqlite").c_str(), &db);
    // A fair anchor: the whole table fits its page cache, as ours fits the
    // system's file cache.
    sqlite3_exec(db, "PRAGMA cache_size=-131072; PRAGMA mmap_size=268435456;", nullptr, nullptr, nullptr);
    return db;
}

// The rows every SQLite variant inserts, one statement each.
void InsertRows(sqlite3* db) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO events VALUES (?, ?, ?, ?)", -1, &st, nullptr);
    for (int i = 0; i < kRows; ++i) {
        // SQLITE_STATIC binds without copying; the id strings in D and the literal outlive each
        // step.
        sqlite3_bind_text(st, 1, D().ids[size_t(i)].c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 2, "Appointment", -1, SQLITE_STATIC);
        sqlite3_bind_double(st, 3, 45000 + i / 100.0);
        sqlite3_bind_int(st, 4, i % 4);
        sqlite3_step(st);
        // Reset lets the same statement run again with the next bindings.
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
}

void SqliteAppend(benchmark::State& state) {
    for (auto _ : state) {
        // The file is deleted first so each iteration builds the table and index anew.
        std::filesystem::remove(D().dir + "/events.sqlite");
        sqlite3* db = OpenDb();
        sqlite3_exec(db,
                     "CREATE TABLE events (ID TEXT, CAPTION TEXT, START REAL, STATE INTEGER);"
                     "CREATE INDEX events_id ON events(ID);",
                     nullptr, nullptr, nullptr);
        // BEGIN and COMMIT put all kRows inserts into one transaction.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        InsertRows(db);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
}

// Each insert its own transaction, as each of our posts reaches the shared
// file at once; WAL without syncs, as our posts do not sync either.
void SqliteAppendEach(benchmark::State& state) {
    for (auto _ : state) {
        // A separate file, with its WAL and shared-memory files removed, so the run starts empty
        // and leaves events.sqlite to the seeks and walk.
        std::filesystem::remove(D().dir + "/each.sqlite");
        std::filesystem::remove(D().dir + "/each.sqlite-wal");
        std::filesystem::remove(D().dir + "/each.sqlite-shm");
        sqlite3* db = nullptr;
        sqlite3_open((D().dir + "/each.sqlite").c_str(), &db);
        sqlite3_exec(db,
                     "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF;"
                     "CREATE TABLE events (ID TEXT, CAPTION TEXT, START REAL, STATE INTEGER);"
                     "CREATE INDEX events_id ON events(ID);",
                     nullptr, nullptr, nullptr);
        // With no BEGIN, each step in InsertRows commits on its own.
        InsertRows(db);
        sqlite3_close(db);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
}

void SqliteSeek(benchmark::State& state) {
    sqlite3* db = OpenDb();
    sqlite3_stmt* st = nullptr;
    // Prepared once and rebound per id; only the first row of each result is read before the
    // reset.
    sqlite3_prepare_v2(db, "SELECT STATE FROM events WHERE ID = ?", -1, &st, nullptr);
    int64_t found = 0;
    for (auto _ : state)
        for (auto& id : D().seekOrder) {
            sqlite3_bind_text(st, 1, id.c_str(), -1, SQLITE_STATIC);
            if (sqlite3_step(st) == SQLITE_ROW) found += sqlite3_column_int(st, 0) >= 0;
            sqlite3_reset(st);
        }
    sqlite3_finalize(st);
    sqlite3_close(db);
    if (found != int64_t(state.iterations()) * kRows) state.SkipWithError("a seek failed");
    state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
}

void SqliteWalk(benchmark::State& state) {
    sqlite3* db = OpenDb();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT STATE FROM events ORDER BY ID", -1, &st, nullptr);
    int64_t rows = 0;
    // Each iteration drains every row of the ordered query, counting them.
    for (auto _ : state) {
        while (sqlite3_step(st) == SQLITE_ROW) rows += sqlite3_column_int(st, 0) >= 0;
        // Rewinds the drained query so the next iteration runs it again.
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    if (rows != int64_t(state.iterations()) * kRows) state.SkipWithError("the walk missed rows");
    state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
}
}  // namespace

// Appends run first: the seeks and walks read the tables they made.
BENCHMARK(XbaseAppend)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(SqliteAppend)->Unit(benchmark::kMillisecond)->Iterations(3);
// One iteration only; no later benchmark reads its file.
BENCHMARK(SqliteAppendEach)->Unit(benchmark::kMillisecond)->Iterations(1);
// Five iterations of kRows seeks each, reported as 500,000 items.
BENCHMARK(XbaseSeek)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(SqliteSeek)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(XbaseWalk)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(SqliteWalk)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_MAIN();

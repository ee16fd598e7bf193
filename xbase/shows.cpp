// Append sets shown as one. Before a show changes any record it writes down
// what it shows in a journal beside each of its tables ("<table>.show~"),
// the first table's made by a rename: from that moment the show is made.
// Readers take the journal's records as shown until the deleted flags are
// put down and the journals removed (the first one last); whoever finds a
// made show half put down (its writer killed) finishes it. The journal of
// a show killed before its rename is a leftover, its records stay hidden.

#include <fcntl.h>
#include <strings.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "table_impl.h"

namespace telvo::xbase {

using namespace detail;

namespace {

constexpr uint8_t kShowMark[4] = {'T', 'S', 'J', '1'};
constexpr size_t kMaxJournal = size_t(64) << 20;

struct ShowEntry {
    std::string name;  // the table's file name, in the journal's folder
    RecordRuns runs;
};
struct ShowJournal {
    uint64_t group = 0;             // every journal of one show names it
    std::vector<ShowEntry> tables;  // the first one's journal makes the show
};

std::string JournalOfShow(const std::string& dbfPath) { return dbfPath + ".show~"; }
std::string NewJournalOfShow(const std::string& dbfPath) { return dbfPath + ".show~.new"; }
std::string InFolder(const std::string& folder, const std::string& name) { return folder + "/" + name; }

bool NameLess(const std::string& a, const std::string& b) {
    return ::strcasecmp(NameOf(a).c_str(), NameOf(b).c_str()) < 0;
}
bool SameName(const std::string& a, const std::string& b) {
    return ::strcasecmp(NameOf(a).c_str(), NameOf(b).c_str()) == 0;
}

std::vector<uint8_t> Encode(const ShowJournal& j) {
    std::vector<uint8_t> b(16);
    std::memcpy(b.data(), kShowMark, 4);
    PutLE64(&b[4], j.group);
    PutLE32(&b[12], uint32_t(j.tables.size()));
    for (const auto& t : j.tables) {
        size_t at = b.size();
        b.resize(at + 2 + t.name.size() + 4 + 8 * t.runs.size());
        PutLE16(&b[at], uint16_t(t.name.size()));
        std::memcpy(&b[at + 2], t.name.data(), t.name.size());
        at += 2 + t.name.size();
        PutLE32(&b[at], uint32_t(t.runs.size()));
        at += 4;
        for (auto [first, last] : t.runs) {
            PutLE32(&b[at], first);
            PutLE32(&b[at + 4], last);
            at += 8;
        }
    }
    const size_t end = b.size();
    b.resize(end + 8);
    PutLE64(&b[end], Sum(b.data(), end));
    return b;
}

enum class Found { None, Torn, Whole, Unreadable };

Found ReadJournal(const std::string& path, ShowJournal& j) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? Found::None : Found::Unreadable;
    std::vector<uint8_t> b;
    uint8_t buf[8192];
    for (;;) {
        const ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            ::close(fd);
            return Found::Unreadable;
        }
        if (r == 0) break;
        b.insert(b.end(), buf, buf + r);
        if (b.size() > kMaxJournal) break;
    }
    ::close(fd);
    if (b.size() < 24 || b.size() > kMaxJournal || std::memcmp(b.data(), kShowMark, 4) != 0) return Found::Torn;
    const size_t end = b.size() - 8;
    if (GetLE64(&b[end]) != Sum(b.data(), end)) return Found::Torn;
    j = {};
    j.group = GetLE64(&b[4]);
    const uint32_t count = GetLE32(&b[12]);
    size_t at = 16;
    for (uint32_t i = 0; i < count; ++i) {
        if (end - at < 2) return Found::Torn;
        const size_t len = GetLE16(&b[at]);
        if (len == 0 || end - at - 2 < len + 4) return Found::Torn;
        ShowEntry e;
        e.name.assign(reinterpret_cast<const char*>(&b[at + 2]), len);
        if (e.name.find('/') != std::string::npos) return Found::Torn;
        at += 2 + len;
        const uint32_t runs = GetLE32(&b[at]);
        at += 4;
        if ((end - at) / 8 < runs) return Found::Torn;
        for (uint32_t r = 0; r < runs; ++r, at += 8) {
            const uint32_t first = GetLE32(&b[at]), last = GetLE32(&b[at + 4]);
            if (first == 0 || last < first || (!e.runs.empty() && first <= e.runs.back().second)) return Found::Torn;
            e.runs.emplace_back(first, last);
        }
        j.tables.push_back(std::move(e));
    }
    return at == end && !j.tables.empty() ? Found::Whole : Found::Torn;
}

// Where the table stands in the journal; -1: nowhere.
int PlaceOf(const ShowJournal& j, const std::string& dbfPath) {
    for (size_t i = 0; i < j.tables.size(); ++i)
        if (SameName(j.tables[i].name, dbfPath)) return int(i);
    return -1;
}

// Whether the table's whole journal belongs to a show that was made: the
// first table's journal is there and of the same show.
bool Made(const std::string& dbfPath, const ShowJournal& j) {
    const int place = PlaceOf(j, dbfPath);
    if (place <= 0) return place == 0;
    ShowJournal first;
    return ReadJournal(JournalOfShow(InFolder(FolderOf(dbfPath), j.tables[0].name)), first) == Found::Whole &&
           first.group == j.group;
}

// The tables of a show, each through a file of its own (never a Table's)
// with its show byte held alone, taken in name order as readers take them.
class ShowHold {
public:
    ShowHold() = default;
    ShowHold(const ShowHold&) = delete;
    ShowHold& operator=(const ShowHold&) = delete;

    // wait: until readers and other shows let go; else false at once when
    // any is held elsewhere.
    bool Take(std::vector<std::string> paths, bool wait) {
        Release();
        std::sort(paths.begin(), paths.end(), NameLess);
        paths.erase(std::unique(paths.begin(), paths.end(), SameName), paths.end());
        for (const auto& p : paths) {
            auto f = std::make_unique<File>();
            f->Open(p, false);
            if (wait) {
                // The turn keeps readers that come later from overtaking.
                f->WaitLock(kTurnByte, 1, true);
                f->WaitLock(kShowByte, 1, true);
            } else if (!f->TryLock(kShowByte, 1, true)) {
                Release();
                return false;
            }
            files_.push_back(std::move(f));
        }
        return true;
    }
    File* FileOf(const std::string& name) {
        for (auto& f : files_)
            if (SameName(f->Path(), name)) return f.get();
        return nullptr;
    }
    bool Holds(const ShowJournal& j) {
        for (const auto& t : j.tables)
            if (!FileOf(t.name)) return false;
        return true;
    }
    // Closing a file lets go of its locks.
    void Release() { files_.clear(); }

private:
    std::vector<std::unique_ptr<File>> files_;
};

// Every record of the runs still in the table, flagged shown. A write each
// rather than through a mapping of its own: that mapping's first touch of
// every page cost more than the writes.
void PutDown(File& f, const RecordRuns& runs) {
    const uint8_t* h = f.Data(0, 12);
    if (!h) Fail(f.Path(), "the file is shorter than a table header");
    const uint32_t count = GetLE32(h + 4);
    const uint64_t headerLen = GetLE16(h + 8), recLen = GetLE16(h + 10);
    if (recLen == 0) Fail(f.Path(), "the header's record length is 0");
    static const char shown = ' ';
    for (auto [first, last] : runs)
        for (uint64_t n = first; n <= last && n <= count; ++n) {
            const uint64_t at = headerLen + (n - 1) * recLen;
            const uint8_t* r = f.Data(at, 1);
            if (r && *r == '*') f.WriteAtOnce(at, &shown, 1);
        }
}

// A made show put down in every table and its journals removed, the first
// table's last; the hold holds them all.
void PutDownHeld(ShowHold& hold, const std::string& folder, const ShowJournal& j) {
    for (const auto& t : j.tables) {
        File* f = hold.FileOf(t.name);
        if (!f) Fail(InFolder(folder, t.name), "the table of a show is not held");
        PutDown(*f, t.runs);
    }
    for (size_t i = j.tables.size(); i-- > 1;) {
        const std::string journal = JournalOfShow(InFolder(folder, j.tables[i].name));
        ShowJournal other;
        if (ReadJournal(journal, other) == Found::Whole && other.group == j.group) ::unlink(journal.c_str());
    }
    ::unlink(JournalOfShow(InFolder(folder, j.tables[0].name)).c_str());
}

// Not synced, as the table's own writes are not: a sync here would wait
// for every record the show's writer wrote before it.
void WriteJournal(const std::string& path, const std::string& table, const std::vector<uint8_t>& bytes) {
    File f;
    f.Create(path, ModeOf(table));
    f.WriteAtOnce(0, bytes.data(), bytes.size());
}

uint64_t NewGroup() {
    uint64_t g = 0;
    if (::getrandom(&g, sizeof g, 0) != ssize_t(sizeof g))
        g = uint64_t(std::time(nullptr)) * 1000003u ^ uint64_t(::getpid()) ^ uint64_t(reinterpret_cast<uintptr_t>(&g));
    return g;
}

RecordRuns RunsOf(const std::vector<uint32_t>& records, size_t from) {
    RecordRuns runs;
    for (size_t i = from; i < records.size(); ++i) {
        const uint32_t n = records[i];
        if (!runs.empty() && runs.back().second + 1 == n)
            runs.back().second = n;
        else
            runs.emplace_back(n, n);
    }
    return runs;
}

}  // namespace

bool detail::InRuns(const RecordRuns& runs, uint32_t n) {
    // Runs ascend, as a set's records do.
    auto after = std::upper_bound(runs.begin(), runs.end(), n, [](uint32_t v, const auto& r) { return v < r.first; });
    return after != runs.begin() && n <= std::prev(after)->second;
}

RecordRuns detail::ShownRunsOf(const std::string& dbfPath) {
    ShowJournal j;
    if (ReadJournal(JournalOfShow(dbfPath), j) != Found::Whole || !Made(dbfPath, j)) return {};
    return j.tables[size_t(PlaceOf(j, dbfPath))].runs;
}

bool detail::FinishShows(const std::string& dbfPath, bool wait) {
    const std::string journal = JournalOfShow(dbfPath), fresh = NewJournalOfShow(dbfPath);
    if (::access(journal.c_str(), F_OK) != 0 && ::access(fresh.c_str(), F_OK) != 0) return true;
    const std::string folder = FolderOf(dbfPath);
    for (int round = 0; round < 8; ++round) {
        ShowJournal j;
        std::vector<std::string> paths{dbfPath};
        if (ReadJournal(journal, j) == Found::Whole)
            for (const auto& t : j.tables) paths.push_back(InFolder(folder, t.name));
        ShowHold hold;
        if (!hold.Take(paths, wait)) return false;
        // Held: no show is under way in these tables. Looked at again, as
        // another process may have finished it meanwhile.
        switch (ReadJournal(journal, j)) {
        case Found::Unreadable: return false;
        case Found::Whole:
            if (!hold.Holds(j)) continue;
            if (Made(dbfPath, j)) {
                PutDownHeld(hold, folder, j);
                break;
            }
            [[fallthrough]];
        case Found::Torn:
            // Written by a show killed before it was made.
            ::unlink(journal.c_str());
            break;
        case Found::None: break;
        }
        ::unlink(fresh.c_str());
        return true;
    }
    return false;
}

void Table::Impl::ReadShownRuns() { shownRuns = ShownRunsOf(path); }

void Table::ShowAppendSets(const std::vector<Table*>& tables, bool putDown) {
    std::vector<Impl*> members;
    for (Table* table : tables) {
        if (!table) continue;
        Impl& t = *table->impl_;
        t.CheckOpen();
        LeaveEditing(*table);
        t.appendSet.open = false;  // what is appended from now on is no part of it
        if (t.appendSet.shown < t.appendSet.records.size() && std::find(members.begin(), members.end(), &t) == members.end())
            members.push_back(&t);
    }
    if (members.empty()) return;
    const std::string folder = FolderOf(members[0]->path);
    ShowJournal j;
    j.group = NewGroup();
    std::vector<std::string> paths;
    for (Impl* t : members) {
        if (FolderOf(t->path) != folder) t->Fail("a show takes the tables of one folder");
        j.tables.push_back({NameOf(t->path), RunsOf(t->appendSet.records, t->appendSet.shown)});
        paths.push_back(t->path);
    }
    // An earlier show's journal in one of the tables is put down first: a
    // table has room for one.
    ShowHold hold;
    for (int round = 0;; ++round) {
        hold.Take(paths, true);
        bool earlier = false;
        for (const auto& p : paths) {
            ShowJournal other;
            earlier |= ReadJournal(JournalOfShow(p), other) == Found::Whole && Made(p, other);
        }
        if (!earlier) break;
        hold.Release();
        if (round >= 8) members[0]->Fail("an earlier show in the table could not be finished");
        for (const auto& p : paths) FinishShows(p, true);
    }
    const std::string primary = members[0]->path;
    const std::vector<uint8_t> bytes = Encode(j);
    std::vector<std::string> written;
    try {
        for (size_t i = 1; i < members.size(); ++i) {
            written.push_back(JournalOfShow(members[i]->path));
            WriteJournal(written.back(), members[i]->path, bytes);
        }
        written.push_back(NewJournalOfShow(primary));
        WriteJournal(written.back(), primary, bytes);
        if (std::rename(written.back().c_str(), JournalOfShow(primary).c_str()) != 0)
            Fail(JournalOfShow(primary), std::string("cannot create: ") + std::strerror(errno));
    } catch (...) {
        for (const auto& w : written) ::unlink(w.c_str());
        throw;
    }
    // Made: nothing from here on takes it back. What fails now the next
    // opener puts down; readers take the records as shown meanwhile.
    for (size_t i = 0; i < members.size(); ++i) {
        members[i]->appendSet.shown = members[i]->appendSet.records.size();
        members[i]->shownRuns = j.tables[i].runs;
    }
    if (!putDown) return;
    try {
        PutDownHeld(hold, folder, j);
        for (Impl* t : members) {
            if (t->recno && InRuns(t->shownRuns, t->recno)) t->rec[0] = ' ';
            t->shownRuns.clear();
        }
    } catch (const Error&) {
        // Left for the next opener, as by a kill.
    }
}

void Table::ShowAppendSet() { ShowAppendSets({this}); }

void Table::PutDownShows(const std::string& path) { FinishShows(FindFileNoCase(path), true); }

// ---------------------------------------------------------------- steady reads

SteadyRead::SteadyRead(std::vector<Table*> tables) {
    tables.erase(std::remove_if(tables.begin(), tables.end(), [](Table* t) { return !t || !t->Active(); }),
                 tables.end());
    std::sort(tables.begin(), tables.end(), [](Table* a, Table* b) { return NameLess(a->Path(), b->Path()); });
    tables.erase(std::unique(tables.begin(), tables.end()), tables.end());
    try {
        for (Table* table : tables) {
            Table::Impl& t = *table->impl_;
            if (t.steadyReads == 0) {
                t.dbf.WaitLock(kTurnByte, 1, false);
                try {
                    t.dbf.WaitLock(kShowByte, 1, false);
                } catch (...) {
                    t.dbf.Unlock(kTurnByte, 1);
                    throw;
                }
                t.dbf.Unlock(kTurnByte, 1);
                t.ReadShownRuns();
            }
            ++t.steadyReads;
            tables_.push_back(table);
        }
    } catch (...) {
        Release();
        throw;
    }
}

SteadyRead::~SteadyRead() { Release(); }

void SteadyRead::Release() {
    for (Table* table : tables_) {
        Table::Impl& t = *table->impl_;
        if (t.steadyReads > 0 && --t.steadyReads == 0 && t.dbf.IsOpen()) t.dbf.Unlock(kShowByte, 1);
    }
    tables_.clear();
}

}  // namespace telvo::xbase

/*
 * Implements the public table API over Table::Impl: opening and closing, moving through records in
 * file or index-tag order, seeks, editing, delete and recall, append sets, record and file locks,
 * and typed field access through FieldRef. Every index read goes through Guarded, which first
 * tries without a lock and reruns the read under the shared update byte when the cdx stamp is odd
 * or changes. Append or Edit builds the row in impl_->rec, noting touched fields in modified and
 * new memo values in memos. Post writes only those fields over the disk copy and moves the tag
 * keys, while Cancel, or any navigation call through LeaveEditing, drops them. Open moves the
 * state from Inactive to Browse, Append and Edit leave Browse, and Post or Cancel return to it.
 */
#include <strings.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/datetime.h"
#include "table_impl.h"

namespace telvo::xbase {

using namespace detail;

namespace {

// Drops trailing blanks and NULs, the padding a fixed-width field may carry; leading blanks stay.
std::string TrimRight(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}
// Only spaces are stripped from the left; NULs are stripped only from the right, by TrimRight.
std::string Trim(std::string s) {
    s = TrimRight(std::move(s));
    size_t b = 0;
    while (b < s.size() && s[b] == ' ') ++b;
    return s.substr(b);
}
// Cuts to at most max bytes without splitting a UTF-8 sequence: it backs up over continuation
// bytes (10xxxxxx) so the cut falls before a lead byte. For "aé" (61 C3 A9) with max 2, s[2] is
// A9, so n drops to 1 and the result is "a".
std::string Utf8Cut(std::string_view s, size_t max) {
    if (s.size() <= max) return std::string(s);
    size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return std::string(s.substr(0, n));
}

// Milliseconds in one day: 24 * 3600 * 1000.
constexpr int64_t kMsDay = 86400000;

// A value's day and its time of day in milliseconds, as the file stores
// them. Before 1899-12-30 a value is its day less the time of day (-1.25 is
// 29 December 06:00), which telvo::ToMilliseconds reads.
void Split(DateTime v, int64_t& day, int64_t& ms) {
    const int64_t all = ToMilliseconds(v);
    // Floor division, so a negative total still yields a time of day from 0 up to kMsDay. With all
    // = -64,800,000, truncation gives day 0, but the negative remainder takes day to -1 and ms
    // becomes 21,600,000 (06:00).
    day = all / kMsDay - (all % kMsDay < 0 ? 1 : 0);
    ms = all - day * kMsDay;
}

// Inverse of Split: the day count is relative to the same origin, and ms is added as the time of
// day.
DateTime Joined(int64_t day, int64_t ms) { return FromMilliseconds(day * kMsDay + ms); }

// Shifts the day count by kJulianOf18991230 into a Julian day number, then takes year, month and
// day from it; the time of day is dropped.
void Civil(DateTime v, int& y, int& m, int& d) {
    int64_t day, ms;
    Split(v, day, ms);
    CivilFromJulian(day + kJulianOf18991230, y, m, d);
}

// Zero-padded month/day/four-digit year; the time of day is not shown.
std::string FormatDate(DateTime v) {
    int y, m, d;
    Civil(v, y, m, d);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", m, d, y);
    return buf;
}

// "MM/DD/CCYY[ hh:mm[:ss]]" or "CCYYMMDD".
bool ParseDate(const std::string& t, DateTime& out) {
    int m = 0, d = 0, y = 0, hh = 0, mi = 0, ss = 0;
    // n is the count of fields matched, so a plain "MM/DD/CCYY" gives 3 with the time left at 0,
    // and "MM/DD/CCYY hh:mm" gives 5 with the seconds at 0.
    int n = std::sscanf(t.c_str(), "%d/%d/%d %d:%d:%d", &m, &d, &y, &hh, &mi, &ss);
    if (n < 3) {
        // The compact form is tried only on exactly 8 characters, split 4/2/2 into year, month and
        // day.
        if (t.size() == 8 && std::sscanf(t.c_str(), "%4d%2d%2d", &y, &m, &d) == 3)
            n = 3;
        else
            return false;
    }
    // Day 31 passes here for every month; the round trip below rejects days past the month's end.
    if (m < 1 || m > 12 || d < 1 || d > 31 || y < 1 || y > 9999 || hh < 0 || hh > 23 || mi < 0 ||
        mi > 59 || ss < 0 || ss > 59)
        return false;
    // A day too large for its month comes back from the Julian round trip as a day of the next
    // month, so cd no longer equals d.
    int64_t jd = JulianFromCivil(y, m, d);
    int cy, cm, cd;
    CivilFromJulian(jd, cy, cm, cd);
    if (cd != d) return false;  // 02/30 and the like
    // The day is stored relative to 1899-12-30, and the time becomes milliseconds since midnight.
    out = Joined(jd - kJulianOf18991230, (hh * 3600 + mi * 60 + ss) * int64_t(1000));
    return true;
}

}  // namespace

// ---------------------------------------------------------------- Table

Table::Table() : Table(DefaultSettings()) {}
// All state lives in impl_; the settings are copied and read later, for example showDeleted in
// Delete.
Table::Table(const EngineSettings& settings) : impl_(std::make_unique<Impl>()) {
    impl_->settings = settings;
}
Table::~Table() {
    try {
        Close();
    } catch (...) {
        // A destructor may not throw; a caller who must hear of a failed close calls Close() first.
    }
}

// Any table already open is closed first. If OpenFiles throws, CloseFiles releases what was half
// opened and the state stays Inactive, because Browse is set only after success. First then puts
// the table on the first visible record.
void Table::Open(const std::string& path, bool shared, bool readOnly) {
    Close();
    try {
        impl_->OpenFiles(path, shared, readOnly);
    } catch (...) {
        impl_->CloseFiles();
        throw;
    }
    impl_->state = TableState::Browse;
    First();
}

// Adds a slash only when the folder lacks one, so "data" and "data/" both give "data/cust.dbf" for
// alias "cust".
void Table::Open(const std::string& folder, const std::string& alias, bool shared, bool readOnly) {
    std::string f = folder;
    if (!f.empty() && f.back() != '/') f += '/';
    Open(f + alias + ".dbf", shared, readOnly);
}

// A no-op when nothing is open, so it can be called many times, including from the destructor.
void Table::Close() {
    if (impl_->state == TableState::Inactive && !impl_->dbf.IsOpen()) return;
    impl_->CloseFiles();
}

bool Table::Active() const { return impl_->state != TableState::Inactive; }
const std::string& Table::Path() const { return impl_->path; }
TableState Table::State() const { return impl_->state; }
void Table::SetLockMode(LockMode mode) { impl_->lockMode = mode; }
LockMode Table::GetLockMode() const { return impl_->lockMode; }

int Table::FieldCount() const { return int(impl_->fields.size()); }
const FieldDef& Table::FieldDefAt(int index) const { return impl_->fields.at(size_t(index)).def; }
// Linear and case-insensitive. Lengths are compared first so that strncasecmp over n.size() checks
// the whole name. Returns -1 when there is no match.
int Table::FieldIndex(std::string_view name) const {
    for (size_t i = 0; i < impl_->fields.size(); ++i) {
        const std::string& n = impl_->fields[i].def.name;
        if (n.size() == name.size() && ::strncasecmp(n.c_str(), name.data(), n.size()) == 0) return int(i);
    }
    return -1;
}
// An unknown name goes to Fail before any FieldRef is built; the same holds for an index out of
// range below.
FieldRef Table::Field(std::string_view name) {
    int i = FieldIndex(name);
    if (i < 0) impl_->Fail("no field " + std::string(name));
    return FieldRef(this, i);
}
FieldRef Table::Field(int index) {
    if (index < 0 || index >= FieldCount()) impl_->Fail("no field number " + std::to_string(index));
    return FieldRef(this, index);
}
// Pairs each tag's name with the expression of the cdx tag it refers to through cdxIndex.
std::vector<TagDef> Table::Tags() const {
    std::vector<TagDef> out;
    for (size_t i = 0; i < impl_->tags.size(); ++i)
        out.push_back({impl_->tags[i].name, impl_->cdx.Tags()[size_t(impl_->tags[i].cdxIndex)].spec.expression});
    return out;
}

// ---------------------------------------------------------------- navigation

void Table::Impl::SetEof() {
    eof = bof = true;
    recno = 0;
    BlankRecord(rec);
}

// Scans record numbers upward in file order to the first visible one; an empty table, or one with
// every record hidden, ends in SetEof.
void Table::Impl::NatFirst() {
    uint32_t count = HeaderCount();
    for (uint32_t n = 1; n <= count; ++n)
        if (Visible(n)) {
            LoadRecord(n);
            eof = false;
            bof = true;
            return;
        }
    SetEof();
}

// Scans downward; the loop condition also handles a count of 0. Eof is set here, and Last clears
// it afterwards.
void Table::Impl::NatLast() {
    for (uint32_t n = HeaderCount(); n >= 1; --n)
        if (Visible(n)) {
            LoadRecord(n);
            bof = false;
            eof = true;
            return;
        }
    SetEof();
}

// No step is taken from recno 0. Hidden records are passed over. Running off either end only
// raises bof or eof and keeps the current record loaded: with recno 5 of 5 and dir +1, n becomes 6
// and eof is set while record 5 stays.
void Table::Impl::NatStep(int dir) {
    uint32_t count = HeaderCount();
    if (recno == 0) return;
    int64_t n = int64_t(recno) + dir;
    while (n >= 1 && n <= int64_t(count) && !Visible(uint32_t(n))) n += dir;
    if (n < 1) {
        bof = true;
        return;
    }
    if (n > int64_t(count)) {
        eof = true;
        return;
    }
    LoadRecord(uint32_t(n));
    eof = bof = false;
}

namespace {
// An index entry counts only when its record number lies within the header count and the record is
// visible.
bool Usable(Table::Impl& t, uint32_t n, uint32_t count) { return n >= 1 && n <= count && t.Visible(n); }
}  // namespace

// Walks the current tag from its first entry to the first usable record; bof is set as NatFirst
// does.
void Table::Impl::TagFirst() {
    uint32_t count = HeaderCount();
    auto& tg = tags[size_t(curTag)];
    for (cdx.First(cursor, tg.cdxIndex); cursor.valid(); cdx.Next(cursor))
        if (Usable(*this, cursor.current().recno, count)) {
            LoadRecord(cursor.current().recno);
            eof = false;
            bof = true;
            return;
        }
    SetEof();
}

void Table::Impl::TagLast() {
    uint32_t count = HeaderCount();
    auto& tg = tags[size_t(curTag)];
    for (cdx.Last(cursor, tg.cdxIndex); cursor.valid(); cdx.Prior(cursor))
        if (Usable(*this, cursor.current().recno, count)) {
            LoadRecord(cursor.current().recno);
            bof = false;
            eof = true;
            return;
        }
    SetEof();
}

// SeekGE on both key and recno finds this record's own entry among entries with equal keys.
void Table::Impl::SyncCursor() {
    // Puts the cursor on the current record's entry (or where it would be).
    auto& tg = tags[size_t(curTag)];
    cdx.SeekGE(cursor, tg.cdxIndex, KeyOf(tg, rec.data()), recno);
}

void Table::Impl::TagStep(int dir) {
    if (recno == 0) return;
    uint32_t count = HeaderCount();
    // The cursor can be trusted only when it still points at this record and the cdx stamp matches
    // the one saved after the last guarded read.
    bool onEntry = cursor.valid() && cursor.current().recno == recno && cdx.Stamp() == cursorStamp;
    if (!onEntry) {
        // Another writer changed the index, or the record moved: find our
        // place again. SeekGE lands on us or on the entry after us.
        auto& tg = tags[size_t(curTag)];
        // While the cursor still rests on this record, its stored key is used; otherwise the key
        // is rebuilt from the buffer, which reflects the record as last loaded.
        std::string key = cursor.valid() && cursor.current().recno == recno ? cursor.current().key
                                                                            : KeyOf(tg, rec.data());
        cdx.SeekGE(cursor, tg.cdxIndex, key, recno);
        bool exact = cursor.valid() && cursor.current().recno == recno && cursor.current().key == key;
        // When SeekGE lands on a later entry, that entry already is the next record, so a forward
        // step takes it instead of calling Next. A backward step falls through to Prior, which
        // moves back from that later entry.
        if (!exact && dir > 0) {
            // Already past us.
            while (cursor.valid() && !Usable(*this, cursor.current().recno, count)) cdx.Next(cursor);
            if (!cursor.valid()) {
                // Nothing usable lies ahead; the cursor is re-anchored on the current record,
                // which stays loaded.
                eof = true;
                SyncCursor();
                return;
            }
            LoadRecord(cursor.current().recno);
            eof = bof = false;
            return;
        }
    }
    // Moves one entry at a time, skipping entries whose records are hidden or beyond the header
    // count.
    for (;;) {
        if (dir > 0)
            cdx.Next(cursor);
        else
            cdx.Prior(cursor);
        if (!cursor.valid()) break;
        if (Usable(*this, cursor.current().recno, count)) {
            LoadRecord(cursor.current().recno);
            eof = bof = false;
            return;
        }
    }
    // The cursor is off the end now; the next step finds its place again.
    cursorStamp = 0;
    if (dir > 0)
        eof = true;
    else
        bof = true;
}

namespace {
// Runs a read of the index; when a writer was busy meanwhile, runs it again
// under the shared update lock.
template <class F>
void Guarded(Table::Impl& t, F&& op) {
    // Natural order never reads the index, so no guard is needed.
    if (t.curTag < 0) {
        op();
        return;
    }
    uint32_t s1 = t.cdx.Stamp();
    // An odd stamp skips the unlocked attempt. The position is saved first so that a torn read can
    // be undone before the rerun.
    if (!(s1 & 1)) {
        auto rec = t.rec;
        uint32_t recno = t.recno;
        bool eof = t.eof, bof = t.bof;
        try {
            op();
            // An unchanged stamp means no writer touched the index meanwhile; the stamp is saved
            // for TagStep's onEntry check.
            if (t.cdx.Stamp() == s1) {
                t.cursorStamp = s1;
                return;
            }
        } catch (const Error&) {
            // An Error with an unchanged stamp is genuine and is rethrown. With a changed stamp it
            // is treated as a torn read and retried under the lock. Other exception types
            // propagate at once.
            if (t.cdx.Stamp() == s1) throw;
        }
        t.rec = std::move(rec);
        t.recno = recno;
        t.eof = eof;
        t.bof = bof;
        t.cursorStamp = 0;  // forces a fresh look-up
    }
    // A file lock holder already holds the update byte shared.
    if (!t.fileLocked) t.dbf.WaitLock(kUpdateByte, 1, false);
    // Under the shared update byte no writer can change the index, so this run is final. The byte
    // is released on both paths.
    try {
        op();
        t.cursorStamp = t.cdx.Stamp();
    } catch (...) {
        if (!t.fileLocked) t.dbf.Unlock(kUpdateByte, 1);
        throw;
    }
    if (!t.fileLocked) t.dbf.Unlock(kUpdateByte, 1);
}

}  // namespace

// Pending changes are discarded, not posted, whenever navigation or another editing call needs the
// table back in Browse.
void detail::LeaveEditing(Table& t) {
    if (t.State() == TableState::Edit || t.State() == TableState::Append) t.Cancel();
}

void Table::First() {
    impl_->CheckOpen();
    LeaveEditing(*this);
    Guarded(*impl_, [&] { impl_->curTag < 0 ? impl_->NatFirst() : impl_->TagFirst(); });
}

void Table::Last() {
    impl_->CheckOpen();
    LeaveEditing(*this);
    Guarded(*impl_, [&] { impl_->curTag < 0 ? impl_->NatLast() : impl_->TagLast(); });
    // Last leaves Eof clear while there is a record.
    if (impl_->recno) impl_->eof = false;
}

void Table::Next() { Skip(1); }
void Table::Prior() { Skip(-1); }

// A count of 0 does nothing. Each step is guarded on its own, and the loop stops at the first eof
// (forward) or bof (backward): Skip(-3) from the first visible record sets bof on the first step
// and stops.
void Table::Skip(int64_t count) {
    impl_->CheckOpen();
    LeaveEditing(*this);
    int dir = count >= 0 ? 1 : -1;
    for (int64_t i = 0; i < (count >= 0 ? count : -count); ++i) {
        Guarded(*impl_, [&] { impl_->curTag < 0 ? impl_->NatStep(dir) : impl_->TagStep(dir); });
        if ((dir > 0 && impl_->eof) || (dir < 0 && impl_->bof)) break;
    }
}

bool Table::Eof() const { return impl_->eof; }
bool Table::Bof() const { return impl_->bof; }
uint32_t Table::RecNo() const { return impl_->recno; }

uint32_t Table::RecordCount() {
    impl_->CheckOpen();
    return impl_->HeaderCount();
}

// Visibility is not checked, so any record from 1 to the header count can be loaded, hidden ones
// included. The tag cursor is re-synced so later steps go on from here.
void Table::Go(uint32_t n) {
    impl_->CheckOpen();
    LeaveEditing(*this);
    if (n < 1 || n > impl_->HeaderCount())
        impl_->Fail("record " + std::to_string(n) + " does not exist");
    impl_->LoadRecord(n);
    impl_->eof = impl_->bof = false;
    if (impl_->curTag >= 0) Guarded(*impl_, [&] { impl_->SyncCursor(); });
}

// Rereads the shown runs, then reloads the current record from the file if it still exists; a
// record number beyond the count is left alone.
void Table::Refresh() {
    impl_->CheckOpen();
    LeaveEditing(*this);
    impl_->ReadShownRuns();
    if (impl_->recno && impl_->recno <= impl_->HeaderCount()) {
        impl_->LoadRecord(impl_->recno);
        if (impl_->curTag >= 0) Guarded(*impl_, [&] { impl_->SyncCursor(); });
    }
}

// An empty name switches to natural order. Names match case-insensitively. The cursor is synced to
// the current record, or reset when there is none, so TagStep finds its place on the next step.
void Table::SetTag(std::string_view tagName) {
    impl_->CheckOpen();
    LeaveEditing(*this);
    if (tagName.empty()) {
        impl_->curTag = -1;
        impl_->curTagName.clear();
        return;
    }
    for (size_t i = 0; i < impl_->tags.size(); ++i) {
        const std::string& n = impl_->tags[i].name;
        if (n.size() == tagName.size() && ::strncasecmp(n.c_str(), tagName.data(), n.size()) == 0) {
            impl_->curTag = int(i);
            impl_->curTagName = n;
            if (impl_->recno)
                Guarded(*impl_, [&] { impl_->SyncCursor(); });
            else
                impl_->cursor = {};
            return;
        }
    }
    impl_->Fail("no index tag " + std::string(tagName));
}

const std::string& Table::Tag() const { return impl_->curTagName; }

namespace {
// SeekGE with recno 0 lands on the first entry whose key is at least key. Entries are then walked
// while their first matchLen bytes equal the key's, skipping unusable records. found is reset
// inside the lambda because Guarded may run it twice.
bool SeekKey(Table::Impl& t, const std::string& key, size_t matchLen) {
    bool found = false;
    Guarded(t, [&] {
        found = false;
        uint32_t count = t.HeaderCount();
        auto& tg = t.tags[size_t(t.curTag)];
        for (t.cdx.SeekGE(t.cursor, tg.cdxIndex, key, 0); t.cursor.valid(); t.cdx.Next(t.cursor)) {
            const CdxEntry& e = t.cursor.current();
            if (e.key.compare(0, matchLen, key, 0, matchLen) != 0) break;
            if (Usable(t, e.recno, count)) {
                t.LoadRecord(e.recno);
                t.eof = t.bof = false;
                found = true;
                return;
            }
        }
        t.SetEof();
    });
    return found;
}
}  // namespace

bool Table::Seek(std::string_view key) {
    impl_->CheckOpen();
    LeaveEditing(*this);
    if (impl_->curTag < 0) impl_->Fail("no index tag is selected");
    auto& tg = impl_->tags[size_t(impl_->curTag)];
    // A string that strtod reads to its very end is sought as a number, so an all-digit string
    // takes that path. Anything else is tried as a date before Fail.
    if (tg.expr.Numeric()) {
        char* end = nullptr;
        std::string k(key);
        double v = std::strtod(k.c_str(), &end);
        DateTime dt;
        if (end && *end == '\0' && !k.empty()) return Seek(v);
        if (ParseDate(Trim(k), dt)) return Seek(dt);
        impl_->Fail("the key \"" + k + "\" does not suit tag " + tg.name);
    }
    // Trailing blanks are dropped and the key is cut to the tag's key length, then compared as a
    // prefix: "SMI" finds the first key that starts with "SMI".
    std::string k = TrimRight(std::string(key));
    if (k.size() > tg.expr.Length()) k = TrimRight(k.substr(0, tg.expr.Length()));
    return SeekKey(*impl_, k, k.size());
}

bool Table::Seek(double key) {
    impl_->CheckOpen();
    LeaveEditing(*this);
    if (impl_->curTag < 0) impl_->Fail("no index tag is selected");
    auto& tg = impl_->tags[size_t(impl_->curTag)];
    // On a character tag the number is sought as its std::to_string text, for example "12.500000".
    if (!tg.expr.Numeric()) return Seek(std::string_view(std::to_string(key)));
    // Date tags key on the Julian day number, so the value is shifted from the 1899-12-30 origin.
    // The 8-byte NumericKey is then matched in full.
    if (tg.expr.Date()) key = ToLinear(key) + double(kJulianOf18991230);
    return SeekKey(*impl_, NumericKey(key), 8);
}

// Walks from First in the current order with Next, comparing trimmed text, and stops on the first
// match. On a miss the table returns to the saved record when it still exists; from recno 0 it
// stays at eof.
bool Table::Locate(std::string_view fieldName, std::string_view value, bool caseInsensitive) {
    impl_->CheckOpen();
    FieldRef f = Field(fieldName);
    uint32_t saved = impl_->recno;
    std::string want = TrimRight(std::string(value));
    for (First(); !Eof(); Next()) {
        std::string have = TrimRight(f.AsString());
        if (caseInsensitive ? (have.size() == want.size() && ::strcasecmp(have.c_str(), want.c_str()) == 0)
                            : have == want)
            return true;
    }
    if (saved && saved <= impl_->HeaderCount()) Go(saved);
    return false;
}

// ---------------------------------------------------------------- editing

void Table::Append() {
    impl_->CheckOpen();
    if (impl_->readOnly) impl_->Fail("the table is open read-only");
    LeaveEditing(*this);
    impl_->BlankRecord(impl_->rec);
    impl_->modified.clear();
    impl_->memos.clear();
    impl_->state = TableState::Append;
}

void Table::Edit() {
    impl_->CheckOpen();
    // A second call while editing keeps the pending changes.
    if (impl_->state == TableState::Edit || impl_->state == TableState::Append) return;
    if (impl_->readOnly) impl_->Fail("the table is open read-only");
    if (impl_->recno == 0) impl_->Fail("there is no current record to edit");
    // In OnEdit mode the record is locked now unless a file lock or an earlier record lock covers
    // it; editLocked tells Post and Cancel to release it.
    if (impl_->lockMode == LockMode::OnEdit && !impl_->fileLocked && !impl_->heldLocks.count(impl_->recno)) {
        if (!LockRecord(impl_->recno))
            throw LockError(impl_->path + ": record " + std::to_string(impl_->recno) + " is locked by another user");
        impl_->editLocked = true;
    }
    // The record is reread so edits start from the current disk copy, not a stale buffer.
    impl_->LoadRecord(impl_->recno);
    impl_->modified.clear();
    impl_->memos.clear();
    impl_->state = TableState::Edit;
}

// The state is reset first, then any lock taken by Edit is freed and the record reloaded. A
// cancelled append with no record to return to ends at eof.
void Table::Cancel() {
    auto& t = *impl_;
    if (t.state != TableState::Edit && t.state != TableState::Append) return;
    bool wasAppend = t.state == TableState::Append;
    t.state = TableState::Browse;
    t.modified.clear();
    t.memos.clear();
    if (t.editLocked) {
        UnlockRecord(t.recno);
        t.editLocked = false;
    }
    if (t.recno && t.recno <= t.HeaderCount())
        t.LoadRecord(t.recno);
    else if (wasAppend)
        t.SetEof();
}

namespace {
// A null or empty memo gets block 0. The second MemoWrite argument is true for Memo and false for
// General fields.
void WriteMemos(Table::Impl& t, std::vector<uint8_t>& r) {
    for (auto& [field, value] : t.memos) {
        uint32_t block = 0;
        if (value && !value->empty())
            block = t.MemoWrite(*value, t.fields[size_t(field)].def.type == FieldType::Memo);
        t.SetMemoPointer(r.data(), field, block);
    }
}

// Copies one field's bytes and its null bit only, so other fields' bits sharing that flag byte are
// untouched: nullBit 10 touches byte nullFlagsOffset + 1 with mask 0x04.
void CopyField(Table::Impl& t, int i, const std::vector<uint8_t>& from, std::vector<uint8_t>& to) {
    const FieldInfo& f = t.fields[size_t(i)];
    std::memcpy(to.data() + f.offset, from.data() + f.offset, size_t(f.def.width));
    if (f.nullBit >= 0) {
        size_t byte = size_t(t.nullFlagsOffset) + size_t(f.nullBit / 8);
        uint8_t bit = uint8_t(1u << (f.nullBit % 8));
        to[byte] = uint8_t((to[byte] & ~bit) | (from[byte] & bit));
    }
}
}  // namespace

void Table::Post() {
    auto& t = *impl_;
    t.CheckOpen();
    if (t.state == TableState::Append) {
        t.LockUpdate();  // fails while another user holds the file
        Impl::MemoMark mark;
        try {
            // On an open set's first post, the file ends, the first 8 header bytes and the memo
            // size and head are saved for DropAppendSet. A later post finding the ends moved since
            // the set's last post marks the set as not whole.
            auto& set = t.appendSet;
            if (set.open) {
                const Impl::FileEnds ends = t.Ends();
                if (set.records.empty()) {
                    set.before = ends;
                    std::memcpy(set.head, t.dbf.Data(0, 8), 8);
                    if (t.fpt.IsOpen()) {
                        set.memoSize = t.fpt.Size();
                        if (const uint8_t* mh = t.fpt.Data(0, 4)) std::memcpy(set.memoHead, mh, 4);
                    }
                } else if (!(ends == set.after)) {
                    set.whole = false;
                }
            }
            mark = t.MarkMemos();
            std::vector<uint8_t> r = t.rec;
            WriteMemos(t, r);
            // Records of an open set are written flagged '*', which keeps them hidden from
            // readers.
            if (set.open) r[0] = '*';
            t.recno = t.AppendRaw(r);
            t.rec = std::move(r);
            if (set.open) {
                set.records.push_back(t.recno);
                set.after = t.Ends();
            }
        } catch (...) {
            // Memo blocks written for the failed append are taken back to the mark before the
            // update lock is released.
            t.UndoMemos(mark);
            t.UnlockUpdate();
            throw;
        }
        t.UnlockUpdate();
    } else if (t.state == TableState::Edit) {
        bool autoLock = false;
        // The record is locked for this post alone unless a file lock or an Edit lock already
        // covers it; autoLock releases it afterwards.
        if (!t.fileLocked && !t.heldLocks.count(t.recno)) {
            if (!LockRecord(t.recno))
                throw LockError(t.path + ": record " + std::to_string(t.recno) + " is locked by another user");
            autoLock = true;
        }
        try {
            t.LockUpdateOfRecord();
            Impl::MemoMark mark;
            try {
                // Only the fields changed here go over what is on disk, so a
                // post from another process to other fields survives.
                const uint8_t* d = t.RecordAt(t.recno);
                if (!d) t.Fail("record " + std::to_string(t.recno) + " has gone");
                std::vector<uint8_t> disk(d, d + t.recLen);
                std::vector<uint8_t> r = disk;
                // Only fields touched through a FieldRef setter are copied from the buffer over
                // the fresh disk copy.
                for (int i : t.modified) CopyField(t, i, t.rec, r);
                // Shown, though its flag may not be down yet: this write
                // must not hide it again.
                if (!t.shownRuns.empty() && InRuns(t.shownRuns, t.recno)) r[0] = ' ';
                mark = t.MarkMemos();
                WriteMemos(t, r);
                // Only tags whose key changed are listed, each with its old and new key.
                std::vector<std::pair<int, std::pair<std::string, std::string>>> changes;
                for (auto& tg : t.tags) {
                    std::string o = t.KeyOf(tg, disk.data()), n = t.KeyOf(tg, r.data());
                    if (o != n) changes.push_back({tg.cdxIndex, {o, n}});
                }
                // The memos are in place. A record over a page boundary is
                // kept in the journal until it is written whole: a kill can
                // cut its write there (one within a page it cannot). New keys
                // first, then the record, then the old keys out: a write that
                // fails on the way (a full disk) leaves the old record with
                // its old keys.
                const uint64_t at = uint64_t(t.headerLen) + uint64_t(t.recno - 1) * t.recLen;
                // Read once and shared by all tables.
                static const uint64_t page = uint64_t(::sysconf(_SC_PAGESIZE));
                // At offset 4000 with a 200-byte record and 4096-byte pages, the record ends at
                // 4199 on the next page, so it is kept in the journal.
                const bool kept = at / page != (at + t.recLen - 1) / page;
                if (kept) t.journal.Keep(t.recno, disk, r);
                if (!changes.empty()) t.cdx.BeginWrite();
                // added counts inserts attempted, including one that threw, so the rollback
                // removes each key that may have gone in.
                size_t added = 0;
                try {
                    for (auto& c : changes) {
                        ++added;
                        t.cdx.Insert(c.first, c.second.second, t.recno);
                    }
                    t.dbf.WriteAtOnce(at, r.data(), r.size());
                } catch (...) {
                    // Rollback removes the new keys and rewrites the old bytes. Errors here are
                    // swallowed so the original exception is the one rethrown.
                    try {
                        for (size_t i = 0; i < added; ++i)
                            t.cdx.Remove(changes[i].first, changes[i].second.second, t.recno);
                        if (!changes.empty()) t.cdx.EndWrite();
                        t.dbf.WriteAtOnce(at, disk.data(), disk.size());
                    } catch (const Error&) {
                    }
                    // Its memos go with the failed post: never finished later.
                    if (kept) t.journal.Clear();
                    throw;
                }
                if (!changes.empty()) {
                    // Old keys come out only after the record is on disk, so a reader never finds
                    // the record under no key.
                    for (auto& c : changes) t.cdx.Remove(c.first, c.second.first, t.recno);
                    t.cdx.EndWrite();
                }
                if (kept) t.journal.Clear();
                t.rec = std::move(r);
            } catch (...) {
                t.UndoMemos(mark);
                t.UnlockUpdate();
                throw;
            }
            t.UnlockUpdate();
        } catch (...) {
            if (autoLock) UnlockRecord(t.recno);
            throw;
        }
        if (autoLock) UnlockRecord(t.recno);
        if (t.editLocked) {
            UnlockRecord(t.recno);
            t.editLocked = false;
        }
    } else {
        return;
    }
    // Both branches end here: Browse, no pending changes, both flags cleared, and the cursor
    // synced to the posted record.
    t.state = TableState::Browse;
    t.modified.clear();
    t.memos.clear();
    t.eof = t.bof = false;
    if (t.curTag >= 0) Guarded(t, [&] { t.SyncCursor(); });
}

namespace {
void SetDeletedFlag(Table& table, Table::Impl& t, char flag) {
    t.CheckOpen();
    if (t.readOnly) t.Fail("the table is open read-only");
    // Deleting an unposted appended record just discards it.
    if (t.state == TableState::Append) {
        table.Cancel();
        return;
    }
    LeaveEditing(table);
    if (t.recno == 0) t.Fail("there is no current record");
    // A shown record whose flag is not down yet: the show is finished
    // first, or it would clear this flag after us.
    if (!t.shownRuns.empty() && InRuns(t.shownRuns, t.recno)) {
        FinishShows(t.path, true);
        t.ReadShownRuns();
        if (const uint8_t* r = t.RecordAt(t.recno)) t.rec[0] = r[0];
    }
    // The record is locked for this write alone unless a lock already covers it.
    bool autoLock = false;
    if (!t.fileLocked && !t.heldLocks.count(t.recno)) {
        if (!table.LockRecord(t.recno))
            throw LockError(t.path + ": record " + std::to_string(t.recno) + " is locked by another user");
        autoLock = true;
    }
    t.LockUpdateOfRecord();
    try {
        // Only the flag byte at the record's start is written.
        t.dbf.Write(uint64_t(t.headerLen) + uint64_t(t.recno - 1) * t.recLen, &flag, 1);
    } catch (...) {
        t.UnlockUpdate();
        if (autoLock) table.UnlockRecord(t.recno);
        throw;
    }
    t.UnlockUpdate();
    if (autoLock) table.UnlockRecord(t.recno);
    // The buffer is updated only after the write succeeds.
    t.rec[0] = uint8_t(flag);
}
}  // namespace

void Table::Delete() {
    SetDeletedFlag(*this, *impl_, '*');
    // With showDeleted on, or no current record, the table stays where it is.
    if (impl_->settings.showDeleted || impl_->recno == 0) return;
    // Move off the hidden record: to the next one, else the one before.
    uint32_t was = impl_->recno;
    Next();
    // Eof with recno unchanged means Next found no later visible record. Prior is then tried, and
    // when that also stays put, no record is current.
    if (impl_->eof && impl_->recno == was) {
        impl_->eof = false;
        Prior();
        if (impl_->recno == was) impl_->SetEof();
        else impl_->eof = impl_->bof = false;
    }
}

void Table::Recall() { SetDeletedFlag(*this, *impl_, ' '); }

// ---------------------------------------------------------------- append sets

void Table::BeginAppendSet() {
    impl_->CheckOpen();
    if (impl_->readOnly) impl_->Fail("the table is open read-only");
    impl_->appendSet = {};
    impl_->appendSet.open = true;
}

const std::vector<uint32_t>& Table::AppendSetRecords() const { return impl_->appendSet.records; }

void Table::DropAppendSet() {
    auto& t = *impl_;
    auto& set = t.appendSet;
    t.CheckOpen();
    LeaveEditing(*this);
    set.open = false;
    // A shown set is the table's: readers may have read it already.
    if (set.records.empty() || set.shown > 0) return;
    t.LockUpdate();
    try {
        // Only a set at the very end, with nothing written after or between
        // its posts, comes off again. The count goes back, not the file's
        // size: a reader may be stepping over the hidden records right now,
        // and cutting them from under its mapping would kill it. The next
        // append writes over them. Memo blocks only hidden records point to
        // are read by nobody, so the memo file is cut.
        if (set.whole && t.Ends() == set.after) {
            // Keys are removed newest record first, reading each record as written.
            if (!t.tags.empty()) {
                t.cdx.BeginWrite();
                for (auto n = set.records.rbegin(); n != set.records.rend(); ++n) {
                    const uint8_t* r = t.RecordAt(*n);
                    if (!r) t.Fail("record " + std::to_string(*n) + " has gone");
                    const std::vector<uint8_t> rec(r, r + t.recLen);
                    for (auto& tg : t.tags) t.cdx.Remove(tg.cdxIndex, t.KeyOf(tg, rec.data()), *n);
                }
                t.cdx.EndWrite();
            }
            // Restores the saved first 8 header bytes, which holds the record count.
            t.dbf.Write(0, set.head, 8);
            // The memo file is touched only when the set's posts wrote memo blocks: its saved head
            // is restored and it is cut back to its size before the set.
            if (t.fpt.IsOpen() && set.after.memoNext != set.before.memoNext) {
                if (set.memoSize >= 4) t.fpt.Write(0, set.memoHead, 4);
                if (t.fpt.Size() > set.memoSize) t.fpt.Truncate(set.memoSize);
            }
        }
    } catch (...) {
        t.UnlockUpdate();
        throw;
    }
    t.UnlockUpdate();
    // Outside the checks above the records stay in the file as posted, flagged '*'; either way no
    // record is current afterwards.
    t.SetEof();
}

// A record in the shown runs counts as live even while its flag on disk is still '*'.
bool Table::IsDeleted() const {
    const auto& t = *impl_;
    return t.recno && t.rec[0] == '*' && !(!t.shownRuns.empty() && InRuns(t.shownRuns, t.recno));
}

// ---------------------------------------------------------------- locks

bool Table::LockRecord(uint32_t n) {
    auto& t = *impl_;
    t.CheckOpen();
    if (n == 0) n = t.recno;
    if (n == 0) t.Fail("there is no current record to lock");
    if (t.fileLocked || t.heldLocks.count(n) || !t.shared) return true;
    if (!t.TryLockTimes(kLockBase - n, 1, true)) return false;
    t.heldLocks.insert(n);
    return true;
}

// Only locks this table holds are released; any other n is a no-op.
void Table::UnlockRecord(uint32_t n) {
    auto& t = *impl_;
    if (!t.dbf.IsOpen()) return;
    if (n == 0) n = t.recno;
    if (t.heldLocks.erase(n)) t.dbf.Unlock(kLockBase - n, 1);
}

bool Table::LockFile() {
    auto& t = *impl_;
    t.CheckOpen();
    if (t.fileLocked || !t.shared) return true;
    // Our own record locks would merge into the range; drop them first.
    for (auto n : t.heldLocks) t.dbf.Unlock(kLockBase - n, 1);
    // On failure the record locks dropped above are taken again where possible, and any now held
    // by someone else are forgotten.
    if (!t.TryLockTimes(kLockBase - kRecordSpan, kRecordSpan, true)) {
        std::set<uint32_t> keep;
        for (auto n : t.heldLocks)
            if (t.dbf.TryLock(kLockBase - n, 1, true)) keep.insert(n);
        t.heldLocks = std::move(keep);
        return false;
    }
    t.heldLocks.clear();
    t.fileLocked = true;
    // Held shared until the file is unlocked: writers elsewhere then fail
    // their first try and find our range; one already writing finishes first.
    t.dbf.WaitLock(kUpdateByte, 1, false);
    return true;
}

void Table::UnlockAll() {
    auto& t = *impl_;
    if (!t.dbf.IsOpen()) return;
    for (auto n : t.heldLocks) t.dbf.Unlock(kLockBase - n, 1);
    t.heldLocks.clear();
    if (t.fileLocked) t.dbf.Unlock(kLockBase - kRecordSpan, kRecordSpan + 1);  // with the update byte
    t.fileLocked = false;
    t.editLocked = false;
}

// A no-op when closed or read-only; each open file is synced separately.
void Table::Flush() {
    auto& t = *impl_;
    if (!t.dbf.IsOpen() || t.readOnly) return;
    t.dbf.Sync();
    if (t.fpt.IsOpen()) t.fpt.Sync();
    if (t.cdx.IsOpen()) t.cdx.Sync();
}

// ---------------------------------------------------------------- fields

const FieldDef& FieldRef::Def() const { return table_->impl_->fields.at(size_t(index_)).def; }

namespace {
// No bounds check; the index comes from a FieldRef built through Table::Field, which checks it.
const FieldInfo& Info(Table::Impl& t, int i) { return t.fields[size_t(i)]; }

// nullBit -1 means the field has no null flag; otherwise it is bit nullBit % 8 of byte nullBit / 8
// after nullFlagsOffset.
bool NullBit(Table::Impl& t, const FieldInfo& f) {
    return f.nullBit >= 0 && (t.rec[size_t(t.nullFlagsOffset) + size_t(f.nullBit / 8)] & (1u << (f.nullBit % 8)));
}

void SetNullBit(Table::Impl& t, const FieldInfo& f, bool on) {
    if (f.nullBit < 0) return;
    uint8_t& b = t.rec[size_t(t.nullFlagsOffset) + size_t(f.nullBit / 8)];
    uint8_t bit = uint8_t(1u << (f.nullBit % 8));
    b = on ? uint8_t(b | bit) : uint8_t(b & ~bit);
}

// Reads look at the record buffer in place: copying a wide text field for
// each read was most of the cost of reading a large table.
std::string_view Raw(Table::Impl& t, const FieldInfo& f) {
    return {reinterpret_cast<const char*>(t.rec.data() + f.offset), size_t(f.def.width)};
}

// A tail of eight bytes counts only when it is all blanks or all NULs; a mix of the two is left to
// the byte loop.
std::string_view TrimmedRight(std::string_view s) {
    // Wide text fields are mostly blanks: skip them eight at a time.
    constexpr uint64_t kBlanks = 0x2020202020202020ull;
    while (s.size() >= 8) {
        uint64_t w;
        std::memcpy(&w, s.data() + s.size() - 8, 8);
        if (w != kBlanks && w != 0) break;
        s.remove_suffix(8);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
    return s;
}
std::string_view Trimmed(std::string_view s) {
    s = TrimmedRight(s);
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    return s;
}

// True for text of only blanks and NULs, including empty text.
bool Blank(std::string_view s) { return s.find_first_not_of(std::string_view(" \0", 2)) == std::string_view::npos; }

// strtoll and strtod want a terminated string; fields are short.
template <typename Parse> auto ParseTrimmed(std::string_view raw, Parse parse) {
    const std::string_view v = Trimmed(raw);
    char buf[64];
    // Text shorter than 64 bytes fits with its terminator on the stack; longer text is copied to a
    // temporary string.
    if (v.size() < sizeof buf) {
        std::memcpy(buf, v.data(), v.size());
        buf[v.size()] = '\0';
        return parse(buf);
    }
    return parse(std::string(v).c_str());
}

// Date fields hold CCYYMMDD text read by ParseDate, and blank or unreadable text gives 0. DateTime
// fields hold a little-endian Julian day and milliseconds, and all-zero or blank bytes give 0.
DateTime DateValue(Table::Impl& t, const FieldInfo& f) {
    const uint8_t* p = t.rec.data() + f.offset;
    if (f.def.type == FieldType::Date) {
        const std::string_view s = Raw(t, f);
        DateTime v = 0;
        if (Blank(s) || !ParseDate(std::string(s), v)) return 0;
        return v;
    }
    int32_t jd = int32_t(GetLE32(p));
    uint32_t ms = GetLE32(p + 4);
    if (jd == 0 && ms == 0) return 0;
    if (Blank(Raw(t, f))) return 0;
    return Joined(jd - kJulianOf18991230, ms);
}

// pending is true once this edit set the memo; a nullopt value then means it was set to null.
std::optional<std::string> PendingMemo(Table::Impl& t, int i, bool& pending) {
    auto it = t.memos.find(i);
    pending = it != t.memos.end();
    if (pending) return it->second;
    return std::nullopt;
}

// CheckEditing runs first, so a setter called outside Edit or Append fails before the buffer
// changes.
void Touch(Table::Impl& t, int i) {
    t.CheckEditing();
    t.modified.insert(i);
}

// Any time of a day from 1 January 0001 to 31 December 9999.
bool CheckDate(Table::Impl& t, const FieldInfo& f, DateTime v) {
    int64_t day = 0, ms = 0;
    // Values of 1e7 days or more are rejected before Split is reached.
    if (std::isfinite(v) && std::fabs(v) < 1e7) Split(v, day, ms);
    if (!std::isfinite(v) || std::fabs(v) >= 1e7 || day < -693593 || day > 2958465)
        t.Fail("the date for field " + f.def.name + " is out of range");
    return true;
}
}  // namespace

// A memo set during this edit decides by itself; then the null bit. Numeric, Float and Date are
// null when blank, DateTime when its value reads as 0, and Logical when it holds ' ', '?' or NUL;
// other types are null only by their bit.
bool FieldRef::IsNull() const {
    auto& t = *table_->impl_;
    const FieldInfo& f = Info(t, index_);
    if (f.def.type == FieldType::Memo || f.def.type == FieldType::General) {
        bool pending;
        auto m = PendingMemo(t, index_, pending);
        if (pending) return !m.has_value();
    }
    if (NullBit(t, f)) return true;
    switch (f.def.type) {
    case FieldType::Numeric:
    case FieldType::Float:
    case FieldType::Date: return Blank(Raw(t, f));
    case FieldType::DateTime: return DateValue(t, f) == 0;
    case FieldType::Logical: {
        char c = char(t.rec[f.offset]);
        return c == ' ' || c == '?' || c == '\0';
    }
    default: return false;
    }
}

// Memo text comes from AsBytes, and a null field gives "". Numeric text is trimmed on both sides,
// Double uses 15 significant digits, and DateTime adds " hh:mm:ss" from the time of day found by
// Split.
std::string FieldRef::AsString() const {
    auto& t = *table_->impl_;
    const FieldInfo& f = Info(t, index_);
    if (f.def.type == FieldType::Memo || f.def.type == FieldType::General) return AsBytes();
    if (IsNull()) return {};
    char buf[64];
    switch (f.def.type) {
    case FieldType::Character: return std::string(TrimmedRight(Raw(t, f)));
    case FieldType::Numeric:
    case FieldType::Float: return std::string(Trimmed(Raw(t, f)));
    case FieldType::Integer: return std::to_string(AsInteger());
    case FieldType::Double:
        std::snprintf(buf, sizeof buf, "%.15g", AsDouble());
        return buf;
    case FieldType::Logical: return AsBoolean() ? "T" : "F";
    case FieldType::Date: return FormatDate(AsDateTime());
    case FieldType::DateTime: {
        DateTime v = AsDateTime();
        int64_t day, ms;
        Split(v, day, ms);
        int64_t secs = ms / 1000;
        std::snprintf(buf, sizeof buf, " %02d:%02d:%02d", int(secs / 3600 % 24), int(secs / 60 % 60), int(secs % 60));
        return FormatDate(v) + buf;
    }
    default: return std::string(Raw(t, f));
    }
}

// Only Character fields qualify; the view shares Raw's lifetime.
std::string_view FieldRef::AsStringView() const {
    auto& t = *table_->impl_;
    const FieldInfo& f = Info(t, index_);
    if (f.def.type != FieldType::Character) t.Fail("field " + f.def.name + " is no character field");
    if (NullBit(t, f)) return {};
    return TrimmedRight(Raw(t, f));
}

// Integer fields read as signed 32-bit, and Character fields through strtoll, which gives 0
// without digits. Other types truncate AsDouble toward zero and give 0 past about ±9.2e18, below
// the int64 limit.
int64_t FieldRef::AsInteger() const {
    auto& t = *table_->impl_;
    const FieldInfo& f = Info(t, index_);
    if (IsNull()) return 0;
    switch (f.def.type) {
    case FieldType::Integer: return int32_t(GetLE32(t.rec.data() + f.offset));
    case FieldType::Logical: return AsBoolean() ? 1 : 0;
    case FieldType::Character:
        return ParseTrimmed(Raw(t, f), [](const char* c) { return std::strtoll(c, nullptr, 10); });
    default: {
        double v = AsDouble();
        if (!std::isfinite(v) || std::fabs(v) > 9.2e18) return 0;
        return int64_t(v);
    }
    }
}

// Dates read as their day count with the time as a fraction; text types go through strtod, which
// gives 0 for non-numeric text.
double FieldRef::AsDouble() const {
    auto& t = *table_->impl_;
    const FieldInfo& f = Info(t, index_);
    if (IsNull()) return 0;
    switch (f.def.type) {
    case FieldType::Integer: return double(AsInteger());
    case FieldType::Double: {
        double v;
        std::memcpy(&v, t.rec.data() + f.offset, 8);
        return v;
    }
    case FieldType::Date:
    case FieldType::DateTime: return DateValue(t, f);
    case FieldType::Logical: return AsBoolean() ? 1 : 0;
    default: return ParseTrimmed(Raw(t, f), [](const char* c) { return std::strtod(c, nullptr); });
    }
}

// Logical reads T, t, Y or y as true. Character also takes "true" in any case. Other types are
// true when their number is non-zero.
bool FieldRef::AsBoolean() const {
    auto& t = *table_->impl_;
    const FieldInfo& f = Info(t, index_);
    if (IsNull()) return false;
    if (f.def.type == FieldType::Logical) {
        char c = char(t.rec[f.offset]);
        return c == 'T' || c == 't' || c == 'Y' || c == 'y';
    }
    if (f.def.type == FieldType::Character) {
        const std::string_view s = Trimmed(Raw(t, f));
        return s == "T" || s == "t" || s == "Y" || s == "y" || (s.size() == 4 && ::strncasecmp(s.data(), "true", 4) == 0);
    }
    return AsDouble() != 0;
}

// Character text must parse with ParseDate or gives 0; other non-date types are read as a day
// count through AsDouble.
DateTime FieldRef::AsDateTime() const {
    auto& t = *table_->impl_;
    const FieldInfo& f = Info(t, index_);
    if (IsNull()) return 0;
    if (f.def.type == FieldType::Date || f.def.type == FieldType::DateTime) return DateValue(t, f);
    if (f.def.type == FieldType::Character) {
        DateTime v = 0;
        return ParseDate(std::string(Trimmed(Raw(t, f))), v) ? v : 0;
    }
    return AsDouble();
}

// Non-memo types fall back to AsString. A pending value wins over the null bit and over the memo
// file, which is read through the pointer in the buffer.
std::string FieldRef::AsBytes() const {
    auto& t = *table_->impl_;
    const FieldInfo& f = Info(t, index_);
    if (f.def.type != FieldType::Memo && f.def.type != FieldType::General) return AsString();
    bool pending;
    auto m = PendingMemo(t, index_, pending);
    if (pending) return m ? *m : std::string();
    if (NullBit(t, f)) return {};
    return t.MemoRead(index_, t.rec.data());
}

// Memos become a pending null. Binary types are zero-filled, text types blank-filled, and the null
// bit is set where the field has one.
void FieldRef::SetNull() const {
    auto& t = *table_->impl_;
    const FieldInfo& f = Info(t, index_);
    Touch(t, index_);
    if (f.def.type == FieldType::Memo || f.def.type == FieldType::General) {
        t.memos[index_] = std::nullopt;
        SetNullBit(t, f, true);
        return;
    }
    uint8_t* p = t.rec.data() + f.offset;
    bool binary = f.def.type == FieldType::Integer || f.def.type == FieldType::Double ||
                  f.def.type == FieldType::DateTime;
    std::memset(p, binary ? 0 : ' ', size_t(f.def.width));
    SetNullBit(t, f, true);
}

void FieldRef::SetString(std::string_view value) const {
    auto& t = *table_->impl_;
    const FieldInfo& f = Info(t, index_);
    Touch(t, index_);
    std::string v(value);
    switch (f.def.type) {
    case FieldType::Character: {
        // Cut at a UTF-8 boundary, then blank-padded: width 5 turns "abcdefg" into "abcde" and
        // "ab" into "ab   ".
        std::string s = Utf8Cut(v, size_t(f.def.width));
        s.resize(size_t(f.def.width), ' ');
        std::memcpy(t.rec.data() + f.offset, s.data(), s.size());
        SetNullBit(t, f, false);
        return;
    }
    case FieldType::Memo:
    case FieldType::General: SetBytes(value); return;
    case FieldType::Logical: {
        // Case-insensitive after trimming; a blank value sets null and any word not listed fails.
        std::string s = Trim(v);
        for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
        if (s.empty()) return SetNull();
        if (s == "T" || s == ".T." || s == "TRUE" || s == "Y" || s == "YES" || s == "1") return SetBoolean(true);
        if (s == "F" || s == ".F." || s == "FALSE" || s == "N" || s == "NO" || s == "0") return SetBoolean(false);
        t.Fail("\"" + v + "\" is no logical value for field " + f.def.name);
    }
    case FieldType::Date:
    case FieldType::DateTime: {
        std::string s = Trim(v);
        if (s.empty()) return SetNull();
        DateTime d;
        if (!ParseDate(s, d)) t.Fail("\"" + v + "\" is no date for field " + f.def.name);
        return SetDateTime(d);
    }
    default: {
        std::string s = Trim(v);
        if (s.empty()) return SetNull();
        char* end = nullptr;
        // The whole trimmed text must parse, so "1e3" is accepted as 1000 but "12abc" fails.
        // Integer fields also reject fractions.
        double d = std::strtod(s.c_str(), &end);
        if (!end || *end != '\0') t.Fail("\"" + v + "\" is no number for field " + f.def.name);
        if (f.def.type == FieldType::Integer) {
            if (d != std::floor(d)) t.Fail("\"" + v + "\" is no whole number for field " + f.def.name);
            return SetInteger(int64_t(d));
        }
        return SetDouble(d);
    }
    }
}

void FieldRef::SetInteger(int64_t value) const {
    auto& t = *table_->impl_;
    const FieldInfo& f = Info(t, index_);
    if (f.def.type == FieldType::Integer) {
        Touch(t, index_);
        // The value must fit 32 bits, since the field holds a little-endian int32.
        if (value < INT32_MIN || value > INT32_MAX)
            t.Fail("the value " + std::to_string(value) + " does not fit field " + f.def.name);
        PutLE32(t.rec.data() + f.offset, uint32_t(int32_t(value)));
        SetNullBit(t, f, false);
        return;
    }
    if (f.def.type == FieldType::Character || f.def.type == FieldType::Memo) return SetString(std::to_string(value));
    if (f.def.type == FieldType::Logical) return SetBoolean(value != 0);
    SetDouble(double(value));
}

void FieldRef::SetDouble(double value) const {
    auto& t = *table_->impl_;
    const FieldInfo& f = Info(t, index_);
    if (!std::isfinite(value)) t.Fail("field " + f.def.name + " cannot hold an infinite number");
    switch (f.def.type) {
    case FieldType::Double:
        Touch(t, index_);
        std::memcpy(t.rec.data() + f.offset, &value, 8);
        SetNullBit(t, f, false);
        return;
    case FieldType::Integer:
        // Range is checked before rounding; llround rounds halves away from zero, so 2.5 stores 3.
        if (std::fabs(value) > 2147483647.0) t.Fail("the value does not fit field " + f.def.name);
        return SetInteger(int64_t(std::llround(value)));
    case FieldType::Numeric:
    case FieldType::Float: {
        Touch(t, index_);
        char buf[400];
        // Right-aligned in the field width. Since padding makes n at least the width, n above it
        // means overflow: width 5 with 2 decimals takes 12.3 as "12.30" but rejects 123.456, which
        // prints as "123.46".
        int n = std::snprintf(buf, sizeof buf, "%*.*f", f.def.width, f.def.decimals, value);
        if (n > f.def.width) t.Fail("the value " + std::string(buf) + " does not fit field " + f.def.name);
        std::memcpy(t.rec.data() + f.offset, buf, size_t(f.def.width));
        SetNullBit(t, f, false);
        return;
    }
    case FieldType::Date:
    case FieldType::DateTime: return SetDateTime(value);
    case FieldType::Logical: return SetBoolean(value != 0);
    default: {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.15g", value);
        return SetString(buf);
    }
    }
}

void FieldRef::SetBoolean(bool value) const {
    auto& t = *table_->impl_;
    const FieldInfo& f = Info(t, index_);
    // Character fields store "T" or "F"; other non-logical types get 1 or 0 through SetInteger.
    if (f.def.type != FieldType::Logical) {
        if (f.def.type == FieldType::Character) return SetString(value ? "T" : "F");
        return SetInteger(value ? 1 : 0);
    }
    Touch(t, index_);
    t.rec[f.offset] = value ? 'T' : 'F';
    SetNullBit(t, f, false);
}

void FieldRef::SetDateTime(DateTime value) const {
    auto& t = *table_->impl_;
    const FieldInfo& f = Info(t, index_);
    // Character fields get the date alone; other non-date types store the day count as a number.
    if (f.def.type == FieldType::Character) return SetString(FormatDate(value));
    if (f.def.type != FieldType::Date && f.def.type != FieldType::DateTime) return SetDouble(value);
    CheckDate(t, f, value);
    Touch(t, index_);
    uint8_t* p = t.rec.data() + f.offset;
    int64_t day, rest;
    Split(value, day, rest);
    int64_t jd = day + kJulianOf18991230;
    // Date fields store CCYYMMDD text and drop the time; DateTime fields store the Julian day and
    // milliseconds little-endian.
    if (f.def.type == FieldType::Date) {
        int y, m, d;
        CivilFromJulian(jd, y, m, d);
        char buf[16];
        std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
        std::memcpy(p, buf, 8);
    } else {
        PutLE32(p, uint32_t(int32_t(jd)));
        PutLE32(p + 4, uint32_t(rest));
    }
    SetNullBit(t, f, false);
}

void FieldRef::SetBytes(std::string_view value) const {
    auto& t = *table_->impl_;
    const FieldInfo& f = Info(t, index_);
    if (f.def.type != FieldType::Memo && f.def.type != FieldType::General) return SetString(value);
    // Only held in memos until Post, whose WriteMemos writes the blocks and sets the field's
    // pointer.
    Touch(t, index_);
    t.memos[index_] = std::string(value);
    SetNullBit(t, f, false);
}

}  // namespace telvo::xbase

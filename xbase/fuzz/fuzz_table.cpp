// Fuzz entry for reading tables: the input is a table file, its index and
// its memo file. Layout: one option byte, the table's and the index's
// lengths (two bytes each, little-endian), the table, the index, and the
// rest is the memo file. Every failure must be an Error: no crash, no hang,
// no allocation beyond what the files hold.

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "xbase.h"

using namespace telvo::xbase;

namespace {

// Option bits.
constexpr uint8_t kShowDeleted = 1, kNoIndex = 2, kNoMemo = 4, kAppend = 8;
// Caps on the walks, so a table of many records stays quick.
constexpr int kMaxSteps = 2000, kMaxSeeks = 64;

const std::string& Folder() {
    // Never destroyed: the clean-up at exit still needs it.
    static const std::string& folder = *new std::string([] {
        std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string tmpl = base + "/xbase-fuzz-XXXXXX";
        if (!mkdtemp(tmpl.data())) std::abort();
        std::atexit([] {
            for (const char* ext : {".dbf", ".cdx", ".fpt"}) unlink((Folder() + "/t" + ext).c_str());
            rmdir(Folder().c_str());
        });
        return tmpl;
    }());
    return folder;
}

void Put(const std::string& path, const uint8_t* data, size_t n, bool present) {
    if (!present) {
        unlink(path.c_str());
        return;
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (n) std::fwrite(data, 1, n, f);
    std::fclose(f);
}

void ReadRecord(Table& t) {
    t.IsDeleted();
    for (int i = 0; i < t.FieldCount(); ++i) {
        FieldRef f = t.Field(i);
        f.IsNull();
        f.AsString();
        f.AsBytes();
        f.AsInteger();
        f.AsDouble();
        f.AsBoolean();
        f.AsDateTime();
    }
}

void Walk(Table& t) {
    int steps = 0;
    for (t.First(); !t.Eof() && steps < kMaxSteps; t.Next(), ++steps) ReadRecord(t);
    steps = 0;
    for (t.Last(); !t.Bof() && t.RecNo() && steps < kMaxSteps; t.Prior(), ++steps) ReadRecord(t);
}

void Use(const std::string& path, uint8_t options) {
    EngineSettings s;
    s.lockAttempts = 1;
    s.sleep = [](int) {};
    s.showDeleted = options & kShowDeleted;
    Table t(s);
    t.Open(path, false, !(options & kAppend));
    Walk(t);
    uint32_t count = t.RecordCount();
    // Each record's first field and its number as keys in every tag.
    std::vector<std::pair<std::string, double>> keys;
    for (uint32_t n = 1; n <= count && keys.size() < kMaxSeeks; ++n) {
        t.Go(n);
        keys.emplace_back(t.Field(0).AsString(), t.Field(0).AsDouble());
    }
    for (const auto& tag : t.Tags()) {
        t.SetTag(tag.name);
        Walk(t);
        for (const auto& [text, number] : keys) {
            if (t.Seek(text)) ReadRecord(t);
            if (t.Seek(number)) ReadRecord(t);
        }
    }
    if (options & kAppend) {
        t.Append();
        for (int i = 0; i < t.FieldCount(); ++i)
            if (t.Field(i).Def().type == FieldType::Character || t.Field(i).Def().type == FieldType::Memo)
                t.Field(i).SetString("fuzz");
        t.Post();
        if (!t.Tags().empty()) {
            t.SetTag(t.Tags().front().name);
            Walk(t);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    const uint8_t options = data[0];
    size_t dbfLen = std::min<size_t>(telvo::GetLE16(data + 1), size - 5);
    size_t cdxLen = std::min<size_t>(telvo::GetLE16(data + 3), size - 5 - dbfLen);
    const uint8_t* dbf = data + 5;
    const uint8_t* cdx = dbf + dbfLen;
    const uint8_t* fpt = cdx + cdxLen;
    size_t fptLen = size - 5 - dbfLen - cdxLen;
    const std::string base = Folder() + "/t";
    Put(base + ".dbf", dbf, dbfLen, true);
    Put(base + ".cdx", cdx, cdxLen, !(options & kNoIndex));
    Put(base + ".fpt", fpt, fptLen, !(options & kNoMemo));
    try {
        Use(base + ".dbf", options);
    } catch (const Error&) {
    }
    return 0;
}

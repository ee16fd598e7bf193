// Archive components on two threads at once: each keeps its own running
// checks, cipher keys and decoder settings, so every operation gives what it
// gives alone.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <latch>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "archive/engine/tests/stateprobe.h"
#include "archive/engine/extractor.h"
#include "archive/kinds/zip/unzip.h"
#include "archive/kinds/zip/zip.h"
#include "fixtures.h"
#include "archive/engine/tests/kindtype.h"

namespace telvo::arc::test {
namespace threads_test {

namespace fs = std::filesystem;

// What an operation reports, in a form two runs can be compared by.
struct Report {
    // The value Test or Compress returned, or the number of listed entries, or -1 when the listing
    // failed.
    int Count = 0;
    std::map<std::string, bool> Verdicts;
    std::vector<int> Errors;
    std::vector<std::string> Entries;  // name, size and CRC of each listed entry
    // The defaulted comparison covers all four members, so two runs are equal only when their
    // counts, verdicts, error codes in order and listed entries all match.
    bool operator==(const Report&) const = default;
};

// Sums up a report for failure messages; each verdict that did not pass counts as one failure.
std::ostream& operator<<(std::ostream& os, const Report& r) {
    int failed = 0;
    for (const auto& [name, pass] : r.Verdicts) failed += !pass;
    return os << "count " << r.Count << ", " << failed << " of " << r.Verdicts.size() << " failed, "
              << r.Errors.size() << " errors, " << r.Entries.size() << " listed";
}

Report TestZip(const std::string& archive, const std::string& password) {
    TUnZip u;
    u.SetArchiveFile(archive);
    u.Password = password;
    Report r;
    u.OnEnd = [&](const std::string& name, bool pass) { r.Verdicts[name] = pass; };
    u.OnError = [&](const std::string&, const std::string&, const std::string&, int c) { r.Errors.push_back(c); };
    r.Count = u.Test();
    return r;
}

// Any earlier archive is removed so Compress starts a new one, and the error is ignored when there
// is none. The traditional cipher is set only for a non-empty password.
Report WriteZip(const std::string& archive, const std::string& files, const std::string& password) {
    std::error_code ec;
    fs::remove(archive, ec);
    TZip z;
    z.SetArchiveFile(archive);
    z.FileSpec = {files};
    if (!password.empty()) {
        z.EncryptionMethod = emZIP_v2;
        z.Password = password;
    }
    Report r;
    z.OnEnd = [&](const std::string& name, bool pass) { r.Verdicts[name] = pass; };
    z.OnError = [&](const std::string&, const std::string&, const std::string&, int c) { r.Errors.push_back(c); };
    r.Count = z.Compress();
    return r;
}

Report List(const std::string& archive) {
    const Listing l = ListArchive(archive);
    Report r;
    // A failed listing gives -1 even if it gathered entries.
    r.Count = l.Result ? int(l.Entries.size()) : -1;
    r.Errors = l.Errors;
    for (const auto& e : l.Entries)
        r.Entries.push_back(e.Name + " " + std::to_string(e.Unpacked) + " " + std::to_string(e.Crc));
    return r;
}

// An LHA "lh5" entry decoded through a component: the component deciphers
// nothing, keeps the CRC-16 and reads its LZH settings from itself.
struct LhaEntry {
    // Packed is left empty when encoding failed or the data was found unpackable.
    Bytes Plain, Packed;
};

// Encodes 150,000 bytes of sample data through a component set to the LHA kind.
LhaEntry MakeLhaEntry(uint32_t seed) {
    LhaEntry e;
    e.Plain = SampleData(150000, seed);
    TUnBase w;
    w.ArcType = KindType("LHA");
    TMemoryStream32 src, packed;
    src.WriteBuffer(e.Plain.data(), int(e.Plain.size()));
    src.SetPosition(0);
    bool unpackable = false;
    if (!LzhEncode(w, src, packed, 13, 16, unpackable) || unpackable) return e;
    e.Packed.assign(packed.Memory(), packed.Memory() + packed.GetSize());
    return e;
}

// Decodes into a memory stream and gives two verdicts: EndFile comparing the component's CRC-16
// with one computed directly over the plain bytes, and the bytes themselves. The count is 1 when
// LzhDecode succeeds.
Report DecodeLha(const LhaEntry& e) {
    TUnBase b;
    b.ArcType = KindType("LHA");
    TMemoryStream32 in, out;
    in.WriteBuffer(e.Packed.data(), int(e.Packed.size()));
    in.SetPosition(0);
    b.SetOutput(omDataStream, &out);
    LzhSetup(b, 16, 13, 4, 3);
    TEntryRecord rec;
    rec.PackedSize = int64_t(e.Packed.size());
    rec.Size = int64_t(e.Plain.size());
    // The running CRC-16 lives in the component, so it starts at 0, as crc16 does below.
    TRunningStateProbe::Crc16(b) = 0;
    Report r;
    r.Count = LzhDecode(b, in, nullptr, rec) ? 1 : 0;
    uint32_t crc16 = 0;
    UpdateCrc16(e.Plain.data(), long(e.Plain.size()), crc16);
    r.Verdicts["lh5"] = b.EndFile(16, crc16);
    r.Verdicts["bytes"] = Bytes(out.Memory(), out.Memory() + out.GetSize()) == e.Plain;
    return r;
}

// Two trees of 40 files each, zipped by Info-ZIP: one plain, one with every
// entry enciphered by the traditional cipher.
struct TwoArchives {
    TempDir dir;
    TwoArchives() {
        for (const char* tree : {"one", "two"}) {
            fs::create_directories(dir.file(std::string(tree) + "/sub"));
            for (int i = 0; i < 40; ++i) {
                // Multiples of 3, 14 of the 40, go into "sub" and the rest into the top folder.
                const std::string name = std::string(tree) + (i % 3 ? "/" : "/sub/") + "f" + std::to_string(i);
                // Every fifth file holds random bytes: i=5 gives 4,500 random bytes and i=6 gives
                // 18,000 bytes of sample data.
                WriteFileBytes(dir.file(name), i % 5 ? SampleData(size_t(3000 + 2500 * i), uint32_t(i + 1))
                                                     : RandomBytes(size_t(1000 + 700 * i), uint32_t(i + 1)));
            }
        }
    }
    std::string path(const std::string& name) const { return dir.file(name); }
};

TEST(TwoThreads, ArchiveComponentsAtOnceGiveTheirSingleThreadResults) {
    if (!HaveTool("zip")) GTEST_SKIP() << "zip missing";
    TwoArchives t;
    // Run inside the folder so the entry names begin with "one/" and "two/".
    ASSERT_EQ(RunTool({"zip", "-q", "-r", "plain.zip", "one"}, t.dir.path()), 0);
    ASSERT_EQ(RunTool({"zip", "-q", "-r", "-P", "s3cret", "enc.zip", "two"}, t.dir.path()), 0);
    const LhaEntry lha = MakeLhaEntry(77);
    ASSERT_FALSE(lha.Packed.empty());

    // Each operation writes only its own files.
    const std::vector<std::function<Report(int)>> ops = {
        [&](int) { return TestZip(t.path("plain.zip"), ""); },
        [&](int) { return TestZip(t.path("enc.zip"), "s3cret"); },
        [&](int run) { return WriteZip(t.path("w1-" + std::to_string(run) + ".zip"), t.path("one/*"), "pw"); },
        [&](int run) { return WriteZip(t.path("w2-" + std::to_string(run) + ".zip"), t.path("two/*"), ""); },
        [&](int) { return List(t.path("enc.zip")); },
        [&](int) { return DecodeLha(lha); },
    };
    constexpr int kRounds = 3;  // each thread repeats its operation so the runs overlap

    std::vector<Report> alone;
    // Run 0 is the baseline, and its writers make w1-0.zip and w2-0.zip.
    for (const auto& op : ops) alone.push_back(op(0));
    // Only the first five operations work on the 40-file archives, and the LHA decode counts 1.
    for (size_t i = 0; i < 5; ++i) EXPECT_GE(alone[i].Count, 40) << "operation " << i;
    for (const Report& r : alone)
        for (const auto& [name, pass] : r.Verdicts) EXPECT_TRUE(pass) << name;

    std::vector<std::vector<Report>> together(ops.size());
    std::vector<std::thread> threads;
    // One count per thread, so no thread starts its operations until all six have arrived.
    std::latch start(std::ptrdiff_t(ops.size()));
    for (size_t i = 0; i < ops.size(); ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            // Run numbers from 1 up give each writer thread its own archive names, such as
            // w1-1.zip, apart from the baseline's.
            for (int run = 1; run <= kRounds; ++run) together[i].push_back(ops[i](run));
        });
    for (auto& th : threads) th.join();

    // Every run on a thread must give exactly the baseline report of its operation.
    for (size_t i = 0; i < ops.size(); ++i)
        for (const Report& r : together[i]) EXPECT_EQ(r, alone[i]) << "operation " << i;
    // What the writers wrote on their threads tests clean and lists as written alone.
    for (int run = 1; run <= kRounds; ++run) {
        const std::string n = std::to_string(run);
        EXPECT_EQ(TestZip(t.path("w1-" + n + ".zip"), "pw"), TestZip(t.path("w1-0.zip"), "pw"));
        EXPECT_EQ(TestZip(t.path("w2-" + n + ".zip"), ""), TestZip(t.path("w2-0.zip"), ""));
        EXPECT_EQ(List(t.path("w1-" + n + ".zip")), List(t.path("w1-0.zip")));
    }
    // Info-ZIP's unzip also checks archives that were written on the threads.
    EXPECT_EQ(RunTool({"unzip", "-tqq", "-P", "pw", t.path("w1-1.zip")}), 0);
    EXPECT_EQ(RunTool({"unzip", "-tqq", t.path("w2-1.zip")}), 0);
}

}  // namespace threads_test
}  // namespace telvo::arc::test

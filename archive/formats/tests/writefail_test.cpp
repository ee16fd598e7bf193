// A writer whose archive cannot be written or put in place: the archive
// stays as it was, no source of a move goes, and the report gives the
// system's reason. A pipe under an archive's name is refused at once.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "archive/engine/messages.h"
#include "archive/kinds/bh/bh.h"
#include "archive/kinds/cab/cab.h"
#include "archive/kinds/gzip/gzip.h"
#include "archive/kinds/lha/lha.h"
#include "archive/kinds/tar/tar.h"
#include "archive/kinds/uue/uue.h"
#include "archive/kinds/zip/splitter.h"
#include "archive/kinds/zip/zip.h"
#include "common/tests/own_mounts.h"
#include "common/tests/syscall_faults.h"
#include "fixtures.h"

namespace telvo::arc::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using telvo::test::WriteFault;
using ::testing::Contains;
using ::testing::Pair;

// A writer kind under test: its name for traces, the extension its archive gets, and a factory.
// The tests call Make anew for each run, so no state carries from one run to the next.
struct Writer {
    const char* Name;
    const char* Ext;
    std::function<std::unique_ptr<TCompBase>()> Make;
};

// Built once as a function-local static, so every call hands back the same vector. The tests
// depend on this when they take &w - Writers().data() as an index for file names. For example,
// "zip" at index 0 and "zip splitter" at index 1 get 0.zip and 1.zip rather than sharing one name.
const std::vector<Writer>& Writers() {
    static const std::vector<Writer> writers = {
        {"zip", "zip", [] { return std::make_unique<TZip>(); }},
        {"zip splitter", "zip", [] { return std::make_unique<TZipSplitter>(); }},
        {"jar", "jar", [] { return std::make_unique<TJar>(); }},
        {"tar", "tar", [] { return std::make_unique<TTar>(); }},
        {"lha", "lha", [] { return std::make_unique<TLha>(); }},
        {"bh", "bh", [] { return std::make_unique<TBlakHole>(); }},
    };
    return writers;
}

// Reports as (code, extended text).
struct Reports {
    // Every report in the order it came. The tests match with Contains, so other reports may come
    // along with the one expected.
    std::vector<std::pair<int, std::string>> got;
    // Takes a TZipCommon&, so every writer, splitter or encoder attached here must bind to one. It
    // replaces any OnError handler set before, and the handler captures this, so the Reports must
    // outlive the run it watches.
    void Attach(TZipCommon& c) {
        // Only the code and the extended text are kept, since the tests match the system's wording
        // of the reason and drop the other strings.
        c.OnError = [this](const std::string&, const std::string& extended, const std::string&, int code) {
            got.emplace_back(code, extended);
        };
    }
};

// How the archive's disk refuses it.
struct Refusal {
    // Used only in the traces.
    const char* Name;
    // The fault, armed for the run; the archive and the writer's temporary
    // folder are given.
    std::function<std::shared_ptr<void>(const std::string& archive, const std::string& tempFolder)> Arm;
    // The (code, extended text) pair that must appear among the reports of the refused run.
    std::pair<int, std::string> Report;
};

// Each Arm returns a handle whose release ends the fault, so a fault lasts exactly as long as the
// caller keeps the handle.
const std::vector<Refusal>& Refusals() {
    static const std::vector<Refusal> refusals = {
        {"a read-only folder",
         [](const std::string& archive, const std::string&) {
             // Renames onto the archive's file name fail with EROFS. The handle points at nothing,
             // but shared_ptr still calls its deleter for a null pointer, and that deleter disarms
             // the faults.
             telvo::test::FailRenamesOnto(fs::path(archive).filename(), EROFS, 0, 1000);
             return std::shared_ptr<void>(nullptr, [](void*) { telvo::test::DisarmFaults(); });
         },
         {msg::ErrorUpdating, std::strerror(EROFS)}},
        {"a full temporary folder",
         [](const std::string&, const std::string& temp) {
             // The handle owns the WriteFault, so the temporary folder stays full until the handle
             // is released.
             return std::shared_ptr<void>(std::make_shared<WriteFault>(temp, ENOSPC));
         },
         {msg::ErrorWriting, std::strerror(ENOSPC)}},
        {"a full disk on another file system",
         [](const std::string& archive, const std::string&) {
             // The finished archive is copied beside the old one there.
             telvo::test::FailRenamesOnto(fs::path(archive).filename(), EXDEV, 0, 1);
             // The write fault is put on the archive's own folder, the one the cross-file-system
             // copy writes into after the EXDEV rename.
             auto fault = std::make_shared<WriteFault>(fs::path(archive).parent_path(), ENOSPC);
             // The deleter keeps its own copy of the fault alive. On release it ends the write
             // fault first, then disarms the rename faults.
             return std::shared_ptr<void>(fault.get(), [fault](void*) mutable {
                 fault.reset();
                 telvo::test::DisarmFaults();
             });
         },
         {msg::ErrorUpdating, std::strerror(ENOSPC)}},
        {"a file system that fails the new archive's close",
         [](const std::string&, const std::string& temp) {
             // Writes in the temporary folder succeed, but closing a file there fails with EIO.
             return std::shared_ptr<void>(std::make_shared<telvo::test::CloseFault>(temp, EIO));
         },
         {msg::ErrorUpdating, std::strerror(EIO)}},
    };
    return refusals;
}

// Runs the writer with the refusal armed; answers its count.
int RunRefused(TCompBase& writer, const Refusal& r, Reports& reports) {
    // The reports are attached before anything runs, so reports given while the writer prepares
    // are kept as well.
    reports.Attach(writer);
    // Reads ArchiveFile and GetTempDir here, so the caller must set the archive first. The fault
    // handle lives until the function returns, so the fault covers only this Compress.
    const auto fault = r.Arm(writer.ArchiveFile, writer.GetTempDir());
    // The count is the number of files the writer took in; a refused run is expected to give 0.
    return writer.Compress();
}

// Every writer is run against every refusal, each pair in a fresh TempDir.
TEST(WriteFailure, AMoveThatCannotBeWrittenKeepsTheArchiveAndEverySource) {
    for (const Writer& w : Writers()) {
        for (const Refusal& r : Refusals()) {
            SCOPED_TRACE(std::string(w.Name) + " on " + r.Name);
            TempDir d;
            fs::create_directories(d.file("src"));
            fs::create_directories(d.file("out"));
            WriteFileBytes(d.file("old.txt"), SampleData(4000, 3));
            const std::string archive = d.file(std::string("out/m.") + w.Ext);
            {
                // A first archive holding only old.txt is made with no fault armed. Its writer is
                // scoped so it is gone before the archive's bytes are read back.
                auto first = w.Make();
                first->SetArchiveFile(archive);
                first->FileSpec = {d.file("old.txt")};
                ASSERT_EQ(first->Compress(), 1);
            }
            // The untouched archive, which the refused move must leave byte for byte.
            const Bytes before = ReadFileBytes(archive);
            const std::vector<std::string> sources = {d.file("src/a.txt"), d.file("src/b.bin")};
            WriteFileBytes(sources[0], SampleData(20000, 5));
            WriteFileBytes(sources[1], RandomBytes(30000, 6));

            auto writer = w.Make();
            writer->SetArchiveFile(archive);
            // "*.*" matches both a.txt and b.bin, so a successful run counts 2.
            writer->FileSpec = {d.file("src/*.*")};
            // A move that deletes its sources at the end. So a source gone after a refused run
            // means a deletion happened even though the archive was never written.
            writer->Switch = swMove;
            writer->DeleteOptions = doFinal;
            Reports reports;
            EXPECT_EQ(RunRefused(*writer, r, reports), 0);
            for (const std::string& source : sources) EXPECT_TRUE(fs::exists(source)) << source << " is gone";
            EXPECT_TRUE(ReadFileBytes(archive) == before);
            EXPECT_THAT(reports.got, Contains(r.Report));
            // Nothing of the run is left beside the archive.
            EXPECT_EQ(std::distance(fs::directory_iterator(d.file("out")), fs::directory_iterator()), 1);

            // Written, the sources go.
            auto again = w.Make();
            again->SetArchiveFile(archive);
            again->FileSpec = {d.file("src/*.*")};
            again->Switch = swMove;
            again->DeleteOptions = doFinal;
            EXPECT_EQ(again->Compress(), 2);
            for (const std::string& source : sources) EXPECT_FALSE(fs::exists(source)) << source;
        }
    }
}

// A new archive that cannot be written tells why in the system's words; a
// folder under its name is refused before anything is written.
TEST(WriteFailure, ANewArchiveThatCannotBeWrittenSaysWhy) {
    // For each writer, a fresh new archive under every refusal, then one case with a folder under
    // the archive's name.
    for (const Writer& w : Writers()) {
        for (const Refusal& r : Refusals()) {
            SCOPED_TRACE(std::string(w.Name) + " on " + r.Name);
            TempDir d;
            WriteFileBytes(d.file("a.txt"), SampleData(20000, 5));
            const std::string archive = d.file(std::string("n.") + w.Ext);
            auto writer = w.Make();
            writer->SetArchiveFile(archive);
            writer->FileSpec = {d.file("a.txt")};
            Reports reports;
            EXPECT_EQ(RunRefused(*writer, r, reports), 0);
            // A refused new archive must not appear at all, not even as an empty or partial file.
            EXPECT_FALSE(fs::exists(archive));
            EXPECT_THAT(reports.got, Contains(r.Report));
        }
        // This trace and the folder case below still run once per writer, after all its refusals.
        SCOPED_TRACE(std::string(w.Name) + " onto a folder");
        TempDir d;
        WriteFileBytes(d.file("a.txt"), SampleData(2000, 5));
        const std::string folder = d.file(std::string("f.") + w.Ext);
        fs::create_directories(folder + "/inside");
        auto writer = w.Make();
        writer->SetArchiveFile(folder);
        writer->FileSpec = {d.file("a.txt")};
        Reports reports;
        reports.Attach(*writer);
        EXPECT_EQ(writer->Compress(), 0);
        EXPECT_TRUE(fs::is_directory(folder + "/inside"));
        // No fault is armed here: the error comes from the file system, with EISDIR's text under
        // ErrorOpening.
        EXPECT_THAT(reports.got, Contains(Pair(msg::ErrorOpening, std::string(std::strerror(EISDIR)))));
    }
}

// The gzip writer, which writes beside each output, and the splitter, which
// writes its volumes beside the set: a full disk is called so, a failing
// one is a write error, each with the system's words.
TEST(WriteFailure, TheGzipWriterAndTheSplitterGiveTheSystemsReason) {
    // Each disk fault pairs an errno with the report code expected: ENOSPC is reported as
    // DiskFull, EIO as ErrorWriting.
    const struct {
        const char* name;
        int err;
        int code;
    } disks[] = {{"a full disk", ENOSPC, msg::DiskFull}, {"a failing disk", EIO, msg::ErrorWriting}};
    for (const auto& disk : disks) {
        // Gzip is run both through a temporary file and in memory, so both ways of building the
        // output meet the fault.
        for (const TCompressionMethod method : {cmTempFile, cmInMemory}) {
            SCOPED_TRACE(std::string("gzip onto ") + disk.name + (method == cmInMemory ? ", in memory" : ""));
            TempDir d;
            fs::create_directories(d.file("out"));
            WriteFileBytes(d.file("a.txt"), RandomBytes(200000, 5));
            TGZip gzip;
            // The overwrite question is turned off, so nothing stops before the write.
            gzip.ConfirmOverwrites = false;
            gzip.CompressionMethod = method;
            gzip.SetArchiveFile(d.file("out/a.gz"));
            gzip.FileSpec = {d.file("a.txt")};
            Reports reports;
            reports.Attach(gzip);
            {
                // The fault lasts only for this block, so the checks below run on a disk that
                // works again.
                WriteFault fault(d.file("out"), disk.err, 1000);
                EXPECT_EQ(gzip.Compress(), 0);
            }
            EXPECT_THAT(reports.got, Contains(Pair(disk.code, std::string(std::strerror(disk.err)))));
            // Nothing may be left in "out": neither a partial a.gz nor a temporary file beside it.
            EXPECT_TRUE(fs::is_empty(d.file("out")));
        }
        SCOPED_TRACE(std::string("splitter onto ") + disk.name);
        TempDir d;
        fs::create_directories(d.file("set"));
        WriteFileBytes(d.file("a.bin"), RandomBytes(200000, 6));
        TZip zip;
        zip.SetArchiveFile(d.file("a.zip"));
        zip.FileSpec = {d.file("a.bin")};
        // The zip to split is made before any fault is armed. It must count its one file.
        ASSERT_EQ(zip.Compress(), 1);
        TArchiveSplitter splitter;
        Reports reports;
        reports.Attach(splitter);
        splitter.SetArchiveFile(d.file("a.zip"));
        splitter.SplitArchiveFile = d.file("set/a.zip");
        splitter.PartType = ptOtherSize;
        // Volumes of 65536 bytes each, written into "set" where the write fault is armed.
        splitter.SetPartSize(65536);
        {
            WriteFault fault(d.file("set"), disk.err, 100000);
            EXPECT_EQ(splitter.SplitArchive(), 0);
        }
        EXPECT_THAT(reports.got, Contains(Pair(disk.code, std::string(std::strerror(disk.err)))));
        // No volume is left under the set's name.
        EXPECT_FALSE(fs::exists(d.file("set/a.zip")));
    }
}

TEST(WriteFailure, APipeUnderAnArchivesNameIsRefusedAtOnce) {
    TempDir d;
    WriteFileBytes(d.file("a.txt"), SampleData(2000, 5));
    std::vector<Writer> writers = Writers();
    // The cabinet writer is added only to this test's copy of the list.
    writers.push_back({"cab", "cab", [] { return std::make_unique<TMakeCab>(); }});
    for (const Writer& w : writers) {
        for (const TSwitch sw : {swAdd, swDelete}) {
            SCOPED_TRACE(std::string(w.Name) + (sw == swAdd ? " adding" : " deleting"));
            const std::string pipe = d.file(std::string("p.") + w.Ext);
            // A pipe left by the previous case is removed first, because mkfifo fails on a name
            // that already exists.
            fs::remove(pipe);
            ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
            Reports reports;
            // Starts at -1, so a run that never reached Compress fails the check below.
            int count = -1;
            // Opening a FIFO without O_NONBLOCK blocks until the other end is opened. So a writer
            // that opened the pipe would hang, and EndsWithoutWaitingOn must report that it did
            // not.
            ASSERT_TRUE(EndsWithoutWaitingOn(pipe, [&] {
                auto writer = w.Make();
                reports.Attach(*writer);
                writer->SetArchiveFile(pipe);
                // Adding names the source by its full path; deleting names the entry as it is
                // stored, "a.txt".
                writer->FileSpec = {sw == swAdd ? d.file("a.txt") : std::string("a.txt")};
                writer->Switch = sw;
                count = writer->Compress();
            }));
            EXPECT_EQ(count, 0);
            // The pipe is left as it was, and said to be no file.
            EXPECT_TRUE(fs::is_fifo(pipe));
            EXPECT_THAT(reports.got, Contains(Pair(msg::ErrorOpening, std::string("Not a regular file"))));
        }
    }

    const std::string pipe = d.file("listed.zip");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    TArcLister lister;
    ASSERT_TRUE(EndsWithoutWaitingOn(pipe, [&] {
        lister.SetArchiveFile(pipe);
        // An empty OnRead handler, so the lister has a callback to call while it reads.
        lister.OnRead = [](int64_t, int) {};
        lister.Activate();
    }));
    // The lister must finish without taking the pipe for any archive type.
    EXPECT_FALSE(IsArchiveType(lister.ArcType));

    TArchiveSplitter splitter;
    Reports reports;
    reports.Attach(splitter);
    ASSERT_TRUE(EndsWithoutWaitingOn(pipe, [&] {
        splitter.SetArchiveFile(pipe);
        splitter.SplitArchiveFile = d.file("set.zip");
        splitter.PartType = ptOtherSize;
        splitter.SetPartSize(65536);
        // The check runs inside the guarded call, and the split must count nothing.
        EXPECT_EQ(splitter.SplitArchive(), 0);
    }));
    // Any report at all is enough for the splitter; its code and text are not checked here.
    EXPECT_FALSE(reports.got.empty());
    EXPECT_FALSE(fs::exists(d.file("set.zip")));

    // The writers of a gzip file a source: the pipe is refused at once as
    // well, before any question, whatever "overwrite" answers.
    const struct {
        const char* what;
        std::function<std::unique_ptr<TCompBase>(const std::string& out)> make;
        const char* pipeName;
    } perFile[] = {
        {"gzip",
         [&](const std::string& out) {
             auto g = std::make_unique<TGZip>();
             g->SetArchiveFile(out);
             g->FileSpec = {d.file("a.txt")};
             return g;
         },
         "a.gz"},
        {"tar and gzip",
         [&](const std::string& out) {
             auto t = std::make_unique<TTar>();
             t->SetCompressMethod(cmTarGzip);
             t->SetArchiveFile(out);
             t->FileSpec = {d.file("a.txt")};
             return t;
         },
         "t.tar.gz"},
    };
    for (const auto& w : perFile) {
        // Runs both with the overwrite question on and off. The handler below would answer
        // overwrite, yet it must never be called.
        for (const bool confirm : {true, false}) {
            SCOPED_TRACE(std::string(w.what) + (confirm ? ", asked" : ""));
            const std::string out = d.file(w.pipeName);
            // A pipe from the previous round is removed, since mkfifo would fail on it.
            fs::remove(out);
            ASSERT_EQ(::mkfifo(out.c_str(), 0600), 0);
            Reports reports;
            int count = -1, asked = 0;
            ASSERT_TRUE(EndsWithoutWaitingOn(out, [&] {
                auto writer = w.make(out);
                reports.Attach(*writer);
                writer->ConfirmOverwrites = confirm;
                writer->DeleteOptions = doFinal;
                writer->OnFileExists = [&](const std::string&, TDateTime, TOverwriteMode& mode) {
                    ++asked;
                    mode = omOverwrite;
                };
                count = writer->Compress();
            }));
            EXPECT_EQ(count, 0);
            // The pipe is refused before the writer asks about overwriting it.
            EXPECT_EQ(asked, 0);
            EXPECT_TRUE(fs::is_fifo(out));
            EXPECT_THAT(reports.got, Contains(Pair(msg::ErrorOpening, std::string("Not a regular file"))));
        }
    }
}

// The writers that write their files beside them (gzip, cabinets, UU
// texts), on a file system that fails the new file's close: the older file
// of the name stays, and the reason is the system's.
TEST(WriteFailure, AFileWhoseCloseFailsDoesNotTakeTheOlderOnesPlace) {
    // Each write function makes the output under "out" from a.txt and answers the writer's count.
    const struct {
        const char* what;
        const char* output;  // in "out"
        std::function<int(TempDir& d, const std::string& output, Reports& reports)> write;
    } writers[] = {
        {"gzip", "a.gz",
         [](TempDir& d, const std::string&, Reports& reports) {
             TGZip g;
             reports.Attach(g);
             g.ConfirmOverwrites = false;
             g.Extension = exAppendGZ;
             g.DefaultDir = d.file("out");
             g.FileSpec = {d.file("a.txt")};
             return g.Compress();
         }},
        {"cab", "m.cab",
         [](TempDir& d, const std::string& output, Reports& reports) {
             TMakeCab m;
             reports.Attach(m);
             m.SetArchiveFile(output);
             m.FileSpec = {d.file("a.txt")};
             return m.Compress();
         }},
        {"uue", "a.uue",
         [](TempDir& d, const std::string& output, Reports& reports) {
             // For this encoder the archive file is the source, and the encoded text goes to the
             // output name.
             TUUEncode e;
             reports.Attach(e);
             e.SetArchiveFile(d.file("a.txt"));
             e.SetOutFilename(output);
             return e.Compress();
         }},
    };
    for (const auto& w : writers) {
        SCOPED_TRACE(w.what);
        TempDir d;
        fs::create_directories(d.file("out"));
        const std::string output = d.file(std::string("out/") + w.output);
        WriteFileBytes(d.file("a.txt"), SampleData(20000, 5));
        Reports first;
        // A first write with no fault, counting its one file, gives the older file of the name.
        ASSERT_EQ(w.write(d, output, first), 1);
        ASSERT_TRUE(fs::exists(output));
        const Bytes before = ReadFileBytes(output);
        // The source is changed, so an output that did replace the older one would differ from the
        // saved bytes.
        WriteFileBytes(d.file("a.txt"), SampleData(30000, 6));
        Reports reports;
        int count = -1;
        {
            // Only closes in "out" fail with EIO, and only for the second write.
            telvo::test::CloseFault fault(d.file("out"), EIO);
            count = w.write(d, output, reports);
        }
        EXPECT_EQ(count, 0);
        EXPECT_TRUE(ReadFileBytes(output) == before);
        // Only the text is matched, since the writers may report a close failure under different
        // codes.
        EXPECT_THAT(reports.got, Contains(::testing::Field(&std::pair<int, std::string>::second,
                                                           std::string(std::strerror(EIO)))));
        // Only the older file is left in "out", with nothing from the failed write beside it.
        EXPECT_EQ(std::distance(fs::directory_iterator(d.file("out")), fs::directory_iterator()), 1);
    }
}

// An archive on a read-only medium, where no lock file can be made beside
// it either: each writer goes on without waiting for anything, leaves the
// archive as it was and says the medium is read-only.
TEST(WriteFailure, AnArchiveOnAReadOnlyMediumIsRefusedWithoutAWait) {
    if (telvo::test::RanWithOwnMounts()) return;
    TempDir d;
    WriteFileBytes(d.file("a.txt"), SampleData(2000, 5));
    WriteFileBytes(d.file("b.txt"), SampleData(3000, 6));
    // The archives live on their own mount under the test's folder, so the mount can be made
    // read-only later.
    telvo::test::OwnMount ro(d.file("ro"));
    ASSERT_TRUE(ro.Mounted());
    // The file name comes from the writer's index, so the two writers that both use "zip" get
    // separate archives.
    auto archiveOf = [&](const Writer& w) { return ro.Path() + "/" + std::to_string(&w - Writers().data()) + "." + w.Ext; };
    for (const Writer& w : Writers()) {
        auto first = w.Make();
        first->SetArchiveFile(archiveOf(w));
        first->FileSpec = {d.file("a.txt")};
        ASSERT_EQ(first->Compress(), 1) << w.Name;
    }
    // The medium is made read-only only after every writer has its archive on it.
    ro.MakeReadOnly();
    for (const Writer& w : Writers()) {
        SCOPED_TRACE(w.Name);
        const std::string archive = archiveOf(w);
        const Bytes before = ReadFileBytes(archive);
        auto writer = w.Make();
        Reports reports;
        reports.Attach(*writer);
        bool waited = false;
        // Any call here means the writer waited on a lock it could not take, which this test
        // forbids.
        writer->OnArchiveBusy = [&](const std::string&) { waited = true; };
        // Told it cannot be written to, the user says to write all the same.
        writer->OnNonWriteableArchive = [](const std::string&, bool& write) { write = true; };
        writer->SetArchiveFile(archive);
        writer->FileSpec = {d.file("b.txt")};
        EXPECT_EQ(writer->Compress(), 0);
        // No wait: the writer went on at once rather than asking about a busy archive.
        EXPECT_FALSE(waited);
        EXPECT_TRUE(ReadFileBytes(archive) == before);
        EXPECT_THAT(reports.got, Contains(::testing::Field(&std::pair<int, std::string>::second,
                                                           std::string(std::strerror(EROFS)))));
    }
}

// An archive reached through a link on a full medium, then on a read-only
// one: each writer leaves the archive and the link as they were, nothing
// of the run beside the archive, and says why.
TEST(WriteFailure, AnArchiveThroughALinkOnAFullOrReadOnlyMedium) {
    if (telvo::test::RanWithOwnMounts()) return;
    TempDir d;
    WriteFileBytes(d.file("a.txt"), SampleData(2000, 5));
    // 3 << 20 is 3145728 bytes, more than the 2m medium holds, so the first round runs out of
    // space.
    WriteFileBytes(d.file("big.bin"), RandomBytes(3 << 20, 6));
    fs::create_directories(d.file("links"));
    telvo::test::OwnMount medium(d.file("medium"), "size=2m");
    ASSERT_TRUE(medium.Mounted());
    auto nameOf = [&](const Writer& w) { return std::to_string(&w - Writers().data()) + "." + w.Ext; };
    for (const Writer& w : Writers()) {
        auto first = w.Make();
        first->SetArchiveFile(medium.Path() + "/" + nameOf(w));
        first->FileSpec = {d.file("a.txt")};
        ASSERT_EQ(first->Compress(), 1) << w.Name;
        // Each archive is reached through a symbolic link kept outside the medium, in "links".
        fs::create_symlink(medium.Path() + "/" + nameOf(w), d.file("links/" + nameOf(w)));
    }
    // The full round comes first, while the medium can still be written; then it is made read-only
    // for the second round.
    for (const bool readOnly : {false, true}) {
        if (readOnly) medium.MakeReadOnly();
        for (const Writer& w : Writers()) {
            SCOPED_TRACE(std::string(w.Name) + (readOnly ? " on a read-only medium" : " on a full medium"));
            const std::string archive = medium.Path() + "/" + nameOf(w), link = d.file("links/" + nameOf(w));
            const Bytes before = ReadFileBytes(archive);
            auto writer = w.Make();
            Reports reports;
            reports.Attach(*writer);
            writer->OnNonWriteableArchive = [](const std::string&, bool& write) { write = true; };
            // The writer is given the link, not the archive's real path.
            writer->SetArchiveFile(link);
            writer->FileSpec = {d.file("big.bin")};
            EXPECT_EQ(writer->Compress(), 0);
            EXPECT_TRUE(ReadFileBytes(archive) == before);
            // The link must still be a link and not replaced by a file written in its place.
            EXPECT_TRUE(fs::is_symlink(link));
            EXPECT_THAT(reports.got, Contains(Pair(msg::ErrorUpdating, std::strerror(readOnly ? EROFS : ENOSPC))));
        }
        // The medium still holds one archive per writer and nothing else from the failed runs.
        EXPECT_EQ(std::distance(fs::directory_iterator(medium.Path()), fs::directory_iterator()),
                  long(Writers().size()));
        // The links folder likewise keeps exactly one link per writer.
        EXPECT_EQ(std::distance(fs::directory_iterator(d.file("links")), fs::directory_iterator()),
                  long(Writers().size()));
    }
}

// The cabinet library writes a cabinet beside its place, not in the
// temporary folder. A move to a cabinet that cannot be put there keeps
// every source and leaves no cabinet; once it is in place, the sources it
// holds go.
TEST(WriteFailure, ACabinetMoveRemovesItsSourcesOnlyOnceTheCabinetIsInPlace) {
    // A fault for the cabinet's folder and the report it must bring.
    struct Case {
        const char* what;
        std::function<std::shared_ptr<void>(const std::string& cab)> arm;
        std::pair<int, std::string> report;
    };
    const Case cases[] = {
        {"a read-only folder",
         [](const std::string& cab) {
             telvo::test::FailRenamesOnto(fs::path(cab).filename(), EROFS, 0, 1000);
             return std::shared_ptr<void>(nullptr, [](void*) { telvo::test::DisarmFaults(); });
         },
         {msg::ErrorWriting, std::strerror(EROFS)}},
        {"a full disk",
         [](const std::string& cab) {
             // The cabinet is written in its own folder, so the full disk is put on that folder
             // rather than on a temporary one.
             return std::shared_ptr<void>(std::make_shared<WriteFault>(fs::path(cab).parent_path(), ENOSPC));
         },
         {msg::DiskFull, std::strerror(ENOSPC)}},
        {"a failing disk",
         [](const std::string& cab) {
             return std::shared_ptr<void>(std::make_shared<WriteFault>(fs::path(cab).parent_path(), EIO));
         },
         {msg::ErrorWriting, std::strerror(EIO)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        fs::create_directories(d.file("out"));
        const std::vector<std::string> sources = {d.file("src/a.txt"), d.file("src/b.bin")};
        fs::create_directories(d.file("src"));
        WriteFileBytes(sources[0], SampleData(20000, 5));
        WriteFileBytes(sources[1], RandomBytes(30000, 6));
        const std::string cab = d.file("out/m.cab");
        // Each call builds a fresh cabinet writer, so the retry below starts with no state from
        // the refused run.
        auto move = [&](Reports& reports) {
            TMakeCab m;
            reports.Attach(m);
            m.SetArchiveFile(cab);
            m.FileSpec = {d.file("src/*.*")};
            m.Switch = swMove;
            m.DeleteOptions = doFinal;
            return m.Compress();
        };
        {
            Reports reports;
            // The fault is held to the end of this block, so the retry runs without it.
            const auto fault = c.arm(cab);
            EXPECT_EQ(move(reports), 0);
            EXPECT_THAT(reports.got, Contains(c.report));
        }
        for (const std::string& source : sources) EXPECT_TRUE(fs::exists(source)) << source << " is gone";
        // No cabinet, whole or partial, is left in "out".
        EXPECT_TRUE(fs::is_empty(d.file("out")));

        Reports reports;
        // With no fault, both sources are counted and there is not a single report.
        EXPECT_EQ(move(reports), 2);
        EXPECT_THAT(reports.got, ::testing::IsEmpty());
        for (const std::string& source : sources) EXPECT_FALSE(fs::exists(source)) << source;
        // An outside tool unpacks the cabinet. The check then depends on SampleData and
        // RandomBytes giving the same bytes again for the same arguments.
        ASSERT_EQ(RunTool({"cabextract", "-q", "-d", d.file("back"), cab}), 0);
        EXPECT_EQ(ReadFileBytes(d.file("back/a.txt")), SampleData(20000, 5));
        EXPECT_EQ(ReadFileBytes(d.file("back/b.bin")), RandomBytes(30000, 6));
    }
}

}  // namespace
}  // namespace telvo::arc::test

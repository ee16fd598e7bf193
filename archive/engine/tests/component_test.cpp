/*
 * Exercises the archive engine's shared component TZipCommon and its decoding base TUnBase through
 * their public calls. It covers error reporting and what ends an entry or a run, block writing,
 * progress, the temporary folder, temporary streams and the sweep of leftover temporaries, entry
 * texts, volume names and requests, drive checks, and the mapping of failures to statuses. Most
 * cases attach an ErrorLog to a component to record the codes, file names and extended texts
 * passed to OnError, then compare them with what the call should report. TRunningStateProbe
 * reaches into a component's run state (CRC, counters, timer, current file) to set up a case
 * before the call. The message hook and the drive information provider are process-wide, so the
 * cases that set them put them back before ending.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>

#include "archive/engine/tests/stateprobe.h"
#include "archive/engine/arcbase.h"
#include "archive/engine/extractor.h"
#include "platform/hooks.h"
#include "archive/engine/spanning.h"
#include "testutil.h"
#include "archive/engine/tests/kindtype.h"

using namespace telvo::arc;
using namespace telvo::arc::test;


TEST(Component, ARunEndingFailureRaisesUnlessCancelled) {
    TZipCommon c;
    ErrorLog log;
    log.Attach(c);
    try {
        // Ending the run, the DiskFull status is logged and then raised as E_RAISE, whose text and
        // code the catch checks; reaching FAIL means the call returned instead.
        c.ReportStatus("f", {msg::DiskFull}, "0", TZipCommon::TErrorEnds::Run);
        FAIL() << "no exception";
    } catch (const E_RAISE& e) {
        EXPECT_STREQ(e.what(), "Disk full");
        EXPECT_EQ(e.code(), msg::DiskFull);
    }
    // With the cancel flag set, failures are no longer told by their own code, and a run-level
    // report returns instead of raising.
    c.SetCancel(true);
    EXPECT_NO_THROW(c.ReportStatus("f", {msg::DiskFull}, "0", TZipCommon::TErrorEnds::Run));
    // Only the first report keeps its DiskFull code; every entry logged after it is UserCanceled,
    // two of them by this point.
    EXPECT_EQ(log.codes, (std::vector<int>{msg::DiskFull, msg::UserCanceled, msg::UserCanceled}));
    // Even an entry-ending ErrorOpening is logged as UserCanceled while the run stands cancelled.
    c.ReportStatus("f", {msg::ErrorOpening}, "0", TZipCommon::TErrorEnds::Entry);
    EXPECT_EQ(log.codes.back(), msg::UserCanceled);
}

// SetZipCmntBufSize clamps to the range 2000 to 32767: 100 rises to 2000, 100000 falls to 32767,
// and 5000 inside the range is kept as given.
TEST(Component, ZipCommentBufferIsClamped) {
    TZipCommon c;
    c.SetZipCmntBufSize(100);
    EXPECT_EQ(c.ZipCmntBufSize(), 2000);
    c.SetZipCmntBufSize(100000);
    EXPECT_EQ(c.ZipCmntBufSize(), 32767);
    c.SetZipCmntBufSize(5000);
    EXPECT_EQ(c.ZipCmntBufSize(), 5000);
}

TEST(Component, WriteBlockModesAsciiAndCrc) {
    TZipCommon c;
    // With ASCII translation on, lone line feeds are written as CR LF; splitting the text over two
    // blocks checks that a CR ending one block and an LF starting the next make one pair, not two.
    c.AsciiTranslation = true;
    TMemoryStream32 out;
    const std::string a = "a\nb\r\nc\r";
    const std::string b = "\nd\n";
    // The running CRC is seeded by hand so that its value after the two writes covers exactly
    // these 10 bytes; XOR with 0xFFFFFFFF below turns the running value into the finished CRC.
    TRunningStateProbe::Crc32(c) = kCrc32Start;
    // Traced: "a\n" gives "a\r\n", "b\r\n" stays, "c\r" at this block's end and "\n" at the next
    // block's start join as "c\r\n", and "d\n" gives "d\r\n".
    c.WriteBlock(&out, a.data(), true, int(a.size()), 32);
    c.WriteBlock(&out, b.data(), true, int(b.size()), 32);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.Memory()), size_t(out.GetSize())),
              "a\r\nb\r\nc\r\nd\r\n");
    // The CRC covers the data as stored, not the translated bytes.
    const std::string all = a + b;
    EXPECT_EQ(TRunningStateProbe::Crc32(c) ^ 0xFFFFFFFFu, Crc32Of(all.data(), all.size()));

    uint8_t mem[8] = {};
    c.AsciiTranslation = false;
    // In memory mode no stream is passed and each block lands right after the last one in mem, so
    // 3 then 2 bytes fill the first 5 of its 8 bytes.
    c.SetOutput(omMemory, nullptr, nullptr, mem);
    c.WriteBlock(nullptr, "abc", true, 3, 0);
    c.WriteBlock(nullptr, "de", true, 2, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(mem), 5), "abcde");
    // Test mode writes nothing, yet WriteBlock still returns the 3 bytes as written, so callers
    // see a full write.
    c.SetOutput(omTest);
    EXPECT_EQ(c.WriteBlock(nullptr, "xyz", true, 3, 0), 3);
}

TEST(Component, FullDiskRaisesShortWriteReports) {
    TZipCommon c;
    ErrorLog log;
    log.Attach(c);
    // Writes to /dev/full fail for lack of space; the case is skipped where that device cannot be
    // opened.
    TFileStream32 full("/dev/full", fmOpenWrite);
    if (!full.IsOpen()) GTEST_SKIP() << "/dev/full missing";
    uint8_t buf[100] = {};
    // Set as if this were the third file, so the drop to 2 shows the failed entry taken back out
    // of the count.
    TRunningStateProbe::Run(c).FilesProcessed = 3;
    // The failure is logged as DiskFull and then raised, ending the run.
    EXPECT_THROW(c.WriteBlock(&full, buf, true, 100, 32), E_RAISE);
    EXPECT_EQ(log.codes.back(), msg::DiskFull);
    // The raise leaves the entry failed and uncounted, so that its output
    // is discarded on the way out.
    EXPECT_TRUE(c.OutputFailed());
    EXPECT_EQ(c.ProcessedFiles(), 2);

    // Stores only half of each write, so 100 bytes asked gives 50 written: a short write rather
    // than a failing one.
    struct ShortStream : TMemoryStream32 {
        int Write(const void* b, int n) override { return TMemoryStream32::Write(b, n / 2); }
    } shortOut;
    // The next entry.
    TRunningStateProbe::Run(c).FWriteFailed = false;
    TRunningStateProbe::Run(c).FilesProcessed = 3;
    // A short write is logged as ErrorWriting but not raised, and the entry is again taken out of
    // the count, 3 to 2.
    EXPECT_NO_THROW(c.WriteBlock(&shortOut, buf, true, 100, 32));
    EXPECT_EQ(log.codes.back(), msg::ErrorWriting);
    EXPECT_EQ(c.ProcessedFiles(), 2);
}

TEST(Component, ProgressWithZeroTotals) {
    TZipCommon c;
    std::vector<std::pair<int, int>> seen;
    c.OnProgress = [&](uint8_t f, uint8_t a) { seen.push_back({f, a}); };
    // With zero bytes to do, the call reports 0 and 0 for both figures rather than failing.
    TRunningStateProbe::Run(c).BytesToDo = 0;
    c.DoProgress(0, 0, 0);
    TRunningStateProbe::Run(c).BytesToDo = 25;
    // With 25 bytes to do, these arguments must give 25 and 75 as the two figures passed to
    // OnProgress.
    c.DoProgress(100, 200, 50);
    // The replacement handler throws; DoProgress catches it, so the throwing call adds nothing to
    // seen and nothing escapes.
    c.OnProgress = [](uint8_t, uint8_t) { throw std::runtime_error("display failed"); };
    ErrorLog log;
    log.Attach(c);
    EXPECT_NO_THROW(c.DoProgress(1, 1, 1));
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{0, 0}, {25, 75}}));
    // The failing display does not end the work, but it is told.
    EXPECT_EQ(log.codes, std::vector<int>{msg::UnknownError});
    // The exception's what() text travels as the extended text beside UnknownError.
    EXPECT_EQ(log.extended, std::vector<std::string>{"display failed"});
}

namespace {
// A stream whose every read and write fails by throwing what it is given.
struct FailingStream : TStream32 {
    std::function<void()> fail;
    int Read(void*, int) override { return fail(), 0; }
    int Write(const void*, int) override { return fail(), 0; }
    // Seek never fails, so only reads and writes raise.
    int64_t Seek(int64_t, TSeekOrigin) override { return 0; }
};
struct CallerSignal {};  // no std::exception: a job's cancel, say
}  // namespace

// Failures that used to end a read or an encode silently reach OnError with
// a table constant; what is no failure of ours travels on to the caller.
TEST(Component, FailuresInsideBlocksAreReportedOnce) {
    // Each case pairs a throw with the OnError codes expected from both the read and the encode: a
    // stream error, out of memory and anything else map to their table codes, while an E_RAISE was
    // reported where it was raised and so adds nothing.
    struct Case {
        const char* what;
        std::function<void()> fail;
        std::vector<int> codes;
    } cases[] = {
        {"stream", [] { throw EReadError(); }, {msg::StreamError}},
        {"memory", [] { throw std::bad_alloc(); }, {msg::OutOfMemory}},
        {"other", [] { throw std::logic_error("odd"); }, {msg::UnknownError}},
        {"already reported", [] { throw E_RAISE("Disk full", msg::DiskFull); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh TUnBase per case keeps one case's reports and state out of the next.
        TUnBase u;
        // The current file is what a report names, checked below against log.files.
        TRunningStateProbe::Run(u).CurrentFile = "entry.txt";
        ErrorLog log;
        log.Attach(u);
        FailingStream s;
        s.fail = c.fail;
        uint8_t buf[16];
        // ReadBlock catches the failure, reports it, and returns 0 bytes read.
        EXPECT_EQ(u.ReadBlock(s, buf, 16, 0, false), 0);  // the data ends there, as before
        EXPECT_EQ(log.codes, c.codes);
        if (!c.codes.empty()) {
            EXPECT_EQ(log.files.front(), "entry.txt");
        }

        // The LZH encoder writing into the failing stream.
        ErrorLog encodeLog;
        encodeLog.Attach(u);
        TMemoryStream32 src;
        // 5000 bytes give the encoder data to write, so it writes into s and meets the failure.
        const Bytes data = SampleData(5000);
        src.WriteBuffer(data.data(), int(data.size()));
        src.SetPosition(0);
        bool unpackable = false;
        bool ok = true;
        try {
            // LzhEncode either returns false after reporting, or lets an E_RAISE through, which
            // counts as failing too.
            ok = LzhEncode(u, src, s, 13, 32, unpackable);
        } catch (const E_RAISE&) {
            ok = false;  // an E_RAISE travels, as it always did
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(encodeLog.codes, c.codes);
    }
    TUnBase u;
    ErrorLog log;
    log.Attach(u);
    FailingStream s;
    // A throw not derived from std::exception passes straight out of ReadBlock and is not logged.
    s.fail = [] { throw CallerSignal{}; };
    uint8_t buf[4];
    EXPECT_THROW(u.ReadBlock(s, buf, 4, 0, false), CallerSignal);
    EXPECT_TRUE(log.codes.empty());
}

TEST(Component, TimerPausesAroundErrorHandlers) {
    TZipCommon c;
    int64_t now = 1000;
    TArcTimer& timer = TRunningStateProbe::Run(c).Timer;
    // The tick source is a counter moved by hand, so elapsed time is exact.
    timer.TickSource = [&] { return now; };
    timer.Start();
    // The handler stands for a message box that keeps the run waiting for 5000 ticks.
    c.OnError = [&](const std::string&, const std::string&, const std::string&, int) { now += 5000; };
    now += 2000;
    c.ReportStatus("f", {msg::ErrorOpening}, "0", TZipCommon::TErrorEnds::Entry);  // a message box that takes 5 s
    now += 1000;
    timer.Stop();
    // Traced: start at 1000 and stop at 9000 is 8000 ticks; less the 5000 spent in the handler
    // leaves 3000, read as 3.0 seconds, so a tick is a millisecond.
    EXPECT_DOUBLE_EQ(timer.ElapsedSeconds(), 3.0);
}

TEST(Component, TempDirFallsBackWhenMissingAndDeclined) {
    TempDir dir;
    TZipCommon c;
    // The default temporary folder, which a declined folder falls back to.
    const std::string sys = c.GetTempDir();
    // With no OnCreateTempDir and no message hook, the missing folder is not created and the
    // setting keeps the default.
    c.SetTempDir(dir.file("not/there"));  // no message hook: the answer is No
    EXPECT_EQ(c.GetTempDir(), sys);
    EXPECT_FALSE(DirExists(dir.file("not")));
    // The question goes to the caller, never to a box of the component's own.
    std::vector<std::string> asked, shown;
    // The hook answers Yes to anything; since the folder still isn't made and shown stays empty,
    // SetTempDir never asks through it.
    telvo::platform::setMessageHook([&](const telvo::platform::MessageRequest& m) {
        shown.push_back(m.text);
        return telvo::platform::MessageAnswer::Yes;
    });
    c.SetTempDir(dir.file("not/there"));
    EXPECT_FALSE(DirExists(dir.file("not")));
    // OnCreateTempDir decides: false keeps the default and makes nothing, true creates the full
    // path, parent included, and stores it with a trailing slash.
    for (const bool yes : {false, true}) {
        c.OnCreateTempDir = [&](const std::string& folder, bool& create) {
            asked.push_back(folder);
            create = yes;
        };
        c.SetTempDir(dir.file("not/there"));
        EXPECT_EQ(DirExists(dir.file("not/there")), yes);
        EXPECT_EQ(c.GetTempDir(), yes ? dir.file("not/there") + "/" : sys);
    }
    // Both the global hook and the event are cleared so later cases run without them.
    telvo::platform::setMessageHook(nullptr);
    c.OnCreateTempDir = nullptr;
    EXPECT_TRUE(shown.empty());
    // The event receives the folder with its trailing slash, once per SetTempDir while it was
    // assigned.
    EXPECT_EQ(asked, std::vector<std::string>(2, dir.file("not/there") + "/"));
    // An existing folder is taken as given, gaining the trailing slash.
    c.SetTempDir(dir.path());
    EXPECT_EQ(c.GetTempDir(), dir.path() + "/");
    // GetTempFilename makes the file at once, named with the "arc" prefix in the given folder.
    const std::string t = c.GetTempFilename(dir.path());
    EXPECT_EQ(t.rfind(dir.path() + "/arc", 0), 0u);
    EXPECT_TRUE(FileExists(t));
}

TEST(TempStreams, FinishedArchiveReplacesOldByRename) {
    TempDir dir;
    const std::string archive = dir.file("a.zip");
    WriteFileText(archive, "old archive");
    TZipCommon c;
    c.SetTempDir(dir.path());
    std::vector<std::string> events;
    c.OnTmpFileMoveBegin = [&](const std::string& a, const std::string&, bool&) { events.push_back("begin " + a); };
    c.OnTmpFileProgress = [&](uint8_t, uint8_t) { events.push_back("progress"); };
    std::string tempName;
    {
        // The temporary is made in dir, beside the archive; its destructor, at the end of this
        // block, moves it over the archive.
        TTempFileStream t(&c, fmCreate, archive, dir.path());
        tempName = t.TempName;
        ASSERT_TRUE(t.IsOpen());
        t.WriteBuffer("new archive", 11);
    }
    EXPECT_EQ(ReadFileBytes(archive), (Bytes{'n', 'e', 'w', ' ', 'a', 'r', 'c', 'h', 'i', 'v', 'e'}));
    EXPECT_FALSE(FileExists(tempName));
    // Only the move-begin event fires, with the archive's name; a rename reports no progress.
    EXPECT_EQ(events, (std::vector<std::string>{"begin " + archive}));  // renamed, no copy
}

TEST(TempStreams, CancelOrRefusalLeavesOldArchive) {
    TempDir dir;
    const std::string archive = dir.file("a.zip");
    WriteFileText(archive, "old");
    TZipCommon c;
    {
        TTempFileStream t(&c, fmCreate, archive, dir.path());
        t.WriteBuffer("new", 3);
        // A cancel set before the stream is destroyed keeps the destructor from replacing the
        // archive.
        c.SetCancel(true);
    }
    EXPECT_EQ(ReadFileBytes(archive), (Bytes{'o', 'l', 'd'}));
    TZipCommon d;
    // Setting cancel in the move-begin event refuses the move; the temporary is then deleted and
    // the archive kept.
    d.OnTmpFileMoveBegin = [](const std::string&, const std::string&, bool& cancel) { cancel = true; };
    std::string tempName;
    {
        TTempFileStream t(&d, fmCreate, archive, dir.path());
        tempName = t.TempName;
        t.WriteBuffer("new", 3);
    }
    EXPECT_EQ(ReadFileBytes(archive), (Bytes{'o', 'l', 'd'}));
    EXPECT_FALSE(FileExists(tempName));
}

TEST(TempStreams, CopyAcrossFileSystemsWritesBesideAndRenames) {
    TempDir dir;
    const std::string archive = dir.file("m.zip");
    WriteFileText(archive, "old");
    TZipCommon c;
    int progress = 0;
    // 250000 bytes in blocks of 100000 make three calls: 100000, 100000 and 50000.
    c.OnTmpFileProgress = [&](uint8_t, uint8_t) { ++progress; };
    {
        // The memory stream holds the whole archive and writes it out when destroyed, reporting
        // progress per block written.
        TTempMemStream m(&c, fmCreate, archive);
        Bytes data = SampleData(250000);
        m.WriteBuffer(data.data(), int(data.size()));
    }
    EXPECT_EQ(ReadFileBytes(archive), SampleData(250000));
    EXPECT_EQ(progress, 3);  // 100000-byte blocks
    // A cancel during the copy leaves the old archive and no stray file.
    WriteFileText(archive, "old");
    TZipCommon d;
    // Raising the cancel flag from the first progress call stops the copy partway.
    d.OnTmpFileProgress = [&](uint8_t, uint8_t) { *d.CancelFlag() = true; };
    {
        TTempMemStream m(&d, fmCreate, archive);
        Bytes data = SampleData(250000);
        m.WriteBuffer(data.data(), int(data.size()));
    }
    EXPECT_EQ(ReadFileBytes(archive), (Bytes{'o', 'l', 'd'}));
    // Only m.zip may remain: the half-written copy beside it is removed.
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) (void)e, ++files;
    EXPECT_EQ(files, 1);
}

namespace {
// Sorted names of a folder's entries, so counts and comparisons don't depend on directory order.
std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> v;
    for (const auto& e : std::filesystem::directory_iterator(folder)) v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
}
// Makes a file from a mkstemp pattern, which must end in XXXXXX and is filled in, with the given
// content and mode; no lock is taken, so the sweep sees it as unheld.
std::string NewTempFile(const std::string& pattern, const Bytes& content, mode_t mode = 0600) {
    std::string name = pattern;
    const int fd = ::mkstemp(name.data());
    EXPECT_GE(fd, 0);
    if (!content.empty()) {
        EXPECT_EQ(::write(fd, content.data(), content.size()), ssize_t(content.size()));
    }
    ::fchmod(fd, mode);
    ::close(fd);
    return name;
}
// Four leading bytes then zeros up to 22 bytes in all; used as a finished archive's content and as
// the content of a temporary that must be kept.
Bytes EmptyZip() {
    Bytes z = {'P', 'K', 5, 6};
    z.resize(22, 0);
    return z;
}
// What a writer killed at this point leaves: its temporary as it made it,
// holding what it had written, its lock gone with it.
std::string DeadWritersFile(const std::string& pattern, const Bytes& content) {
    std::string name = pattern;
    const int fd = CreateLockedTempFile(name);
    EXPECT_GE(fd, 0);
    if (!content.empty()) {
        EXPECT_EQ(::write(fd, content.data(), content.size()), ssize_t(content.size()));
    }
    ::close(fd);
    return name;
}
// Fills the folder with an archive and a nested file, so removal must go deeper than one level.
std::string DeadWritersFolder(const std::string& pattern) {
    std::string name = pattern;
    const int fd = CreateLockedTempFolder(name);
    EXPECT_GE(fd, 0);
    std::filesystem::create_directories(name + "/sub");
    WriteFileBytes(name + "/new.zip", EmptyZip());
    WriteFileText(name + "/sub/entry.txt", "entry");
    ::close(fd);
    return name;
}
}  // namespace

// What killed writers left is removed, whatever it holds (a cabinet writer
// writes its header last, a gzip writer may have written its header only);
// files of live writers, and files that only look like ours, stay.
TEST(TempStreams, StaleTemporariesAreRemovedLiveOnesKept) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("tmp"));
    std::filesystem::create_directories(dir.file("arcs"));
    // tmp is the temporary folder and arcs holds the archive; temporaries beside an archive carry
    // a leading dot.
    const std::string tmp = dir.file("tmp/"), arcs = dir.file("arcs/");
    TZipCommon c;
    c.SetTempDir(tmp);
    c.ArchiveFile = arcs + "a.zip";
    // The archive must exist and stay as it is after each sweep.
    WriteFileBytes(c.ArchiveFile, EmptyZip());

    const Bytes gzipHeader = {0x1F, 0x8B, 8, 8, 0, 0, 0, 0, 0, 3, 'z', 'e', 'r', 'o', 's', '.', 'b', 0};
    // Temporaries of dead writers in both places, holding nothing, sample data, a folder, a
    // finished archive, zeros or a lone header; all must go whatever they hold.
    std::vector<std::string> stale = {
        DeadWritersFile(tmp + "arcXXXXXX", SampleData(5000)),
        DeadWritersFolder(tmp + "arcXXXXXX"),
        DeadWritersFile(arcs + ".arcXXXXXX", {}),
        DeadWritersFile(arcs + ".arcXXXXXX", EmptyZip()),
        DeadWritersFile(arcs + ".arcXXXXXX", Bytes(70000, 0)),
        DeadWritersFile(arcs + ".arcXXXXXX", gzipHeader),
    };
    // Ours by name alone, as a file system without modes (FAT) shows it,
    // and as an earlier build left it, marked by mode.
    for (const std::string& folder : {tmp, arcs}) {
        // Made locked as a writer does, then given mode 0755, so only the name marks them.
        stale.push_back(DeadWritersFile(folder + (folder == tmp ? "arcXXXXXX" : ".arcXXXXXX"), {}));
        ASSERT_EQ(::chmod(stale.back().c_str(), 0755), 0);
    }
    // An unlocked file with mode 01600 beside the archive; DeadWritersFile leaves files in that
    // same mode, as the root-only check below confirms.
    stale.push_back(NewTempFile(arcs + ".arcXXXXXX", {}, 01600));
    // Not ours: another mode (a user's folder, another program's temporary
    // holding an archive, a hidden user file of our length), a name of
    // another length, an "arc" name beside an archive, a file of ours with a
    // second name, a link to one, a pipe, a file of another owner.
    std::vector<std::string> kept = {
        NewTempFile(tmp + "arcXXXXXX", {}, 0644),
        NewTempFile(tmp + "arcXXXXXXX", {}),
        NewTempFile(arcs + "arcXXXXXX", {}),
        NewTempFile(arcs + ".arcXXXXXX", EmptyZip()),
        arcs + ".archiverc",
        // Of our names' length, but not checked by their last characters.
        NewTempFile(arcs + ".arcAbCdEfXXXXXX", {}, 01600),
        NewTempFile(tmp + "arcAbCdEfXXXXXX", {}, 01600),
    };
    // An unlocked folder with a temporary's name, made by mkdtemp, must stay.
    std::string userFolder = tmp + "arcXXXXXX";
    ASSERT_NE(::mkdtemp(userFolder.data()), nullptr);
    kept.push_back(userFolder);
    // The file named in kept is written only here, with mode 0600 set after.
    WriteFileText(arcs + ".archiverc", "setting=1\n");
    ::chmod((arcs + ".archiverc").c_str(), 0600);
    // A dead writer's file that also has a second name; both names must stay.
    const std::string twoNames = DeadWritersFile(arcs + ".arcXXXXXX", {});
    ASSERT_EQ(::link(twoNames.c_str(), (arcs + "second-name").c_str()), 0);
    // The dead file lies outside both swept folders; only a symbolic link to it sits beside the
    // archive, and neither the link nor its target may go.
    const std::string elsewhere = DeadWritersFile(dir.file("arcXXXXXX"), {});
    ASSERT_EQ(::symlink(elsewhere.c_str(), (arcs + ".arcSymLnk").c_str()), 0);
    // A pipe must stay, though its name and mode match a temporary's.
    ASSERT_EQ(::mkfifo((arcs + ".arcPipe01").c_str(), 01600), 0);
    for (const std::string& k : {twoNames, arcs + "second-name", elsewhere, arcs + ".arcSymLnk", arcs + ".arcPipe01"})
        kept.push_back(k);
    // Changing the owner needs root, so this case runs only then; the mode check confirms only the
    // owner differs.
    if (::geteuid() == 0) {
        const std::string foreign = DeadWritersFile(arcs + ".arcXXXXXX", {});
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
        struct stat st {};
        ASSERT_EQ(::stat(foreign.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode_t(01600));
        kept.push_back(foreign);
    }
    // Live writers in this process: their locks are held by other descriptors.
    TZipCommon writer;
    // A live TTempFileStream holds its temporary in tmp for b.zip.
    auto live = std::make_unique<TTempFileStream>(&writer, fmCreate, arcs + "b.zip", tmp);
    ASSERT_TRUE(live->IsOpen());
    live->WriteBuffer("PK", 2);
    const std::string liveName = live->TempName;
    std::string liveCopy = arcs + ".arcXXXXXX";
    // Held open, these descriptors keep the locks as a running writer would.
    const int liveCopyFd = CreateLockedTempFile(liveCopy);
    ASSERT_GE(liveCopyFd, 0);
    std::string liveFolder = tmp + "arcXXXXXX";
    const int liveFolderFd = CreateLockedTempFolder(liveFolder);
    ASSERT_GE(liveFolderFd, 0);
    WriteFileText(liveFolder + "/part.zip", "PK");

    c.RemoveStaleTemporaries();
    for (const std::string& gone : stale) EXPECT_FALSE(std::filesystem::exists(gone)) << gone;
    // symlink_status makes the check see a link itself rather than its target.
    for (const std::string& k : kept) EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(k))) << k;
    for (const std::string& k : {liveName, liveCopy, liveFolder + "/part.zip"}) EXPECT_TRUE(FileExists(k)) << k;

    // Once their writers let go they are leftovers too; the finished
    // writer leaves nothing behind.
    ::close(liveCopyFd);
    ::close(liveFolderFd);
    // Destroying the stream moves its temporary onto b.zip, so its name is gone before the sweep.
    live.reset();
    c.RemoveStaleTemporaries();
    // liveFolder goes along with the part.zip inside it.
    for (const std::string& gone : {liveCopy, liveName, liveFolder}) EXPECT_FALSE(std::filesystem::exists(gone)) << gone;
    for (const std::string& k : kept) EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(k))) << k;
    // The four in tmp are the 0644 file, the ten-X name, the long fixed-letter name and the user
    // folder.
    EXPECT_EQ(FilesIn(tmp).size(), 4u);
    // Of the kept files four lie in tmp and one elsewhere; a.zip and b.zip.
    EXPECT_EQ(FilesIn(arcs).size(), kept.size() - 5 + 2);
    EXPECT_EQ(ReadFileBytes(arcs + "a.zip"), EmptyZip());
    EXPECT_EQ(ReadFileBytes(arcs + "b.zip"), (Bytes{'P', 'K'}));
}

// A writing pass killed with SIGKILL: while it lives its files are kept,
// after its death the next component removes them.
TEST(TempStreams, TemporariesOfAKilledWriterAreRemovedByTheNextRun) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("tmp"));
    std::filesystem::create_directories(dir.file("arcs"));
    const std::string tmp = dir.file("tmp/"), arcs = dir.file("arcs/");
    const std::string archive = arcs + "a.zip";
    WriteFileBytes(archive, EmptyZip());
    // A real archive of some size, so the copy beside it runs in blocks.
    WriteFileBytes(dir.file("big.bin"), RandomBytes(450000));
    ASSERT_EQ(RunTool({"zip", "-q", "-0", dir.file("big.zip"), "big.bin"}, dir.path()), 0);
    for (bool copying : {false, true}) {
        SCOPED_TRACE(copying ? "copy beside the archive" : "temporary archive");
        // The child writes one byte on this pipe once it has reached the point where it stops; the
        // parent waits for it before looking.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child never returns: it writes its temporary, optionally starts the move, then
        // pauses until killed, leaving its files and locks as they are.
        if (child == 0) {
            ::close(ready[0]);
            TZipCommon w;
            w.SetTempDir(tmp);
            TTempFileStream t(&w, fmCreate, archive, tmp);
            const Bytes big = ReadFileBytes(dir.file("big.zip"));
            t.WriteBuffer(big.data(), int(big.size()));
            if (copying) {
                // Stops for good inside the copy, after its first block.
                w.OnTmpFileProgress = [&](uint8_t, uint8_t) {
                    (void)!::write(ready[1], "c", 1);
                    for (;;) ::pause();
                };
                // The move copies in blocks, so the progress handler runs after the first block,
                // signals, and holds the child there.
                w.MoveTempFile(nullptr, archive, false, t.TempName);
            }
            (void)!::write(ready[1], "t", 1);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char got = 0;
        ASSERT_EQ(::read(ready[0], &got, 1), 1);
        ::close(ready[0]);
        // Everything in tmp, and everything in arcs but the archive.
        auto leftovers = [&] {
            std::vector<std::string> v;
            for (const auto& f : FilesIn(tmp)) v.push_back("tmp/" + f);
            for (const auto& f : FilesIn(arcs))
                if (f != "a.zip") v.push_back("arcs/" + f);
            return v;
        };
        // Copying: the copy beside the archive and the archive's lock too.
        const size_t expected = copying ? 3 : 1;
        TZipCommon other;
        other.SetTempDir(tmp);
        other.ArchiveFile = archive;
        // A second component in this process sweeps while the child lives; the child's locks keep
        // every file.
        other.RemoveStaleTemporaries();
        EXPECT_EQ(leftovers().size(), expected);  // the writer lives: kept
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // Killing leaves the files; only the next sweep, now that the locks died with the process,
        // removes them.
        EXPECT_EQ(leftovers().size(), expected);
        other.RemoveStaleTemporaries();
        // The message is built only when the check fails, that is when a leftover exists to print.
        EXPECT_TRUE(leftovers().empty()) << leftovers()[0];
        // The old archive stays as it was, as the child never finished.
        EXPECT_EQ(ReadFileBytes(archive), EmptyZip());
    }
}

// A run's work folder: kept from the sweep while it lives, gone with what
// it holds when it goes, never following a link put inside it.
TEST(TempStreams, WorkFolderIsLockedWhileItLivesAndRemovedAfter) {
    TempDir dir;
    const std::string tmp = dir.file("tmp/"), outside = dir.file("outside.txt");
    std::filesystem::create_directories(tmp);
    WriteFileText(outside, "keep");
    std::string made;
    {
        // The folder name comes from the callable; the returned path gains a trailing slash even
        // when the folder has none.
        LockedWorkFolder work([&] { return dir.file("tmp"); });  // no trailing "/"
        made = work.path();
        ASSERT_EQ(made.rfind(tmp + "arc", 0), 0u) << made;
        ASSERT_EQ(made.back(), '/');
        std::filesystem::create_directories(made + "sub");
        WriteFileText(made + "sub/entry.txt", "entry");
        // Links inside the work folder, one to a file outside and one to a parent folder, must be
        // removed as links, leaving their targets.
        std::filesystem::create_symlink(outside, made + "link");
        std::filesystem::create_directory_symlink(dir.path(), made + "sub/up");
        TZipCommon sweeper;
        sweeper.SetTempDir(tmp);
        // The work folder is held while this object lives, so the sweep leaves its contents.
        sweeper.RemoveStaleTemporaries();
        EXPECT_TRUE(std::filesystem::exists(made + "sub/entry.txt"));
    }
    // Once destroyed, the folder and all it held are gone, tmp is empty, and the file reached by
    // the link still reads "keep".
    EXPECT_FALSE(std::filesystem::exists(made.substr(0, made.size() - 1)));
    EXPECT_TRUE(FilesIn(tmp).empty());
    EXPECT_EQ(ReadFileBytes(outside), (Bytes{'k', 'e', 'e', 'p'}));

    // No folder to make it in: no path, and nothing thrown at the caller.
    const std::vector<std::function<std::string()>> none = {
        [] { return std::string(); },
        [] () -> std::string { throw std::runtime_error("no temporary folder"); },
        [&] { return dir.file("missing/"); },
    };
    // An empty folder name, a throwing callable or a missing folder each give an empty path;
    // nothing is thrown from the constructor.
    for (const auto& folderOf : none) EXPECT_TRUE(LockedWorkFolder(folderOf).path().empty());
}

TEST(EntryTexts, AttributesMethodsAndStoredNames) {
    TZipCommon c;
    c.ArcType = KindType("ZIP");
    // For ZIP the first column shows d for a directory even with the archive bit set, otherwise a;
    // the fill character marks unset columns.
    EXPECT_EQ(c.GetAttrText(0x10 | 0x20 | 0x01, '-'), "dr---");
    EXPECT_EQ(c.GetAttrText(0x20 | 0x02 | 0x04, '.'), "a.sh.");
    c.ArcType = KindType("RAR");
    // For RAR 0x41ED is read as a Unix mode, octal 040755: a directory with rwxr-xr-x.
    EXPECT_EQ(c.GetAttrText(0x41ED, '-', 3), "drwxr-xr-x");
    // An unknown archive type gives an empty text.
    c.ArcType = atUnknown;
    EXPECT_EQ(c.GetAttrText(0x20, '-'), "");

    struct M {
        TArcType kind;
        int method, flags;
        uint32_t ext;
        const char* text;
    } methods[] = {
        {KindType("ZIP"), 8, 6, 0, "DeflateS"},   {KindType("ZIP"), 11, 0, 0, "Unsupported"},
        {KindType("ZIP"), 9, 2, 0, "Def-64X"},    {KindType("ZIP"), 6, 0, 0, "Imploded"},
        {KindType("ZIP"), 0, 0, 0x10, "<Dir>"},   {KindType("ARJ"), 4, 0, 0, "Fastest"},
        {KindType("LHA"), '5', 0, 0, "Frozen-5"}, {KindType("LHA"), 'd', 0, 0, "<Dir>"},
        {KindType("CAB"), 0x1503, 0, 0, "Lzx"},   {KindType("CAB"), 0x0015, 0, 0, "Lzx5"},
        {KindType("GZip"), 144, 0, 0, "LzwMAGIC"}, {KindType("PAK"), 11, 0, 0, "Distill"},
        {KindType("TAR"), 0, 0, 0, "Tarred"},     {KindType("RAR"), '3', 0, 0, "Normal"},
        // ACE: the method, and its quality as flags.
        {KindType("ACE"), 0, 0, 0, "Stored"},     {KindType("ACE"), 1, 1, 0, "Fastest"},
        {KindType("ACE"), 2, 5, 0, "Best"},       {KindType("ACE"), 1, 3, 0, "Normal"},
        {KindType("ACE"), 3, 3, 0, "Unsupported"}, {KindType("ACE"), 2, 6, 0, "Unsupported"},
    };
    // The method name depends on the archive type as well as the method, so the type is set before
    // each lookup; ACE method 3 or quality 6 give "Unsupported".
    for (const auto& m : methods) {
        c.ArcType = m.kind;
        EXPECT_EQ(c.GetMethodName(m.method, m.flags, m.ext), m.text) << int(m.kind) << " " << m.method;
    }

    struct N {
        TStoredDirNames mode;
        const char* stored;
    } names[] = {
        {sdRelative, "Docs/a.txt"},
        {sdAbsoluteNoDrv, "/Data/Docs/a.txt"},
        {sdAbsoluteNoRoot, "Data/Docs/a.txt"},
        {sdNone, "a.txt"},
        {sdRelativeStoreStart, "data/Docs/a.txt"},
        {sdAbsolute, "C:\\Data\\Docs\\a.txt"},
    };
    for (const auto& n : names) {
        c.StoredDirNames = n.mode;
        // The base folder differs in case from the path, "data" against "Data", yet the relative
        // modes strip it.
        std::string got = c.GetStoredName("C:\\Data\\Docs\\a.txt", "C:\\data\\");
        // The absolute form is compared with backslashes, so its separators are turned back first.
        if (n.mode == sdAbsolute) got = ToDosSlashes(got);
        // For this mode the check uses the path's own case, not the table's.
        if (n.mode == sdRelativeStoreStart) {
            EXPECT_EQ(got, "Data/Docs/a.txt");
            continue;
        }
        EXPECT_EQ(got, n.stored) << int(n.mode);
    }
    c.StoredDirNames = sdExplorer_UserDefineDefaultDir;
    c.DefaultDir = "/home/u/work";
    // In this mode DefaultDir sets the base, and the folder passed is not used.
    EXPECT_EQ(c.GetStoredName("/home/u/work/x/y.txt", "/elsewhere/"), "x/y.txt");
    // Read-only maps to 0x1 and encrypted to 0x4000 in the mask.
    EXPECT_EQ(TZipCommon::FileAttributesMask(AttrBit(fsReadOnly) | AttrBit(fsEncrypted)), 0x4001u);
}

TEST(Volumes, NamesAndNumbers) {
    // The number is written with at least two digits and widens past 99.
    EXPECT_EQ(SplitVolumeName(7, "/d/set.zip"), "/d/set.z07");
    EXPECT_EQ(SplitVolumeName(123, "/d/set.zip"), "/d/set.z123");
    TZipCommon c;
    c.ArcType = KindType("RAR");
    c.VolumeLetter = 'q';
    // The index is zero-based and the next part is index plus two: 0 gives part02, 8 gives
    // part010, 98 gives part00100.
    EXPECT_EQ(c.GetVolumeName("/d/set.part01.rar", 0), "/d/set.part02.rar");
    EXPECT_EQ(c.GetVolumeName("/d/set.part001.rar", 8), "/d/set.part010.rar");
    // Any count of digits keeps its width, growing only when the number needs it.
    EXPECT_EQ(c.GetVolumeName("/d/set.part0001.rar", 0), "/d/set.part0002.rar");
    EXPECT_EQ(c.GetVolumeName("/d/set.part00001.rar", 98), "/d/set.part00100.rar");
    EXPECT_EQ(c.GetVolumeName("/d/set.part1.rar", 8), "/d/set.part10.rar");
    // Old-style names: the letter is r advanced by the index over 100 and the digits are the index
    // modulo 100, so 100 gives s00 and 112 gives s12.
    EXPECT_EQ(c.GetVolumeName("/d/set.rar", 0), "/d/set.r00");
    EXPECT_EQ(c.GetVolumeName("/d/set.rar", 1), "/d/set.r01");
    EXPECT_EQ(c.GetVolumeName("/d/set.rar", 99), "/d/set.r99");
    EXPECT_EQ(c.GetVolumeName("/d/set.rar", 100), "/d/set.s00");
    EXPECT_EQ(c.GetVolumeName("/d/set.rar", 112), "/d/set.s12");
    EXPECT_EQ(c.GetVolumeName("", 1), "");
    c.ArcType = KindType("ARJ");
    c.ArchiveFile = "/d/data.arj";
    // InitVolumeNumber reads the number from ArchiveFile: the .arj file is volume 1 with letter a,
    // and .a03 is volume 4.
    c.InitVolumeNumber();
    EXPECT_EQ(*c.VolumeNumber, 1);
    EXPECT_EQ(c.VolumeLetter, 'a');
    c.ArchiveFile = "/d/data.a03";
    c.InitVolumeNumber();
    EXPECT_EQ(*c.VolumeNumber, 4);
    EXPECT_EQ(c.GetVolumeName("/d/data.arj", 12), "/d/data.a12");
    // Only the last extension is replaced, so dots inside the base name stay.
    EXPECT_EQ(c.GetVolumeName("/d/my.data.arj", 1), "/d/my.data.a01");
    // n is advanced by each call: 2 to 3 gives z03, and at 3 to 4, equal to the count of 4, the
    // last volume takes the archive's own name.
    int n = 2;
    EXPECT_EQ(TZipCommon::NextVolumeName("/d/s.zip", n, true, 4), "/d/s.z03");
    EXPECT_EQ(TZipCommon::NextVolumeName("/d/s.zip", n, true, 4), "/d/s.zip");
}

TEST(Volumes, RequestVolumeRules) {
    TempDir dir;
    TZipCommon c;
    ErrorLog log;
    log.Attach(c);
    int asked = 0;
    std::string name = dir.file("v.a01");
    // 1000 is refused at once as beyond the volume limit.
    EXPECT_FALSE(c.RequestVolume(name, 1000));
    EXPECT_EQ(log.codes.back(), msg::MaxVolumes);
    // The volume file is missing and no OnNextVolume is set, so the request fails naming the
    // event.
    EXPECT_FALSE(c.RequestVolume(name, 1));  // missing and no event
    EXPECT_EQ(log.codes.back(), msg::EventNotAssigned);
    EXPECT_EQ(log.extended.back(), "OnNextVolume");
    // The file exists only from the second call on, made inside it; the handler sees exists false
    // each time, and the request then succeeds.
    c.OnNextVolume = [&](std::string& n, int, bool exists, bool&) {
        ++asked;
        EXPECT_FALSE(exists);
        if (asked == 2) WriteFileText(n, "x");
    };
    const int before = *c.VolumeNumber;
    EXPECT_TRUE(c.RequestVolume(name, 1));
    EXPECT_EQ(asked, 2);
    // Success advances VolumeNumber by one.
    EXPECT_EQ(*c.VolumeNumber, before + 1);
}

// A handler that neither supplies the volume nor cancels is asked a few
// times; then the volume is reported missing and the request stops. A
// cancel stops it at once; a missing handler is named before the request
// is cancelled.
TEST(Volumes, UnansweredOrCancelledRequestsStop) {
    TempDir dir;
    enum Answer { NeverSupplied, Cancels, NoHandler };
    const char* const routines[] = {"RequestVolume", "OpenNextSplitVolume", "OpenNextVolumeStream"};
    for (const Answer answer : {NeverSupplied, Cancels, NoHandler}) {
        for (int routine = 0; routine < 3; ++routine) {
            if (answer == NoHandler && routine == 0) continue;  // a missing volume without handler: above
            SCOPED_TRACE(std::string(routines[routine]) + ", answer " + std::to_string(answer));
            TZipCommon c;
            ErrorLog log;
            log.Attach(c);
            c.ArchiveFile = dir.file("set.zip");
            int asked = 0;
            if (answer != NoHandler)
                c.OnNextVolume = [&](std::string&, int, bool exists, bool& cancel) {
                    EXPECT_FALSE(exists);
                    ++asked;
                    cancel = answer == Cancels;
                };
            std::string name = dir.file("set.z01");
            std::unique_ptr<TStream32> stream;
            int number = 1;
            // The same volume, set.z01, is requested through each of the three routines.
            const bool ok = routine == 0   ? c.RequestVolume(name, 1)
                            : routine == 1 ? c.OpenNextSplitVolume(stream, 1, 3)
                                           : c.OpenNextVolumeStream(stream, number, 3);
            EXPECT_FALSE(ok);
            EXPECT_EQ(stream, nullptr);
            // Only the unanswered handler leaves the cancel flag clear; a cancel or a missing
            // handler sets it.
            EXPECT_EQ(c.GetCancel(), answer != NeverSupplied);
            const auto notFound = std::count(log.codes.begin(), log.codes.end(), msg::FileNotFound);
            // A cancel stops after one ask with no not-found report; an unanswered handler is
            // asked 2 to 10 times and then one FileNotFound names the volume; a missing handler is
            // first reported as EventNotAssigned.
            switch (answer) {
                case Cancels:
                    EXPECT_EQ(asked, 1);
                    EXPECT_EQ(notFound, 0);
                    break;
                case NeverSupplied:
                    EXPECT_GE(asked, 2);
                    EXPECT_LE(asked, 10);
                    EXPECT_EQ(notFound, 1);
                    ASSERT_FALSE(log.files.empty());
                    EXPECT_EQ(log.files.back(), name);
                    break;
                case NoHandler:
                    ASSERT_FALSE(log.codes.empty());
                    EXPECT_EQ(log.codes.front(), msg::EventNotAssigned);
                    EXPECT_EQ(log.extended.front(), "OnNextVolume");
                    break;
            }
        }
    }
}

TEST(Drives, LabelsPromptsAndAbort) {
    // A label counts only as "PKBACK# " followed by digits, read as a number; anything else, an
    // empty number or trailing letters give 0.
    EXPECT_EQ(DiskNumberOfLabel("PKBACK# 003"), 3);
    EXPECT_EQ(DiskNumberOfLabel("BACKUP"), 0);
    EXPECT_EQ(DiskNumberOfLabel("PKBACK# "), 0);
    EXPECT_EQ(DiskNumberOfLabel("PKBACK# 12a"), 0);
    // The fake provider replaces drive facts process-wide until reset below.
    auto fake = std::make_shared<TFakeDriveInfo>();
    fake->Fixed.DriveType = 2;
    fake->Fixed.DiskPresent = false;
    SetDriveInfoProvider(fake);
    TZipCommon c;
    ErrorLog log;
    log.Attach(c);
    int asked = 0;
    // The handler aborts on its third call, so the disk is asked for three times and the check
    // ends as a cancel.
    c.OnDiskInDrvErr = [&](bool& abort) { abort = ++asked == 3; };
    EXPECT_FALSE(c.DiskManager.CheckFileDrive("/media/floppy/a.zip"));
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(log.codes.back(), msg::UserCanceled);
    // A disk that arrives after the prompt is read.
    fake->Script = [](const std::string&, int call) {
        TDriveFacts f;
        f.DriveType = 2;
        f.DiskPresent = call > 0;
        f.VolumeLabel = "PKBACK# 002";
        f.RemovableType = 7;
        return f;
    };
    // Not aborting the prompt lets the check query again and read the disk.
    c.OnDiskInDrvErr = [](bool& abort) { abort = false; };
    EXPECT_TRUE(c.DiskManager.CheckFileDrive("/media/floppy/a.zip"));
    // The disk number comes from the volume label's digits.
    EXPECT_EQ(c.DiskManager.DiskNumber, 2);
    EXPECT_EQ(c.DiskManager.DriveTypeText, "3\xC2\xBD Floppy");
    // Write-protected removable disk without the event.
    fake->Script = nullptr;
    fake->Fixed.DiskPresent = true;
    fake->Fixed.WriteProtected = true;
    // A write-protected removable disk fails the check when there is no event to ask.
    EXPECT_FALSE(c.DiskManager.CheckFileDrive("/media/floppy/a.zip"));
    EXPECT_EQ(log.codes.back(), 25171);
    // With the provider reset, the real one answers, and /tmp is on a fixed drive.
    SetDriveInfoProvider(nullptr);
    EXPECT_TRUE(c.DiskManager.CheckFileDrive("/tmp/x.zip"));
    EXPECT_EQ(c.DiskManager.DriveTypeText, "Fixed");
}

TEST(Volumes, EncodedPartNamesAndSmallHelpers) {
    // nvChangeExt replaces the end of the extension with the number: uue with 1 gives uu1, with 12
    // gives u12; with no extension the number is appended.
    EXPECT_EQ(MakeVolumeName("/d/file.uue", 1, nvChangeExt, false), "/d/file.uu1");
    EXPECT_EQ(MakeVolumeName("/d/file.uue", 12, nvChangeExt, false), "/d/file.u12");
    // nvChangeFilename with true cuts the name so that name and number fit eight characters:
    // longfil plus 3.
    EXPECT_EQ(MakeVolumeName("/d/longfilename.uue", 3, nvChangeFilename, true), "/d/longfil3.uue");
    EXPECT_EQ(MakeVolumeName("/d/noext", 2, nvChangeExt, false), "/d/noext2");
    // ShiftChars moves each character by the amount given; true shifts back.
    EXPECT_EQ(ShiftChars(false, "abc", 1), "bcd");
    EXPECT_EQ(ShiftChars(true, "bcd", 1), "abc");
    uint8_t tar[512] = {};
    std::memcpy(tar, "name", 4);
    char chk[8];
    // The checksum field at offset 148 takes six octal digits and a NUL, 7 bytes copied, computed
    // over a header holding only the name.
    std::snprintf(chk, sizeof chk, "%06o", TarHeaderChecksum(tar));
    std::memcpy(tar + 148, chk, 7);
    EXPECT_TRUE(IsTarHeader(tar));
    tar[0] = 'N';
    // Changing a byte after the checksum is set makes it mismatch, so the header is refused.
    EXPECT_FALSE(IsTarHeader(tar));
    TZipCommon c;
    // An unregistered extension falls back to the extension in capitals followed by "File".
    EXPECT_EQ(c.GetFileTypeName("/x/report.xyzq"), "XYZQ File");
    // Plain 8-bit name with a packed wide form: flags 10 (a 16-bit char) then 00.
    const uint8_t rar[] = {'a', 'b', 0, 0x04, 0x80, 0x3A, 0x04, 'b'};
    EXPECT_EQ(TZipCommon::DecodeUnicodeName(rar, int(sizeof rar)), std::u16string(u"\u043Ab"));
}

TEST(Volumes, SpannedLastDiskCancelled) {
    TempDir dir;
    Bytes data(100, 0);
    // A 100-byte file whose first four bytes hold DESCRIPTOR_SIG in little-endian order.
    PutLE32(data.data(), DESCRIPTOR_SIG);
    WriteFileBytes(dir.file("span.zip"), data);
    TZipCommon c;
    c.ArchiveFile = dir.file("span.zip");
    TDiskSpannObj span;
    span.Init(&c);
    std::unique_ptr<TStream32> s;
    ErrorLog log;
    log.Attach(c);
    // Without OnGetZipLastDisk the open fails, naming the event.
    EXPECT_FALSE(span.OpenNextDisk(s));  // no event
    EXPECT_EQ(log.extended.back(), "OnGetZipLastDisk");
    *c.CancelFlag() = false;
    int asked = 0;
    // The handler cancels on its first call; the flag was cleared just before, so the cancel seen
    // afterwards is the handler's.
    c.OnGetZipLastDisk = [&](bool& cancel) {
        ++asked;
        cancel = true;
    };
    EXPECT_FALSE(span.OpenNextDisk(s));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(c.GetCancel());
}

// Every failure a reader or decoder can raise comes out of one routine as a
// status; a decoding step reports it at most once and fails only the entry,
// while a stream failure outside a status still ends the run.
TEST(ErrorPath, EachFailureBecomesOneStatusAndOneReport) {
    // Per case: the throw, the status CurrentFailure must give, whether it counts as reported,
    // whether ReadFailed is set, and what DecodeStep reports.
    struct Case {
        const char* what;
        std::function<void()> fail;
        int code;
        bool reported, readFailed;
        std::vector<int> codes;  // what DecodeStep tells OnError
    } cases[] = {
        {"decoder", [] { throw EDecodeFailure(msg::CorruptInput); }, msg::CorruptInput, false, false,
         {msg::CorruptInput}},
        {"reported", [] { throw E_RAISE("Disk full", msg::DiskFull); }, msg::DiskFull, true, false, {}},
        {"refused read", [] { throw EReadError(EIO); }, msg::ErrorReading, false, true, {}},
        {"short stream", [] { throw EReadError(); }, msg::StreamError, false, false, {}},
        {"memory", [] { throw std::bad_alloc(); }, msg::OutOfMemory, false, false, {}},
        {"other", [] { throw std::logic_error("odd"); }, msg::UnknownError, false, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TUnBase u;
        TRunningStateProbe::Run(u).CurrentFile = "entry.txt";
        TArcStatus status;
        try {
            c.fail();
        } catch (...) {
            // CurrentFailure is called inside the catch, where the thrown object is still current,
            // and turns it into a status.
            status = u.CurrentFailure();
        }
        EXPECT_EQ(status.Code, c.code);
        EXPECT_EQ(status.Reported, c.reported);
        EXPECT_EQ(u.ReadFailed(), c.readFailed);

        TUnBase v;
        TRunningStateProbe::Run(v).CurrentFile = "entry.txt";
        ErrorLog log;
        log.Attach(v);
        // Only decoder failures and already-reported raises are statuses that DecodeStep handles
        // itself.
        const bool isStatus = c.reported || std::string(c.what) == "decoder";
        if (isStatus) {
            // DecodeStep returns false; a decoder failure is reported once with the current file,
            // a reported one not again.
            EXPECT_FALSE(v.DecodeStep([&] { return c.fail(), true; }));
        } else {
            // Not a status: the run's own catch reports it.
            EXPECT_ANY_THROW(v.DecodeStep([&] { return c.fail(), true; }));
        }
        EXPECT_EQ(log.codes, c.codes);
        if (!c.codes.empty()) {
            EXPECT_EQ(log.files.front(), "entry.txt");
        }
    }

    TUnBase ok;
    ErrorLog log;
    log.Attach(ok);
    // A step's own true or false passes through without a report.
    EXPECT_TRUE(ok.DecodeStep([] { return true; }));
    EXPECT_FALSE(ok.DecodeStep([] { return false; }));
    EXPECT_TRUE(log.codes.empty());
}

TEST(ErrorPath, ReportStatusDecidesWhatEnds) {
    TZipCommon c;
    ErrorLog log;
    log.Attach(c);
    // Ending only the entry, the status is logged with its extended text "x" and the call returns.
    EXPECT_NO_THROW(c.ReportStatus("f", TArcStatus::Failed(msg::BadBlock, "x"), "0", TZipCommon::TErrorEnds::Entry));
    // Ending the run, it is logged and raised.
    EXPECT_THROW(c.ReportStatus("f", TArcStatus::Failed(msg::BadBlock), "0", TZipCommon::TErrorEnds::Run), E_RAISE);
    // Reported already: the run still ends, nothing is told twice.
    EXPECT_THROW(c.ReportStatus("f", {msg::DiskFull, {}, true}, "0", TZipCommon::TErrorEnds::Run), E_RAISE);
    // An empty status is no failure: nothing is logged or raised, even at run level.
    EXPECT_NO_THROW(c.ReportStatus("f", {}, "0", TZipCommon::TErrorEnds::Run));
    EXPECT_EQ(log.codes, (std::vector<int>{msg::BadBlock, msg::BadBlock}));
    EXPECT_EQ(log.extended.front(), "x");
}

TEST(ErrorPath, DecoderResultsMapToStatuses) {
    const struct {
        int result, code;
        bool reported;
    } cases[] = {
        {kDecodeOk, 0, false},
        {kDecodeWriteFailed, msg::ErrorWriting, true},
        {kDecodeCancelled, msg::UserCanceled, true},
        {kDecodeInputExhausted, msg::CrcFailed, false},
        {kDecodeInvalid, msg::CrcFailed, false},
    };
    // Write failures and cancels come back marked as reported, while running out of input and
    // invalid data both become an unreported CrcFailed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        const TArcStatus s = DecodeStatus(c.result);
        EXPECT_EQ(s.Code, c.code);
        EXPECT_EQ(s.Reported, c.reported);
    }
}

namespace {
// An output that fails the way a nested component does: reported, then raised.
struct ReportingOutput : TStream32 {
    // Must be set before Write is called; the report goes through this component.
    TZipCommon* owner = nullptr;
    int Read(void*, int) override { return 0; }
    // The run-level report logs DiskFull and then raises E_RAISE, so the return is not reached.
    int Write(const void*, int) override {
        owner->ReportStatus("out", {msg::DiskFull}, "0", TZipCommon::TErrorEnds::Run);
        return 0;
    }
    int64_t Seek(int64_t, TSeekOrigin) override { return 0; }
};
}  // namespace

// A failure reported inside a decoder travels on through the decoder's
// adapter without a second report.
TEST(ErrorPath, AReportedFailureInsideADecoderIsToldOnce) {
    TUnBase r;
    ErrorLog log;
    log.Attach(r);
    ReportingOutput out;
    out.owner = &r;
    // Decoded bytes go to out, which raises on the first write.
    r.SetOutput(omDataStream, &out);
    // A compress stream of 9-bit codes: 'a' and then the end.
    const uint8_t z[] = {0x80 | 9, 'a', 0x00};
    TMemoryStream32 in;
    in.WriteBuffer(z, int(sizeof z));
    in.SetPosition(0);
    // LzwDecode writes 'a', the output reports and raises, and the E_RAISE leaves the decoder as
    // it is; the log holds exactly one DiskFull.
    EXPECT_THROW(LzwDecode(r, in, nullptr, int64_t(sizeof z)), E_RAISE);
    EXPECT_EQ(log.codes, std::vector<int>{msg::DiskFull});
}

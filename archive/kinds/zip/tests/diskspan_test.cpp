/*
 * Tests that a zip written onto a removable drive spans disks and reads back, with each disk
 * simulated as a folder. DiskChanger installs a fake drive-info provider whose answers (presence,
 * label, serial, total and free space) come from whichever folder the drive link points at, and it
 * swaps that link when a disk is inserted. WriteSpanned runs TZip over files in "src", inserting
 * whichever disk OnInsertDisk names unless a test's configure step replaces the handler. ReadBack
 * extracts with TUnZip and answers its last, first and next disk requests the same way. The tests
 * check disk labels, quotas, the disk numbers and offsets in the central directory, and how
 * refused, full, failing or occupied disks stop the run.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <map>

#include "archive/engine/drives.h"
#include "archive/engine/messages.h"
#include "archive/kinds/zip/unzip.h"
#include "archive/kinds/zip/zip.h"
#include "archive/formats/tests/fixtures.h"

namespace telvo::arc::test {
namespace diskspan_test {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

// A removable drive whose disks are folders: the drive is a link to the
// folder of the disk inserted; each disk has its own quota, label and serial.
struct DiskChanger {
    struct Disk {
        std::string label;
        uint32_t serial = 0;
        int64_t quota = 0;
    };
    TempDir dir;
    std::vector<Disk> disks;
    int inserted = 0;  // from 1; 0: the drive is empty
    bool labelsStick = true;
    std::string drive = dir.file("drive");
    std::string path = dir.file("drive/set.zip");
    std::shared_ptr<TFakeDriveInfo> fake = std::make_shared<TFakeDriveInfo>();

    DiskChanger(int count, int64_t quota) {
        for (int n = 1; n <= count; ++n) {
            fs::create_directories(Folder(n));
            // Each disk gets its own serial (disk 3 gets 0x1003) and starts with an empty label,
            // so any label found afterwards was written by the run.
            disks.push_back({"", uint32_t(0x1000 + n), quota});
        }
        fs::create_directories(dir.file("src"));
        fs::create_directories(dir.file("tmp"));
        // The arguments are ignored; every answer describes the inserted disk, and free space is
        // the quota minus the bytes already in its folder.
        fake->Script = [this](const std::string&, int) {
            TDriveFacts f;
            f.DriveType = 2;
            f.RemovableType = 7;
            f.DiskPresent = inserted > 0;
            if (inserted > 0) {
                const Disk& d = disks[size_t(inserted - 1)];
                f.VolumeLabel = d.label;
                f.SerialNumber = d.serial;
                f.TotalSpace = d.quota;
                f.FreeSpace = d.quota - Used(inserted);
            }
            return f;
        };
        fake->Relabel = [this](const std::string&, const std::string& label) {
            // A relabel fails when the drive is empty or labelsStick is false, which lets a test
            // see how an unwritable label is reported.
            if (inserted == 0 || !labelsStick) return false;
            disks[size_t(inserted - 1)].label = label;
            return true;
        };
        SetDriveInfoProvider(fake);
        Insert(1);
    }
    // The fake's lambdas capture this, so the provider is replaced before the object is destroyed.
    ~DiskChanger() { SetDriveInfoProvider(nullptr); }
    std::string Folder(int n) const { return dir.file("disk" + std::to_string(n)); }
    std::string DiskFile(int n) const { return Folder(n) + "/set.zip"; }
    // Counts regular files at any depth, so files a test adds (such as "other.bin") use up the
    // quota just like the archive.
    int64_t Used(int n) const {
        int64_t used = 0;
        for (const auto& e : fs::recursive_directory_iterator(Folder(n)))
            if (e.is_regular_file()) used += int64_t(e.file_size());
        return used;
    }
    void Insert(int n) {
        // The old link is removed first because a symlink cannot be created over an existing path.
        fs::remove(drive);
        fs::create_directory_symlink(Folder(n), drive);
        inserted = n;
    }
    int Written() const {
        int n = 0;
        while (n < int(disks.size()) && fs::exists(DiskFile(n + 1))) ++n;
        return n;
    }
};

struct Outcome {
    int Count = 0;
    std::vector<int> Errors;
    std::vector<std::string> ErrorExtras;
    std::vector<std::string> Asked;  // disk numbers OnInsertDisk asked for
    bool Cancelled = false;
};

// Writes the files of "src" onto the drive; the handler of OnInsertDisk
// decides what goes into the drive (by default the disk asked for).
template <class F>
Outcome WriteSpanned(DiskChanger& d, const std::vector<std::string>& files, F configure) {
    TZip z;
    z.SetArchiveFile(d.path);
    z.SetTempDir(d.dir.file("tmp"));
    Outcome r;
    z.FileSpec.clear();
    for (const auto& f : files) z.FileSpec.push_back(d.dir.file("src/" + f));
    z.OnError = [&](const std::string&, const std::string& extra, const std::string&, int c) {
        r.Errors.push_back(c);
        r.ErrorExtras.push_back(extra);
    };
    z.OnInsertDisk = [&](const std::string& number, bool& cancel) {
        r.Asked.push_back(number);
        d.Insert(std::stoi(number));
        cancel = false;
    };
    // Runs after the defaults are set, so a test can replace OnInsertDisk or add
    // OnDiskSpanFileExists, OnClearDisk and similar handlers.
    configure(z, r);
    r.Count = z.Compress();
    r.Cancelled = z.GetCancel();
    return r;
}
Outcome WriteSpanned(DiskChanger& d, const std::vector<std::string>& files) {
    return WriteSpanned(d, files, [](TZip&, Outcome&) {});
}

struct Extracted {
    int Count = 0;
    std::vector<int> Errors;
    std::map<std::string, bool> Verdicts;
};

// Reads the set back as a user would: last disk first, then each in turn.
Extracted ReadBack(DiskChanger& d, const std::string& out) {
    TUnZip u;
    // The last written disk goes in first because the reader looks for the end record there.
    d.Insert(d.Written());
    u.SetArchiveFile(d.path);
    u.SetExtractDir(out);
    Extracted r;
    u.OnEnd = [&](const std::string& name, bool pass) { r.Verdicts[name] = pass; };
    u.OnError = [&](const std::string&, const std::string&, const std::string&, int c) { r.Errors.push_back(c); };
    u.OnGetZipLastDisk = [&](bool& cancel) {
        d.Insert(d.Written());
        cancel = false;
    };
    u.OnGetZipFirstDisk = [&](bool& cancel) {
        d.Insert(1);
        cancel = false;
    };
    u.OnGetZipNextDisk = [&](const std::string& number, bool& cancel) {
        d.Insert(std::stoi(number));
        cancel = false;
    };
    r.Count = u.Extract();
    return r;
}

struct Central {
    std::string name;
    uint16_t disk;
    uint32_t offset;
};

// The directory and end record of the set's last disk, when the directory
// starts there.
std::vector<Central> DirectoryOf(const Bytes& last, TEndingHeader& end) {
    // Assumes the archive has no comment, so the end record fills the final 22 bytes.
    end.FromBytes(last.data() + last.size() - 22);
    std::vector<Central> out;
    // Walks the fixed 46-byte central headers with their variable parts and stops at the buffer's
    // end or the first other signature, so it reads only a directory that lies wholly on this
    // disk.
    for (size_t p = end.CentralDirOffset; p + 46 <= last.size() && GetLE32(&last[p]) == CENTRAL_SIG;) {
        TCentralHeader c;
        c.FromBytes(&last[p]);
        out.push_back({std::string(reinterpret_cast<const char*>(&last[p + 46]), c.NameLength), c.DiskNumberStart,
                       c.LocalOffset});
        p += 46 + c.NameLength + c.ExtraLength + c.CommentLength;
    }
    return out;
}

struct Sample {
    Bytes a = RandomBytes(120000, 31), b = SampleData(40000, 32), c = RandomBytes(90000, 33);
    std::vector<std::string> names = {"a.bin", "b.txt", "c.bin"};
    explicit Sample(DiskChanger& d) {
        WriteFileBytes(d.dir.file("src/a.bin"), a);
        WriteFileBytes(d.dir.file("src/b.txt"), b);
        WriteFileBytes(d.dir.file("src/c.bin"), c);
    }
    void Check(const std::string& out) const {
        EXPECT_EQ(ReadFileBytes(out + "/a.bin"), a);
        EXPECT_EQ(ReadFileBytes(out + "/b.txt"), b);
        EXPECT_EQ(ReadFileBytes(out + "/c.bin"), c);
    }
};

TEST(DiskSpan, ArchiveSpansLabelledDisksAndReadsBack) {
    DiskChanger d(6, 80000);
    Sample s(d);
    Outcome r = WriteSpanned(d, s.names);
    ASSERT_EQ(r.Count, 3);
    EXPECT_TRUE(r.Errors.empty());
    const int disks = d.Written();
    ASSERT_GE(disks, 3);
    // Disk 1 is inserted by the constructor and never requested, so each further disk costs
    // exactly one request.
    EXPECT_EQ(disks, int(r.Asked.size()) + 1);
    for (int n = 1; n <= disks; ++n) {
        char label[32];
        // Labels carry the disk number in three digits: disk 2 must read "PKBACK# 002".
        std::snprintf(label, sizeof label, "PKBACK# %.3d", n);
        EXPECT_EQ(d.disks[size_t(n - 1)].label, label);
        EXPECT_LE(d.Used(n), d.disks[size_t(n - 1)].quota);
        if (n > 1) {
            // The request for disk n is the (n-1)th in order, at index n-2.
            EXPECT_EQ(r.Asked.at(size_t(n - 2)), std::to_string(n));
        }
    }
    const Bytes first = ReadFileBytes(d.DiskFile(1));
    EXPECT_EQ(GetLE32(first.data()), 0x08074B50u);
    // The temp folder must be left empty once the run ends.
    EXPECT_TRUE(fs::is_empty(d.dir.file("tmp")));

    // Each entry names the disk its local header starts on; the end record
    // names the last disk.
    TEndingHeader end;
    const std::vector<Central> dir = DirectoryOf(ReadFileBytes(d.DiskFile(disks)), end);
    // Disk numbers in the records count from zero, so with 4 disks the last one is number 3.
    EXPECT_EQ(end.DiskNumber, disks - 1);
    EXPECT_EQ(end.CentralDirDisk, disks - 1);
    EXPECT_EQ(end.TotalEntries, 3);
    ASSERT_EQ(dir.size(), 3u);
    for (const Central& c : dir) {
        // The zero-based number is turned into a folder number to find the disk holding the local
        // header.
        const Bytes disk = ReadFileBytes(d.DiskFile(c.disk + 1));
        ASSERT_LT(c.offset + 30u, disk.size());
        EXPECT_EQ(GetLE32(&disk[c.offset]), LOCAL_SIG) << c.name;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&disk[c.offset + 30]), c.name.size()), c.name);
    }
    // a.bin does not fit the first disk's room: its data runs on at the
    // start of the next disk.
    EXPECT_EQ(dir[0].disk, 0);
    EXPECT_GT(dir[1].disk, 0);
    // Disk 1 is filled to exactly its quota before the run moves on to the next disk.
    EXPECT_EQ(d.Used(1), d.disks[0].quota);
    // Disk 2 starts with a.bin's remaining data rather than a new header.
    EXPECT_NE(GetLE32(ReadFileBytes(d.DiskFile(2)).data()), LOCAL_SIG);

    Extracted x = ReadBack(d, d.dir.file("out"));
    EXPECT_EQ(x.Count, 3);
    EXPECT_TRUE(x.Errors.empty());
    for (const auto& [name, pass] : x.Verdicts) EXPECT_TRUE(pass) << name;
    s.Check(d.dir.file("out"));

    // The disks' files are a split set for other readers too.
    if (HaveTool("7z")) {
        TempDir copy;
        // 7z expects every disk but the last to be named set.z01, set.z02 and so on, and the last
        // to keep the .zip name.
        for (int n = 1; n < disks; ++n) {
            char v[32];
            std::snprintf(v, sizeof v, "set.z%02d", n);
            fs::copy_file(d.DiskFile(n), copy.file(v));
        }
        fs::copy_file(d.DiskFile(disks), copy.file("set.zip"));
        EXPECT_EQ(RunTool({"7z", "t", "-bd", "set.zip"}, copy.file("")), 0);
    }
}

TEST(DiskSpan, FirstDiskRoomAndTheSpanningMarker) {
    struct Case {
        int64_t quota;
        int leave;
        bool spans;
    } cases[] = {
        {400000, 0, false},      // fits with 10000 bytes to spare
        {400000, 50000, false},  // still fits beside the space kept free
        {260000, 50000, true},   // fits only without the space kept free
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.quota) + " " + std::to_string(c.leave));
        DiskChanger d(4, c.quota);
        Sample s(d);
        Outcome r = WriteSpanned(d, s.names, [&](TZip& z, Outcome&) { z.LeaveSpaceOnFirstDisk = c.leave; });
        ASSERT_EQ(r.Count, 3);
        EXPECT_TRUE(r.Errors.empty());
        EXPECT_EQ(d.Written() > 1, c.spans);
        EXPECT_EQ(r.Asked.empty(), !c.spans);
        // However the archive is written, the space asked to be left free on disk 1 stays unused.
        EXPECT_GE(c.quota - d.Used(1), c.leave);
        EXPECT_EQ(d.disks[0].label, "PKBACK# 001");
        const Bytes first = ReadFileBytes(d.DiskFile(1));
        // The first disk starts with the four-byte value checked above exactly when the set spans
        // more than one disk.
        EXPECT_EQ(GetLE32(first.data()) == 0x08074B50u, c.spans);
        Extracted x = ReadBack(d, d.dir.file("out"));
        EXPECT_EQ(x.Count, 3);
        s.Check(d.dir.file("out"));
    }
}

TEST(DiskSpan, SameDiskLeftInTheDriveIsAskedForAgainAndKept) {
    DiskChanger d(6, 80000);
    Sample s(d);
    int leftIn = 0;
    Outcome r = WriteSpanned(d, s.names, [&](TZip& z, Outcome& run) {
        z.OnInsertDisk = [&](const std::string& number, bool& cancel) {
            run.Asked.push_back(number);
            // The first request for each disk finds the old one still in.
            if (std::count(run.Asked.begin(), run.Asked.end(), number) > 1) d.Insert(std::stoi(number));
            else ++leftIn;
            cancel = false;
        };
        // Nothing may be offered for removal: the disk in the drive holds the part just written.
        z.OnDiskSpanFileExists = [&](const std::string&, TDateTime, TOverwriteMode& mode) {
            ADD_FAILURE() << "the disk just written was offered for removal";
            mode = omSkip;
        };
    });
    ASSERT_EQ(r.Count, 3);
    EXPECT_TRUE(r.Errors.empty());
    // At least two requests found the wrong disk in the drive, so the repeat path ran more than
    // once.
    ASSERT_GE(leftIn, 2);
    EXPECT_EQ(r.Asked[0], "2");
    EXPECT_EQ(r.Asked[1], "2");
    Extracted x = ReadBack(d, d.dir.file("out"));
    EXPECT_EQ(x.Count, 3);
    s.Check(d.dir.file("out"));
}

// The second disk already holds a file of the archive's name.
TEST(DiskSpan, ArchiveFileAlreadyOnTheNextDisk) {
    struct Case {
        const char* handler;  // "none", "skip", "overwrite"
        bool written;
    } cases[] = {{"none", false}, {"skip", false}, {"overwrite", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handler);
        DiskChanger d(6, 80000);
        Sample s(d);
        const Bytes old = RandomBytes(500, 40);
        WriteFileBytes(d.DiskFile(2), old);
        Outcome r = WriteSpanned(d, s.names, [&](TZip& z, Outcome&) {
            // With "none", no OnDiskSpanFileExists handler is assigned, so the run must report a
            // missing event.
            if (std::string(c.handler) == "none") return;
            z.OnDiskSpanFileExists = [&](const std::string& name, TDateTime, TOverwriteMode& mode) {
                EXPECT_EQ(name, d.path);
                mode = std::string(c.handler) == "skip" ? omSkip : omOverwrite;
            };
        });
        if (c.written) {
            EXPECT_EQ(r.Count, 3);
            EXPECT_TRUE(r.Errors.empty());
            Extracted x = ReadBack(d, d.dir.file("out"));
            EXPECT_EQ(x.Count, 3);
            s.Check(d.dir.file("out"));
            continue;
        }
        EXPECT_EQ(r.Count, 0);
        // When the run stops, the 500-byte file already on disk 2 stays byte for byte, and nothing
        // is written to disk 3.
        EXPECT_EQ(ReadFileBytes(d.DiskFile(2)), old);
        EXPECT_FALSE(fs::exists(d.DiskFile(3)));
        if (std::string(c.handler) == "none") {
            EXPECT_THAT(r.Errors, ElementsAre(msg::EventNotAssigned));
            EXPECT_THAT(r.ErrorExtras, ElementsAre("OnFileExists"));
        } else {
            EXPECT_TRUE(r.Cancelled);
        }
    }
}

TEST(DiskSpan, RefusedAndFailingDisksStopTheRun) {
    struct Case {
        const char* what;
        int error;
        std::string extra;
    } cases[] = {
        {"no insert event", msg::EventNotAssigned, "OnInsertDisk"},
        {"cancelled", msg::UserCanceled, ""},
        {"file cannot be made", msg::ErrorOpening, ""},
        {"write fails", msg::ErrorWriting, ""},
        {"full disk, no clear event", msg::EventNotAssigned, "OnClearDisk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string what = c.what;
        DiskChanger d(6, 80000);
        Sample s(d);
        // A folder at the archive file's path on disk 2 makes creating that file fail.
        if (what == "file cannot be made") fs::create_directories(d.DiskFile(2));
        // 75000 bytes on an 80000-byte disk leave 5000 free, too little for the part.
        if (what.rfind("full disk", 0) == 0) WriteFileBytes(d.Folder(2) + "/other.bin", RandomBytes(75000, 41));
        struct rlimit old {};
        getrlimit(RLIMIT_FSIZE, &old);
        // SIGXFSZ is ignored so a write past the file-size limit fails with an error instead of
        // killing the test process; both the limit and the handler are restored after the run.
        auto* prev = std::signal(SIGXFSZ, SIG_IGN);
        Outcome r = WriteSpanned(d, s.names, [&](TZip& z, Outcome& run) {
            if (what == "no insert event") z.OnInsertDisk = nullptr;
            if (what == "cancelled")
                z.OnInsertDisk = [&](const std::string& number, bool&) { run.Asked.push_back(number); };
            if (what == "write fails")
                z.OnInsertDisk = [&](const std::string& number, bool& cancel) {
                    d.Insert(std::stoi(number));
                    // Writes past a small size now fail like a broken disk.
                    struct rlimit small = old;
                    // The limit is applied only after disk 2 goes in, so disk 1 is written
                    // normally and the next write fails.
                    small.rlim_cur = 1000;
                    setrlimit(RLIMIT_FSIZE, &small);
                    cancel = false;
                };
        });
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, prev);
        EXPECT_EQ(r.Count, 0);
        ASSERT_FALSE(r.Errors.empty());
        EXPECT_EQ(r.Errors[0], c.error);
        EXPECT_EQ(r.ErrorExtras[0], c.extra);
        // In every case the run stops at disk 2, so no file is ever made on disk 3.
        EXPECT_FALSE(fs::exists(d.DiskFile(3)));
    }
}

TEST(DiskSpan, ClearDiskMakesRoomAndALabelThatCannotBeWrittenIsReported) {
    DiskChanger d(6, 80000);
    Sample s(d);
    // Relabel now fails, so the run must report the label error while still writing the set.
    d.labelsStick = false;
    WriteFileBytes(d.Folder(2) + "/other.bin", RandomBytes(75000, 41));
    std::vector<int64_t> offered;
    Outcome r = WriteSpanned(d, s.names, [&](TZip& z, Outcome&) {
        // The handler makes room by deleting the stranger file from whichever disk is inserted.
        z.OnClearDisk = [&](const std::string&, int64_t required, int64_t freeSpace, int64_t total, bool& cancel) {
            offered.push_back(freeSpace);
            EXPECT_EQ(required, 10000);
            EXPECT_EQ(total, 80000);
            fs::remove(d.Folder(d.inserted) + "/other.bin");
            cancel = false;
        };
    });
    EXPECT_EQ(r.Count, 3);
    // A single offer with 5000 free (80000 quota less 75000 used) shows the handler was called
    // only for disk 2.
    EXPECT_THAT(offered, ElementsAre(5000));
    EXPECT_THAT(r.Errors, Contains(msg::SpannedLabel));
    EXPECT_THAT(r.Errors, Not(Contains(msg::EventNotAssigned)));
    EXPECT_FALSE(fs::exists(d.Folder(2) + "/other.bin"));
}

}  // namespace diskspan_test
}  // namespace telvo::arc::test

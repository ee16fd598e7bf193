/*
 * Exercises the archive-writing frame through a small zip writer subclass and checks results with
 * the external unzip, zip and 7z tools when they are installed. TestZipWriter supplies the
 * zip-specific hooks the frame calls: it builds a 30-byte local header per entry, turns it into a
 * 46-byte central record, reads an old central directory into the header list, copies kept entries
 * and writes a fresh directory and end record. The tests drive Compress() with switches, callbacks
 * and properties, then check returned counts, logged message codes, archive bytes and leftover
 * files. One test checks name lookups on the header list directly, and one checks erasing files.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "archive/engine/compressor.h"
#include "testutil.h"
#include "archive/engine/tests/kindtype.h"

using namespace telvo::arc;
using namespace telvo::arc::test;

namespace {
// The least zip writer on top of the frame: local headers from the frame,
// a central directory and end record of its own.
class TestZipWriter : public TCompBase {
public:
    // The own extension is set before SetDefaultExt(""), and the property test expects an empty
    // call to yield .zip. Only the store and deflate bits are in the supported mask, so a request
    // for any other method keeps deflate, as the cmLzx check shows.
    TestZipWriter() {
        FOwnDefaultExt = ".zip";
        SetDefaultExt("");
        FSupportedMethods = (1u << cmStore) | (1u << cmDeflate);
        SetCompressMethod(cmDeflate);
    }
    // Only a newly created archive is marked as ZIP here; an existing file keeps the kind the base
    // detected, such as the split-set kind the split tests assert.
    void SetArchiveFile(const std::string& name) override {
        TCompBase::SetArchiveFile(name);
        if (ArchiveIsNew) ArcType = KindType("ZIP");
    }
    int GetHeadSize() override { return 30; }
    // Serialises lh_ on each call, so the bytes reflect the last CompleteLocalHeader; head_ lives
    // as long as the writer.
    uint8_t* GetHeadPtr() override {
        lh_.ToBytes(head_);
        return head_;
    }
    // Rebuilds the header from the entry state the frame has set: method 0 when stored, 8
    // (deflate) otherwise. The 32-bit DOS value keeps the time in its low half and the date in its
    // high half, e.g. 0x5A2B6C00 gives Date 0x5A2B and Time 0x6C00.
    void CompleteLocalHeader(int64_t packed, int64_t size) override {
        lh_ = TLocalHeader{};
        lh_.Flags = EntryFlags;
        lh_.Method = EntryStored ? 0 : 8;
        lh_.Crc = EntryCrc;
        lh_.PackedSize = uint32_t(packed);
        lh_.UnpackedSize = uint32_t(size);
        lh_.NameLength = uint16_t(EntryNameBytes.size());
        lh_.Time = uint16_t(EntryDosDate);
        lh_.Date = uint16_t(EntryDosDate >> 16);
        lh_.ToBytes(head_);
    }
    // Copies the last completed local header, so it must follow CompleteLocalHeader for the same
    // entry. The entry's recorded position becomes the local offset, and the 46 bytes are stored
    // as the item's raw header, which WriteDirectory later reads back and patches.
    void MakeCentralHeader(int index, uint32_t attr, TCompHeaderObj& list) override {
        TCentralHeader c;
        c.Flags = lh_.Flags;
        c.Method = lh_.Method;
        c.Time = lh_.Time;
        c.Date = lh_.Date;
        c.Crc = lh_.Crc;
        c.PackedSize = lh_.PackedSize;
        c.UnpackedSize = lh_.UnpackedSize;
        c.NameLength = lh_.NameLength;
        c.ExternalAttr = attr;
        c.LocalOffset = uint32_t(list.GetFileInfo(index).Position);
        auto& raw = list.GetItem(index).RawHeader;
        raw.resize(46);
        c.ToBytes(raw.data());
    }
    // Walks the old directory from OffsetStart, one record per entry up to the end record's total.
    // Each step skips the record's name, extra and comment fields. An entry is kept (Action 1)
    // unless this is a delete run and its name matches a FileSpec mask, which sets Action 2.
    void ReadDirectory(TStream32& old, TCompHeaderObj& list) override {
        int64_t pos = OffsetStart;
        for (int i = 0; i < EndingHeader.TotalEntries; ++i) {
            uint8_t b[46];
            old.SetPosition(pos);
            old.ReadBuffer(b, 46);
            TCentralHeader c;
            c.FromBytes(b);
            std::string name(c.NameLength, '\0');
            old.ReadBuffer(name.data(), c.NameLength);
            pos += 46 + c.NameLength + c.ExtraLength + c.CommentLength;
            TCompFileInfo info;
            info.Action = 1;
            info.Position = c.LocalOffset;
            info.Disk = c.DiskNumberStart;
            if (Switch == swDelete)
                for (const auto& m : FileSpec)
                    if (MatchesMask(name, m)) info.Action = 2;
            list.AddItem(info, name, 46, 0, b);
        }
    }
    // Joins date (high half) and time (low half) back into the DOS value that CompleteLocalHeader
    // splits.
    void GetHeaderInfo(const uint8_t* raw, const TCompFileInfo&, THeaderFields& f) override {
        TCentralHeader c;
        c.FromBytes(raw);
        f.Size = c.UnpackedSize;
        f.DosDate = (uint32_t(c.Date) << 16) | c.Time;
        f.Attr = c.ExternalAttr;
    }
    // Reads the local header at the stream's current position; name and extra lengths sit at
    // offsets 26 and 28. Example: name 5, extra 0, packed 100 gives 30 + 5 + 0 + 100 = 135 bytes.
    int64_t GetEntrySize(TStream32& old, TStream32&, const uint8_t* raw, const TCompFileInfo&) override {
        TCentralHeader c;
        c.FromBytes(raw);
        uint8_t b[30];
        old.ReadBuffer(b, 30);
        return 30 + GetLE16(b + 26) + GetLE16(b + 28) + int64_t(c.PackedSize);
    }
    // The old name and extra field are dropped and the header is rewritten with the item's current
    // full name, so a renamed kept entry carries its new name. The packed data is copied
    // unchanged, across volume ends for a split set, using the central record's packed size.
    void CopyEntry(TStream32& old, TStream32& out, TCompHeaderObj& list, int index) override {
        uint8_t b[30];
        old.ReadBuffer(b, 30);
        TLocalHeader l;
        l.FromBytes(b);
        // Skips the old name and extra field to reach the packed data.
        old.SetPosition(old.Position() + l.NameLength + l.ExtraLength);
        TCentralHeader c;
        c.FromBytes(list.GetItem(index).RawHeader.data());
        const std::string name = ToArchiveName(list.GetItem(index).FullName, TranslateOemChar);
        l.NameLength = uint16_t(name.size());
        l.ExtraLength = 0;
        l.ToBytes(b);
        out.WriteBuffer(b, 30);
        out.WriteBuffer(name.data(), int(name.size()));
        if (ArcType == KindType("Zip MVol"))
            CopyAcrossVolumes(out, c.PackedSize);
        else
            out.CopyFrom(old, c.PackedSize);
    }
    // Emits a record for each item except deleted ones (Action 2) and items without a full 46-byte
    // raw header. Each record takes its offset from the item's new position and drops extra and
    // comment fields. The 22-byte end record then gives the record count, the directory's byte
    // size and its start.
    bool WriteDirectory(TStream32& s, TCompHeaderObj& list) override {
        const int64_t start = s.Position();
        int n = 0;
        for (int i = 0; i < list.Count(); ++i) {
            auto& it = list.GetItem(i);
            if (it.Info.Action == 2 || it.RawHeader.size() < 46) continue;
            TCentralHeader c;
            c.FromBytes(it.RawHeader.data());
            c.LocalOffset = uint32_t(it.Info.NewPosition);
            c.DiskNumberStart = 0;  // the new archive is one file
            const std::string name = ToArchiveName(it.FullName, TranslateOemChar);
            c.NameLength = uint16_t(name.size());
            c.ExtraLength = c.CommentLength = 0;
            uint8_t b[46];
            c.ToBytes(b);
            s.WriteBuffer(b, 46);
            s.WriteBuffer(name.data(), int(name.size()));
            ++n;
        }
        TEndingHeader e;
        // Both counts are equal because the output is one disk.
        e.EntriesThisDisk = e.TotalEntries = uint16_t(n);
        e.CentralDirSize = uint32_t(s.Position() - start);
        e.CentralDirOffset = uint32_t(start);
        uint8_t b[22];
        e.ToBytes(b);
        s.WriteBuffer(b, 22);
        return true;
    }

private:
    // Last local header built; GetHeadPtr and MakeCentralHeader both read it, so their calls
    // depend on CompleteLocalHeader coming first.
    TLocalHeader lh_;
    uint8_t head_[30] = {};
};


std::string Unzip(const std::string& dir, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"sh", "-c", ""};
    std::string cmd = "unzip";
    for (const auto& a : args) cmd += " '" + a + "'";
    argv[2] = cmd + " > out.txt 2>&1; echo $? > rc.txt";
    RunTool(argv, dir);
    const Bytes rc = ReadFileBytes(dir + "/rc.txt");
    return std::string(rc.begin(), rc.end());
}

// Extracts one entry to stdout with -p into entry.bin and returns its bytes. An entry that isn't
// there leaves the file empty, which the delete test relies on. The -P password is added only when
// one is given.
Bytes EntryOf(const std::string& dir, const std::string& zip, const std::string& name, const std::string& pw = "") {
    const std::string cmd = "unzip -p " + (pw.empty() ? "" : "-P " + pw + " ") + zip + " '" + name + "' > entry.bin";
    RunTool({"sh", "-c", cmd}, dir);
    return ReadFileBytes(dir + "/entry.bin");
}

// Sets access and modification time to the same value; the result of utime is not checked.
void SetMtime(const std::string& path, time_t t) {
    struct utimbuf u {t, t};
    utime(path.c_str(), &u);
}
}  // namespace

TEST(Compressor, WritesArchivesThatUnzipAccepts) {
    if (!HaveTool("unzip")) GTEST_SKIP() << "unzip missing";
    TempDir dir;
    const std::string src = dir.file("src");
    CreateDirTree(src + "/sub");
    WriteFileBytes(src + "/random.bin", RandomBytes(100));
    WriteFileBytes(src + "/same.bin", Bytes(100, 'x'));
    WriteFileBytes(src + "/sub/text.txt", SampleData(300000));
    WriteFileBytes(src + "/inner.zip", SampleData(5000));
    // Each pass writes its own archive. In the encrypted pass the requested AES method is expected
    // to read emZIP_v2 once Compress returns.
    for (bool encrypt : {false, true}) {
        const std::string zip = dir.file(encrypt ? "enc.zip" : "plain.zip");
        TestZipWriter w;
        w.SetArchiveFile(zip);
        w.FileSpec = {src + "/*.*"};
        w.DeflateType = dtDeflateX;
        if (encrypt) {
            w.EncryptionMethod = emAES2_256;  // written as traditional encryption
            w.Password = "pw";
        }
        EXPECT_EQ(w.Compress(), 4);
        EXPECT_EQ(w.EncryptionMethod, encrypt ? emZIP_v2 : emNone);
        std::vector<std::string> args = {"-t"};
        if (encrypt) args = {"-t", "-P", "pw"};
        args.push_back(zip);
        EXPECT_EQ(Unzip(dir.path(), args), "0\n") << encrypt;
        EXPECT_EQ(EntryOf(dir.path(), zip, "sub/text.txt", encrypt ? "pw" : ""), SampleData(300000));
        EXPECT_EQ(EntryOf(dir.path(), zip, "random.bin", encrypt ? "pw" : ""), RandomBytes(100));
    }
    // Methods: random and ".zip" data stored, the repeated byte deflated.
    TMemoryStream32 dummy;
    // Used only to find OffsetStart, where the central directory begins.
    TZipCommon r;
    r.SetArchiveFile(dir.file("plain.zip"));
    const Bytes z = ReadFileBytes(dir.file("plain.zip"));
    std::map<std::string, int> methods;
    // Scans records while the central signature matches. WriteDirectory zeroes the extra and
    // comment lengths, so the next record starts 46 plus name bytes later.
    for (size_t i = size_t(r.OffsetStart); i + 46 < z.size() && GetLE32(z.data() + i) == CENTRAL_SIG;) {
        TCentralHeader c;
        c.FromBytes(z.data() + i);
        methods[std::string(reinterpret_cast<const char*>(z.data() + i + 46), c.NameLength)] = c.Method;
        i += 46 + c.NameLength;
    }
    EXPECT_EQ(methods["random.bin"], 0);
    EXPECT_EQ(methods["same.bin"], 8);
    EXPECT_EQ(methods["inner.zip"], 0);
    EXPECT_EQ(methods["sub/text.txt"], 8);
}

// The second run asks once about replacing a.txt. Declining leaves nothing to do, so Compress
// returns 0 and logs NothingToDo. The unchanged inode shows no new file was swapped in.
TEST(Compressor, DeclinedReplaceLeavesArchiveAlone) {
    TempDir dir;
    WriteFileText(dir.file("a.txt"), "first");
    TestZipWriter w;
    w.SetArchiveFile(dir.file("t.zip"));
    w.FileSpec = {dir.file("a.txt")};
    ASSERT_EQ(w.Compress(), 1);
    struct stat before {};
    stat(dir.file("t.zip").c_str(), &before);
    const Bytes old = ReadFileBytes(dir.file("t.zip"));
    WriteFileText(dir.file("a.txt"), "second, longer");
    TestZipWriter again;
    ErrorLog log;
    log.Attach(again);
    again.SetArchiveFile(dir.file("t.zip"));
    again.FileSpec = {dir.file("a.txt")};
    int asked = 0;
    again.OnReplaceFile = [&](const std::string&, const std::string&, TDateTime, TDateTime, int64_t, int64_t,
                              uint32_t, uint32_t, bool& replace) {
        ++asked;
        replace = false;
    };
    EXPECT_EQ(again.Compress(), 0);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(log.codes, (std::vector<int>{msg::NothingToDo}));
    struct stat after {};
    stat(dir.file("t.zip").c_str(), &after);
    EXPECT_EQ(before.st_ino, after.st_ino);  // not rewritten
    EXPECT_EQ(ReadFileBytes(dir.file("t.zip")), old);
}

// Both files start with the same mtime. Then a.txt is made newer and b.txt older than their
// archived copies, so a refresh replaces only a.txt and returns 1.
TEST(Compressor, RefreshReplacesOnlyNewerFilesInPlace) {
    if (!HaveTool("unzip")) GTEST_SKIP() << "unzip missing";
    TempDir dir;
    WriteFileText(dir.file("a.txt"), "aaa");
    WriteFileText(dir.file("b.txt"), "bbb");
    SetMtime(dir.file("a.txt"), 1500000000);
    SetMtime(dir.file("b.txt"), 1500000000);
    TestZipWriter w;
    w.SetArchiveFile(dir.file("r.zip"));
    w.FileSpec = {dir.file("*.txt")};
    ASSERT_EQ(w.Compress(), 2);
    // Reads the first 5 name bytes of the first central record, enough to tell the entry order
    // before and after.
    auto firstName = [&] {
        TZipCommon c;
        c.SetArchiveFile(dir.file("r.zip"));
        const Bytes z = ReadFileBytes(dir.file("r.zip"));
        return std::string(reinterpret_cast<const char*>(z.data() + c.OffsetStart + 46), 5);
    };
    const std::string orderBefore = firstName();
    WriteFileText(dir.file("a.txt"), "new a");
    SetMtime(dir.file("a.txt"), 1600000000);
    WriteFileText(dir.file("b.txt"), "older b");
    SetMtime(dir.file("b.txt"), 300000000);
    TestZipWriter r;
    r.SetArchiveFile(dir.file("r.zip"));
    r.Switch = swRefresh;
    r.FileSpec = {dir.file("*.txt")};
    EXPECT_EQ(r.Compress(), 1);
    const Bytes a = EntryOf(dir.path(), "r.zip", "a.txt");
    const Bytes b = EntryOf(dir.path(), "r.zip", "b.txt");
    EXPECT_EQ(std::string(a.begin(), a.end()), "new a");
    EXPECT_EQ(std::string(b.begin(), b.end()), "bbb");
    EXPECT_EQ(firstName(), orderBefore);  // replaced in place
}

// Delete on an archive that does not exist logs NothingToDo2 and creates no file.
TEST(Compressor, PropertyAndSwitchChecks) {
    TempDir dir;
    {
        TestZipWriter w;
        ErrorLog log;
        log.Attach(w);
        w.SetArchiveFile(dir.file("missing.zip"));
        w.Switch = swDelete;
        w.FileSpec = {"*.txt"};
        EXPECT_EQ(w.Compress(), 0);
        EXPECT_EQ(log.codes, (std::vector<int>{msg::NothingToDo2}));
        EXPECT_FALSE(FileExists(dir.file("missing.zip")));
    }
    {
        TestZipWriter w;
        ErrorLog log;
        log.Attach(w);
        w.SetArchiveFile(dir.file("x.zip"));
        // This stored-name mode needs DefaultDir; leaving it unset fails with PropertyNotAssigned,
        // and the extended text names the property.
        w.StoredDirNames = sdExplorer_UserDefineDefaultDir;
        w.FileSpec = {dir.file("*")};
        EXPECT_EQ(w.Compress(), 0);
        EXPECT_EQ(log.codes, (std::vector<int>{msg::PropertyNotAssigned}));
        EXPECT_EQ(log.extended, (std::vector<std::string>{"DefaultDir"}));
    }
    {
        TestZipWriter w;
        ErrorLog log;
        log.Attach(w);
        // A target folder that does not exist fails with InvalidDirectory before anything is
        // written.
        w.SetArchiveFile(dir.file("nofolder/x.zip"));
        w.FileSpec = {dir.file("*")};
        EXPECT_EQ(w.Compress(), 0);
        EXPECT_EQ(log.codes, (std::vector<int>{msg::InvalidDirectory}));
    }
    // A bare name gets .zip. SetDefaultExt("Arch") gives .arc and renames ArchiveFile to match. An
    // empty value goes back to the writer's own .zip.
    TestZipWriter w;
    w.SetArchiveFile(dir.file("name"));
    EXPECT_EQ(w.ArchiveFile, dir.file("name.zip"));
    w.SetDefaultExt("Arch");
    EXPECT_EQ(w.DefaultExt(), ".arc");
    EXPECT_EQ(w.ArchiveFile, dir.file("name.arc"));
    w.SetDefaultExt("");
    EXPECT_EQ(w.DefaultExt(), ".zip");
    // Worked values of the flag bits for a given first argument and deflate type.
    EXPECT_EQ(TCustomCClass::DeflateFlagBits(1, dtDeflateS), 7);
    EXPECT_EQ(TCustomCClass::DeflateFlagBits(0, dtDeflateN), 0);
    EXPECT_EQ(TCustomCClass::DeflateFlagBits(0, dtDeflateX), 2);
    w.SetCompressMethod(cmLzx);  // not supported by this writer
    EXPECT_EQ(w.CompressMethod(), cmDeflate);
}

namespace {
// A writer whose directory write fails part way, as on a full disk.
class FailingDirectoryWriter : public TestZipWriter {
public:
    // Writes the whole directory, then throws, so the failure comes after output exists and checks
    // that a partly written archive is thrown away.
    bool WriteDirectory(TStream32& s, TCompHeaderObj& list) override {
        TestZipWriter::WriteDirectory(s, list);
        throw std::runtime_error("no space left on device");
    }
};
}  // namespace

// A cancel during the third of five files, or a pass that fails while
// writing, leaves the old archive byte for byte and no temporary file.
TEST(Compressor, CancelOrFailureLeavesOldArchiveAndNoTempFile) {
    // Each variant first makes a one-entry archive with keep.txt and uses a temporary folder of
    // its own. The cancel variant cancels as the third file begins; the failure variant runs into
    // the throwing directory write.
    for (bool fail : {false, true}) {
        SCOPED_TRACE(fail ? "failure" : "cancel");
        TempDir dir;
        const std::string src = dir.file("src"), tmp = dir.file("tmp");
        CreateDirTree(src);
        CreateDirTree(tmp);
        for (int i = 0; i < 5; ++i)
            WriteFileBytes(src + "/f" + std::to_string(i) + ".bin", SampleData(50000, uint32_t(i)));
        WriteFileText(dir.file("keep.txt"), "kept");
        TestZipWriter w;
        w.SetArchiveFile(dir.file("c.zip"));
        w.FileSpec = {dir.file("keep.txt")};
        ASSERT_EQ(w.Compress(), 1);
        const Bytes old = ReadFileBytes(dir.file("c.zip"));
        FailingDirectoryWriter failing;
        TestZipWriter plain;
        // One reference serves both variants; the virtual WriteDirectory picks the throwing
        // override when fail is set.
        TestZipWriter& c = fail ? failing : plain;
        c.SetArchiveFile(dir.file("c.zip"));
        c.SetTempDir(tmp);
        c.FileSpec = {src + "/*.bin"};
        int begun = 0;
        // c names the writer being run, so the cancel reaches the same object that Compress is
        // working on.
        c.OnBegin = [&](const std::string&, int, bool&) {
            if (++begun == 3 && !fail) c.SetCancel(true);
        };
        EXPECT_EQ(c.Compress(), 0);
        EXPECT_EQ(ReadFileBytes(dir.file("c.zip")), old);
        EXPECT_TRUE(std::filesystem::is_empty(tmp));
    }
}

// Move with doFinal deletes both sources and reports each to OnDeleteFile. The later delete run
// with mask *.log removes only b.log and returns 1; extracting it then gives empty bytes.
TEST(Compressor, MoveDeletesSourcesAndDeleteRemovesEntries) {
    if (!HaveTool("unzip")) GTEST_SKIP() << "unzip missing";
    TempDir dir;
    WriteFileText(dir.file("a.txt"), "aaa");
    WriteFileText(dir.file("b.log"), "bbb");
    TestZipWriter m;
    m.SetArchiveFile(dir.file("m.zip"));
    m.Switch = swMove;
    m.DeleteOptions = doFinal;
    m.FileSpec = {dir.file("*")};
    std::vector<std::string> deleted;
    m.OnDeleteFile = [&](const std::string& f, int, int) { deleted.push_back(f); };
    EXPECT_EQ(m.Compress(), 2);
    EXPECT_FALSE(FileExists(dir.file("a.txt")));
    EXPECT_FALSE(FileExists(dir.file("b.log")));
    EXPECT_EQ(deleted.size(), 2u);
    TestZipWriter d;
    d.SetArchiveFile(dir.file("m.zip"));
    d.Switch = swDelete;
    d.FileSpec = {"*.log"};
    EXPECT_EQ(d.Compress(), 1);
    EXPECT_EQ(Unzip(dir.path(), {"-t", "m.zip"}), "0\n");
    EXPECT_EQ(EntryOf(dir.path(), "m.zip", "a.txt"), (Bytes{'a', 'a', 'a'}));
    EXPECT_TRUE(EntryOf(dir.path(), "m.zip", "b.log").empty());
}

// Names are looked up as the list compares them (ASCII letters in any case,
// every other byte as it is, the first item of a name), also once lookups
// are many and go through an index that renames and additions keep up.
TEST(CompHeaderList, NameLookupsThroughTheIndexAnswerAsTheListDoes) {
    // The three b.txt spellings differ only in case or separator; the first two collide
    // case-insensitively, so the earlier one, index 1, answers for both.
    TCompHeaderObj list;
    for (const char* name : {"a.txt", "Sub/B.txt", "sub/b.txt", "sub\\b.txt", "c.TXT", "\xC4.txt"})
        list.AddItem(TCompFileInfo{}, name, 0, 0, nullptr);
    struct Case {
        const char* name;
        int index;
    };
    auto check = [&](const std::vector<Case>& cases, const char* when) {
        for (const Case& c : cases) EXPECT_EQ(list.IndexOfName(c.name), c.index) << c.name << ", " << when;
    };
    const std::vector<Case> first = {{"A.TXT", 0},     {"sub/b.txt", 1}, {"SUB/B.TXT", 1}, {"SUB\\B.TXT", 3},
                                     {"c.txt", 4},     {"\xC4.TXT", 5}, {"\xE4.txt", -1}, {"d.txt", -1},
                                     {"a.tx", -1},     {"a.txt ", -1},   {"", -1}};
    // Three passes are made so lookups go both through the list and through the index built after
    // enough calls.
    list.BeginNameLookups();
    // The first lookups go through the list, the later ones through the index.
    for (int pass = 0; pass < 3; ++pass) check(first, "looking up");
    // After index 1 is renamed, sub/b.txt falls through to index 2. A second a.txt-like name is
    // added at 6, yet a.txt still finds index 0 until that item is renamed.
    list.SetFullName(1, "moved.txt");
    list.AddItem(TCompFileInfo{}, "A.TXT", 0, 0, nullptr);
    list.AddItem(TCompFileInfo{}, "new.txt", 0, 0, nullptr);
    const std::vector<Case> later = {{"sub/b.txt", 2}, {"MOVED.TXT", 1}, {"a.txt", 0}, {"new.TXT", 7}};
    check(later, "after changes");
    list.SetFullName(0, "gone.txt");
    check({{"a.txt", 6}, {"gone.txt", 0}}, "after a second rename");
    list.EndNameLookups();
    // After EndNameLookups, the list's own search must give the answers the index gave.
    check({{"a.txt", 6}, {"gone.txt", 0}, {"sub/b.txt", 2}, {"SUB\\B.TXT", 3}}, "after the lookups");
}

// A set split by Info-ZIP: entries start on different volumes and two of
// them run across volume ends. Updating it copies every kept entry from its
// volumes into one new archive that unzip and 7z accept.
TEST(Compressor, UpdatesSplitSets) {
    // zip -s 64k splits the three files into numbered volumes plus a.zip; a.z03 existing confirms
    // entries spread over several volumes.
    if (!HaveTool("zip") || !HaveTool("unzip")) GTEST_SKIP() << "zip/unzip missing";
    struct Case {
        const char* what;
        TSwitch sw;
        std::vector<std::string> spec;  // relative to the folder; masks for swDelete
        std::map<std::string, Bytes> expect;
        int result;
    };
    const Bytes r1 = RandomBytes(150000, 1), text = SampleData(400000, 2), r2 = RandomBytes(90000, 3),
                added = SampleData(5000, 4);
    const std::vector<Case> cases = {
        {"add", swAdd, {"new.txt"}, {{"r1.bin", r1}, {"t.txt", text}, {"r2.bin", r2}, {"new.txt", added}}, 1},
        {"delete spanning", swDelete, {"t.txt"}, {{"r1.bin", r1}, {"r2.bin", r2}}, 1},
        {"delete first", swDelete, {"r1.bin"}, {{"t.txt", text}, {"r2.bin", r2}}, 1},
        // The kept r1.bin is renamed: copied under its new name across volumes.
        {"rename kept", swAdd, {"r1.bin"}, {{"old-r1.bin", r1}, {"r1.bin", r1}, {"t.txt", text}, {"r2.bin", r2}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteFileBytes(dir.file("r1.bin"), r1);
        WriteFileBytes(dir.file("t.txt"), text);
        WriteFileBytes(dir.file("r2.bin"), r2);
        ASSERT_EQ(RunTool({"zip", "-q", "-s", "64k", "a.zip", "r1.bin", "t.txt", "r2.bin"}, dir.path()), 0);
        ASSERT_TRUE(FileExists(dir.file("a.z03")));
        WriteFileBytes(dir.file("new.txt"), added);
        TestZipWriter w;
        w.SetArchiveFile(dir.file("a.zip"));
        ASSERT_EQ(w.ArcType, KindType("Zip MVol"));
        w.Switch = c.sw;
        // Delete cases pass masks as given; other cases need full paths to the files in the
        // folder.
        for (const auto& f : c.spec) w.FileSpec.push_back(c.sw == swDelete ? f : dir.file(f));
        // Declining replacement sends duplicates to OnRenameDupeFile, which keeps the old entry as
        // "old-" + name. So in "rename kept" both r1.bin entries remain and the count is still 1.
        w.OnReplaceFile = [](const std::string&, const std::string&, TDateTime, TDateTime, int64_t, int64_t,
                             uint32_t, uint32_t, bool& replace) { replace = false; };
        w.OnRenameDupeFile = [](const std::string& f, std::string& n, bool& rename) {
            n = "old-" + f;
            rename = true;
        };
        std::vector<int> asked;
        // Records any volume request; it stays empty when every volume is in place.
        w.OnNextVolume = [&](std::string&, int id, bool, bool&) { asked.push_back(id); };
        ErrorLog log;
        log.Attach(w);
        EXPECT_EQ(w.Compress(), c.result);
        EXPECT_TRUE(log.codes.empty()) << (log.codes.empty() ? 0 : log.codes.front());
        EXPECT_TRUE(asked.empty());  // every volume was there
        EXPECT_EQ(Unzip(dir.path(), {"-t", "a.zip"}), "0\n");
        if (HaveTool("7z")) {
            EXPECT_EQ(RunTool({"7z", "t", "-bso0", "-bsp0", "a.zip"}, dir.path()), 0);
        }
        for (const auto& [name, data] : c.expect) EXPECT_EQ(EntryOf(dir.path(), "a.zip", name), data) << name;
        // Checks that the listing's summary line counts exactly the expected entries, so no
        // deleted or stray entry remains.
        EXPECT_EQ(Unzip(dir.path(), {"-l", "a.zip"}), "0\n");
        const Bytes listing = ReadFileBytes(dir.file("out.txt"));
        EXPECT_NE(std::string(listing.begin(), listing.end()).find(std::to_string(c.expect.size()) + " files"),
                  std::string::npos);
    }
}

// A volume that is missing is asked for; a cancel leaves the set as it was.
TEST(Compressor, SplitSetWithMissingVolumeIsLeftAlone) {
    // Renaming a.z02 makes it missing. The writer asks for it by its expected name with exists
    // false; cancelling returns 0, leaves a.zip's bytes and keeps the other volumes.
    if (!HaveTool("zip")) GTEST_SKIP() << "zip missing";
    TempDir dir;
    WriteFileBytes(dir.file("r1.bin"), RandomBytes(150000, 1));
    WriteFileBytes(dir.file("r2.bin"), RandomBytes(90000, 3));
    ASSERT_EQ(RunTool({"zip", "-q", "-s", "64k", "a.zip", "r1.bin", "r2.bin"}, dir.path()), 0);
    WriteFileText(dir.file("new.txt"), "new");
    std::filesystem::rename(dir.file("a.z02"), dir.file("moved.z02"));
    const Bytes before = ReadFileBytes(dir.file("a.zip"));
    TestZipWriter w;
    w.SetArchiveFile(dir.file("a.zip"));
    w.FileSpec = {dir.file("new.txt")};
    std::vector<std::string> asked;
    w.OnNextVolume = [&](std::string& name, int, bool exists, bool& cancel) {
        EXPECT_FALSE(exists);
        asked.push_back(name);
        cancel = true;
    };
    EXPECT_EQ(w.Compress(), 0);
    EXPECT_EQ(asked, std::vector<std::string>{dir.file("a.z02")});
    EXPECT_EQ(ReadFileBytes(dir.file("a.zip")), before);
    EXPECT_TRUE(FileExists(dir.file("a.z01")));
}

// doFinal removes the file and returns false once it is gone.
TEST(Component, EraseFileFinalAndUndoable) {
    TempDir dir;
    WriteFileText(dir.file("gone.txt"), "x");
    TZipCommon c;
    EXPECT_TRUE(c.EraseFile(dir.file("gone.txt"), doFinal));
    EXPECT_FALSE(FileExists(dir.file("gone.txt")));
    EXPECT_FALSE(c.EraseFile(dir.file("gone.txt"), doFinal));
    // The Trash of a private data folder.
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::string saved = old ? old : "";
    // Pointing XDG_DATA_HOME at the temporary folder keeps the undoable erase there. The old value
    // is restored right after the call, before any check.
    setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
    CreateDirTree(dir.file("data"));
    WriteFileText(dir.file("undo.txt"), "y");
    const bool moved = c.EraseFile(dir.file("undo.txt"), doAllowUndo);
    if (old) setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
    EXPECT_TRUE(moved);
    EXPECT_FALSE(FileExists(dir.file("undo.txt")));
}

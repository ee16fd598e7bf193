#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

#include "archive/engine/tests/stateprobe.h"
#include "archive/engine/extractor.h"
#include "archive/engine/zipcrypt.h"
#include "platform/hooks.h"
#include "testutil.h"
#include "archive/engine/tests/kindtype.h"

using namespace telvo::arc;
using namespace telvo::arc::test;

namespace {
struct Entry {
    std::string name;
    std::string data;
    std::string password;  // empty: plain
};

// A stored zip built field by field.
Bytes BuildZip(const std::vector<Entry>& entries) {
    Bytes z, cd;
    auto put = [](Bytes& b, const uint8_t* p, size_t n) { b.insert(b.end(), p, p + n); };
    for (const auto& e : entries) {
        const uint32_t crc = Crc32Of(e.data.data(), e.data.size());
        Bytes body(e.data.begin(), e.data.end());
        if (!e.password.empty()) {
            // A wrong password passes the check byte one time in 256: draw
            // headers until the wrong passwords the tests try are refused,
            // then set the keys from the right one.
            TZipKeys keys;
            uint8_t hdr[12];
            uint8_t buf[24];
            for (;;) {
                MakeEncryptionHeader(keys, e.password, crc, hdr);
                bool anyPasses = false;
                for (const char* wrong : {"a", "b", "old", "wrong", "wrong1", "wrong2", "x"}) {
                    std::copy(hdr, hdr + 12, buf + 12);
                    anyPasses |= e.password != wrong && CheckEncryptionHeader(keys, buf, 1, crc, wrong, 0);
                }
                if (!anyPasses)
                    break;
            }
            std::copy(hdr, hdr + 12, buf + 12);
            if (!CheckEncryptionHeader(keys, buf, 1, crc, e.password, 0))
                throw std::logic_error("encryption header does not check");
            keys.EncryptBuffer(body.data(), long(body.size()));
            body.insert(body.begin(), hdr, hdr + 12);
        }
        TLocalHeader lh;
        lh.Flags = e.password.empty() ? 0 : 1;
        lh.Crc = crc;
        lh.PackedSize = uint32_t(body.size());
        lh.UnpackedSize = uint32_t(e.data.size());
        lh.NameLength = uint16_t(e.name.size());
        TCentralHeader ch;
        ch.Flags = lh.Flags;
        ch.Crc = crc;
        ch.PackedSize = lh.PackedSize;
        ch.UnpackedSize = lh.UnpackedSize;
        ch.NameLength = lh.NameLength;
        ch.ExternalAttr = 0x20;
        ch.LocalOffset = uint32_t(z.size());
        uint8_t b[46];
        lh.ToBytes(b);
        put(z, b, 30);
        put(z, reinterpret_cast<const uint8_t*>(e.name.data()), e.name.size());
        put(z, body.data(), body.size());
        ch.ToBytes(b);
        put(cd, b, 46);
        put(cd, reinterpret_cast<const uint8_t*>(e.name.data()), e.name.size());
    }
    TEndingHeader eh;
    eh.EntriesThisDisk = eh.TotalEntries = uint16_t(entries.size());
    eh.CentralDirSize = uint32_t(cd.size());
    eh.CentralDirOffset = uint32_t(z.size());
    z.insert(z.end(), cd.begin(), cd.end());
    uint8_t e[22];
    eh.ToBytes(e);
    put(z, e, 22);
    return z;
}

// The least entry loop that drives the frame over such an archive.
class TestExtractor : public TUnBase {
public:
    uint16_t flags = 0;
    uint32_t crc = 0, dosTime = 0;
    std::vector<std::string> written;

    bool TestPassword(uint8_t buffer[24]) override {
        return CheckEncryptionHeader(ZipKeys(), buffer, flags, crc, Password, dosTime);
    }
    void ProcessArchive(TStream32* s, int) override {
        int64_t pos = OffsetStart;
        for (int i = 0; i < EndingHeader.TotalEntries && !GetCancel(); ++i) {
            s->SetPosition(pos);
            uint8_t b[46];
            s->ReadBuffer(b, 46);
            TCentralHeader ch;
            ch.FromBytes(b);
            std::string name(ch.NameLength, '\0');
            s->ReadBuffer(name.data(), ch.NameLength);
            pos += 46 + ch.NameLength + ch.ExtraLength + ch.CommentLength;
            if (!FileSpec.empty() && !MatchFileSpecPath(name, FileSpec, RecurseDirs, ExcludeSpec)) continue;
            StoredName = name;
            if (!SetCurrentFile(name)) continue;
            if (!BeginFile(false)) continue;
            s->SetPosition(int64_t(ch.LocalOffset) + 30 + ch.NameLength);
            flags = ch.Flags;
            crc = ch.Crc;
            dosTime = ch.Time;
            EntryEncrypted = flags & 1;
            PasswordFailed = false;
            int64_t packed = ch.PackedSize;
            if (EntryEncrypted) {
                if (!CheckPassword(*s)) continue;
                packed -= 12;
            }
            std::unique_ptr<TStream32> out;
            if (!OpenOutput(out, CurrentFile, packed)) continue;
            Crc32Register = kCrc32Start;
            UnStore(*s, out.get(), packed, EntryEncrypted, 32);
            EndFile(32, ch.Crc);
            CloseOutputFile(out, CurrentFile, ch.ExternalAttr, 0);
            written.push_back(CurrentFile);
        }
    }
};


std::string Read(const std::string& path) {
    Bytes b = ReadFileBytes(path);
    return std::string(b.begin(), b.end());
}
}  // namespace

TEST(Extractor, OutputStaysInsideTargetFolder) {
    TempDir dir;
    const std::string out = dir.file("out");
    mkdir(out.c_str(), 0755);
    WriteFileBytes(dir.file("a.zip"), BuildZip({{"../evil.txt", "bad", ""},
                                                {"/abs/root.txt", "root", ""},
                                                {"c:\\dos\\drive.txt", "drive", ""},
                                                {"ok/sub/../../../escape.txt", "bad", ""},
                                                {"ok/fine.txt", "fine", ""}}));
    TestExtractor x;
    ErrorLog log;
    log.Attach(x);
    x.SetArchiveFile(dir.file("a.zip"));
    ASSERT_EQ(x.ArcType, KindType("ZIP"));
    x.SetExtractDir(out);
    EXPECT_EQ(x.Extract(), 3);
    EXPECT_EQ(Read(out + "/abs/root.txt"), "root");
    EXPECT_EQ(Read(out + "/dos/drive.txt"), "drive");
    EXPECT_EQ(Read(out + "/ok/fine.txt"), "fine");
    EXPECT_FALSE(FileExists(dir.file("evil.txt")));
    EXPECT_FALSE(FileExists(dir.file("escape.txt")));
    EXPECT_EQ(log.codes, (std::vector<int>{msg::InvalidFileName, msg::InvalidFileName}));
    EXPECT_EQ(log.files[0], "../evil.txt");
}

// A file made beside its name (unnamed where the system allows, or a named
// temporary) is seen under the name only once put in place; one discarded
// leaves the folder as it was. A link in its place is replaced by the file,
// never followed; a folder there refuses it.
TEST(TargetFolder, ANewFileAppearsOnlyWhenPutInPlace) {
    namespace fs = std::filesystem;
    TempDir dir;
    const std::string out = dir.file("out");
    TTargetFolder root;
    ASSERT_TRUE(root.Open(out));
    fs::create_directories(out + "/sub/folder");
    ASSERT_EQ(symlink("elsewhere", (out + "/sub/link").c_str()), 0);
    auto listing = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(out + "/sub")) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    };
    for (const bool unnamed : {true, false}) {
        for (const bool taken : {false, true}) {
            for (const bool commit : {true, false}) {
                SCOPED_TRACE(std::string(unnamed ? "new" : "temporary") + (taken ? ", over a file" : "") +
                             (commit ? ", put in place" : ", discarded"));
                fs::remove(out + "/sub/f.txt");
                if (taken) WriteFileText(out + "/sub/f.txt", "old");
                const std::vector<std::string> before = listing();
                TTempOutput temp;
                const auto made = unnamed ? root.CreateNew("sub/f.txt", temp) : root.CreateTemp("sub/f.txt", temp);
                ASSERT_EQ(made, TTargetFolder::TReach::Ok);
                ASSERT_EQ(::write(temp.Handle(), "new", 3), 3);
                EXPECT_EQ(fs::exists(out + "/sub/f.txt") ? Read(out + "/sub/f.txt") : "", taken ? "old" : "");
                if (commit) {
                    EXPECT_TRUE(temp.Commit());
                    temp.Discard();
                    EXPECT_EQ(Read(out + "/sub/f.txt"), "new");
                    std::vector<std::string> after = before;
                    if (!taken) after.push_back("f.txt");
                    std::sort(after.begin(), after.end());
                    EXPECT_EQ(listing(), after);
                } else {
                    temp.Discard();
                    EXPECT_EQ(listing(), before);
                }
            }
        }
        fs::remove(out + "/sub/link");
        ASSERT_EQ(symlink("elsewhere", (out + "/sub/link").c_str()), 0);
        TTempOutput temp;
        ASSERT_EQ(unnamed ? root.CreateNew("sub/link", temp) : root.CreateTemp("sub/link", temp),
                  TTargetFolder::TReach::Ok);
        ASSERT_EQ(::write(temp.Handle(), "new", 3), 3);
        EXPECT_TRUE(temp.Commit());
        temp.Discard();
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out + "/sub/link")));
        EXPECT_EQ(Read(out + "/sub/link"), "new");
        EXPECT_FALSE(fs::exists(out + "/sub/elsewhere"));
        EXPECT_EQ(unnamed ? root.CreateNew("sub/folder", temp) : root.CreateTemp("sub/folder", temp),
                  TTargetFolder::TReach::Failed);
    }
}

TEST(Extractor, LinkInTargetFolderDoesNotLeadOut) {
    TempDir dir;
    const std::string out = dir.file("out"), outside = dir.file("outside");
    mkdir(out.c_str(), 0755);
    mkdir(outside.c_str(), 0755);
    ASSERT_EQ(symlink(outside.c_str(), (out + "/link").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/target.txt").c_str(), (out + "/file.txt").c_str()), 0);
    WriteFileBytes(dir.file("a.zip"), BuildZip({{"link/x.txt", "x", ""}, {"file.txt", "y", ""}}));
    TestExtractor x;
    ErrorLog log;
    log.Attach(x);
    x.SetArchiveFile(dir.file("a.zip"));
    x.SetExtractDir(out);
    x.Extract();
    EXPECT_FALSE(FileExists(outside + "/x.txt"));
    EXPECT_FALSE(FileExists(outside + "/target.txt"));
    // Through the folder link nothing goes; the file link is replaced by the file.
    EXPECT_EQ(log.files, std::vector<std::string>{out + "/link/x.txt"});
    struct stat st {};
    ASSERT_EQ(lstat((out + "/file.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(Read(out + "/file.txt"), "y");
}

// Names the caller gives for an entry (a new name from OnRenameFile, an
// answer to the overwrite question) are confined like stored ones: nothing
// is made through a link in the target folder, and a read-only file the
// link leads to keeps its mode.
TEST(Extractor, NamesTheCallerGivesMakeNothingThroughALink) {
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        bool viaLinkedTarget;  // the target folder given through a link
        std::function<void(TestExtractor&, const std::string& out)> configure;
    };
    const std::vector<Case> cases = {
        {"renamed into the link", false,
         [](TestExtractor& x, const std::string& out) {
             x.OnRenameFile = [out](const std::string& f, std::string& n) {
                 if (f.size() >= 7 && f.compare(f.size() - 7, 7, "one.txt") == 0) n = out + "/pre/new/one.txt";
             };
         }},
        {"renamed into the link, spelt from the resolved target", true,
         [](TestExtractor& x, const std::string& out) {
             x.OnRenameFile = [out](const std::string& f, std::string& n) {
                 if (f.size() >= 7 && f.compare(f.size() - 7, 7, "one.txt") == 0)
                     n = fs::canonical(out).string() + "/pre/new/one.txt";
             };
         }},
        {"overwrite answered with a name in the link", false,
         [](TestExtractor& x, const std::string& out) {
             x.ConfirmOverwrites = true;
             x.OnFileExists = [out](const std::string& f, std::string& n, TOverwriteMode& mode) {
                 mode = omOverwrite;
                 if (f.size() >= 7 && f.compare(f.size() - 7, 7, "one.txt") == 0) n = out + "/pre/new/one.txt";
             };
         }},
        {"overwrite of a read-only file through the link", false,
         [](TestExtractor& x, const std::string&) {
             x.ConfirmOverwrites = true;
             x.OnFileExists = [](const std::string&, std::string&, TOverwriteMode& mode) { mode = omOverwrite; };
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string box = dir.file("box"), out = box + "/out", outside = box + "/outside";
        fs::create_directories(out);
        fs::create_directories(outside);
        fs::create_directory_symlink("../outside", out + "/pre");
        fs::create_directory_symlink("out", box + "/linked");
        WriteFileText(out + "/one.txt", "old");
        WriteFileText(outside + "/ro.txt", "keep");
        ::chmod((outside + "/ro.txt").c_str(), 0444);
        WriteFileBytes(dir.file("a.zip"), BuildZip({{"one.txt", "1", ""}, {"pre/ro.txt", "x", ""}}));
        auto walk = [&] {
            std::vector<std::string> seen;
            for (auto it = fs::recursive_directory_iterator(box); it != fs::recursive_directory_iterator(); ++it) {
                seen.push_back(it->path().lexically_relative(box).string());
                if (it->path() == fs::path(out)) it.disable_recursion_pending();
            }
            std::sort(seen.begin(), seen.end());
            return seen;
        };
        const std::vector<std::string> before = walk();
        TestExtractor x;
        ErrorLog log;
        log.Attach(x);
        x.SetArchiveFile(dir.file("a.zip"));
        x.SetExtractDir(c.viaLinkedTarget ? box + "/linked" : out);
        x.OnBegin = [](const std::string&, int, bool&) {};
        c.configure(x, out);
        x.Extract();
        EXPECT_EQ(walk(), before);
        struct stat st {};
        ASSERT_EQ(::stat((outside + "/ro.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0444u);
        EXPECT_EQ(Read(outside + "/ro.txt"), "keep");
        EXPECT_NE(std::find(log.codes.begin(), log.codes.end(), msg::InvalidFileName), log.codes.end());
        ::chmod((outside + "/ro.txt").c_str(), 0644);
    }
}

TEST(Extractor, PasswordsListPromptAndAttempts) {
    TempDir dir;
    WriteFileBytes(dir.file("p.zip"), BuildZip({{"s.txt", "secret text", "right"}}));
    {
        TestExtractor x;
        x.SetArchiveFile(dir.file("p.zip"));
        x.SetExtractDir(dir.file("o1"));
        x.Passwords = {"a", "b", "right"};
        int asked = 0;
        x.OnGetPassword = [&](const std::string&, std::string&, bool&) { ++asked; };
        EXPECT_EQ(x.Extract(), 1);
        EXPECT_EQ(asked, 0);
        EXPECT_EQ(Read(dir.file("o1/s.txt")), "secret text");
    }
    {
        TestExtractor x;
        x.SetArchiveFile(dir.file("p.zip"));
        x.SetExtractDir(dir.file("o2"));
        x.Passwords = {"old"};
        x.OnGetPassword = [](const std::string&, std::string& pw, bool&) { pw = "right"; };
        x.Extract();
        EXPECT_EQ(x.Passwords.front(), "right");
        EXPECT_EQ(Read(dir.file("o2/s.txt")), "secret text");
    }
    {
        TestExtractor x;
        ErrorLog log;
        log.Attach(x);
        x.SetArchiveFile(dir.file("p.zip"));
        x.SetExtractDir(dir.file("o3"));
        x.OnGetPassword = [](const std::string&, std::string&, bool& again) { again = false; };
        x.Extract();
        EXPECT_EQ(log.codes, (std::vector<int>{26517}));
        EXPECT_EQ(log.extended[0], "User canceled");
        EXPECT_FALSE(FileExists(dir.file("o3/s.txt")));
    }
    {
        TestExtractor x;
        ErrorLog log;
        log.Attach(x);
        x.SetArchiveFile(dir.file("p.zip"));
        x.SetExtractDir(dir.file("o4"));
        x.PasswordAttempts = 2;
        int asked = 0;
        x.OnGetPassword = [&](const std::string&, std::string& pw, bool&) {
            ++asked;
            pw = "wrong" + std::to_string(asked);
        };
        x.Extract();
        EXPECT_EQ(asked, 2);
        EXPECT_EQ(log.codes, (std::vector<int>{26517, 26517}));
    }
}

TEST(Extractor, OverwriteQuestionsStoredDirsAndTest) {
    TempDir dir;
    WriteFileBytes(dir.file("a.zip"), BuildZip({{"d/one.txt", "1", ""}, {"two", "2", ""}}));
    const std::string out = dir.file("o");
    CreateDirTree(out + "/d");
    WriteFileText(out + "/d/one.txt", "old");
    WriteFileText(out + "/d/one-1.txt", "old too");
    TestExtractor x;
    x.SetArchiveFile(dir.file("a.zip"));
    x.SetExtractDir(out);
    x.ConfirmOverwrites = true;
    std::vector<std::string> asked;
    x.OnFileExists = [&](const std::string& f, std::string& n, TOverwriteMode&) {
        asked.push_back(f.substr(out.size()));
        n = asked.size() == 1 ? out + "/d/one-1.txt" : out + "/d/one-2.txt";
    };
    EXPECT_EQ(x.Extract(), 2);
    EXPECT_EQ(asked, (std::vector<std::string>{"/d/one.txt", "/d/one-1.txt"}));
    EXPECT_EQ(Read(out + "/d/one.txt"), "old");
    EXPECT_EQ(Read(out + "/d/one-2.txt"), "1");

    TestExtractor flat;
    flat.SetArchiveFile(dir.file("a.zip"));
    flat.SetExtractDir(dir.file("flat"));
    flat.UseStoredDirs = false;
    flat.Extract();
    EXPECT_EQ(Read(dir.file("flat/one.txt")), "1");

    TestExtractor t;
    t.SetArchiveFile(dir.file("a.zip"));
    t.SetExtractDir(dir.file("none"));
    int ends = 0;
    t.OnEnd = [&](const std::string& name, bool pass) {
        ++ends;
        EXPECT_TRUE(pass) << name;
    };
    EXPECT_EQ(t.Test(), 2);
    EXPECT_EQ(ends, 2);
    EXPECT_FALSE(DirExists(dir.file("none")));
}

TEST(Extractor, CrcComplementPassesAndMismatchReports) {
    TestExtractor x;
    ErrorLog log;
    log.Attach(x);
    TRunningStateProbe::Crc32(x) = 0x12345678;
    EXPECT_TRUE(x.EndFile(32, 0x12345678));
    EXPECT_TRUE(x.EndFile(32, ~0x12345678u));
    EXPECT_FALSE(x.EndFile(32, 0x1));
    EXPECT_EQ(log.codes, (std::vector<int>{msg::CrcFailed}));
    TRunningStateProbe::Crc16(x) = 0xBB3D;
    EXPECT_TRUE(x.EndFile(16, 0xBB3D));
}

TEST(Extractor, MasksWithAndWithoutFolders) {
    TestExtractor x;
    std::vector<std::string> masks = {"*.*"};
    EXPECT_TRUE(x.MatchFileSpec("README", masks, {}));
    std::vector<std::string> excluded;
    x.OnExcludeFile = [&](const std::string& f) { excluded.push_back(f); };
    EXPECT_FALSE(x.MatchFileSpec("a.tmp", masks, {"*.tmp"}));
    EXPECT_EQ(excluded, (std::vector<std::string>{"a.tmp"}));
    std::vector<std::string> pm = {"docs/*.txt"};
    EXPECT_TRUE(x.MatchFileSpecPath("docs/a.txt", pm, false, {}));
    EXPECT_FALSE(x.MatchFileSpecPath("other/a.txt", pm, false, {}));
    std::vector<std::string> nm = {"*.txt"};
    EXPECT_TRUE(x.MatchFileSpecPath("deep/dir/b.txt", nm, true, {}));
    EXPECT_FALSE(x.MatchFileSpecPath("deep/dir/b.txt", nm, false, {}));
}

TEST(Extractor, NoSecondOperationWhileBusy) {
    TempDir dir;
    WriteFileBytes(dir.file("a.zip"), BuildZip({{"one.txt", "1", ""}, {"two.txt", "2", ""}}));
    TestExtractor x;
    x.SetArchiveFile(dir.file("a.zip"));
    x.SetExtractDir(dir.file("o"));
    int inner = -1;
    x.OnBegin = [&](const std::string&, int, bool&) {
        EXPECT_TRUE(x.Busy());
        if (inner < 0) inner = x.Extract();  // a handler that tries again
    };
    EXPECT_EQ(x.Extract(), 2);
    EXPECT_EQ(inner, 0);
    EXPECT_FALSE(x.Busy());
}

// A drive whose information cannot be read asks its owner whether to read
// it again; the component shows no box of its own.
TEST(Drives, UnreadableDriveAsksToRetry) {
    auto fake = std::make_shared<TFakeDriveInfo>();
    int readableFrom = 2;
    fake->Script = [&](const std::string&, int call) {
        TDriveFacts f;
        f.InfoReadable = call >= readableFrom;
        f.ErrorText = "Input/output error";
        return f;
    };
    SetDriveInfoProvider(fake);
    std::vector<std::string> asked, boxes;
    auto answer = telvo::platform::MessageAnswer::Yes;
    telvo::platform::setMessageHook([&](const telvo::platform::MessageRequest& m) {
        boxes.push_back(m.text);
        return telvo::platform::MessageAnswer::Yes;
    });
    TZipCommon c;
    ErrorLog log;
    log.Attach(c);
    // Unanswered: not read again.
    EXPECT_FALSE(c.DiskManager.CheckFileDrive("/media/disk/a.zip"));
    EXPECT_EQ(log.codes, std::vector<int>{25170});
    log.codes.clear();
    fake->Calls = 0;
    c.OnDriveNotAccessible = [&](const std::string& question, bool& retry) {
        asked.push_back(question);
        retry = answer == telvo::platform::MessageAnswer::Yes;
    };
    EXPECT_TRUE(c.DiskManager.CheckFileDrive("/media/disk/a.zip"));
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], "/media/disk/ is not accessible\r\n\r\nInput/output error");
    EXPECT_TRUE(log.codes.empty());

    // Cancel ends the check with the report.
    asked.clear();
    fake->Calls = 0;
    answer = telvo::platform::MessageAnswer::No;
    EXPECT_FALSE(c.DiskManager.CheckFileDrive("/media/disk/a.zip"));
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(log.codes, std::vector<int>{25170});

    // Retrying a drive that never reads gives up.
    asked.clear();
    readableFrom = 1 << 30;
    answer = telvo::platform::MessageAnswer::Yes;
    EXPECT_FALSE(c.DiskManager.CheckFileDrive("/media/disk/a.zip"));
    EXPECT_GE(asked.size(), 1u);
    EXPECT_LE(asked.size(), 20u);
    EXPECT_EQ(log.codes.back(), 25170);
    telvo::platform::setMessageHook(nullptr);
    EXPECT_TRUE(boxes.empty());
    SetDriveInfoProvider(nullptr);
}
